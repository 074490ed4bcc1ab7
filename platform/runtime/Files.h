// Untyped files with record size and the classic I/O checking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/runtime/Exceptions.h"

namespace zp {

// I/O error codes.
constexpr int ioInvalidFunction = 1;  // e.g. a record size below 1
constexpr int ioFileNotFound = 2;
constexpr int ioPathNotFound = 3;
constexpr int ioTooManyOpenFiles = 4;
constexpr int ioAccessDenied = 5;  // also directories and devices
constexpr int ioDiskReadError = 100;
constexpr int ioFileNotOpen = 103;
constexpr int ioSeekError = 131;  // also used for seeks past the end


// Reads are buffered, so small block reads cost no system call each.
struct TFileBuffer;  // opaque

class TUntypedFile {
public:
    TUntypedFile() = default;
    ~TUntypedFile();
    TUntypedFile(const TUntypedFile&) = delete;
    TUntypedFile& operator=(const TUntypedFile&) = delete;

    bool IsOpen() const { return buffer_ != nullptr; }
    const std::string& Name() const { return name_; }
    // Why the last Reset failed, in the operating system's words ("No such
    // file or directory", "not a regular file"); empty after a good one.
    const std::string& OpenFailure() const { return openFailure_; }

private:
    friend void AssignFile(TUntypedFile&, const std::string&);
    friend void Reset(TUntypedFile&, int);
    friend void BlockRead(TUntypedFile&, void*, std::size_t);
    friend void Seek(TUntypedFile&, std::int64_t);
    friend std::int64_t FilePos(TUntypedFile&);
    friend std::int64_t FileSize(TUntypedFile&);
    friend void CloseFile(TUntypedFile&);
    std::string name_;
    std::string openFailure_;
    int recordSize_ = 128;
    TFileBuffer* buffer_ = nullptr;
};

void AssignFile(TUntypedFile& f, const std::string& name);
void Reset(TUntypedFile& f, int recordSize);           // open for reading
void BlockRead(TUntypedFile& f, void* buffer, std::size_t count);  // a short read fails
void Seek(TUntypedFile& f, std::int64_t position);      // absolute byte position
std::int64_t FilePos(TUntypedFile& f);
std::int64_t FileSize(TUntypedFile& f);
void CloseFile(TUntypedFile& f);

// I/O checking is per thread and on by default. While it is off, a failing
// routine records its code instead of raising; IOResult returns and clears it.
// Until it is read, the thread's file routines are skipped (FilePos and
// FileSize answer 0; CloseFile still releases the file), and the first one
// called with checking back on raises it.
int IOResult();
class IOChecksOff {
public:
    IOChecksOff();
    ~IOChecksOff();
    IOChecksOff(const IOChecksOff&) = delete;
    IOChecksOff& operator=(const IOChecksOff&) = delete;

private:
    bool previous_;
};
std::string IOErrorMessage(int code);

}  // namespace zp
