// The public reader: a frame sequence over the frame parser and the one chunk dispatch.
#include "zoetrel/FlicReader.h"

#include <algorithm>
#include <array>

#include "codec/ApplyRecord.h"
#include "codec/FrameParser.h"
#include "codec/FrameSequence.h"

namespace zoetrel {
namespace {

// Holds a record's payloads until it is done with.
class TRecordHold {
public:
    TRecordHold() = default;
    ~TRecordHold() { ReleaseRecord(record); }
    // Lets records_ take a filled hold. The moved-from hold still runs its destructor, so the
    // record's own move must leave it nothing to release.
    TRecordHold(TRecordHold&& other) noexcept : record(std::move(other.record)) {}
    // Assigning over a hold would drop its payloads without releasing them.
    TRecordHold& operator=(TRecordHold&&) = delete;
    TFrameRecord record{};
};

TFlicRefusal Unopenable(const std::filesystem::path& path, const EByteSourceError& e) {
    return {path.string() + ": " + e.what()};
}

}  // namespace

// Plays the file as steps: step i below the frame count shows frame i, and the step equal to the
// count is the ring frame's. Memory mode takes records from records_, stream mode reads them at
// the source's current position, so whatever moves the source must put it back.
class TFlicReader::TImpl {
public:
    // A bad header throws out of the constructor. Trouble found later, inside Attempt, is kept in
    // state_ and refusal_ instead, so the reader exists and its header can still be asked for.
    TImpl(std::unique_ptr<TFileSource> owned, TByteSource& source, TReadMode mode, TAccept accept)
        : owned_(std::move(owned)), source_(source), mode_(mode) {
        header_ = ReadHeader(source_);
        const TFlicRefusal refusal = CheckHeader(header_, accept == TAccept::Colours);
        if (refusal.Refused()) throw EFlicRefused(refusal);
        // The result is dereferenced without a test, so this has to come after CheckHeader has
        // refused the headers it does not accept.
        pixels_ = *PixelsOf(header_);
        // A negative speed in the header becomes a delay of 0 in the frames, while DelayMs() goes
        // on reporting the negative number.
        delay_ = std::max<std::int32_t>(0, DelayMs());
        // For FLI the header's own field is overwritten: the first record follows the header
        // directly. Header() shows the replaced value.
        if (header_.type == FLI_MAGIC) header_.oframe1 = static_cast<std::uint32_t>(FlicHeaderSize);
        sequence_ = TFrameSequence(header_.frames);
        Attempt([&] {
            // The sequence learns where record 0 starts before SeekToFirstRecord asks it for that
            // offset.
            sequence_.Started(0, header_.oframe1);
            SeekToFirstRecord();
            if (mode_ == TReadMode::Memory)
                ReadEveryRecord();
            else
                WalkRecordSizes();
        });
    }

    const TFlicHeader& Header() const { return header_; }
    TFlicPixels Pixels() const { return pixels_; }
    const std::vector<TRecordLayout>& Layout() const { return layout_; }
    bool HasRingFrame() const { return sequence_.HasRingFrame(); }
    TState State() const { return state_; }
    const TFlicRefusal& Refusal() const { return refusal_; }
    std::int32_t DelayMs() const {
        return header_.type == FLI_MAGIC ? FliSpeedToMilliseconds(header_.speed) : header_.speed;
    }
    void Loop(bool on) { loop_ = on; }
    void OnUnknownChunk(TUnknownChunkHandler handler) { unknown_ = std::move(handler); }

