// What tests look at inside the platform: live object counts, what a context
// has selected, timer resolution requests, and fault injection to sweep error
// paths. Not part of the installed interface.
#pragma once

#include <cstdint>

namespace zp {

// The handle types of platform/graphics/Gdi.h, named again so that this
// header stands alone.
struct GdiDC;
struct GdiBitmap;
struct GdiPalette;
using HDC = GdiDC*;
using HBITMAP = GdiBitmap*;
using HPALETTE = GdiPalette*;

struct TMemoryStats {
    long liveBlocks;
    long long liveBytes;
};
TMemoryStats GetMemoryStats();

// timeBeginPeriod calls not yet matched by timeEndPeriod.
int TimerPeriodRequests();

// Counts of live objects, for leak checks. A canvas's own context belongs to
// its window (as a window's display context does) and is not counted.
struct TGdiCounts {
    int contexts, bitmaps, palettes;
    int Total() const { return contexts + bitmaps + palettes; }
};
TGdiCounts LiveGdiObjects();

// What is selected into a context.
HPALETTE CurrentPalette(HDC dc);
HBITMAP CurrentBitmap(HDC dc);

// Make the Nth allocation, read or seek fail, or let files end early.
namespace faults {

// n counts from this call, 1-based; 0 switches the fault off.
void FailAllocationAt(long n);
void FailReadAt(long n);
void FailSeekAt(long n);
// Files opened from now on read as if they ended at `bytes` (negative: off).
// Files already open are cut at their next read.
void CutFilesAt(std::int64_t bytes);
void Reset();  // all faults off, counters to 0

// Calls counted since the last Reset.
long Allocations();
long Reads();
long Seeks();
// read(2)-level calls made by file routines, to show that reads are buffered.
long SystemReads();

}  // namespace faults

}  // namespace zp
