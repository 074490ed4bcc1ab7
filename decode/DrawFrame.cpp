#include <string>
#include <utility>

#include "component/PlayerState.h"
#include "decode/Decoders.h"
#include "platform/ui/Dialogs.h"
#include "platform/runtime/System.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel {
namespace {

void AskAboutUnknownChunk(std::uint16_t type) {
    const std::string question = "Unknown chunk type! (" + std::to_string(type) + ") continue?";
    if (zp::MessageDlg(question, zp::mtError, {zp::mbAbort, zp::mbIgnore}, 0) == zp::mrAbort) zp::Halt(1);
}

// A decoder that paints the whole picture changes every row.
template <decode::PictureDecoder decoder>
bool WholePicture(const std::uint8_t* payload, std::size_t size, std::uint8_t* frame, int width, int height,
                  decode::TChangedRows& changed) {
    changed.Add(0, height);
    return decoder(payload, size, frame, width, height);
}

// The decoder of a picture chunk type; null for every other type.
decode::RowTrackingDecoder PictureDecoderFor(std::uint16_t type) {
    switch (type) {
    case DELTA_FLC: return decode::DeltaFLCRows;
    case DELTA_FLI: return decode::DeltaFLIRows;
    case BYTE_RUN: return WholePicture<decode::ByteRun>;
    case FLI_COPY: return WholePicture<decode::Copy>;
    case BLACK: return WholePicture<decode::Black>;
    default: return nullptr;
    }
}

}  // namespace

void TZoetrel::DrawFrame(std::uint16_t index) {
    if (!FrameBuffer || index >= FrameTableSize) return;
    const TFrameRecord& record = std::as_const(FrameTable)[index];  // reading allocates nothing
    const int width = FHeader.width;
    const int height = FHeader.height;
    for (const TChunkEntry& chunk : record.chunks) {
        if (decode::RowTrackingDecoder decoder = PictureDecoderFor(chunk.type)) {
            decoder(chunk.data, decode::PayloadSize(chunk), FrameBuffer, width, height, FState->ChangedRows);
        } else if (chunk.type == COLOR_256 || chunk.type == COLOR_64) {
            DecodePaletteChunk(chunk);
        } else if (chunk.type != PSTAMP) {
            AskAboutUnknownChunk(chunk.type);
        }
    }
}

}  // namespace zoetrel
