// Sized memory blocks. Blocks are released with the size they were allocated
// with; a mismatch is a programming error and aborts. Failure raises
// EOutOfMemory.
#pragma once

#include <cstddef>

namespace zp {

void* GetMem(std::size_t size);
void FreeMem(void* block, std::size_t size);

}  // namespace zp
