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
    StartFrameRecords(stream);
    FState->Sequence = TFrameSequence(FHeader.frames);
    return true;
}

// A record that fails part-way holds nothing (the parser released it), and
// its storage goes too: no one releases a record never given.
void TZoetrel::ReadDiskFrame(TFlicStream& stream, int index) {
    if (index <= 1) StartDiskFrame(stream, index);
    try {
        AsPlayer([&] { TFrameParser(FHeader, TFrameParser::NoBudget, PlayerAllocator()).Read(stream, index, FrameTable[index], ReadBig()); });
    } catch (...) {
        FreeFrameRecord(index);
        RefuseFrom(std::current_exception());
        throw;
    }
}

void TZoetrel::FreeDiskFrame(int index) { FreeFrameRecord(index); }

void TZoetrel::RewindStream(TFlicStream& stream) { stream.SeekFile(FHeader.oframe2); }

// The record of frame `frame` starts here: frame 1's is where a loop goes on,
// kept in the header as the file's true second frame (record 0 again for a
// file of one frame and no ring frame).
void TZoetrel::StartDiskFrame(TFlicStream& stream, int frame) {
    const std::int64_t start = stream.DiskPosition;
    FState->Sequence.Started(frame, start);
    if (frame != 1) return;
    std::lock_guard lock(FState->HeaderLock);
    FHeader.oframe2 = static_cast<std::uint32_t>(start);
}

void TZoetrel::CloseStream(TFlicStream& stream) { zp::CloseFile(stream.file); }

}  // namespace zoetrel
