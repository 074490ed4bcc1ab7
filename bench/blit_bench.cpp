// Showing a frame: an 8-bit 320 x 200 DIB onto a form's 32-bit surface,
// copied 1:1 and stretched to twice the size.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/ui/Forms.h"
#include "platform/graphics/Graphics.h"

namespace {

struct TBlitRig {
    static constexpr int kWidth = 320, kHeight = 200;

    TBlitRig() : form(nullptr) {
        form.SetBounds(0, 0, 2 * kWidth, 2 * kHeight);
        zp::BITMAPINFO info{};
        info.bmiHeader = {sizeof(zp::BITMAPINFOHEADER), kWidth, -kHeight, 1, 8, zp::BI_RGB, 0, 0, 0, 0, 0};
        for (int i = 0; i < 256; ++i)
            info.bmiColors[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7, 0};
        memDC = zp::CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        dib = zp::CreateDIBSection(memDC, &info, zp::DIB_RGB_COLORS, &bits, nullptr, 0);
        old = zp::SelectObject(memDC, zp::AsObject(dib));
        auto* pixels = static_cast<std::uint8_t*>(bits);
        for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    }
    ~TBlitRig() {
        zp::SelectObject(memDC, old);
        zp::DeleteObject(zp::AsObject(dib));
        zp::DeleteDC(memDC);
    }

    zp::TForm form;
    zp::HDC memDC;
    zp::HBITMAP dib;
    zp::HGDIOBJ old;
};

void BM_BitBlt320x200(benchmark::State& state) {
    TBlitRig rig;
    for (auto _ : state)
        zp::BitBlt(rig.form.Canvas()->Handle(), 0, 0, TBlitRig::kWidth, TBlitRig::kHeight, rig.memDC, 0, 0, zp::SRCCOPY);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BitBlt320x200);

void BM_StretchBlt320x200To640x400(benchmark::State& state) {
    TBlitRig rig;
    for (auto _ : state)
        zp::StretchBlt(rig.form.Canvas()->Handle(), 0, 0, 2 * TBlitRig::kWidth, 2 * TBlitRig::kHeight, rig.memDC, 0,
                       0, TBlitRig::kWidth, TBlitRig::kHeight, zp::SRCCOPY);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StretchBlt320x200To640x400);

}  // namespace
