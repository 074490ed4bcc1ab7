#include <cstring>
#include <string>
#include <utility>

#include "codec/ApplyRecord.h"
#include "component/PlayerState.h"
#include "platform/ui/Dialogs.h"
#include "platform/runtime/System.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel {
namespace {

void AskAboutUnknownChunk(const TUnknownChunk& chunk) {
    const std::string question = "Unknown chunk type! (" + std::to_string(chunk.Type) + ") continue?";
    if (zp::MessageDlg(question, zp::mtError, {zp::mbAbort, zp::mbIgnore}, 0) == zp::mrAbort) zp::Halt(1);
}

}  // namespace

void TZoetrel::DrawFrame(std::uint16_t index) {
    if (!FrameBuffer || index >= FrameTableSize) return;
    const TFrameRecord& record = std::as_const(FrameTable)[index];  // reading allocates nothing
    const int width = FHeader.width;
    const int height = FHeader.height;
    // Only this thread writes the raw palette, so it reads it unlocked; the
    // setters read it too, so the decoded colours go back under the lock.
    TRGB decoded[256];
    std::memcpy(decoded, RawPalette, sizeof decoded);
    const TFlicPixels pixels = FState->Colours.Pixels();
    const std::span<std::uint8_t> picture(
        FrameBuffer, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * BytesPerPixel(pixels));
    const TAppliedRecord applied =
        ApplyRecord(record, picture, width, height, decoded, AskAboutUnknownChunk, {index, -1}, pixels);
    FState->ChangedRows.Add(applied.Rows.First, applied.Rows.End);
    if (applied.PaletteChanged) ApplyPalette(decoded);
}

}  // namespace zoetrel