    // Null means either the end or a refusal; State() tells which.
    const TFlicFrame* Next() {
        if (state_ != TState::Open) return nullptr;
        // With 3 frames, steps 0, 1 and 2 give frames. The next call arrives with step_ at 3 and,
        // when not looping, only checks the ring frame. If that check fails the state is Refused,
        // not AtEnd.
        if (step_ == sequence_.Frames() && !loop_) {
            if (Attempt([&] { CheckRingFrame(); })) state_ = TState::AtEnd;
            return nullptr;
        }
        if (!Attempt([&] { Show(step_); })) return nullptr;
        const TFrameSequence::TAfter after = sequence_.After(step_, true);
        step_ = after.Step;
        // The source is moved back after the frame has been made, so a failure here does not take
        // this frame away: it is still returned, and the next call gives null.
        if (after.Looped && mode_ == TReadMode::Stream) Attempt([&] { SeekBack(sequence_.LoopOffset()); });
        return &frame_;
    }

    // Skims the records with a sequence and parser of its own, so playback keeps its step. Damage
    // ends the list and is reported in the outline alone, without refusing the reader.
    TOutline Outline() {
        TOutline outline;
        const std::int64_t place = source_.Position();
        if (!source_.CanSeekBack()) {
            outline.Refusal = {"the source cannot go back to describe the file", -1, place};
            return outline;
        }
        TFrameSequence sequence(header_.frames);
        TFrameParser parser(header_);
        try {
            SeekToFirstRecord();
            // The bound includes the record after the last frame, which is the ring frame when
            // there is one.
            for (int i = 0; i <= header_.frames && !sequence.EndsBeforeRingFrame(i, source_); ++i)
                outline.Records.push_back(parser.Skim(source_, i));
        } catch (const EFlicRefused& e) {
            outline.Refusal = e.Refusal;
        } catch (const EByteSourceError& e) {
            outline.Refusal = {e.what(), -1, source_.Position()};
        }
        outline.HasRingFrame = !outline.Refusal.Refused() && sequence.HasRingFrame();
        // Stream mode reads its next record from wherever the source stands, so the place must be
        // restored. Failing to do so does refuse the reader.
        Attempt([&] { source_.Seek(place); });
        return outline;
    }

    // Also after a refusal: the frames before the damage can be shown again.
    void Rewind() {
        step_ = 0;
        given_ = false;
        std::fill(picture_.begin(), picture_.end(), 0);
        palette_ = {};
        state_ = TState::Open;
        refusal_ = {};
        if (mode_ == TReadMode::Stream) Attempt([&] { SeekToFirstRecord(); });
    }

    // Frames can only be reached by playing the records before them. From frame 5, Seek(8) plays
    // 6, 7 and 8, while Seek(2) rewinds and plays 0, 1 and 2. An index out of range returns null
    // and changes nothing.
    const TFlicFrame* Seek(int index) {
        if (index < 0 || index >= sequence_.Frames()) return nullptr;
        if (given_ && frame_.Index == index) return &frame_;
        // A step_ of 0 after a frame was given means the run has wrapped round, so the replay
        // starts clean.
        if (!given_ || index < frame_.Index || step_ == 0) Rewind();
        const bool loop = loop_;
        // With looping off, Next stops after the last frame, so the search below cannot go round
        // the file again. The host's setting is put back whether or not the frame was found.
        loop_ = false;
        const TFlicFrame* frame = nullptr;
        while ((frame = Next()) && frame->Index != index) {}
        loop_ = loop;
        if (!frame) return nullptr;
        // Many frames may lie between: the whole picture is new to the host.
        frame_.ChangedRows = {0, header_.height};
        frame_.PaletteChanged = true;
        return &frame_;
    }

private:
    // Runs a step that reads; a refusal ends the reader with its reason.
    template <class Step>
    bool Attempt(Step step) {
        try {
            step();
            return true;
        } catch (const EFlicRefused& e) {
            Refuse(e.Refusal);
        } catch (const EByteSourceError& e) {
            Refuse({e.what(), -1, source_.Position()});
        } catch (const std::bad_alloc&) {
            Refuse({"out of memory", -1, source_.Position()});
        }
        return false;
    }

