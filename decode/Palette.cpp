/*
 * Turns the raw palette into the colours shown and puts them on the display surface. Setters
 * during playback and freshly decoded colours both end in ResetPaletteLocked, which recalculates
 * the tables under PaletteLock and, once a surface exists, selects a new palette object and
 * deletes the old one.
 */
#include <cstring>

#include "component/PlayerState.h"
#include "codec/Decoders.h"
#include "platform/ui/Forms.h"
#include "zoetrel/ColourAdjust.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel {

void TZoetrel::ContrastSet(double value) {
    FContrast = value;
    if (FPlaying) ResetPalette();
}

void TZoetrel::BrightnessSet(std::uint8_t value) {
    FBrightness = value;
    if (FPlaying) ResetPalette();
}

void TZoetrel::CalculatePalette() {
    const double contrast = FContrast;
    const int brightness = FBrightness;
    // The adjustment depends only on the raw value, so one table serves all
    // 768 channels.
    std::uint8_t adjusted[256];
    AdjustedChannels(contrast, brightness, adjusted);
    for (int i = 0; i < 256; ++i) {
        const TRGB& raw = RawPalette[i];
        zp::PALETTEENTRY& entry = FLogPalette.palPalEntry[i];
        entry = {adjusted[raw.red], adjusted[raw.green], adjusted[raw.blue], 0};
        FBitmapInfo.bmiColors[i] = {entry.peBlue, entry.peGreen, entry.peRed, 0};
    }
    if (FState->Colours.Active()) FState->Colours.Adjust(contrast, brightness);
}

void TZoetrel::ResetPalette() {
    std::lock_guard lock(FState->PaletteLock);
    ResetPaletteLocked();
}

// The caller holds PaletteLock. It is not recursive, so ApplyPalette comes here rather than to
// ResetPalette, which would lock it twice.
void TZoetrel::ResetPaletteLocked() {
    CalculatePalette();
    ++FState->PaletteGeneration;
    // Without a display surface there is nothing to select into; the
    // colours wait in the adjusted palette for the surface to come.
    if (!FState->SurfaceReady) return;
    // Kept until SelectPaletteEverywhere has put the new palette in its place: one still selected
    // into a context must not be deleted.
    if (FPalette) FPrevPalette = FPalette;
    FPalette = zp::CreatePalette(&FLogPalette);
    SelectPaletteEverywhere();
    zp::RealizePalette(Canvas()->Handle());
    zp::SetDIBColorTable(FMemDC, 0, 256, FBitmapInfo.bmiColors);
    if (FPrevPalette) {
        zp::DeleteObject(zp::AsObject(FPrevPalette));
        FPrevPalette = nullptr;
    }
}

void TZoetrel::PaletteContexts(zp::HDC (&contexts)[3]) {
    auto* form = dynamic_cast<zp::TForm*>(Owner());
    contexts[0] = FMemDC;
    // Null when the owner is no form; SelectPaletteEverywhere then skips the slot.
    contexts[1] = form ? form->Canvas()->Handle() : nullptr;
    contexts[2] = Canvas()->Handle();
}

void TZoetrel::SelectPaletteEverywhere() {
    zp::HDC contexts[3];
    PaletteContexts(contexts);
    for (int i = 0; i < 3; ++i) {
        if (!contexts[i]) continue;
        zp::HPALETTE displaced = zp::SelectPalette(contexts[i], FPalette, false);
        // Only a run's first selection displaces the context's own palette. Later ones displace
        // the palette made here before, which must not overwrite the saved one.
        if (!FState->PaletteSelected[i]) {
            FSavedPalettes[i] = displaced;
            FState->PaletteSelected[i] = true;
        }
    }
}

void TZoetrel::ApplyPalette(const TRGB (&decoded)[256]) {
    std::lock_guard lock(FState->PaletteLock);
    std::memcpy(RawPalette, decoded, sizeof RawPalette);
    ResetPaletteLocked();
}

}  // namespace zoetrel
