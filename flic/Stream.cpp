// Disk streaming: the playback run's own file, read one frame record at a time.
#include "component/Internals.h"
#include "flic/Format.h"
#include "platform/ui/Dialogs.h"

namespace zoetrel {

using detail::TFlicStream;

bool TZoetrel::OpenStream(TFlicStream& stream) {
    Refuse({});
    if (!ReadHeader(stream)) {
        zp::MessageDlg(RunLoadErrorMessage(FileName()), zp::mtError, {zp::mbAbort}, 0);
        return false;
    }
    FHasRingFrame = true;
    StartFrameRecords(stream);
    return true;
}

// A record that fails part-way holds nothing (the parser released it), and
// its storage goes too: no one releases a record never given.
void TZoetrel::ReadDiskFrame(TFlicStream& stream, int index) {
    if (index == 1) {
        const auto secondFrame = static_cast<std::uint32_t>(zp::FilePos(stream.file));
        std::lock_guard lock(FState->HeaderLock);
        FHeader.oframe2 = secondFrame;
    }
    try {
        TFrameParser(FHeader).Read(stream, index, FrameTable[index], ReadBig());
    } catch (...) {
        FreeFrameRecord(index);
        RefuseFrom(std::current_exception());
        throw;
    }
}

void TZoetrel::FreeDiskFrame(int index) { FreeFrameRecord(index); }

void TZoetrel::RewindStream(TFlicStream& stream) { stream.Seek(FHeader.oframe2); }

void TZoetrel::CloseStream(TFlicStream& stream) { zp::CloseFile(stream.file); }

}  // namespace zoetrel
