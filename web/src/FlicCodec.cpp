// A C interface over TFlicReader for the WebAssembly build: JavaScript hands
// over the file's bytes in wasm memory and reads numbers and pointers back.
// Nothing here throws across the boundary: every failure becomes a refusal
// that JavaScript reads with flic_reason, flic_record and flic_offset.
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "zoetrel/ByteSource.h"
#include "zoetrel/FlicReader.h"

namespace {

using zoetrel::TFlicReader;

// One open file: its bytes, the reader over them and the last frame in RGBA.
struct TPlayerFile {
    std::vector<std::uint8_t> Bytes;
    zoetrel::TMemorySource Source{Bytes};
    std::optional<TFlicReader> Reader;
    zoetrel::TFlicRefusal Refusal;  // of the open, or of a failure the reader did not name
    const zoetrel::TFlicFrame* Frame = nullptr;
    std::vector<std::uint8_t> Rgba;
    std::vector<std::pair<std::uint16_t, int>> ChunkCounts;

    explicit TPlayerFile(std::vector<std::uint8_t> bytes) : Bytes(std::move(bytes)) {}
    TPlayerFile(const TPlayerFile&) = delete;
    TPlayerFile& operator=(const TPlayerFile&) = delete;

    const zoetrel::TFlicRefusal& CurrentRefusal() const {
        if (Refusal.Refused() || !Reader) return Refusal;
        return Reader->Refusal();
    }
};

// Chunk counts per type over every record, from the reader's outline.
void CountChunks(TPlayerFile& file) {
    std::map<std::uint16_t, int> counts;
    for (const zoetrel::TRecordOutline& record : file.Reader->Outline().Records)
        for (const zoetrel::TChunkOutline& chunk : record.Chunks) ++counts[chunk.Type];
    file.ChunkCounts.assign(counts.begin(), counts.end());
}

// Runs `step`, turning anything it throws into the file's refusal.
template <typename TStep>
bool Guarded(TPlayerFile& file, TStep step) {
    try {
        step();
        return true;
    } catch (const zoetrel::EFlicRefused& e) {
        file.Refusal = e.Refusal;
    } catch (const std::bad_alloc&) {
        file.Refusal = {"out of memory"};
    } catch (const std::exception& e) {
        file.Refusal = {e.what()};
    }
    return false;
}

// The frame the reader gave, in RGBA: its picture index, or -1 when none came.
int Shown(TPlayerFile& file, const zoetrel::TFlicFrame* frame) {
    file.Frame = frame;
    if (!frame) return -1;
    zoetrel::ToRGBA(*frame, file.Rgba);
    return frame->Index;
}

}  // namespace

extern "C" {

// A file of `size` bytes for JavaScript to fill at flic_bytes, then open;
// null when there is no memory for it.
TPlayerFile* flic_create(std::uint32_t size) {
    try {
        return new TPlayerFile(std::vector<std::uint8_t>(size));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::uint8_t* flic_bytes(TPlayerFile* file) { return file->Bytes.data(); }

// Opens the bytes: 1 when the reader took the header, 0 when it refused the
// file (flic_reason says why).
int flic_open(TPlayerFile* file) {
    Guarded(*file, [&] {
        file->Reader.emplace(file->Source, TFlicReader::TReadMode::Memory, TFlicReader::TAccept::Colours);
        file->Rgba.resize(static_cast<std::size_t>(file->Reader->Width()) * file->Reader->Height() * 4);
        CountChunks(*file);
    });
    if (file->Refusal.Refused()) file->Reader.reset();
    return file->Reader.has_value();
}

void flic_close(TPlayerFile* file) { delete file; }

// Empty when nothing is refused.
const char* flic_reason(const TPlayerFile* file) { return file->CurrentRefusal().Reason.c_str(); }
int flic_refusal_record(const TPlayerFile* file) { return file->CurrentRefusal().Record; }
double flic_refusal_offset(const TPlayerFile* file) { return static_cast<double>(file->CurrentRefusal().Offset); }

int flic_width(const TPlayerFile* file) { return file->Reader ? file->Reader->Width() : 0; }
int flic_height(const TPlayerFile* file) { return file->Reader ? file->Reader->Height() : 0; }
// Bits per pixel: 8 for palette indices, 15, 16 or 24 for colours.
int flic_depth(const TPlayerFile* file) { return file->Reader ? file->Reader->Depth() : 0; }
int flic_frames(const TPlayerFile* file) { return file->Reader ? file->Reader->Frames() : 0; }
int flic_delay_ms(const TPlayerFile* file) { return file->Reader ? file->Reader->DelayMs() : 0; }
int flic_has_ring_frame(const TPlayerFile* file) { return file->Reader && file->Reader->HasRingFrame(); }
int flic_is_flc(const TPlayerFile* file) { return file->Reader && file->Reader->Kind() == zoetrel::TFlicKind::FLC; }
int flic_records(const TPlayerFile* file) { return file->Reader ? static_cast<int>(file->Reader->Layout().size()) : 0; }
int flic_chunk_kinds(const TPlayerFile* file) { return static_cast<int>(file->ChunkCounts.size()); }
int flic_chunk_type(const TPlayerFile* file, int i) {
    return i >= 0 && i < flic_chunk_kinds(file) ? file->ChunkCounts[i].first : -1;
}
int flic_chunk_count(const TPlayerFile* file, int i) {
    return i >= 0 && i < flic_chunk_kinds(file) ? file->ChunkCounts[i].second : 0;
}

void flic_loop(TPlayerFile* file, int on) {
    if (file->Reader) file->Reader->Loop(on != 0);
}

// The picture index of the next frame, or -1 at the end or on a refusal.
int flic_next(TPlayerFile* file) {
    if (!file->Reader) return -1;
    int index = -1;
    Guarded(*file, [&] { index = Shown(*file, file->Reader->Next()); });
    return index;
}

// Picture `index`, or -1 when it is out of range or refused.
int flic_seek(TPlayerFile* file, int index) {
    if (!file->Reader) return -1;
    int shown = -1;
    Guarded(*file, [&] { shown = Shown(*file, file->Reader->Seek(index)); });
    return shown;
}

void flic_rewind(TPlayerFile* file) {
    if (!file->Reader) return;
    file->Refusal = {};
    file->Frame = nullptr;
    file->Reader->Rewind();
}

// About the last frame given (valid until the next call that moves the reader).
int flic_frame_record(const TPlayerFile* file) { return file->Frame ? file->Frame->Record : -1; }
int flic_frame_delay(const TPlayerFile* file) { return file->Frame ? file->Frame->Delay : 0; }
const std::uint8_t* flic_frame_rgba(const TPlayerFile* file) { return file->Frame ? file->Rgba.data() : nullptr; }
const std::uint8_t* flic_frame_pixels(const TPlayerFile* file) {
    return file->Frame ? file->Frame->Pixels.data() : nullptr;
}
// 256 entries of red, green, blue; all black in a file of colours.
const std::uint8_t* flic_frame_palette(const TPlayerFile* file) {
    return file->Frame ? &file->Frame->Palette[0].red : nullptr;
}

}  // extern "C"