    // The refusal stays until Rewind clears it; Next returns null for as long as it stands.
    void Refuse(const TFlicRefusal& refusal) {
        state_ = TState::Refused;
        refusal_ = refusal;
    }

    // A first record past the file's end is the first record refused.
    void SeekToFirstRecord() {
        const std::int64_t first = sequence_.FirstOffset();
        // Position plus what remains is the file's end, wherever the source stands now.
        const auto end = static_cast<std::int64_t>(source_.Position() + source_.Remaining());
        if (first > end)
            throw EFlicRefused({"the first frame record would start at offset " + std::to_string(first) +
                                    ", past the file's end at offset " + std::to_string(end),
                                0, first},
                               EFlicRefused::TKind::Read);
        SeekBack(first);
    }

    // Also used to go forward: only an offset before the current position needs a source that can
    // go back.
    void SeekBack(std::int64_t offset) {
        if (offset < source_.Position() && !source_.CanSeekBack())
            throw EFlicRefused({"the source cannot go back to offset " + std::to_string(offset), -1, source_.Position()},
                               EFlicRefused::TKind::Read);
        source_.Seek(offset);
    }

    // Memory mode: every record now, within the payload budget. A damaged
    // one ends the list; its refusal comes after the frames before it.
    void ReadEveryRecord() {
        const std::uint64_t fileSize = static_cast<std::uint64_t>(source_.Position()) + source_.Remaining();
        TFrameParser parser(header_, MemoryPayloadBudget(fileSize), DefaultAllocator());
        // One more than the frames, for the ring frame.
        records_.reserve(static_cast<std::size_t>(header_.frames) + 1);
        for (int i = 0; i <= header_.frames; ++i) {
            if (sequence_.EndsBeforeRingFrame(i, source_)) return;
            if (!Attempt([&] { ReadRecordInto(parser, i); })) {
                // Attempt has just marked the reader refused, which is too early here. With record
                // 3 damaged, frames 0 to 2 must still play, so the reason is set aside and the
                // reader reopened; MemoryRecord throws it when step 3 is asked for.
                pendingRefusal_ = refusal_;
                state_ = TState::Open;
                refusal_ = {};
                return;
            }
        }
    }

    void ReadRecordInto(TFrameParser& parser, int index) {
        const std::int64_t start = source_.Position();
        // The hold releases a partly read record if Read throws. The layout and the list grow only
        // after a full read, so both contain whole records alone.
        TRecordHold hold;
        parser.Read(source_, index, hold.record);
        NoteLayout(index, start, hold.record);
        records_.push_back(std::move(hold));
    }

    // A run that does not loop never shows the ring frame, but a damaged one
    // is still damage: every host gives the same verdict on the file.
    void CheckRingFrame() {
        if (mode_ == TReadMode::Memory) {
            // Damage in an earlier record would have stopped Next before this point, so what is
            // pending here concerns the ring frame.
            if (pendingRefusal_.Refused()) throw EFlicRefused(pendingRefusal_);
            return;
        }
        if (sequence_.EndsBeforeRingFrame(sequence_.Frames(), source_) || !sequence_.HasRingFrame()) return;
        TRecordHold ring;
        // The ring frame is read and released without being applied, so the picture stays that of
        // the last frame.
        StreamRecord(sequence_.Frames(), ring);
    }

    // Whether the file holds a ring frame, from the records' sizes alone;
    // left to the end of a pass when a record before the last leads outside the file.
    void WalkRecordSizes() {
        if (!source_.CanSeekBack()) return;
        const std::int64_t first = source_.Position();
        const std::int64_t end = first + static_cast<std::int64_t>(source_.Remaining());
        std::int64_t at = first;
        // The bound on `at` leaves room for a whole record header. For 2 frames starting at offset
        // 128 with sizes 500 and 372, `at` goes to 628 and then 1000: a file of 1000 bytes has no
        // ring frame, one of 1100 has.
        for (int i = 0; i < header_.frames && at <= end - static_cast<std::int64_t>(FrameHeaderSize); ++i) {
            std::uint8_t raw[FrameHeaderSize];
            source_.Seek(at);
            source_.Read(raw, sizeof raw);
            const std::uint32_t size = TFrameHeader::FromBytes(raw).size;
            // A size smaller than its own header cannot lead to a next record, so the question
            // stays open.
            if (size < FrameHeaderSize) break;
            at += size;
            // A last record that reaches the end, or runs past it, leaves no room for a ring frame.
            if (i == header_.frames - 1) sequence_.SetRingFrame(at < end);
        }
        // Stream mode's first read expects the source at the first record.
        source_.Seek(first);
    }

