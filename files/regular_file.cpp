/*
 * Opens files for reading only after checking, on the opened descriptor, that each is a regular
 * file within a byte limit, and reads them whole. RegularFile owns one descriptor and the size
 * fstat reported for it. open fills it in, and readInto calls open and then reads to end of file
 * into a buffer that starts one byte larger than that size and grows up to maxBytes + 1, so growth
 * past the limit is caught. Errors are returned as text, either from strerror or built here.
 */
#include "files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace files {
namespace {

// Called only after S_ISREG has failed, so the last case covers any type not listed here.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

// For a 20000000-byte script this gives "20000000 bytes, beyond the limit of 16777216 bytes".
std::string beyondLimit(std::uint64_t size, std::uint64_t maxBytes) {
    return std::to_string(size) + " bytes, beyond the limit of " + std::to_string(maxBytes) + " bytes";
}

template <class Bytes>
bool readInto(const std::string& path, std::uint64_t maxBytes, Bytes& out, std::string& error) {
    RegularFile file;
    if (!RegularFile::open(path, maxBytes, file, error)) return false;
    Bytes bytes;
    // One byte more than the size, so a file that grew is seen to be longer.
    std::uint64_t capacity = file.size() + 1;
    bytes.resize(static_cast<std::size_t>(capacity));
    std::uint64_t got = 0;
    for (;;) {
        if (got == capacity) {
            if (capacity > maxBytes) {
                error = beyondLimit(got, maxBytes);
                return false;
            }
            // Growth doubles, capped one byte past the limit. Size 10 with maxBytes 100: capacity
            // 11, then 22, 44, 88, then min(176, 101) = 101; filling those 101 bytes fails at the
            // check above.
            capacity = std::min(capacity * 2, maxBytes + 1);
            bytes.resize(static_cast<std::size_t>(capacity));
        }
        // A short read just loops, reading into the rest of the buffer.
        const ssize_t n = ::read(file.fd(), bytes.data() + got, static_cast<std::size_t>(capacity - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        // A read of 0 marks end of file.
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    if (got > maxBytes) {
        error = beyondLimit(got, maxBytes);
        return false;
    }
    // Shrinks the buffer to the bytes read; out is changed only on success.
    bytes.resize(static_cast<std::size_t>(got));
    out = std::move(bytes);
    return true;
}

}  // namespace

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The moved-from object is left holding -1, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

// Without the self-check, moving an object into itself would close its own descriptor and then
// keep it.
RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

// The size is zeroed as well, and the caller now owns and closes the descriptor.
int RegularFile::release() {
    size_ = 0;
    return std::exchange(fd_, -1);
}

bool RegularFile::open(const std::string& path, std::uint64_t maxBytes, RegularFile& out,
                       std::string& error) {
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer. O_NOCTTY: a
    // terminal named by a path never becomes ours.
    int fd;
    // Retried while a signal interrupts the open.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // From here on the object owns fd, so each failing return below closes it through the
    // destructor.
    RegularFile file;
    file.fd_ = fd;
    // fstat on the descriptor rather than the path, so the file that was checked is the file that
    // was opened.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = std::string("not a regular file (") + kindOf(info.st_mode) + ")";
        return false;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // This checks the size at open time only; readInto checks again while it reads.
    if (size > maxBytes) {
        error = beyondLimit(size, maxBytes);
        return false;
    }
    // Readers that take the descriptor (libsndfile) expect ordinary blocking reads.
    const int flags = ::fcntl(fd, F_GETFL);
    // The flag is cleared only when F_GETFL succeeded.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.size_ = size;
    out = std::move(file);
    return true;
}

// A plain text comparison, true only when open stored exactly strerror(ENOENT).
bool missing(const std::string& error) {
    return error == std::strerror(ENOENT);
}

bool readWhole(const std::string& path, std::uint64_t maxBytes, std::string& out, std::string& error) {
    return readInto(path, maxBytes, out, error);
}

bool readWhole(const std::string& path, std::uint64_t maxBytes, std::vector<unsigned char>& out,
               std::string& error) {
    return readInto(path, maxBytes, out, error);
}

}  // namespace files
