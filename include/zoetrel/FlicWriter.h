// TFlicWriter: writes FLI and FLC animations, frame by frame, as small as the
// format allows. Every frame gets the cheapest of an empty record, a delta,
// BYTE_RUN, FLI_COPY or BLACK, and its palette chunk only the entries that
// changed.
//
//   zoetrel::TFlicWriter writer("out.flc", {.kind = zoetrel::TFlicKind::FLC, .width = 320, .height = 200});
//   for (...) writer.AddFrame(pixels, palette);   // width * height indices, 256 colours
//   writer.Finish();
//
// Memory stays at a few pictures whatever the frame count: records are
// written as they come and the header is completed by Finish. A writer
// destroyed before Finish removes its unfinished file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zoetrel/FlicRecords.h"
#include "zoetrel/Rgb.h"

namespace zoetrel {

struct TFlicWriterOptions {
    TFlicKind kind = TFlicKind::FLC;
    int width = 320;
    int height = 200;
    // Milliseconds per frame. FLI stores 1/70 s, rounded to the nearest;
    // the player turns that back into the same milliseconds for any speed
    // that came from an FLI file.
    std::int32_t speed = 70;
    // The ring frame turns the last picture back into the first, for loops.
    bool ringFrame = true;
};

// Refused options or frames, and files that cannot be written.
class EFlicWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TFlicWriter {
public:
    // Checks the options, then creates (or truncates) the file at path.
    TFlicWriter(const std::string& path, const TFlicWriterOptions& options);
    ~TFlicWriter();
    TFlicWriter(const TFlicWriter&) = delete;
    TFlicWriter& operator=(const TFlicWriter&) = delete;

    // pixels: width * height palette indices, top row first. An FLI palette
    // keeps 6 bits per channel: each value is rounded to the nearest multiple
    // of 4 (at most 252).
    void AddFrame(const std::uint8_t* pixels, const TRGB palette[256]);
    // Writes the ring frame and the header; the file is complete afterwards.
    void Finish();

    std::uint64_t BytesWritten() const { return position_; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void WriteRecord(const std::vector<std::uint8_t>& record);
    void WriteHeader();
    void Fail(const std::string& why);

    std::string path_;
    TFlicWriterOptions options_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    int frames_ = 0;
    bool finished_ = false;
    std::uint64_t position_ = 0;
    std::uint64_t secondRecord_ = 0;  // file offset of record 1
    std::vector<std::uint8_t> first_, previous_;  // pictures: for the ring frame, and to delta against
    TRGB firstPalette_[256]{}, previousPalette_[256]{};  // as the player decodes them
};

}  // namespace zoetrel
