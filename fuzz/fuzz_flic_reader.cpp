// The public reader over any bytes: streamed and held in memory, from a
// memory source and from a source that cannot go back, looping, seeking and
// rewinding. Both modes give the same frames and the same verdict, and what
// the reader holds stays within twice the file and 1 MiB beside its picture.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "zoetrel/FlicReader.h"

namespace {

// Heap bytes held beyond `base`, the most seen so far: sampled after the
// reader opens and after every frame, where it holds the most.
std::size_t base = 0, peak = 0;
void Sample() { peak = std::max(peak, __sanitizer_get_current_allocated_bytes() - std::min(base, __sanitizer_get_current_allocated_bytes())); }

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "fuzz_flic_reader: %s\n", why.c_str());
    std::abort();
}

class TForwardSource : public zoetrel::TMemorySource {
public:
    using TMemorySource::TMemorySource;
    bool CanSeekBack() const override { return false; }
    void Seek(std::int64_t position) override {
        if (position < Position()) throw zoetrel::EByteSourceError("cannot go back");
        TMemorySource::Seek(position);
    }
};

struct TRun {
    int frames = -1;  // -1: the header was refused
    std::string verdict;
    std::uint32_t checksum = 0;
};

TRun Walk(zoetrel::TByteSource& source, zoetrel::TFlicReader::TReadMode mode, bool loop) {
    TRun run;
    try {
        zoetrel::TFlicReader reader(source, mode);
        Sample();
        reader.Loop(loop);
        const int steps = loop ? 2 * reader.Frames() + 3 : reader.Frames() + 1;
        run.frames = 0;
        for (int i = 0; i < steps; ++i) {
            const zoetrel::TFlicFrame* frame = reader.Next();
            Sample();
            if (!frame) break;
            if (frame->Pixels.size() != static_cast<std::size_t>(reader.Width()) * reader.Height()) Fail("picture size");
            for (std::size_t p = 0; p < frame->Pixels.size(); p += 97) run.checksum = run.checksum * 31 + frame->Pixels[p];
            ++run.frames;
        }
        run.verdict = reader.Refusal().Text();
        if (reader.State() == zoetrel::TFlicReader::TState::Refused && run.verdict.empty()) Fail("refused without a reason");
        if (mode == zoetrel::TFlicReader::TReadMode::Memory) {
            // The outline judges the records as reading does: it stops where the frames stopped.
            const zoetrel::TFlicReader::TOutline outline = reader.Outline();
            if (!loop && outline.Refusal.Text() != run.verdict && run.verdict.find("overlap") == std::string::npos)
                Fail("the outline and the frames disagree: " + outline.Refusal.Text() + " | " + run.verdict);
            reader.Seek(reader.Frames() / 2);
            reader.Rewind();
            reader.Next();
        }
    } catch (const zoetrel::EFlicRefused& e) {
        if (e.Refusal.Reason.empty()) Fail("header refused without a reason");
        run.verdict = e.what();
    }
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    TRun runs[2];
    for (int held = 0; held < 2; ++held) {
        const auto mode = held ? zoetrel::TFlicReader::TReadMode::Memory : zoetrel::TFlicReader::TReadMode::Stream;
        for (bool loop : {false, true}) {
            zoetrel::TMemorySource source(bytes);
            base = __sanitizer_get_current_allocated_bytes();
            peak = 0;
            const TRun run = Walk(source, mode, loop);
            const std::uint64_t picture =
                size >= 12 ? static_cast<std::uint64_t>(data[8] | (data[9] << 8)) * static_cast<std::uint64_t>(data[10] | (data[11] << 8)) : 0;
            const std::uint64_t bound = zoetrel::MemoryPayloadBudget(size) + picture + 64 * 1024;
            if (peak > bound) Fail("the reader held " + std::to_string(peak) + " bytes, more than the file allows");
            if (!loop) runs[held] = run;
        }
    }
    if (runs[0].frames != runs[1].frames || runs[0].verdict != runs[1].verdict || runs[0].checksum != runs[1].checksum) {
        // Memory refuses records that overlap past its budget; streaming holds one record at a time.
        if (runs[1].verdict.find("overlap") == std::string::npos) Fail("stream and memory modes disagree: " + runs[0].verdict + " | " + runs[1].verdict);
    }
    TForwardSource forward(bytes);
    const TRun once = Walk(forward, zoetrel::TFlicReader::TReadMode::Stream, false);
    // A file whose offsets point back can be read only by a source that can go back.
    const bool pointsBack = once.verdict.find("go back") != std::string::npos;
    if (!pointsBack && (once.frames != runs[0].frames || once.checksum != runs[0].checksum))
        Fail("a forward-only source read other frames: " + std::to_string(once.frames) + " " + once.verdict + " | " +
             std::to_string(runs[0].frames) + " " + runs[0].verdict);
    return 0;
}
