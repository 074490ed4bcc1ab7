// The conversion kernels: a plain loop that runs anywhere, an AVX2 one that
// stores eight table entries at a time, and
// an AVX-512 one that keeps the table in registers, one 256-byte plane per
// byte of the pixel, and looks up 64 indices per plane with two byte
// permutes.
#include "platform/graphics/PixelConvert.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZP_CONVERT_X86 1
#endif

namespace zp {
namespace {

void ConvertRowsPortable(const std::uint8_t* from, std::ptrdiff_t fromStride, std::uint32_t* to,
                         std::ptrdiff_t toStride, std::size_t count, std::size_t rows,
                         const std::uint32_t* __restrict table) {
    for (std::size_t y = 0; y < rows; ++y, from += fromStride, to += toStride) {
        const std::uint8_t* __restrict in = from;
        std::uint32_t* __restrict out = to;
        for (std::size_t x = 0; x < count; ++x) out[x] = table[in[x]];
    }
}

void PickColumnsPortable(const std::uint32_t* __restrict row, std::size_t, const std::int32_t* __restrict columns,
                         std::uint32_t* __restrict to, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) to[x] = row[columns[x]];
}

#ifdef ZP_CONVERT_X86

// g++ 12 takes the intrinsics' deliberately undefined pass-through
// registers for uninitialised variables.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define ZP_AVX2 __attribute__((target("avx2")))
#define ZP_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Gathers are slow on many processors that have them (microcode that
// guards against leaks through them makes them slower still), so the AVX2
// path loads eight entries one by one and stores them as one register: half
// the work of the plain loop's stores, and no gather.
ZP_AVX2 inline __m256i LookUp8(const std::uint32_t* table, const std::uint8_t* i) {
    return _mm256_setr_epi32(static_cast<int>(table[i[0]]), static_cast<int>(table[i[1]]),
                             static_cast<int>(table[i[2]]), static_cast<int>(table[i[3]]),
                             static_cast<int>(table[i[4]]), static_cast<int>(table[i[5]]),
                             static_cast<int>(table[i[6]]), static_cast<int>(table[i[7]]));
}

ZP_AVX2 inline __m256i Pick8(const std::uint32_t* row, const std::int32_t* c) {
    return _mm256_setr_epi32(static_cast<int>(row[c[0]]), static_cast<int>(row[c[1]]), static_cast<int>(row[c[2]]),
                             static_cast<int>(row[c[3]]), static_cast<int>(row[c[4]]), static_cast<int>(row[c[5]]),
                             static_cast<int>(row[c[6]]), static_cast<int>(row[c[7]]));
}

ZP_AVX2 void ConvertRowsAvx2(const std::uint8_t* from, std::ptrdiff_t fromStride, std::uint32_t* to,
                             std::ptrdiff_t toStride, std::size_t count, std::size_t rows,
                             const std::uint32_t* table) {
    for (std::size_t y = 0; y < rows; ++y, from += fromStride, to += toStride) {
        std::size_t x = 0;
        for (; x + 8 <= count; x += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), LookUp8(table, from + x));
        for (; x < count; ++x) to[x] = table[from[x]];
    }
}

ZP_AVX2 void PickColumnsAvx2(const std::uint32_t* row, std::size_t, const std::int32_t* columns, std::uint32_t* to,
                             std::size_t count) {
    std::size_t x = 0;
    for (; x + 8 <= count; x += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), Pick8(row, columns + x));
    for (; x < count; ++x) to[x] = row[columns[x]];
}

// plane[c][q]: byte c of table entries 64q to 64q + 63.
struct TPlanes {
    __m512i plane[4][4];
};

// Byte p = 16c + e of the result is byte c of entry e: each 128-bit lane of
// a register of 16 entries then holds one byte of all of them.
alignas(64) constexpr std::uint8_t kByChannel[64] = {
    0, 4, 8,  12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 1, 5, 9,  13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61,
    2, 6, 10, 14, 18, 22, 26, 30, 34, 38, 42, 46, 50, 54, 58, 62, 3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59, 63};

