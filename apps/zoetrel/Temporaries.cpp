#include "Temporaries.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace zoetrel::cli {
namespace {

// A slot's path is written only while the slot is taken from free, and read
// only while it is held, so the signal thread never reads a half-written one.
enum TState : int { kFree, kWriting, kHeld, kRemoved };

// A command writes one file at a time; a few slots leave room.
struct TSlot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
};
TSlot slots[4];

bool Move(TSlot& slot, int from, int to) { return slot.state.compare_exchange_strong(from, to, std::memory_order_acq_rel); }

void Register(const std::string& path) {
    for (TSlot& slot : slots) {
        if (!Move(slot, kFree, kWriting)) continue;
        std::strncpy(slot.path, path.c_str(), sizeof slot.path - 1);
        slot.state.store(kHeld, std::memory_order_release);
        return;
    }
}

}  // namespace

std::string CreateTemporary(const std::string& folder) {
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/.zoetrel-XXXXXX";
    if (pattern.size() >= PATH_MAX) throw std::system_error(ENAMETOOLONG, std::generic_category());
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    // mkstemp makes the file private; the target gets the permissions a new file would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    Register(pattern);
    return pattern;
}

void ForgetTemporary(const std::string& path) {
    for (TSlot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == kHeld && path == slot.path) Move(slot, kHeld, kFree);
}

// A removed slot stays taken: the process is ending.
void RemoveTemporaries() {
    for (TSlot& slot : slots)
        if (Move(slot, kHeld, kRemoved)) unlink(slot.path);
}

}  // namespace zoetrel::cli
