// What TZoetrel keeps for itself behind its published fields: the locks, the
// playback run, and the display surface's bookkeeping. Seen only by the
// component's own member definitions and by Internals.
#pragma once

#include <cstdint>
#include <mutex>

#include "codec/Decoders.h"
#include "codec/FrameSequence.h"
#include "decode/ColourPixels.h"
#include "platform/graphics/Rect.h"
#include "playback/PlaybackRun.h"
#include "zoetrel/FlicRecords.h"

namespace zoetrel::detail {

// Lock order: none of these locks is taken while another of them is held,
// and none is held across Synchronize, CheckSynchronize, a wait for the run
// or an event handler. The run's thread waits for the user-interface thread
// in Synchronize while the user-interface thread may wait for the run, so a
// lock held across either would close a cycle. Inside PaletteLock only the
// platform's graphics and memory calls run; inside Run's own lock only Resume.
struct TPlayerState {
    TPlaybackRun Run;
    std::mutex PropertyLock;  // FFileName, FCaption, the event handlers and LastRefusal
    std::mutex HeaderLock;    // FHeader while a run may write it
    std::mutex PaletteLock;   // palette tables and objects, Colours, SurfaceReady

    TFlicRefusal LastRefusal;  // of the last Open or streaming run
    // Which record each frame shows, the ring frame, where a streamed loop goes on.
    TFrameSequence Sequence;

    // The rows decoded since the last present; what it has to bring to the control.
    decode::TChangedRows ChangedRows;
    std::uint64_t PaletteGeneration = 0;  // counts colour table changes, under PaletteLock
    // What the last present left on the form: its palette and the form
    // surface's generation right after its blit, and where the control was.
    bool Presented = false;
    std::uint64_t PresentedPalette = 0;
    std::uint64_t PresentedSurfaceGeneration = 0;
    zp::TRect PresentedBounds{0, 0, 0, 0};

    int DibStride = 0;
    bool PaletteSelected[3]{};           // FSavedPalettes[i] holds this run's saved palette
    bool SurfaceReady = false;           // the run's display objects exist
    // A run of a file whose pixels are colours converts them with this, under PaletteLock.
    TColourPixels Colours;
    bool SystemPaletteExtended = false;  // this run switched the system palette to no static colours
};

}  // namespace zoetrel::detail
