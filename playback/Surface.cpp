// The display surface: the off-screen picture the decoders draw into, and
// its transfer to the control's rectangle. An 8-bit file's picture is an
// 8-bit DIB shown through its colour table; a file whose pixels are colours
// is decoded into a picture of its own pixels, converted into a 32-bit DIB.
#include <cstdint>
#include <cstring>
#include <memory>

#include "codec/FrameParser.h"
#include "component/PlayerState.h"
#include "platform/ui/Application.h"
#include "platform/runtime/Threads.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel {
namespace {

struct BlockRelease {
    std::size_t size;
    void operator()(std::uint8_t* block) const { zp::FreeMem(block, size); }
};
using SeparateBlock = std::unique_ptr<std::uint8_t, BlockRelease>;

TFlicPixels PixelsOfFile(const TFlicHeader& header) { return PixelsOf(header).value_or(TFlicPixels::Indexed8); }

std::size_t PictureBytes(const TFlicHeader& header) {
    return static_cast<std::size_t>(header.width) * header.height * BytesPerPixel(PixelsOfFile(header));
}

int DibStrideOf(int width, TFlicPixels pixels) {
    if (pixels != TFlicPixels::Indexed8) return width * 4;
    return width % 4 == 0 ? width : width + 4 - width % 4;
}

// The first destination row whose nearest source row is `sourceRow` or later,
// when sourceHeight rows are stretched onto destHeight.
int DestinationRow(int sourceRow, int destHeight, int sourceHeight) {
    return static_cast<int>((std::int64_t{sourceRow} * destHeight + sourceHeight - 1) / sourceHeight);
}

}  // namespace

void TZoetrel::SetupSurface() {
    std::lock_guard lock(FState->PaletteLock);
    FLogPalette.palVersion = 0x300;
    FLogPalette.palNumEntries = 256;
    std::memset(FLogPalette.palPalEntry, 0, sizeof(FLogPalette.palPalEntry));
    std::memset(RawPalette, 0, sizeof(RawPalette));

    const TFlicPixels pixels = PixelsOfFile(FHeader);
    const bool colours = pixels != TFlicPixels::Indexed8;
    const bool separate = colours || FHeader.width % 4 != 0;
    const std::size_t pictureBytes = PictureBytes(FHeader);
    SeparateBlock block(separate ? static_cast<std::uint8_t*>(zp::GetMem(pictureBytes)) : nullptr,
                        BlockRelease{pictureBytes});
    FState->DibStride = DibStrideOf(FHeader.width, pixels);
    FState->Colours.Start(pixels);
    if (colours) FState->Colours.Adjust(FContrast, FBrightness);

    zp::BITMAPINFOHEADER& info = FBitmapInfo.bmiHeader;
    info = {};
    info.biSize = sizeof(zp::BITMAPINFOHEADER);
    info.biWidth = FHeader.width;
    info.biHeight = -static_cast<std::int32_t>(FHeader.height);
    info.biPlanes = 1;
    info.biBitCount = colours ? 32 : 8;
    info.biCompression = zp::BI_RGB;

    FrameBuffer = nullptr;
    FDibBits = nullptr;
    FDib = nullptr;
    FPalette = nullptr;
    FPrevPalette = nullptr;
    FOldBitmap = nullptr;
    FMemDC = zp::CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    if (FMemDC) FDib = zp::CreateDIBSection(FMemDC, &FBitmapInfo, zp::DIB_RGB_COLORS, &bits, nullptr, 0);
    // Decoding into a missing picture is not an option: the run ends here.
    if (!FDib || !bits) throw zp::Exception("the display surface could not be created");
    FOldBitmap = zp::SelectObject(FMemDC, zp::AsObject(FDib));
    if (separate) {
        FrameBuffer = block.release();
        FDibBits = static_cast<std::uint8_t*>(bits);
    } else {
        FrameBuffer = static_cast<std::uint8_t*>(bits);
    }
    // Cleared so a first frame that paints only part of the picture shows black.
    std::memset(FrameBuffer, 0, pictureBytes);
    // Remembered: the setting may change during the run, the restore must not.
    // Colours take no palette entries.
    FState->SystemPaletteExtended = FExtend256Palette && !colours;
    if (FState->SystemPaletteExtended) zp::SetSystemPaletteUse(Canvas()->Handle(), zp::SYSPAL_NOSTATIC);

    for (bool& selected : FState->PaletteSelected) selected = false;
    FState->ChangedRows = {};
    FState->Presented = false;
    FState->SurfaceReady = true;
}