// The byte and word unpacks interleave within 128-bit lanes; taking the
// indices in this order first makes their results come out in pixel order.
// Position 16a + 4b + j takes index 16b + 4a + j.
alignas(64) constexpr std::uint8_t kUnpackOrder[64] = {
    0,  1,  2,  3,  16, 17, 18, 19, 32, 33, 34, 35, 48, 49, 50, 51, 4,  5,  6,  7,  20, 21, 22, 23, 36, 37, 38, 39, 52, 53, 54, 55,
    8,  9,  10, 11, 24, 25, 26, 27, 40, 41, 42, 43, 56, 57, 58, 59, 12, 13, 14, 15, 28, 29, 30, 31, 44, 45, 46, 47, 60, 61, 62, 63};

ZP_AVX512 TPlanes LoadPlanes(const std::uint32_t* table) {
    const __m512i byChannel = _mm512_load_si512(kByChannel);
    TPlanes planes;
    for (int q = 0; q < 4; ++q) {
        __m512i r[4];
        for (int m = 0; m < 4; ++m)
            r[m] = _mm512_permutexvar_epi8(byChannel, _mm512_loadu_si512(table + 64 * q + 16 * m));
        // Lane c of r[0..3] side by side is plane c of this quarter.
        const __m512i t0 = _mm512_shuffle_i64x2(r[0], r[1], 0x44), t1 = _mm512_shuffle_i64x2(r[2], r[3], 0x44);
        const __m512i t2 = _mm512_shuffle_i64x2(r[0], r[1], 0xEE), t3 = _mm512_shuffle_i64x2(r[2], r[3], 0xEE);
        planes.plane[0][q] = _mm512_shuffle_i64x2(t0, t1, 0x88);
        planes.plane[1][q] = _mm512_shuffle_i64x2(t0, t1, 0xDD);
        planes.plane[2][q] = _mm512_shuffle_i64x2(t2, t3, 0x88);
        planes.plane[3][q] = _mm512_shuffle_i64x2(t2, t3, 0xDD);
    }
    return planes;
}

ZP_AVX512 inline __m512i LookUp(const __m512i (&plane)[4], __m512i indices, __mmask64 upperHalf) {
    const __m512i lower = _mm512_permutex2var_epi8(plane[0], indices, plane[1]);
    const __m512i upper = _mm512_permutex2var_epi8(plane[2], indices, plane[3]);
    return _mm512_mask_blend_epi8(upperHalf, lower, upper);
}

// Converts 64 indices into the four registers of 16 pixels they become.
// Without a top byte in the table (the usual case: pixels are 0x00RRGGBB)
// its plane needs no look-up.
template <bool kTopByte>
ZP_AVX512 inline void Convert64(const TPlanes& planes, __m512i indices, __m512i (&out)[4]) {
    indices = _mm512_permutexvar_epi8(_mm512_load_si512(kUnpackOrder), indices);
    const __mmask64 upperHalf = _mm512_movepi8_mask(indices);
    const __m512i b0 = LookUp(planes.plane[0], indices, upperHalf), b1 = LookUp(planes.plane[1], indices, upperHalf);
    const __m512i b2 = LookUp(planes.plane[2], indices, upperHalf);
    const __m512i b3 = kTopByte ? LookUp(planes.plane[3], indices, upperHalf) : _mm512_setzero_si512();
    const __m512i low01 = _mm512_unpacklo_epi8(b0, b1), high01 = _mm512_unpackhi_epi8(b0, b1);
    const __m512i low23 = _mm512_unpacklo_epi8(b2, b3), high23 = _mm512_unpackhi_epi8(b2, b3);
    out[0] = _mm512_unpacklo_epi16(low01, low23);
    out[1] = _mm512_unpackhi_epi16(low01, low23);
    out[2] = _mm512_unpacklo_epi16(high01, high23);
    out[3] = _mm512_unpackhi_epi16(high01, high23);
}

// Lanes of the last, partial 16 pixels of `left` that get stored.
inline __mmask16 TailMask(std::size_t left, std::size_t first) {
    if (left <= first) return 0;
    return left - first >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << (left - first)) - 1);
}

