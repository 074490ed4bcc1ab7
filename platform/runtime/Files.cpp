// Buffered untyped files with the classic I/O checking.
#include "platform/runtime/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/runtime/Faults.h"

namespace zp {

// ---- I/O checking -----------------------------------------------------------
namespace {

thread_local bool tIOChecks = true;
// While a failure recorded with checks off is unread, every file routine of
// this thread is skipped (CloseFile still releases the descriptor).
thread_local int tInOutRes = 0;

// With checks off this returns normally, so a caller has to leave straight after it; the routines
// below do that with a return.
void RaiseOrRecord(int code) {
    if (tIOChecks) throw EInOutError(code, IOErrorMessage(code));
    tInOutRes = code;
}

// True when the routine must not run: an earlier failure is still unread.
// With checks on that failure is raised now, as the classic run-time does.
bool PendingFailure() {
    if (tInOutRes == 0) return false;
    if (tIOChecks) {
        int code = tInOutRes;
        // Cleared before the throw, so one failure is raised once and the next routine runs again.
        tInOutRes = 0;
        throw EInOutError(code, IOErrorMessage(code));
    }
    return true;
}

}  // namespace

int IOResult() {
    int code = tInOutRes;
    // Clearing the code is what lets this thread's file routines run again.
    tInOutRes = 0;
    return code;
}

// The earlier setting is saved rather than taken to be on, so scopes nest: leaving an inner one
// keeps checks off for the outer one. The flag belongs to the thread, so the object must end on
// the thread that made it. A code recorded inside outlives the scope.
IOChecksOff::IOChecksOff() : previous_(tIOChecks) { tIOChecks = false; }
IOChecksOff::~IOChecksOff() { tIOChecks = previous_; }

std::string IOErrorMessage(int code) {
    switch (code) {
        case ioInvalidFunction: return "Invalid function";
        case ioFileNotFound: return "File not found";
        case ioPathNotFound: return "Path not found";
        case ioTooManyOpenFiles: return "Too many open files";
        case ioAccessDenied: return "File access denied";
        case ioDiskReadError: return "Disk read error";
        case ioFileNotOpen: return "File not open";
        case ioSeekError: return "Seek error";
        default: return "I/O error " + std::to_string(code);
    }
}

// ---- untyped files ----------------------------------------------------------
struct TFileBuffer {
    int fd = -1;
    std::int64_t size = 0;      // at open
    // Kept here and not in the descriptor, whose own offset pread leaves alone. Seek changes just
    // this number.
    std::int64_t position = 0;  // bytes
    std::vector<unsigned char> data;
    std::int64_t dataStart = 0;  // file offset of data[0]
    // The valid bytes, counted from data[0]. After a refill near the file's end this is less than
    // data.size().
    std::size_t dataLength = 0;
};

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "clip.dat" gives ".", "/clip.dat" gives "/" and "a/b/clip.dat" gives "a/b".
std::string ParentOf(const std::string& name) {
    std::size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

int OpenErrorCode(int error, const std::string& name) {
    switch (error) {
        // The system reports ENOENT both for a missing file and for a missing folder on the way to
        // it; looking at the parent folder tells the two apart.
        case ENOENT: return DirectoryExists(ParentOf(name)) ? ioFileNotFound : ioPathNotFound;
        case ENOTDIR:
        case ENAMETOOLONG: return ioPathNotFound;
        case EMFILE:
        case ENFILE: return ioTooManyOpenFiles;
        default: return ioAccessDenied;
    }
}

// The file's end as the reader sees it: a cut from fault injection applies.
std::int64_t VisibleSize(const TFileBuffer& file) {
    std::int64_t cut = faults::detail::CutSize();
    // A cut can shorten the file but not lengthen it: with a size of 1000, a cut at 300 gives 300
    // and one at 2000 gives 1000.
    return cut >= 0 && cut < file.size ? cut : file.size;
}

// Takes the pointer by reference and nulls it, so a second call does nothing and IsOpen turns
// false.
void Release(TFileBuffer*& file) {
    if (!file) return;
    ::close(file->fd);
    delete file;
    file = nullptr;
}

// Reads up to `count` bytes at `offset`, retrying interrupted and partial
// reads; returns how many arrived, or -1 on an error.
std::int64_t ReadAt(int fd, void* into, std::size_t count, std::int64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        faults::detail::CountSystemRead();
        ssize_t got = ::pread(fd, static_cast<char*>(into) + done, count - done, offset + static_cast<std::int64_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // End of file: the count so far is returned, which may be 0 and is not an error.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

bool Refill(TFileBuffer& file, std::int64_t at) {
    file.data.resize(kBufferSize);
    std::int64_t got = ReadAt(file.fd, file.data.data(), kBufferSize, at);
    file.dataStart = at;
    // A failed read leaves the buffer empty, so old bytes are not served as if they came from the
    // new offset.
    file.dataLength = got < 0 ? 0 : static_cast<std::size_t>(got);
    return got >= 0;
}

// Copies what the buffer holds at the position; false on a read error.
bool CopyBuffered(TFileBuffer& file, unsigned char*& into, std::size_t& wanted) {
    // One call makes one step, and ReadBuffered repeats it. With bytes 0 to 65535 buffered, a read
    // of 10 at position 65530 takes 6 here; the next call finds offset 65536 outside the buffer,
    // refills from there and takes the other 4.
    std::int64_t offset = file.position - file.dataStart;
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= file.dataLength) {
        // A request of at least a whole buffer goes straight to the caller's memory, which spares
        // a copy. The buffer keeps its old bytes, still described by dataStart and dataLength.
        if (wanted >= kBufferSize) {
            std::int64_t got = ReadAt(file.fd, into, wanted, file.position);
            if (got < 0) return false;
            file.position += got;
            into += got;
            wanted -= static_cast<std::size_t>(got);
            return true;
        }
        if (!Refill(file, file.position)) return false;
        // Nothing is left to read. This returns true with `wanted` unchanged, which ReadBuffered
        // takes as the sign to stop.
        if (file.dataLength == 0) return true;
        offset = 0;
    }
    std::size_t take = std::min(wanted, file.dataLength - static_cast<std::size_t>(offset));
    std::memcpy(into, file.data.data() + offset, take);
    file.position += static_cast<std::int64_t>(take);
    into += take;
    wanted -= take;
    return true;
}

// Delivers min(count, bytes up to the visible end); false on a read error.
bool ReadBuffered(TFileBuffer& file, void* buffer, std::size_t count, std::size_t& delivered) {
    std::int64_t end = VisibleSize(file);
    // A position at or beyond the visible end gives 0, where the unsigned difference would
    // otherwise wrap to a huge count.
    std::uint64_t available = file.position < end ? static_cast<std::uint64_t>(end - file.position) : 0;
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, available));
    auto* into = static_cast<unsigned char*>(buffer);
    std::size_t asked = wanted;
    while (wanted > 0) {
        std::size_t before = wanted;
        if (!CopyBuffered(file, into, wanted)) return false;
        if (wanted == before) break;  // the file shrank under us
    }
    delivered = asked - wanted;
    return true;
}

// Directories and devices are not files to read.
std::string NotAFileReason(const struct stat& info) {
    return S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
}

// False when the product would not fit a signed 64-bit offset. The division needs a record size of
// at least 1, which Reset checks before it opens a file.
bool RecordsToBytes(std::uint64_t records, int recordSize, std::uint64_t& bytes) {
    auto size = static_cast<std::uint64_t>(recordSize);
    // Tested by division, as the product itself could wrap: 2^62 records of 4 bytes would come out
    // as 0.
    if (records > std::numeric_limits<std::uint64_t>::max() / size) return false;
    bytes = records * size;
    return bytes <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

// Looks at no pending failure, so the destructor raises no I/O error.
TUntypedFile::~TUntypedFile() { Release(buffer_); }

void AssignFile(TUntypedFile& f, const std::string& name) {
    Release(f.buffer_);
    f.name_ = name;
}

void Reset(TUntypedFile& f, int recordSize) {
    if (PendingFailure()) return;
    // The old file is closed before any check, so a Reset that fails from here on leaves the file
    // not open.
    Release(f.buffer_);
    f.openFailure_.clear();
    if (recordSize < 1) return RaiseOrRecord(ioInvalidFunction);
    if (f.name_.empty()) {
        f.openFailure_ = std::strerror(ENOENT);
        return RaiseOrRecord(ioFileNotFound);
    }
    // Checked before opening: opening a FIFO or a device could block or act.
    struct stat info {};
    // A stat that fails is passed over on purpose: the open below then fails too and supplies the
    // error to report.
    if (::stat(f.name_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        f.openFailure_ = NotAFileReason(info);
        return RaiseOrRecord(ioAccessDenied);
    }
    // Non-blocking, should a FIFO have taken the file's place since.
    int fd = ::open(f.name_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        f.openFailure_ = std::strerror(errno);
        return RaiseOrRecord(OpenErrorCode(errno, f.name_));
    }
    // Asks the descriptor, not the name, so the answer is about the file actually opened. It also
    // supplies the size stored below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        f.openFailure_ = NotAFileReason(info);
        return RaiseOrRecord(ioAccessDenied);
    }
    f.buffer_ = new TFileBuffer;
    f.buffer_->fd = fd;
    f.buffer_->size = info.st_size;
    f.recordSize_ = recordSize;
}

void BlockRead(TUntypedFile& f, void* buffer, std::size_t count) {
    if (PendingFailure()) return;
    // Counted before the open check, so a call on a closed file also uses up a number of the armed
    // fault.
    bool injected = faults::detail::NextReadFails();
    if (!f.buffer_) return RaiseOrRecord(ioFileNotOpen);
    if (injected) return RaiseOrRecord(ioDiskReadError);
    std::uint64_t bytes = 0;
    if (!RecordsToBytes(count, f.recordSize_, bytes) || bytes > std::numeric_limits<std::size_t>::max())
        return RaiseOrRecord(ioDiskReadError);
    std::size_t delivered = 0;
    // All or nothing for the caller: 10 records of 128 bytes need 1280, and 1279 delivered is an
    // error. The bytes that did arrive are in the buffer and the position has moved past them. A
    // count of 0 succeeds.
    if (!ReadBuffered(*f.buffer_, buffer, static_cast<std::size_t>(bytes), delivered) || delivered != bytes)
        RaiseOrRecord(ioDiskReadError);
}

void Seek(TUntypedFile& f, std::int64_t position) {
    if (PendingFailure()) return;
    bool injected = faults::detail::NextSeekFails();
    if (!f.buffer_) return RaiseOrRecord(ioFileNotOpen);
    if (injected) return RaiseOrRecord(ioSeekError);
    std::uint64_t bytes = 0;
    if (position < 0 || !RecordsToBytes(static_cast<std::uint64_t>(position), f.recordSize_, bytes))
        return RaiseOrRecord(ioSeekError);
    // The position is given in records: with a record size of 128, position 3 becomes byte 384.
    // The buffer is left alone; CopyBuffered finds out at the next read whether it still covers
    // the place.
    f.buffer_->position = static_cast<std::int64_t>(bytes);
}

std::int64_t FilePos(TUntypedFile& f) {
    if (PendingFailure()) return 0;
    if (!f.buffer_) {
        RaiseOrRecord(ioFileNotOpen);
        return 0;
    }
    // Whole records, rounded down: byte 300 with records of 128 is record 2.
    return f.buffer_->position / f.recordSize_;
}

std::int64_t FileSize(TUntypedFile& f) {
    if (PendingFailure()) return 0;
    if (!f.buffer_) {
        RaiseOrRecord(ioFileNotOpen);
        return 0;
    }
    return VisibleSize(*f.buffer_) / f.recordSize_;
}

void CloseFile(TUntypedFile& f) {
    // Noted first, as Release nulls the pointer. The release in turn comes before PendingFailure,
    // which may throw and would leave the descriptor open.
    bool wasOpen = f.buffer_ != nullptr;
    Release(f.buffer_);
    if (PendingFailure()) return;
    if (!wasOpen) RaiseOrRecord(ioFileNotOpen);
}

}  // namespace zp
