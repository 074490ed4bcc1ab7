// 8-bit palette indices into 32-bit pixels through a 256-entry table, for
// blits from a DIB onto a surface. The fastest path on this machine is
// chosen at first use by timing each it can run; every path gives the same
// pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zp {

enum class TConvertPath { portable, avx2, avx512 };

bool ConvertPathSupported(TConvertPath path);
// Switches every later conversion to `path` (tests and benchmarks compare
// the paths); false, changing nothing, when this machine cannot run it.
bool ForceConvertPath(TConvertPath path);
TConvertPath ActiveConvertPath();
const char* ConvertPathName(TConvertPath path);
// The runnable path of least `cost`, the wider one on a tie; the automatic
// choice passes each path's measured time.
TConvertPath CheapestConvertPath(const std::function<double(TConvertPath)>& cost);

// to[x] = table[from[x]] for x < count, on `rows` rows; strides are in
// elements and may be negative (a bottom-up DIB).
void ConvertRows(const std::uint8_t* from, std::ptrdiff_t fromStride, std::uint32_t* to, std::ptrdiff_t toStride,
                 std::size_t count, std::size_t rows, const std::uint32_t* table);

// A table of 256 pixels kept with what the kernels make of it, built when
// its entries change: a blit of a few changed rows would otherwise spend
// as long preparing the table as converting them.
class TConvertTable {
public:
    TConvertTable();
    // entries[start + i] = pixels[i] for i < count (start + count <= 256).
    void Assign(std::size_t start, const std::uint32_t* pixels, std::size_t count);
    const std::uint32_t* Entries() const { return entries_.data(); }

private:
    friend void ConvertRows(const std::uint8_t*, std::ptrdiff_t, std::uint32_t*, std::ptrdiff_t, std::size_t,
                            std::size_t, const TConvertTable&);
    std::array<std::uint32_t, 256> entries_{};
    // The byte-permute kernel's planes (on processors that run it) and
    // whether any entry has a top byte.
    alignas(64) std::array<std::uint8_t, 1024> planes_{};
    bool topByte_ = false;
};

void ConvertRows(const std::uint8_t* from, std::ptrdiff_t fromStride, std::uint32_t* to, std::ptrdiff_t toStride,
                 std::size_t count, std::size_t rows, const TConvertTable& table);

// to[x] = row[columns[x]] for x < count: a stretched row picked from one
// already converted. Columns never decrease and all lie below rowLength.
void PickColumns(const std::uint32_t* row, std::size_t rowLength, const std::int32_t* columns, std::uint32_t* to,
                 std::size_t count);

}  // namespace zp
