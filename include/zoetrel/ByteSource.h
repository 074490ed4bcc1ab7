// Where the codec's bytes come from: a file, a block in memory, or a device
// of the host's own behind TByteSource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace zoetrel {

// A read or seek that failed. Code is the source's own error code (0: none).
class EByteSourceError : public std::runtime_error {
public:
    explicit EByteSourceError(const std::string& what, int code = 0) : std::runtime_error(what), Code(code) {}
    int Code;
};

// Reads are exact: a source delivers all it is asked for or raises an
// EByteSourceError. A sequential source may refuse to seek backwards the same way.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual std::int64_t Position() const = 0;
    // Bytes from the position to the end. A source that cannot tell answers
    // an upper bound: nothing larger is ever allocated.
    virtual std::uint64_t Remaining() const = 0;
    virtual void Read(void* into, std::size_t count) = 0;
    virtual void Seek(std::int64_t position) = 0;
    // Whether Seek may go back before the position; the reader keeps what it must otherwise.
    virtual bool CanSeekBack() const { return true; }
};

// Bytes the caller keeps alive for as long as the source reads them.
class TMemorySource : public TByteSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::int64_t Position() const override { return static_cast<std::int64_t>(position_); }
    std::uint64_t Remaining() const override { return bytes_.size() - position_; }
    void Read(void* into, std::size_t count) override;
    void Seek(std::int64_t position) override;

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// A regular file, read with the C library. Anything else at the path (a
// folder, a device, a FIFO) is refused before a byte is read, so a read never
// blocks on a pipe that nobody writes.
class TFileSource : public TByteSource {
public:
    // Raises EByteSourceError with the system's reason.
    explicit TFileSource(const std::filesystem::path& path);
    std::int64_t Position() const override { return position_; }
    std::uint64_t Remaining() const override;
    void Read(void* into, std::size_t count) override;
    void Seek(std::int64_t position) override;
    // The size when the file was opened.
    std::int64_t Size() const { return size_; }

private:
    struct TCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, TCloser> file_;
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
};

}  // namespace zoetrel