template <bool kTopByte>
ZP_AVX512 void ConvertRowsWith(const TPlanes& table, const std::uint8_t* from, std::ptrdiff_t fromStride,
                               std::uint32_t* to, std::ptrdiff_t toStride, std::size_t count, std::size_t rows) {
    // A local copy: the stores below could alias the caller's, which would
    // force the planes out of registers on every iteration.
    const TPlanes planes = table;
    for (std::size_t y = 0; y < rows; ++y, from += fromStride, to += toStride) {
        std::size_t x = 0;
        for (; x + 64 <= count; x += 64) {
            __m512i out[4];
            Convert64<kTopByte>(planes, _mm512_loadu_si512(from + x), out);
            _mm512_storeu_si512(to + x, out[0]);
            _mm512_storeu_si512(to + x + 16, out[1]);
            _mm512_storeu_si512(to + x + 32, out[2]);
            _mm512_storeu_si512(to + x + 48, out[3]);
        }
        const std::size_t left = count - x;
        if (left == 0) continue;
        __m512i out[4];
        Convert64<kTopByte>(planes, _mm512_maskz_loadu_epi8((1ull << left) - 1, from + x), out);
        _mm512_mask_storeu_epi32(to + x, TailMask(left, 0), out[0]);
        _mm512_mask_storeu_epi32(to + x + 16, TailMask(left, 16), out[1]);
        _mm512_mask_storeu_epi32(to + x + 32, TailMask(left, 32), out[2]);
        _mm512_mask_storeu_epi32(to + x + 48, TailMask(left, 48), out[3]);
    }
}

ZP_AVX512 bool HasTopByte(const TPlanes& planes) {
    const __m512i top = _mm512_or_si512(_mm512_or_si512(planes.plane[3][0], planes.plane[3][1]),
                                        _mm512_or_si512(planes.plane[3][2], planes.plane[3][3]));
    return _mm512_test_epi8_mask(top, top) != 0;
}

ZP_AVX512 void ConvertRowsAvx512(const TPlanes& planes, bool topByte, const std::uint8_t* from,
                                 std::ptrdiff_t fromStride, std::uint32_t* to, std::ptrdiff_t toStride,
                                 std::size_t count, std::size_t rows) {
    if (topByte) ConvertRowsWith<true>(planes, from, fromStride, to, toStride, count, rows);
    else ConvertRowsWith<false>(planes, from, fromStride, to, toStride, count, rows);
}

ZP_AVX512 void ConvertRowsAvx512(const std::uint8_t* from, std::ptrdiff_t fromStride, std::uint32_t* to,
                                 std::ptrdiff_t toStride, std::size_t count, std::size_t rows,
                                 const std::uint32_t* table) {
    const TPlanes planes = LoadPlanes(table);
    ConvertRowsAvx512(planes, HasTopByte(planes), from, fromStride, to, toStride, count, rows);
}

// A table's planes kept as bytes, 64-byte aligned.
ZP_AVX512 void StorePlanes(const TPlanes& planes, std::uint8_t* to) {
    for (int c = 0; c < 4; ++c)
        for (int q = 0; q < 4; ++q) _mm512_store_si512(to + 64 * (4 * c + q), planes.plane[c][q]);
}

ZP_AVX512 void ConvertRowsAvx512(const std::uint8_t* kept, bool topByte, const std::uint8_t* from,
                                 std::ptrdiff_t fromStride, std::uint32_t* to, std::ptrdiff_t toStride,
                                 std::size_t count, std::size_t rows) {
    TPlanes planes;
    for (int c = 0; c < 4; ++c)
        for (int q = 0; q < 4; ++q) planes.plane[c][q] = _mm512_load_si512(kept + 64 * (4 * c + q));
    ConvertRowsAvx512(planes, topByte, from, fromStride, to, toStride, count, rows);
}

