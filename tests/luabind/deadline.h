#pragma once
// A deadline for a call that a fault would hang, so that the test fails with a line
// instead of running into CTest's timeout.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Ends the test program with a message when a call has not returned in time: a script
// that the limit fails to stop would otherwise hang until CTest's timeout.
class Deadline {
public:
    Deadline(std::string what, std::chrono::seconds limit, int exitCode = EXIT_FAILURE)
        : thread_([this, what = std::move(what), limit, exitCode] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "%s: not stopped within %lld s\n", what.c_str(),
                               static_cast<long long>(limit.count()));
                  std::_Exit(exitCode);
              }
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

inline constexpr std::chrono::seconds kNotStopped{30};
