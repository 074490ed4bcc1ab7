#include <algorithm>
#include <string>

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

}  // namespace

void TZoetrel::DrawFrame(std::uint16_t index) {
    if (!FrameBuffer || index >= FrameTableSize) return;
    const TFrameRecord& record = FrameTable[index];
    const int width = FHeader.width;
    const int height = FHeader.height;
    const int chunkCount = std::min<int>(record.header.chunks, MaxChunks);
    for (int j = 0; j < chunkCount; ++j) {
        const TChunkEntry& chunk = record.chunks[j];
        const std::size_t size = decode::PayloadSize(chunk);
        switch (chunk.type) {
        case DELTA_FLC: decode::DeltaFLC(chunk.data, size, FrameBuffer, width, height); break;
        case DELTA_FLI: decode::DeltaFLI(chunk.data, size, FrameBuffer, width, height); break;
        case COLOR_256:
        case COLOR_64: DecodePaletteChunk(chunk); break;
        case BYTE_RUN: decode::ByteRun(chunk.data, size, FrameBuffer, width, height); break;
        case FLI_COPY: decode::Copy(chunk.data, size, FrameBuffer, width, height); break;
        case PSTAMP: break;
        case BLACK: decode::Black(chunk.data, size, FrameBuffer, width, height); break;
        default: AskAboutUnknownChunk(chunk.type);
        }
    }
}

}  // namespace zoetrel
