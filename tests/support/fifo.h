#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace testing_support {

// A FIFO that a reader blocked on it would wait on for good: after a generous delay a
// writer comes and goes, so a reader that did block gets an empty file and the test fails
// on its message instead of hanging.
class Fifo {
public:
    explicit Fifo(const std::filesystem::path& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed for " + path.string());
        writer_ = std::thread([this] {
            using namespace std::chrono_literals;
            const auto end = std::chrono::steady_clock::now() + 15s;
            while (!stop_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
            while (!stop_) {
                // Succeeds only while a reader has it open.
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    ~Fifo() {
        stop_ = true;
        writer_.join();
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

private:
    std::filesystem::path path_;
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

}  // namespace testing_support
