// Memory with sized release, every live block counted.
#include "platform/runtime/Memory.h"
#include "platform/runtime/Limits.h"

#include <errno.h>  // program_invocation_short_name
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/Probes.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Faults.h"

namespace zp {
namespace {

struct TMemoryTable {
    std::mutex lock;
    // Holds each live block with the size it was asked for. The two totals below change together
    // with it, under the lock.
    std::unordered_map<void*, std::size_t> sizes;
    long liveBlocks = 0;
    long long liveBytes = 0;
};

TMemoryTable& Memory() {
    static TMemoryTable* table = new TMemoryTable;  // never destroyed: blocks may be freed at exit
    return *table;
}

[[noreturn]] void AbortWrongRelease(void* block, std::size_t size, const char* why) {
    std::fprintf(stderr, "%s: FreeMem(%p, %zu): %s\n", program_invocation_short_name, block, size, why);
    std::abort();
}

}  // namespace

void* GetMem(std::size_t size) {
    // The fault check stands first, so calls with size 0 or an oversized request are counted too.
    if (faults::detail::NextAllocationFails() || size >= LargestBlock) throw EOutOfMemory();
    // Size 0 gets no block and no entry; its matching release is FreeMem(nullptr, 0), which does
    // nothing.
    if (size == 0) return nullptr;
    void* block = std::malloc(size);
    if (!block) throw EOutOfMemory();
    TMemoryTable& memory = Memory();
    std::lock_guard<std::mutex> hold(memory.lock);
    memory.sizes[block] = size;
    ++memory.liveBlocks;
    memory.liveBytes += static_cast<long long>(size);
    return block;
}

void FreeMem(void* block, std::size_t size) {
    if (!block) {
        if (size != 0) AbortWrongRelease(block, size, "null block with a size");
        return;
    }
    TMemoryTable& memory = Memory();
    {
        std::lock_guard<std::mutex> hold(memory.lock);
        auto found = memory.sizes.find(block);
        // A second release of the same block also ends here, as the first one erased its entry.
        if (found == memory.sizes.end()) AbortWrongRelease(block, size, "not a live block");
        if (found->second != size) AbortWrongRelease(block, size, "released with the wrong size");
        // The entry goes before the memory does. Once freed, the address may be handed to another
        // thread's GetMem, and erasing afterwards could remove that new block's entry.
        memory.sizes.erase(found);
        --memory.liveBlocks;
        memory.liveBytes -= static_cast<long long>(size);
    }
    std::free(block);
}

TMemoryStats GetMemoryStats() {
    TMemoryTable& memory = Memory();
    // Both totals are read under one lock, so they describe the same moment.
    std::lock_guard<std::mutex> hold(memory.lock);
    return {memory.liveBlocks, memory.liveBytes};
}

}  // namespace zp
