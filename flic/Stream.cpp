// Disk streaming: the playback run's own file, read one frame record at a time.
#include "component/Internals.h"
#include "flic/Format.h"
#include "platform/ui/Dialogs.h"

namespace zoetrel {

using detail::TFlicStream;

bool TZoetrel::OpenStream(TFlicStream& stream) {
    if (!ReadHeader(stream)) {
        zp::MessageDlg(RunLoadErrorMessage(FileName()), zp::mtError, {zp::mbAbort}, 0);
        return false;
    }
    FHasRingFrame = true;
    StartFrameRecords(stream);
    return true;
}

void TZoetrel::ReadDiskFrame(TFlicStream& stream, int index) {
    if (index == 1) {
        const auto secondFrame = static_cast<std::uint32_t>(zp::FilePos(stream.file));
        std::lock_guard lock(FState->HeaderLock);
        FHeader.oframe2 = secondFrame;
    }
    // A file that ends where its ring frame would start: record 0 stands in.
    if (index == FHeader.frames && stream.DiskPosition >= stream.Size) {
        FHasRingFrame = false;
        zp::Seek(stream.file, FHeader.oframe1);
        stream.DiskPosition = FHeader.oframe1;
        index = 0;
    }
    ReadDiskRecord(stream, index);
}

// A record that fails part-way is released here: the run never frees it.
void TZoetrel::ReadDiskRecord(TFlicStream& stream, int index) {
    try {
        if (ReadBig())
            ReadFrameRecordBig(stream, index);
        else
            ReadFrameRecord(stream, index);
    } catch (const EFlicFormatError&) {
        FreeFrameRecord(index);
        throw EFlicFormatError(RunLoadErrorMessage(FileName()));
    } catch (...) {
        FreeFrameRecord(index);
        throw;
    }
}

void TZoetrel::FreeDiskFrame(int index) { FreeFrameRecord(index); }

void TZoetrel::RewindStream(TFlicStream& stream) {
    zp::Seek(stream.file, FHeader.oframe2);
    stream.DiskPosition = FHeader.oframe2;
}

void TZoetrel::CloseStream(TFlicStream& stream) { zp::CloseFile(stream.file); }

}  // namespace zoetrel
