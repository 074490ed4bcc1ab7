#include <algorithm>
#include <string>
#include <utility>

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

// The decoder of a picture chunk type; null for every other type.
decode::PictureDecoder PictureDecoderFor(std::uint16_t type) {
    switch (type) {
    case DELTA_FLC: return decode::DeltaFLC;
    case DELTA_FLI: return decode::DeltaFLI;
    case BYTE_RUN: return decode::ByteRun;
    case FLI_COPY: return decode::Copy;
    case BLACK: return decode::Black;
    default: return nullptr;
    }
}

}  // namespace

void TZoetrel::DrawFrame(std::uint16_t index) {
    if (!FrameBuffer || index >= FrameTableSize) return;
    const TFrameRecord& record = std::as_const(FrameTable)[index];  // reading allocates nothing
    const int width = FHeader.width;
    const int height = FHeader.height;
    const int chunkCount = std::min<int>(record.header.chunks, MaxChunks);
    for (int j = 0; j < chunkCount; ++j) {
        const TChunkEntry& chunk = record.chunks[j];
        if (decode::PictureDecoder decoder = PictureDecoderFor(chunk.type)) {
            decoder(chunk.data, decode::PayloadSize(chunk), FrameBuffer, width, height);
        } else if (chunk.type == COLOR_256 || chunk.type == COLOR_64) {
            DecodePaletteChunk(chunk);
        } else if (chunk.type != PSTAMP) {
            AskAboutUnknownChunk(chunk.type);
        }
    }
}

}  // namespace zoetrel
