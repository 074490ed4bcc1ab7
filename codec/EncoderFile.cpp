// TFlicWriter: the file around the chunks. The header is written first with
// no frames, so a file cut short by a crash is refused by readers, and is
// completed by Finish.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "codec/Encoder.h"
#include "zoetrel/FlicWriter.h"
#include "zoetrel/Limits.h"

namespace zoetrel {
namespace {

constexpr std::uint16_t kHeaderFlagsComplete = 3;  // FLC: written and closed properly

void CheckOptions(const TFlicWriterOptions& options) {
    if (options.width < 1 || options.height < 1 || options.width > MaxPictureSide || options.height > MaxPictureSide)
        throw EFlicWriteError("a picture of " + std::to_string(options.width) + " x " + std::to_string(options.height) +
                              " pixels is outside 1 to 16384 on a side");
    if (static_cast<std::uint64_t>(options.width) * static_cast<std::uint64_t>(options.height) > MaxPicturePixels)
        throw EFlicWriteError("a picture of more than 64 Mi pixels is refused by the player");
    if (options.speed < 0) throw EFlicWriteError("the speed must not be negative");
}

std::int32_t StoredSpeed(const TFlicWriterOptions& options) {
    if (options.kind == TFlicKind::FLC) return options.speed;
    return static_cast<std::int32_t>(std::llround(static_cast<long double>(options.speed) * 70 / 1000));
}

std::string SystemReason() { return std::strerror(errno); }

}  // namespace

TFlicWriter::TFlicWriter(const std::string& path, const TFlicWriterOptions& options) : path_(path), options_(options) {
    CheckOptions(options);
    errno = 0;
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) throw EFlicWriteError("cannot create the file: " + SystemReason());
    WriteHeader();
}

TFlicWriter::~TFlicWriter() {
    if (finished_ || !file_) return;
    file_.reset();
    std::remove(path_.c_str());
}

void TFlicWriter::AddFrame(const std::uint8_t* pixels, const TRGB palette[256]) {
    if (!file_ || finished_) throw EFlicWriteError("the file is already finished or closed");
    if (!pixels || !palette) throw EFlicWriteError("a frame needs its pixels and its palette");
    if (frames_ == MaxFrames) throw EFlicWriteError("a FLIC file holds at most " + std::to_string(MaxFrames) + " frames");
    const bool fli = options_.kind == TFlicKind::FLI;
    TRGB decoded[256];
    encode::DecodedPalette(palette, decoded, fli);
    // The player starts from an all-black palette.
    const TRGB black[256]{};
    std::vector<encode::Chunk> chunks;
    encode::Bytes colours = encode::PaletteChanges(frames_ ? previousPalette_ : black, decoded, fli);
    if (!colours.empty()) chunks.push_back({fli ? COLOR_64 : COLOR_256, std::move(colours)});
    for (encode::Chunk& chunk : encode::PictureChunks(frames_ ? previous_.data() : nullptr, pixels, options_.width,
                                                      options_.height, fli))
        chunks.push_back(std::move(chunk));
    WriteRecord(encode::FrameRecord(chunks));

    const std::size_t area = static_cast<std::size_t>(options_.width) * static_cast<std::size_t>(options_.height);
    if (frames_ == 0) {
        first_.assign(pixels, pixels + area);
        std::copy(decoded, decoded + 256, firstPalette_);
        secondRecord_ = position_;
    }
    previous_.assign(pixels, pixels + area);
    std::copy(decoded, decoded + 256, previousPalette_);
    ++frames_;
}

void TFlicWriter::Finish() {
    if (!file_ || finished_) throw EFlicWriteError("the file is already finished or closed");
    if (frames_ == 0) Fail("an animation needs at least one frame");
    if (options_.ringFrame) {
        const bool fli = options_.kind == TFlicKind::FLI;
        std::vector<encode::Chunk> chunks;
        encode::Bytes colours = encode::PaletteChanges(previousPalette_, firstPalette_, fli);
        if (!colours.empty()) chunks.push_back({fli ? COLOR_64 : COLOR_256, std::move(colours)});
        for (encode::Chunk& chunk :
             encode::PictureChunks(previous_.data(), first_.data(), options_.width, options_.height, fli))
            chunks.push_back(std::move(chunk));
        WriteRecord(encode::FrameRecord(chunks));
    }
    WriteHeader();
    errno = 0;
    if (std::fclose(file_.release()) != 0) Fail("cannot write the file: " + SystemReason());
    finished_ = true;
}

void TFlicWriter::WriteRecord(const std::vector<std::uint8_t>& record) {
    if (position_ + record.size() > std::numeric_limits<std::uint32_t>::max())
        Fail("the animation would pass the 4 GiB a FLIC file can hold");
    errno = 0;
    if (std::fwrite(record.data(), 1, record.size(), file_.get()) != record.size())
        Fail("cannot write the file: " + SystemReason());
    position_ += record.size();
}

void TFlicWriter::WriteHeader() {
    const bool fli = options_.kind == TFlicKind::FLI;
    encode::Bytes header;
    encode::PutU32(header, static_cast<std::uint32_t>(std::max<std::uint64_t>(position_, FlicHeaderSize)));
    encode::PutU16(header, fli ? FLI_MAGIC : FLC_MAGIC);
    encode::PutU16(header, static_cast<std::uint16_t>(frames_));
    encode::PutU16(header, static_cast<std::uint16_t>(options_.width));
    encode::PutU16(header, static_cast<std::uint16_t>(options_.height));
    encode::PutU16(header, 8);
    encode::PutU16(header, fli ? 0 : kHeaderFlagsComplete);
    encode::PutU32(header, static_cast<std::uint32_t>(StoredSpeed(options_)));
    header.resize(80, 0);
    // FLI leaves the frame offsets 0: its first frame follows the header.
    encode::PutU32(header, fli ? 0 : static_cast<std::uint32_t>(FlicHeaderSize));
    encode::PutU32(header, fli ? 0 : static_cast<std::uint32_t>(secondRecord_));
    header.resize(FlicHeaderSize, 0);
    errno = 0;
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), file_.get()) != header.size() ||
        std::fseek(file_.get(), 0, SEEK_END) != 0)
        Fail("cannot write the file: " + SystemReason());
    position_ = std::max<std::uint64_t>(position_, FlicHeaderSize);
}

void TFlicWriter::Fail(const std::string& why) {
    file_.reset();
    std::remove(path_.c_str());
    throw EFlicWriteError(why);
}

}  // namespace zoetrel
