// Open: the header, then (memory playback) every frame record into the frame table.
#include "component/Internals.h"
#include "flic/Format.h"
#include "codec/ByteCursor.h"
#include "platform/ui/Dialogs.h"

namespace zoetrel {
namespace {

using detail::TFlicStream;

void CloseQuietly(zp::TUntypedFile& file) {
    zp::IOChecksOff quiet;
    zp::CloseFile(file);
    zp::IOResult();
}

void ShowLoadError() { zp::MessageDlg(kLoadErrorMessage, zp::mtError, {zp::mbAbort}, 0); }

// A file too short for the header that holds a foreign magic is no FLIC
// file at all, which says more than where it ends.
TFlicRefusal ShortHeader(TFlicStream& stream, std::int64_t size) {
    constexpr std::int64_t kMagicAt = 4;
    std::uint8_t magic[2] = {};
    if (size >= kMagicAt + static_cast<std::int64_t>(sizeof magic)) {
        zp::Seek(stream.file, kMagicAt);
        zp::BlockRead(stream.file, magic, sizeof magic);
        TFlicHeader header{};
        header.type = codec::LoadU16(magic);
        const bool flic = header.type == FLI_MAGIC || header.type == FLC_MAGIC || header.type == FLX_MAGIC;
        if (zp::IOResult() == 0 && !flic) return CheckHeader(header);
    }
    return {"the file ends at offset " + std::to_string(size) + ", inside the 128-byte header", -1, size};
}

// Why the header could not be read, with I/O checking off and `code` its result.
TFlicRefusal UnreadHeader(TFlicStream& stream, int code) {
    if (!stream.file.IsOpen()) {
        const std::string& why = stream.file.OpenFailure();
        return {why.empty() ? zp::IOErrorMessage(code) : why};
    }
    zp::IOChecksOff unchecked;
    const std::int64_t size = zp::FileSize(stream.file);
    if (zp::IOResult() != 0 || size >= static_cast<std::int64_t>(FlicHeaderSize)) return {zp::IOErrorMessage(code)};
    return ShortHeader(stream, size);
}

}  // namespace

void TZoetrel::Open() {
    WaitForRunEnd();
    FreeFLCMemory();
    Refuse({});
    TFlicStream stream;
    if (!ReadHeader(stream)) return ShowLoadError();
    if (FPlayFrom == plRAM && !LoadFrames(stream)) {
        CloseQuietly(stream.file);
        return ShowLoadError();
    }
    zp::CloseFile(stream.file);
    FOpened = true;
}

// False when a frame record is refused; an I/O error closes the file and leaves.
bool TZoetrel::LoadFrames(TFlicStream& stream) {
    if (FAutoSize) {
        SetBounds(Left(), Top(), FHeader.width, FHeader.height);
        RaiseEvent(&TZoetrel::FOnNewSize);
    }
    try {
        StartFrameRecords(stream);
        ReadFrames(stream);
    } catch (const EFlicFormatError&) {
        return false;
    } catch (...) {
        CloseQuietly(stream.file);
        throw;
    }
    FLoaded = true;
    return true;
}

bool TZoetrel::ReadHeader(TFlicStream& stream) {
    std::uint8_t raw[FlicHeaderSize] = {};
    int code;
    {
        zp::IOChecksOff unchecked;
        zp::AssignFile(stream.file, FileName());
        zp::Reset(stream.file, 1);
        zp::BlockRead(stream.file, raw, sizeof raw);
        stream.Size = zp::FileSize(stream.file);
        code = zp::IOResult();
    }
    const TFlicHeader header = TFlicHeader::FromBytes(raw);
    {
        std::lock_guard lock(FState->HeaderLock);
        FHeader = header;
    }
    // Files whose pixels are colours play too, beyond what the published interface promises.
    const TFlicRefusal refusal = code != 0 ? UnreadHeader(stream, code) : CheckHeader(header, true);
    if (refusal.Reason.empty()) return true;
    Refuse(refusal);
    CloseQuietly(stream.file);
    return false;
}

void TZoetrel::StartFrameRecords(TFlicStream& stream) {
    TFlicHeader header = FHeader;
    if (header.type == FLI_MAGIC) {
        header.oframe1 = static_cast<std::uint32_t>(zp::FilePos(stream.file));
        header.speed = FliSpeedToMilliseconds(header.speed);
        std::lock_guard lock(FState->HeaderLock);
        FHeader = header;
    }
    stream.SeekFile(header.oframe1);
}

void TZoetrel::ReadFrames(TFlicStream& stream) {
    const int frames = FHeader.frames;
    TFrameParser parser(FHeader, MemoryPayloadBudget(static_cast<std::uint64_t>(stream.Size)), PlayerAllocator());
    TFrameSequence& sequence = FState->Sequence;
    sequence = TFrameSequence(frames);
    for (int i = 0; i <= frames; ++i) {
        if (sequence.EndsBeforeRingFrame(i, stream)) {
            FreeFrameRecord(i);
            return;
        }
        try {
            AsPlayer([&] { parser.Read(stream, i, FrameTable[i]); });
        } catch (...) {
            // The refused record holds nothing, but its storage was made for it.
            for (int held = 0; held <= i; ++held) FreeFrameRecord(held);
            RefuseFrom(std::current_exception());
            throw;
        }
    }
}

// The refusal an exception out of the reader carries, kept as the last one.
void TZoetrel::RefuseFrom(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EFlicFormatError& e) {
        Refuse(e.Refusal);
    } catch (const EFlicReadError& e) {
        Refuse(e.Refusal);
    } catch (...) {
    }
}

void TZoetrel::Refuse(const TFlicRefusal& refusal) {
    std::lock_guard lock(FState->PropertyLock);
    FState->LastRefusal = refusal;
}

TFlicRefusal TZoetrel::LastRefusal() const {
    std::lock_guard lock(FState->PropertyLock);
    return FState->LastRefusal;
}

void TZoetrel::FreeFrameRecord(int index) {
    ReleaseRecord(FrameTable[index]);
    FrameTable.Discard(index);
}

void TZoetrel::FreeFLCMemory() {
    if (!FLoaded) return;
    for (int i = 0; i <= FHeader.frames; ++i) FreeFrameRecord(i);
    FLoaded = false;
}

}  // namespace zoetrel