    void NoteLayout(int index, std::int64_t start, const TFrameRecord& record) {
        // Each record is noted once and in order: replaying after a rewind or a loop finds its
        // index already in the list.
        if (index == static_cast<int>(layout_.size())) layout_.push_back({start, record.header.size, record.header.chunks});
    }

    // Applies the record of `step` and fills the frame.
    void Show(int step) {
        // In stream mode this owns the payloads until the function returns, after ApplyRecord has
        // used them. In memory mode it stays empty and `record` points into records_.
        TRecordHold streamed;
        const TFrameRecord* record = nullptr;
        const int index = mode_ == TReadMode::Memory ? MemoryRecord(step, record) : StreamRecord(step, streamed);
        if (!record) record = &streamed.record;
        // Only a record that was really there costs a picture.
        if (picture_.empty())
            picture_.assign(static_cast<std::size_t>(header_.width) * header_.height * BytesPerPixel(pixels_), 0);
        const std::int64_t offset = index < static_cast<int>(layout_.size()) ? layout_[index].Offset : -1;
        const TAppliedRecord applied =
            ApplyRecord(*record, picture_, header_.width, header_.height, palette_, unknown_, {index, offset}, pixels_);
        // The ring record leads back to the first picture, so it is reported as frame 0, while
        // Record keeps its real index.
        frame_.Index = step == sequence_.Frames() ? 0 : step;
        frame_.Record = index;
        frame_.Pixels = picture_;
        frame_.Format = pixels_;
        // A view of palette_, not a copy: the next frame shown changes the colours under a host
        // that kept it.
        frame_.Palette = std::span<const TRGB, 256>(palette_);
        // The first frame after opening or rewinding counts as wholly changed, since the host has
        // nothing to compare it with.
        frame_.PaletteChanged = applied.PaletteChanged || !given_;
        // Turns first and end rows into first and count: 10 and 14 give 4 rows. An end before the
        // first gives 0.
        frame_.ChangedRows = given_ ? TRowBand{applied.Rows.First, std::max(0, applied.Rows.End - applied.Rows.First)}
                                    : TRowBand{0, header_.height};
        frame_.Delay = delay_;
        // Set last, so a record that fails to apply does not count as a frame given.
        given_ = true;
    }

    int MemoryRecord(int step, const TFrameRecord*& record) {
        const int index = sequence_.RecordOf(step);
        // The list is shorter than the file's record count when reading stopped at damage; the
        // reason kept then is given now.
        if (index >= static_cast<int>(records_.size()))
            throw EFlicRefused(pendingRefusal_.Refused() ? pendingRefusal_ : TFlicRefusal{"no such frame record", index, -1});
        record = &records_[static_cast<std::size_t>(index)].record;
        return index;
    }

    int StreamRecord(int step, TRecordHold& hold) {
        // Without a ring frame, the step after the last frame reads the first record again. The
        // seek must come before `start` is taken, or the wrong offset would be noted.
        if (sequence_.EndsBeforeRingFrame(step, source_)) SeekBack(sequence_.FirstOffset());
        const int index = sequence_.RecordOf(step);
        const std::int64_t start = source_.Position();
        sequence_.Started(step, start);
        // No payload budget is needed: one record is held at a time and released once shown.
        TFrameParser(header_, TFrameParser::NoBudget, DefaultAllocator()).Read(source_, index, hold.record);
        NoteLayout(index, start, hold.record);
        return index;
    }

