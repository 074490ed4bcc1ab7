// Run-time basics the component relies on: exceptions, sized memory, untyped
// files with I/O checking, the tick counter, the OS version query, timer
// resolution requests and application termination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace zp {

class TObject {
public:
    virtual ~TObject() = default;
};

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by file routines while I/O checking is on; ErrorCode follows the
// classic run-time codes (2 file not found, 100 disk read error, ...).
class EInOutError : public Exception {
public:
    EInOutError(int code, const std::string& message) : Exception(message), ErrorCode(code) {}
    int ErrorCode;
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};

// I/O error codes.
constexpr int ioInvalidFunction = 1;  // e.g. a record size below 1
constexpr int ioFileNotFound = 2;
constexpr int ioPathNotFound = 3;
constexpr int ioTooManyOpenFiles = 4;
constexpr int ioAccessDenied = 5;  // also directories and devices
constexpr int ioDiskReadError = 100;
constexpr int ioFileNotOpen = 103;
constexpr int ioSeekError = 131;  // also used for seeks past the end

// ---- memory ---------------------------------------------------------------
// Blocks are released with the size they were allocated with; a mismatch is a
// programming error and aborts. Failure raises EOutOfMemory.
void* GetMem(std::size_t size);
void FreeMem(void* block, std::size_t size);

struct TMemoryStats {
    long liveBlocks;
    long long liveBytes;
};
TMemoryStats GetMemoryStats();

// ---- untyped files ----------------------------------------------------------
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

private:
    friend void AssignFile(TUntypedFile&, const std::string&);
    friend void Reset(TUntypedFile&, int);
    friend void BlockRead(TUntypedFile&, void*, std::size_t);
    friend void Seek(TUntypedFile&, std::int64_t);
    friend std::int64_t FilePos(TUntypedFile&);
    friend std::int64_t FileSize(TUntypedFile&);
    friend void CloseFile(TUntypedFile&);
    std::string name_;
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

// ---- time ---------------------------------------------------------------
// Milliseconds of a monotonic clock, wrapping at 32 bits.
std::uint32_t GetTickCount();
void Sleep(std::uint32_t milliseconds);  // 0 yields the rest of the time slice
// Sleeps until GetTickCount() reaches `tick` (compared as a signed 32-bit
// difference), waking on an absolute deadline so that no core is burnt.
void SleepUntilTick(std::uint32_t tick);

// Timer resolution requests; the count lets tests check that a run restores it.
unsigned timeBeginPeriod(unsigned milliseconds);
unsigned timeEndPeriod(unsigned milliseconds);
int TimerPeriodRequests();

// ---- operating system ----------------------------------------------------
constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;
struct OSVERSIONINFO {
    std::uint32_t dwOSVersionInfoSize;
    std::uint32_t dwMajorVersion;
    std::uint32_t dwMinorVersion;
    std::uint32_t dwBuildNumber;
    std::uint32_t dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFO) == 148);
bool GetVersionExA(OSVERSIONINFO* info);  // fails unless the size field is 148

// ---- termination ---------------------------------------------------------
// Ends the application at once. Tests replace the handler.
using THaltHandler = std::function<void(int exitCode)>;
[[noreturn]] void Halt(int exitCode);
THaltHandler SetHaltHandler(THaltHandler handler);  // returns the previous one

}  // namespace zp