// A stretch to a larger size picks each 16 pixels from a window of at most
// 16: one load and one permute instead of a gather, which is slow on some
// machines.
ZP_AVX512 void PickColumnsAvx512(const std::uint32_t* row, std::size_t rowLength, const std::int32_t* columns,
                                 std::uint32_t* to, std::size_t count) {
    std::size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m512i picked = _mm512_loadu_si512(columns + x);
        const auto first = static_cast<std::size_t>(columns[x]);
        if (static_cast<std::size_t>(columns[x + 15]) - first < 16) {
            const std::size_t available = rowLength - first < 16 ? rowLength - first : 16;
            const __m512i window =
                _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << available) - 1), row + first);
            const __m512i offsets = _mm512_sub_epi32(picked, _mm512_set1_epi32(columns[x]));
            _mm512_storeu_si512(to + x, _mm512_permutexvar_epi32(offsets, window));
        } else {
            _mm512_storeu_si512(to + x, _mm512_i32gather_epi32(picked, row, 4));
        }
    }
    for (; x < count; ++x) to[x] = row[columns[x]];
}

#pragma GCC diagnostic pop
#endif  // ZP_CONVERT_X86

// `prepared`: the table's planes and top-byte flag, when already built.
struct TPrepared {
    const std::uint8_t* planes;
    bool topByte;
};

void ConvertRowsOn(TConvertPath path, const std::uint8_t* from, std::ptrdiff_t fromStride, std::uint32_t* to,
                   std::ptrdiff_t toStride, std::size_t count, std::size_t rows, const std::uint32_t* table,
                   const TPrepared* prepared = nullptr) {
    switch (path) {
#ifdef ZP_CONVERT_X86
    case TConvertPath::avx512:
        if (prepared)
            return ConvertRowsAvx512(prepared->planes, prepared->topByte, from, fromStride, to, toStride, count,
                                     rows);
        return ConvertRowsAvx512(from, fromStride, to, toStride, count, rows, table);
    case TConvertPath::avx2: return ConvertRowsAvx2(from, fromStride, to, toStride, count, rows, table);
#endif
    default: return ConvertRowsPortable(from, fromStride, to, toStride, count, rows, table);
    }
}

void PickColumnsOn(TConvertPath path, const std::uint32_t* row, std::size_t rowLength, const std::int32_t* columns,
                   std::uint32_t* to, std::size_t count) {
    switch (path) {
#ifdef ZP_CONVERT_X86
    case TConvertPath::avx512: return PickColumnsAvx512(row, rowLength, columns, to, count);
    case TConvertPath::avx2: return PickColumnsAvx2(row, rowLength, columns, to, count);
#endif
    default: return PickColumnsPortable(row, rowLength, columns, to, count);
    }
}

// A small picture converted and one of its rows stretched to twice the
// width: what a frame's present does, small enough to time in microseconds.
struct TTrial {
    static constexpr std::size_t kWidth = 320, kRows = 32;
    std::vector<std::uint8_t> indices = std::vector<std::uint8_t>(kWidth * kRows);
    std::vector<std::uint32_t> table = std::vector<std::uint32_t>(256);
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kWidth * kRows);
    std::vector<std::int32_t> columns = std::vector<std::int32_t>(2 * kWidth);
    std::vector<std::uint32_t> stretched = std::vector<std::uint32_t>(2 * kWidth);

    TTrial() {
        for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 7 + i / kWidth);
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint32_t>(i * 0x010203u);
        for (std::size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<std::int32_t>(i / 2);
    }

    void Run(TConvertPath path) {
        ConvertRowsOn(path, indices.data(), kWidth, pixels.data(), kWidth, kWidth, kRows, table.data());
        for (std::size_t row = 0; row < kRows; row += 4)
            PickColumnsOn(path, pixels.data() + row * kWidth, kWidth, columns.data(), stretched.data(),
                          stretched.size());
    }

    double Seconds(TConvertPath path) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        Run(path);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