    // Null when the caller supplied the source, which must then outlive the reader.
    std::unique_ptr<TFileSource> owned_;
    TByteSource& source_;
    TReadMode mode_;
    TFlicHeader header_{};
    TFlicPixels pixels_ = TFlicPixels::Indexed8;
    std::int32_t delay_ = 0;  // of every frame, in milliseconds
    TFrameSequence sequence_;
    std::vector<TRecordLayout> layout_;
    std::vector<TRecordHold> records_;  // memory mode
    TFlicRefusal pendingRefusal_;       // memory mode: the damage after the last record held
    std::vector<std::uint8_t> picture_;
    std::array<TRGB, 256> palette_{};
    TFlicFrame frame_{};
    TUnknownChunkHandler unknown_;
    // The next step to show, from 0 to the frame count inclusive.
    int step_ = 0;
    // Whether frame_ holds a frame shown since opening or the last rewind.
    bool given_ = false;
    bool loop_ = false;
    TState state_ = TState::Open;
    TFlicRefusal refusal_;
};

namespace {

// Turns a failure to open into the refusal type callers already handle, with the path in front and
// the source's code kept.
std::unique_ptr<TFileSource> OpenFile(const std::filesystem::path& path) {
    try {
        return std::make_unique<TFileSource>(path);
    } catch (const EByteSourceError& e) {
        throw EFlicRefused(Unopenable(path, e), EFlicRefused::TKind::Read, e.Code, e.what());
    }
}

}  // namespace

TFlicReader::TFlicReader(const std::filesystem::path& path, TReadMode mode, TAccept accept) {
    std::unique_ptr<TFileSource> file = OpenFile(path);
    // The file object stays where it is when its unique_ptr is moved, so this reference remains
    // good inside TImpl.
    TByteSource& source = *file;
    impl_ = std::make_unique<TImpl>(std::move(file), source, mode, accept);
}

TFlicReader::TFlicReader(TByteSource& source, TReadMode mode, TAccept accept)
    : impl_(std::make_unique<TImpl>(nullptr, source, mode, accept)) {}
// Defaulted here, where TImpl is complete, as unique_ptr needs to destroy it.
TFlicReader::~TFlicReader() = default;
// A moved-from reader has no impl_, so it may only be destroyed or assigned to.
TFlicReader::TFlicReader(TFlicReader&&) noexcept = default;
TFlicReader& TFlicReader::operator=(TFlicReader&&) noexcept = default;

int TFlicReader::Width() const { return impl_->Header().width; }
int TFlicReader::Height() const { return impl_->Header().height; }
int TFlicReader::Depth() const {
    switch (impl_->Pixels()) {
    // Counts the bits that carry colour; the pixel still takes two bytes.
    case TFlicPixels::RGB555: return 15;
    case TFlicPixels::RGB565: return 16;
    case TFlicPixels::BGR24: return 24;
    default: return 8;
    }
}
TFlicPixels TFlicReader::Pixels() const { return impl_->Pixels(); }
int TFlicReader::Frames() const { return impl_->Header().frames; }
bool TFlicReader::HasRingFrame() const { return impl_->HasRingFrame(); }
std::int32_t TFlicReader::DelayMs() const { return impl_->DelayMs(); }
TFlicKind TFlicReader::Kind() const { return impl_->Header().type == FLI_MAGIC ? TFlicKind::FLI : TFlicKind::FLC; }
const TFlicHeader& TFlicReader::Header() const { return impl_->Header(); }
const std::vector<TRecordLayout>& TFlicReader::Layout() const { return impl_->Layout(); }
TFlicReader::TState TFlicReader::State() const { return impl_->State(); }
const TFlicRefusal& TFlicReader::Refusal() const { return impl_->Refusal(); }
void TFlicReader::Loop(bool on) { impl_->Loop(on); }
TFlicReader::TOutline TFlicReader::Outline() { return impl_->Outline(); }
void TFlicReader::OnUnknownChunk(TUnknownChunkHandler handler) { impl_->OnUnknownChunk(std::move(handler)); }
const TFlicFrame* TFlicReader::Next() { return impl_->Next(); }
void TFlicReader::Rewind() { impl_->Rewind(); }
const TFlicFrame* TFlicReader::Seek(int index) { return impl_->Seek(index); }

namespace {

// Repeats the top bits at the bottom so the full range is reached: 31 becomes 248 | 7 = 255, where
// a bare shift would stop at 248. 16 becomes 132 and 0 stays 0.
std::uint8_t Widen5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
// The same for six bits: 63 becomes 252 | 3 = 255, and 32 becomes 130.
std::uint8_t Widen6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

template <TFlicPixels Format>
TRGB ColourAt(const std::uint8_t* p, std::span<const TRGB, 256> palette) {
    if constexpr (Format == TFlicPixels::Indexed8) {
        return palette[p[0]];
    } else if constexpr (Format == TFlicPixels::BGR24) {
        // The bytes are stored blue first.
        return {p[2], p[1], p[0]};
    } else {
        // The low byte comes first. The word 0x7C00 is pure red (255, 0, 0) as RGB555, but as
        // RGB565 its fields are 15, 32 and 0, giving (123, 130, 0).
        const unsigned word = p[0] | (p[1] << 8);
        if constexpr (Format == TFlicPixels::RGB555)
            return {Widen5((word >> 10) & 31), Widen5((word >> 5) & 31), Widen5(word & 31)};
        else
            return {Widen5(word >> 11), Widen6((word >> 5) & 63), Widen5(word & 31)};
    }
}

// The format is chosen once a picture, not once a pixel.
template <TFlicPixels Format>
void ConvertPixels(const TFlicFrame& frame, std::size_t pixels, std::uint8_t* out) {
    const std::uint8_t* in = frame.Pixels.data();
    for (std::size_t i = 0; i < pixels; ++i, in += BytesPerPixel(Format), out += 4) {
        const TRGB colour = ColourAt<Format>(in, frame.Palette);
        out[0] = colour.red;
        out[1] = colour.green;
        out[2] = colour.blue;
        out[3] = 255;
    }
}

}  // namespace

void ToRGBA(const TFlicFrame& frame, std::span<std::uint8_t> rgba) {
    // The smaller of picture and buffer decides: a buffer of 1000 bytes takes 250 pixels, and one
    // larger than the picture keeps its remaining bytes as they were.
    const std::size_t pixels =
        std::min(frame.Pixels.size() / static_cast<std::size_t>(BytesPerPixel(frame.Format)), rgba.size() / 4);
    switch (frame.Format) {
    case TFlicPixels::RGB555: return ConvertPixels<TFlicPixels::RGB555>(frame, pixels, rgba.data());
    case TFlicPixels::RGB565: return ConvertPixels<TFlicPixels::RGB565>(frame, pixels, rgba.data());
    case TFlicPixels::BGR24: return ConvertPixels<TFlicPixels::BGR24>(frame, pixels, rgba.data());
    default: return ConvertPixels<TFlicPixels::Indexed8>(frame, pixels, rgba.data());
    }
}

std::vector<std::uint8_t> ToRGBA(const TFlicFrame& frame) {
    // The division comes first, giving whole pixels: 320 by 200 in BGR24 is 192000 bytes, 64000
    // pixels and 256000 bytes of RGBA.
    std::vector<std::uint8_t> rgba(frame.Pixels.size() / static_cast<std::size_t>(BytesPerPixel(frame.Format)) * 4);
    ToRGBA(frame, rgba);
    return rgba;
}

}  // namespace zoetrel
