/*
 * Copies descriptor 0 to its end into an unlinked temporary file and offers that copy under a
 * /proc/self/fd path, for readers that want a file name. The constructor does all the work and
 * blocks until end of input. The descriptor it keeps holds the nameless file alive until the
 * destructor closes it.
 */
#include "StandardInput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Failure.h"

namespace zoetrel::cli {
namespace {

[[noreturn]] void Refuse(const std::string& what) {
    throw EFileFailure("-", what + ": " + std::strerror(errno));
}

std::filesystem::path TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// Every byte of `from` onto `to`.
void CopyAll(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0) return;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Refuse("cannot read standard input");
        for (ssize_t done = 0; done < got;) {
            // write may take fewer bytes than asked: 65536 read and 40000 written leave 25536 for
            // the next turn.
            const ssize_t put = write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) Refuse("cannot keep a copy of standard input");
            done += put;
        }
    }
}

}  // namespace

TStandardInput::TStandardInput() {
    std::string pattern = (TemporaryFolder() / "zoetrel-stdin-XXXXXX").string();
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) Refuse("cannot make a temporary copy of standard input in " + TemporaryFolder().string());
    unlink(pattern.c_str());
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    try {
        CopyAll(STDIN_FILENO, fd_);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the descriptor is closed
        // here.
        close(fd_);
        throw;
    }
}

TStandardInput::~TStandardInput() { close(fd_); }

}  // namespace zoetrel::cli