// Whether a path is fast depends on the processor, not only on what it
// supports: gathers, for one, are slow on some that have them. So each
// path is timed once, on first use: the best of a few rounds, the paths
// taking turns so that a burst of other work on the machine hits them all.
TConvertPath FastestPath() {
    constexpr TConvertPath kPaths[] = {TConvertPath::portable, TConvertPath::avx2, TConvertPath::avx512};
    TTrial trial;
    double best[std::size(kPaths)];
    for (std::size_t p = 0; p < std::size(kPaths); ++p) {
        best[p] = std::numeric_limits<double>::infinity();
        if (ConvertPathSupported(kPaths[p])) trial.Run(kPaths[p]);  // wakes the path's units up
    }
    for (int round = 0; round < 7; ++round)
        for (std::size_t p = 0; p < std::size(kPaths); ++p)
            if (ConvertPathSupported(kPaths[p])) best[p] = std::min(best[p], trial.Seconds(kPaths[p]));
    return CheapestConvertPath([&](TConvertPath path) {
        return best[std::find(std::begin(kPaths), std::end(kPaths), path) - std::begin(kPaths)];
    });
}

std::atomic<TConvertPath>& Active() {
    static std::atomic<TConvertPath> path{FastestPath()};
    return path;
}

}  // namespace

bool ConvertPathSupported(TConvertPath path) {
    switch (path) {
    case TConvertPath::portable: return true;
#ifdef ZP_CONVERT_X86
    case TConvertPath::avx2: return __builtin_cpu_supports("avx2");
    case TConvertPath::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
#endif
    default: return false;
    }
}

bool ForceConvertPath(TConvertPath path) {
    if (!ConvertPathSupported(path)) return false;
    Active().store(path, std::memory_order_relaxed);
    return true;
}

TConvertPath ActiveConvertPath() { return Active().load(std::memory_order_relaxed); }

const char* ConvertPathName(TConvertPath path) {
    switch (path) {
    case TConvertPath::avx2: return "avx2";
    case TConvertPath::avx512: return "avx512";
    default: return "portable";
    }
}

TConvertPath CheapestConvertPath(const std::function<double(TConvertPath)>& cost) {
    TConvertPath cheapest = TConvertPath::portable;
    double least = std::numeric_limits<double>::infinity();
    // Widest first, so that it wins a tie.
    for (TConvertPath path : {TConvertPath::avx512, TConvertPath::avx2, TConvertPath::portable}) {
        if (!ConvertPathSupported(path)) continue;
        const double pathCost = cost(path);
        if (pathCost < least) {
            least = pathCost;
            cheapest = path;
        }
    }
    return cheapest;
}

void ConvertRows(const std::uint8_t* from, std::ptrdiff_t fromStride, std::uint32_t* to, std::ptrdiff_t toStride,
                 std::size_t count, std::size_t rows, const std::uint32_t* table) {
    ConvertRowsOn(ActiveConvertPath(), from, fromStride, to, toStride, count, rows, table);
}

TConvertTable::TConvertTable() { Assign(0, entries_.data(), 0); }

void TConvertTable::Assign(std::size_t start, const std::uint32_t* pixels, std::size_t count) {
    std::copy(pixels, pixels + count, entries_.begin() + static_cast<std::ptrdiff_t>(start));
#ifdef ZP_CONVERT_X86
    static const bool kPlanes = ConvertPathSupported(TConvertPath::avx512);
    if (!kPlanes) return;
    const TPlanes planes = LoadPlanes(entries_.data());
    StorePlanes(planes, planes_.data());
    topByte_ = HasTopByte(planes);
#endif
}

void ConvertRows(const std::uint8_t* from, std::ptrdiff_t fromStride, std::uint32_t* to, std::ptrdiff_t toStride,
                 std::size_t count, std::size_t rows, const TConvertTable& table) {
    const TPrepared prepared{table.planes_.data(), table.topByte_};
    ConvertRowsOn(ActiveConvertPath(), from, fromStride, to, toStride, count, rows, table.Entries(), &prepared);
}

void PickColumns(const std::uint32_t* row, std::size_t rowLength, const std::int32_t* columns, std::uint32_t* to,
                 std::size_t count) {
    PickColumnsOn(ActiveConvertPath(), row, rowLength, columns, to, count);
}

}  // namespace zp
