// Showing a frame: an 8-bit DIB onto a form's 32-bit surface, copied 1:1 at
// three sizes, stretched to twice the size, and clipped to the band of rows
// a delta changed, on every conversion path the machine runs, each next to a
// memcpy of the 32-bit pixels it writes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Against.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/PixelConvert.h"
#include "platform/ui/Forms.h"

namespace {

using zoetrel::bench::RunAgainst;
using zoetrel::bench::TBound;

struct TBlitRig {
    TBlitRig(int width, int height, int formWidth, int formHeight) : form(nullptr), width(width), height(height) {
        form.SetBounds(0, 0, formWidth, formHeight);
        zp::BITMAPINFO info{};
        info.bmiHeader = {sizeof(zp::BITMAPINFOHEADER), width, -height, 1, 8, zp::BI_RGB, 0, 0, 0, 0, 0};
        for (int i = 0; i < 256; ++i)
            info.bmiColors[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7, 0};
        memDC = zp::CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        dib = zp::CreateDIBSection(memDC, &info, zp::DIB_RGB_COLORS, &bits, nullptr, 0);
        old = zp::SelectObject(memDC, zp::AsObject(dib));
        auto* pixels = static_cast<std::uint8_t*>(bits);
        for (int i = 0; i < width * height; ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    }
    ~TBlitRig() {
        zp::SelectObject(memDC, old);
        zp::DeleteObject(zp::AsObject(dib));
        zp::DeleteDC(memDC);
    }

    zp::TForm form;
    int width, height;
    zp::HDC memDC;
    zp::HBITMAP dib;
    zp::HGDIOBJ old;
};

// A memcpy of the bytes the blit writes, between buffers of their own.
struct TCopyOf {
    explicit TCopyOf(std::size_t bytes) : from(bytes, 0x5A), to(bytes) {}
    void operator()() { std::memcpy(to.data(), from.data(), from.size()); }
    std::vector<std::uint8_t> from, to;
};

struct TPathScope {
    explicit TPathScope(zp::TConvertPath path) { zp::ForceConvertPath(path); }
    ~TPathScope() { zp::ForceConvertPath(saved); }
    zp::TConvertPath saved = zp::ActiveConvertPath();
};

void BitBlt(benchmark::State& state, zp::TConvertPath path, int width, int height) {
    TPathScope scope(path);
    TBlitRig rig(width, height, width, height);
    TCopyOf copy(static_cast<std::size_t>(width) * height * 4);
    const zp::HDC canvas = rig.form.Canvas()->Handle();
    RunAgainst(
        state, [&] { zp::BitBlt(canvas, 0, 0, width, height, rig.memDC, 0, 0, zp::SRCCOPY); }, copy, TBound::atMost,
        1.5);
}

void StretchBlt(benchmark::State& state, zp::TConvertPath path) {
    TPathScope scope(path);
    constexpr int kWidth = 320, kHeight = 200;
    TBlitRig rig(kWidth, kHeight, 2 * kWidth, 2 * kHeight);
    TCopyOf copy(std::size_t{4} * kWidth * kHeight * 4);
    const zp::HDC canvas = rig.form.Canvas()->Handle();
    RunAgainst(
        state,
        [&] {
            zp::StretchBlt(canvas, 0, 0, 2 * kWidth, 2 * kHeight, rig.memDC, 0, 0, kWidth, kHeight, zp::SRCCOPY);
        },
        copy, TBound::atMost, 3.0);
}

// A present of the rows a delta changed: the full-size blit clipped to a
// band of `rows` rows, next to a memcpy of the band's 32-bit pixels.
void BitBltBand(benchmark::State& state, zp::TConvertPath path, int rows) {
    TPathScope scope(path);
    constexpr int kWidth = 320, kHeight = 200, kTop = 90;
    TBlitRig rig(kWidth, kHeight, kWidth, kHeight);
    TCopyOf copy(std::size_t{4} * kWidth * static_cast<std::size_t>(rows));
    const zp::HDC canvas = rig.form.Canvas()->Handle();
    RunAgainst(
        state,
        [&] {
            zp::IntersectClipRect(canvas, 0, kTop, kWidth, kTop + rows);
            zp::BitBlt(canvas, 0, 0, kWidth, kHeight, rig.memDC, 0, 0, zp::SRCCOPY);
            zp::RemoveClipRect(canvas);
        },
        copy, TBound::atMost, 1.5);
}

// One benchmark per path this machine runs: BitBlt/<path>/<size> and
// StretchBlt/<path>/320x200to640x400 and BitBltBand/<path>/320x200/rows:<n>,
// ratio against memcpy of the output. The context names the path this
// machine chose for itself.
const bool kRegistered = [] {
    benchmark::AddCustomContext("convert_path_chosen", zp::ConvertPathName(zp::ActiveConvertPath()));
    const zp::TConvertPath paths[] = {zp::TConvertPath::portable, zp::TConvertPath::avx2, zp::TConvertPath::avx512};
    struct Size {
        int width, height;
    };
    for (zp::TConvertPath path : paths) {
        if (!zp::ConvertPathSupported(path)) continue;
        const std::string name = zp::ConvertPathName(path);
        for (Size size : {Size{320, 200}, Size{640, 480}, Size{1280, 720}}) {
            const std::string label = std::to_string(size.width) + "x" + std::to_string(size.height);
            benchmark::RegisterBenchmark(("BitBlt/" + name + "/" + label).c_str(), BitBlt, path, size.width,
                                         size.height);
        }
        benchmark::RegisterBenchmark(("StretchBlt/" + name + "/320x200to640x400").c_str(), StretchBlt, path);
        for (int rows : {8, 50})
            benchmark::RegisterBenchmark(("BitBltBand/" + name + "/320x200/rows:" + std::to_string(rows)).c_str(),
                                         BitBltBand, path, rows);
    }
    return true;
}();

}  // namespace
