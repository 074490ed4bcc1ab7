// The codec's own byte sources and its default allocator.
#include "zoetrel/ByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "zoetrel/FlicRecords.h"

namespace zoetrel {
namespace {

std::string SystemReason(int code) { return std::strerror(code); }

// Size 0 yields null without an allocation; the release below accepts that, as deleting null does
// nothing.
void* AllocateWithNew(std::size_t size) { return size ? ::operator new(size) : nullptr; }
void ReleaseWithDelete(void* block, std::size_t) { ::operator delete(block); }

}  // namespace

const TAllocator& DefaultAllocator() {
    static constexpr TAllocator allocator{AllocateWithNew, ReleaseWithDelete};
    return allocator;
}

void TMemorySource::Read(void* into, std::size_t count) {
    // Checked before anything moves, so a failed read leaves the position as it was.
    if (count > Remaining()) throw EByteSourceError("read past the end of the bytes");
    if (count) std::memcpy(into, bytes_.data() + position_, count);
    position_ += count;
}

void TMemorySource::Seek(std::int64_t position) {
    // A position equal to the size is allowed and leaves nothing to read.
    if (position < 0 || static_cast<std::uint64_t>(position) > bytes_.size())
        throw EByteSourceError("seek outside the bytes");
    position_ = static_cast<std::size_t>(position);
}

// O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the regular-file test then
// rejects it.
TFileSource::TFileSource(const std::filesystem::path& path) {
    // Opened first and judged after, so that what is judged is what is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw EByteSourceError(SystemReason(errno), errno);
    struct stat info {};
    const bool judged = ::fstat(fd, &info) == 0;
    // Saved at once, because close may overwrite errno.
    const int code = errno;
    if (!judged || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (!judged) throw EByteSourceError(SystemReason(code), code);
        throw EByteSourceError(S_ISDIR(info.st_mode) ? "is a folder, not a file" : "not a regular file");
    }
    // Once fdopen succeeds the stream owns the descriptor; when it fails, the descriptor must
    // still be closed by hand.
    file_.reset(::fdopen(fd, "rb"));
    if (!file_) {
        const int code = errno;
        ::close(fd);
        throw EByteSourceError(SystemReason(code), code);
    }
    size_ = info.st_size;
}

std::uint64_t TFileSource::Remaining() const {
    // Seek can go past the end, and the unsigned cast would make a negative difference huge: size
    // 10 at position 12 gives 0.
    return position_ < size_ ? static_cast<std::uint64_t>(size_ - position_) : 0;
}

void TFileSource::Read(void* into, std::size_t count) {
    if (count == 0) return;
    const std::size_t got = std::fread(into, 1, count, file_.get());
    // Short reads count too, so the position follows the bytes consumed even when this throws.
    position_ += static_cast<std::int64_t>(got);
    if (got == count) return;
    // Code 0 marks a plain early end, as opposed to a read error.
    const int code = std::ferror(file_.get()) ? errno : 0;
    std::clearerr(file_.get());
    throw EByteSourceError(code ? SystemReason(code) : "the file ended early", code);
}

void TFileSource::Seek(std::int64_t position) {
    if (position < 0 || ::fseeko(file_.get(), static_cast<off_t>(position), SEEK_SET) != 0)
        throw EByteSourceError("cannot seek to offset " + std::to_string(position), errno);
    // Reached only after fseeko succeeded, so a failed seek keeps the old position.
    position_ = position;
}

}  // namespace zoetrel
