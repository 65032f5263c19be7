#pragma once
// The one way the game opens a file it reads: a path may name anything (a FIFO, a
// device, a directory), so what it names is checked on the opened descriptor before a
// byte is read, and its size against the largest file of its kind.
#include <cstdint>
#include <string>
#include <vector>

namespace files {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Largest file of each kind, in bytes; the shipped files are far below them.
inline constexpr std::uint64_t kMaxScriptBytes = 16 * kMiB;  // level scripts, the level index, ../config.lua
inline constexpr std::uint64_t kMaxShaderBytes = 1 * kMiB;   // one GLSL stage
inline constexpr std::uint64_t kMaxImageBytes = 64 * kMiB;   // a texture or cube-map face
inline constexpr std::uint64_t kMaxModelBytes = 64 * kMiB;   // a .gltf file
inline constexpr std::uint64_t kMaxModelDataBytes = 256 * kMiB;  // a buffer or image file a .gltf names
inline constexpr std::uint64_t kMaxFontBytes = 64 * kMiB;        // a TrueType font
inline constexpr std::uint64_t kMaxSoundBytes = 512 * kMiB;      // a sound file

// An open regular file, read-only; the descriptor is closed with the object.
class RegularFile {
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens without waiting (a FIFO with no writer would block an ordinary open) and
    // keeps the file only when it is a regular file of at most maxBytes. Otherwise
    // false, with the reason in `error`: the system's ("No such file or directory",
    // "Permission denied"), "not a regular file (a FIFO)", or "N bytes, beyond the
    // limit of M bytes".
    static bool open(const std::string& path, std::uint64_t maxBytes, RegularFile& out, std::string& error);

    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }
    // Hands the descriptor over to a caller that closes it itself.
    int release();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Whether an error of the above says the file does not exist, which callers report with
// their plain message: the path they name says it all.
bool missing(const std::string& error);

// The whole of a file opened as above; false with the reason in `error`. A file that
// grows past maxBytes while it is read is refused the same way.
bool readWhole(const std::string& path, std::uint64_t maxBytes, std::string& out, std::string& error);
bool readWhole(const std::string& path, std::uint64_t maxBytes, std::vector<unsigned char>& out,
               std::string& error);

}  // namespace files
