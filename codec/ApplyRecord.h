// The one chunk dispatch: a frame record applied to a picture and a palette.
// The player, the reader and every host of the reader go through it.
#pragma once

#include <cstdint>
#include <span>

#include "codec/Decoders.h"
#include "zoetrel/FlicReader.h"

namespace zoetrel {

struct TAppliedRecord {
    decode::TChangedRows Rows;    // every row a picture chunk may have written
    bool PaletteChanged = false;  // a palette chunk was applied
};

// Where the record is, for the unknown-chunk events it raises.
struct TRecordPlace {
    int Record = 0;
    std::int64_t Offset = -1;  // of the record's header in the file; -1 when not known
};

// picture: width * height pixels as `pixels` says; palette: 256 entries, 8
// bits a channel (COLOR_64 values times 4), which colour pictures leave
// alone. Unknown chunk types go to `unknown` when it is set and are skipped;
// postage stamps are skipped. In a colour picture BYTE_RUN counts bytes and
// DELTA_FLC pixels, as FFmpeg reads them; DELTA_FLI has no meaning there.
TAppliedRecord ApplyRecord(const TFrameRecord& record, std::span<std::uint8_t> picture, int width, int height,
                           std::span<TRGB, 256> palette, const TUnknownChunkHandler& unknown, TRecordPlace place,
                           TFlicPixels pixels = TFlicPixels::Indexed8);

}  // namespace zoetrel