// Only the rows decoded since the last present are copied and converted,
// unless the control's picture has to be brought back whole.
void TZoetrel::PresentFrame(std::optional<std::uint32_t> quietUntil) {
    const decode::TChangedRows rows = FState->ChangedRows;
    // Colours are converted by the blit, which knows whether all of them have to be.
    if (FDibBits && !FState->Colours.Active()) {
        const std::size_t width = FHeader.width;
        const std::size_t stride = FState->DibStride;
        for (std::size_t y = rows.First; y < static_cast<std::size_t>(rows.End); ++y)
            std::memcpy(FDibBits + y * stride, FrameBuffer + y * width, width);
    }
    if (FPlatformId == zp::VER_PLATFORM_WIN32_NT) zp::GdiFlush();
    zp::TThread::Synchronize([this] { SyncBlit(); }, quietUntil);
    FState->ChangedRows = {};
}

// The blit presents the form itself, since it runs on the user-interface thread.
void TZoetrel::SyncBlit() {
    std::lock_guard lock(FState->PaletteLock);
    detail::TPlayerState& state = *FState;
    const zp::HDC canvas = Canvas()->Handle();
    if (FPalette) zp::SelectPalette(canvas, FPalette, false);
    zp::TSurface* surface = zp::ParentSurface(*this);
    const std::uint64_t generation = surface ? surface->Generation() : 0;
    const zp::TRect bounds = BoundsRect();
    // Anything that drew on the form, a new palette or a move since the last
    // present may have changed every pixel of the control.
    const bool whole = !state.Presented || !surface || generation != state.PresentedSurfaceGeneration ||
                       state.PresentedPalette != state.PaletteGeneration || bounds != state.PresentedBounds;
    if (!whole && state.ChangedRows.Empty()) return;
    const int width = FHeader.width;
    const int height = FHeader.height;
    if (state.Colours.Active())
        state.Colours.Convert(FrameBuffer, width, whole ? decode::TChangedRows{0, height} : state.ChangedRows, FDibBits,
                              static_cast<std::size_t>(state.DibStride));
    if (!whole) {
        const int top = DestinationRow(state.ChangedRows.First, Height(), height);
        const int bottom = DestinationRow(state.ChangedRows.End, Height(), height);
        zp::IntersectClipRect(canvas, 0, top, Width(), bottom);
    }
    if (width == Width() && height == Height())
        zp::BitBlt(canvas, 0, 0, width, height, FMemDC, 0, 0, zp::SRCCOPY);
    else
        zp::StretchBlt(canvas, 0, 0, Width(), Height(), FMemDC, 0, 0, width, height, zp::SRCCOPY);
    if (!whole) zp::RemoveClipRect(canvas);
    // Our blit is the one change since `generation`, or another painter came between.
    state.Presented = surface && surface->Generation() == generation + 1;
    state.PresentedSurfaceGeneration = generation + 1;
    state.PresentedPalette = state.PaletteGeneration;
    state.PresentedBounds = bounds;
}

void TZoetrel::TeardownSurface() {
    std::lock_guard lock(FState->PaletteLock);
    FState->SurfaceReady = false;
    FState->Colours.Start(TFlicPixels::Indexed8);
    const zp::HDC canvas = Canvas()->Handle();
    if (FState->SystemPaletteExtended) zp::SetSystemPaletteUse(canvas, zp::SYSPAL_STATIC);
    FState->SystemPaletteExtended = false;
    if (FPalette) {
        zp::HDC contexts[3];
        PaletteContexts(contexts);
        for (int i = 0; i < 3; ++i)
            if (contexts[i] && FState->PaletteSelected[i]) zp::SelectPalette(contexts[i], FSavedPalettes[i], false);
        zp::DeleteObject(zp::AsObject(FPalette));
        FPalette = nullptr;
    }
    if (FDibBits) {
        zp::FreeMem(FrameBuffer, PictureBytes(FHeader));
        FDibBits = nullptr;
    }
    FrameBuffer = nullptr;
    if (FOldBitmap) zp::SelectObject(FMemDC, FOldBitmap);
    if (FDib) zp::DeleteObject(zp::AsObject(FDib));
    if (FMemDC) zp::DeleteDC(FMemDC);
    FOldBitmap = nullptr;
    FDib = nullptr;
    FMemDC = nullptr;
}

}  // namespace zoetrel
