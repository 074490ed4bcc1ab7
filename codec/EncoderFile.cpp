// TFlicWriter: the file around the chunks. The header is written first with
// no frames, so a file cut short by a crash is refused by readers, and is
// completed by Finish.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <string>

#include "codec/Encoder.h"
#include "zoetrel/FlicWriter.h"
#include "zoetrel/Limits.h"

namespace zoetrel {
namespace {

// Writes a FLIC animation one frame record at a time, either to a temporary file that is renamed
// over its target or to a sink the caller supplies. Options are checked first, then TImpl writes a
// header. Each frame is encoded against the previous picture and palette, which TImpl keeps, and
// its record is appended. Finish adds the optional ring record, rewrites the header with the final
// size, count and offsets, and commits the file. A failed writing step stops the writer for good,
// while a frame refused for its arguments leaves it usable. CommonSpeed stands apart: it picks a
// file speed from a list of delays.
constexpr std::uint16_t kHeaderFlagsComplete = 3;  // FLC: written and closed properly

// Runs before a file is created or a byte written. The sides must also fit the header's 16-bit
// fields.
void CheckOptions(const TFlicWriterOptions& options) {
    if (options.width < 1 || options.height < 1 || options.width > MaxPictureSide || options.height > MaxPictureSide)
        throw EFlicWriteError("a picture of " + std::to_string(options.width) + " x " + std::to_string(options.height) +
                              " pixels is outside 1 to 16384 on a side");
    // The side limit alone is not enough: 16384 x 16384 is 256 Mi pixels. The factors are widened
    // first so that the product is taken in 64 bits.
    if (static_cast<std::uint64_t>(options.width) * static_cast<std::uint64_t>(options.height) > MaxPicturePixels)
        throw EFlicWriteError("a picture of more than 64 Mi pixels is refused by the player");
    if (options.speed < 0) throw EFlicWriteError("the speed must not be negative");
    if (options.kind == TFlicKind::FLI && options.pixels != TFlicPixels::Indexed8)
        throw EFlicWriteError("an FLI file holds palette indices only; colours need FLC");
}

// The header's magic and depth: FFmpeg reads 16 bits under the FLC magic as
// 5 bits a channel, and only under the FLX magic as 5, 6, 5.
std::uint16_t MagicOf(const TFlicWriterOptions& options) {
    if (options.kind == TFlicKind::FLI) return FLI_MAGIC;
    return options.pixels == TFlicPixels::RGB565 ? FLX_MAGIC : FLC_MAGIC;
}

std::uint16_t DepthOf(TFlicPixels pixels) {
    switch (pixels) {
    case TFlicPixels::RGB555: return 15;
    case TFlicPixels::RGB565: return 16;
    case TFlicPixels::BGR24: return 24;
    case TFlicPixels::Indexed8: break;
    }
    // Indexed8 ends here, as would a value the switch does not list.
    return 8;
}

std::string NameOf(TFlicPixels pixels) {
    return (pixels == TFlicPixels::Indexed8 ? "an " : "a ") + std::to_string(DepthOf(pixels)) + "-bit";
}

// FLI counts 1/70 s; a speed above 0 never becomes 0, which reads as "as fast as possible".
std::int32_t StoredSpeed(const TFlicWriterOptions& options) {
    if (options.kind == TFlicKind::FLC) return options.speed;
    // 100 ms gives 7 ticks. 5 ms gives 0.35, which rounds to 0 and is raised to 1 below.
    const auto ticks = static_cast<std::int32_t>(std::llround(static_cast<long double>(options.speed) * 70 / 1000));
    return options.speed > 0 ? std::max(ticks, 1) : 0;
}

std::string SystemReason() { return std::strerror(errno); }

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Where the file really goes: a symbolic link is followed, and anything but
// a regular file (or nothing yet) is refused.
std::filesystem::path TargetOf(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status link = std::filesystem::symlink_status(path, error);
    // Tested before the error code, because a path that does not exist yet may set that too and is
    // a valid target.
    if (link.type() == std::filesystem::file_type::not_found) return path;
    if (error) throw EFlicWriteError("cannot examine " + Quoted(path) + ": " + error.message());
    std::filesystem::path target = path;
    // Commit's rename replaces a directory entry. Given the link's own path it would replace the
    // link and leave the file behind it unchanged.
    if (link.type() == std::filesystem::file_type::symlink) {
        target = std::filesystem::weakly_canonical(path, error);
        if (error) throw EFlicWriteError("cannot follow the link " + Quoted(path) + ": " + error.message());
    }
    // The error needs no test of its own: a failed status is neither not_found nor regular, so it
    // ends in the refusal below.
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    if (status.type() == std::filesystem::file_type::not_found) return target;
    if (status.type() != std::filesystem::file_type::regular)
        throw EFlicWriteError(Quoted(path) + " is not a regular file; only a regular file is replaced");
    return target;
}

// A file that this writer created (exclusively, beside the target) and alone
// removes; Commit renames it over the target.
class TTemporaryFile : public TByteSink {
public:
    explicit TTemporaryFile(const std::filesystem::path& target) : target_(target) {
        // The same folder as the target keeps both names on one file system, which rename needs. A
        // bare file name has no parent path, hence the ".".
        const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
        std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
        errno = 0;
        // mkstemp replaces the six X characters in place, so from here on pattern holds the real
        // name, and path_ takes it for Commit and Discard.
        fd_ = mkstemp(pattern.data());
        if (fd_ < 0) throw EFlicWriteError("cannot create a file beside " + Quoted(target) + ": " + SystemReason());
        path_ = pattern;
        sink_ = TDescriptorSink(fd_, "cannot write " + Quoted(target) + ": ");
        // mkstemp makes the file private: a file replaced keeps its
        // permissions, a new one gets what a new file would.
        struct stat existing {};
        if (stat(target.c_str(), &existing) == 0) {
            fchmod(fd_, existing.st_mode & 07777);
        } else {
            // The process's mask can only be read by setting it, so it is put back at once. A mask
            // of 022 gives the new file 0644.
            const mode_t mask = umask(0);
            umask(mask);
            fchmod(fd_, 0666 & ~mask);
        }
    }
    ~TTemporaryFile() override { Discard(); }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    void Append(std::span<const std::uint8_t> bytes) override { sink_.Append(bytes); }
    void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override { sink_.Overwrite(offset, bytes); }

    void Commit() {
        errno = 0;
        // Closing comes before the rename because close can still report a write error, and the
        // target must then stay as it was. fd_ becomes -1 even when close fails, so a later
        // Discard does not close the descriptor twice.
        if (close(std::exchange(fd_, -1)) != 0) throw EFlicWriteError("cannot write " + Quoted(target_) + ": " + SystemReason());
        if (std::rename(path_.c_str(), target_.c_str()) != 0)
            throw EFlicWriteError("cannot replace " + Quoted(target_) + ": " + SystemReason());
        // The temporary name no longer exists after the rename. With an empty path_, the
        // destructor's Discard has nothing to remove.
        path_.clear();
    }
    // Removes what this writer made, and nothing else.
    void Discard() noexcept {
        // Both steps reset what they act on, so a second call does nothing. After a failed Commit
        // only the unlink is left to do.
        if (fd_ >= 0) close(std::exchange(fd_, -1));
        if (!path_.empty()) unlink(path_.c_str());
        path_.clear();
    }

private:
    std::filesystem::path target_;
    std::string path_;
    int fd_ = -1;
    // Holds no usable descriptor until the constructor has one from mkstemp and assigns a new
    // sink.
    TDescriptorSink sink_{-1};
};

}  // namespace

void TDescriptorSink::Append(std::span<const std::uint8_t> bytes) {
    WriteAt(end_, bytes);
    // Moves only after the whole span is written. Overwrite leaves end_ alone, so rewriting the
    // header does not change where the next Append goes.
    end_ += bytes.size();
}

void TDescriptorSink::Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) { WriteAt(offset, bytes); }

void TDescriptorSink::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // pwrite may take only part of the span. If it takes 6 of 10 bytes, the next round writes the
    // other 4 at offset + 6.
    while (!bytes.empty()) {
        // A return of 0 does not set errno, so clearing it keeps the message below from giving the
        // reason of an older failure.
        errno = 0;
        const ssize_t done = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) throw EFlicWriteError(lead_ + SystemReason());
        bytes = bytes.subspan(static_cast<std::size_t>(done));
        offset += static_cast<std::uint64_t>(done);
    }
}

void TMemorySink::Append(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

void TMemorySink::Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // The subtraction cannot wrap, since offset is already known to be within the size. With 128
    // bytes held, 8 bytes at offset 120 fit and 9 are refused.
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset)
        throw EFlicWriteError("an overwrite past the bytes written");
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

class TFlicWriter::TImpl {
public:
    // For a path, sink is the object that file owns. Otherwise file is null and the caller's sink
    // is only referenced, so it must outlive the writer.
    TImpl(TByteSink& sink, const TFlicWriterOptions& options, std::unique_ptr<TTemporaryFile> file)
        : file_(std::move(file)), sink_(sink), options_(options),
          rules_{.fli = options.kind == TFlicKind::FLI, .compact = options.compact, .pixels = options.pixels} {
        Guarded([&] { WriteHeader(); });
    }

    // Without a palette, a colour frame.
    void AddFrame(std::span<const std::uint8_t> pixels, const TRGB* palette) {
        CheckOpen();
        // The palette must be present exactly when the file is indexed. This and the size and
        // count checks below stand outside Guarded, so a refused frame writes nothing and the
        // caller may go on with another.
        if ((palette != nullptr) != (options_.pixels == TFlicPixels::Indexed8))
            throw EFlicWriteError(std::string(palette ? "a frame of palette indices" : "a frame of colours") + " for " +
                                  NameOf(options_.pixels) + " file; " +
                                  (palette ? "AddColourFrame writes colours" : "AddFrame writes palette indices"));
        const std::size_t bytes = Area() * static_cast<std::size_t>(BytesPerPixel(options_.pixels));
        if (pixels.size() != bytes)
            throw EFlicWriteError("a frame of " + std::to_string(pixels.size()) + " bytes, not the " + std::to_string(bytes) +
                                  " of " + std::to_string(options_.width) + " x " + std::to_string(options_.height) +
                                  " pixels of the file");
        if (frames_ == MaxFrames)
            throw EFlicWriteError("our reader plays at most " + std::to_string(MaxFrames) + " frames (a FLIC header counts up to 65535)");
        Guarded([&] { Add(pixels, palette); });
    }

    int Repeats(std::int32_t delayMs) const {
        // A speed of 0 gives no unit to count in, and a delay no longer than one frame still needs
        // that frame.
        if (options_.speed <= 0 || delayMs <= options_.speed) return 1;
        // At a speed of 100 ms, a delay of 240 gives 2 frames and 250 gives 3, as halves round up.
        // The cap also keeps the result within int.
        return static_cast<int>(std::min<long long>(std::llround(static_cast<double>(delayMs) / options_.speed), MaxFrames));
    }

    void Finish() {
        CheckOpen();
        // Thrown inside Guarded so that the temporary file is removed and the writer counts as
        // failed.
        if (frames_ == 0) Guarded([] { throw EFlicWriteError("an animation needs at least one frame"); });
        Guarded([&] {
            // The ring record leads from the last picture and palette back to the first. It comes
            // before the header is rewritten so that the stored size includes it, but it does not
            // add to frames_.
            if (options_.ringFrame) WriteRecord(Record(previous_.data(), first_.data(), previousPalette_, firstPalette_));
            WriteHeader();
            if (file_) file_->Commit();
        });
        finished_ = true;
    }

    std::uint64_t BytesWritten() const { return position_; }
    int Frames() const { return frames_; }

    std::size_t Area() const { return static_cast<std::size_t>(options_.width) * static_cast<std::size_t>(options_.height); }

private:
    void CheckOpen() const {
        if (finished_ || failed_) throw EFlicWriteError("the file is already finished or failed");
    }

    // A failure leaves nothing of the writer's own behind and stops it.
    template <typename Step>
    void Guarded(Step step) {
        try {
            step();
        } catch (...) {
            failed_ = true;
            // With a caller's sink there is nothing to remove, and the bytes already appended stay
            // there.
            if (file_) file_->Discard();
            throw;
        }
    }

    void Add(std::span<const std::uint8_t> pixels, const TRGB* palette) {
        TRGB decoded[256]{};
        // Palettes are compared as the player will hold them. Two FLI palettes that round to the
        // same 6-bit values therefore give no palette chunk. For a colour frame, decoded stays
        // zero and Record does not read it.
        if (palette) encode::DecodedPalette(palette, decoded, rules_.fli);
        if (frames_ == 0) {
            WriteRecord(Record(nullptr, pixels.data(), nullptr, decoded));
            first_.assign(pixels.begin(), pixels.end());
            std::copy(decoded, decoded + 256, firstPalette_);
            // position_ is now just past record 0, which is where the next record will start.
            secondRecord_ = position_;
        } else {
            WriteRecord(Record(previous_.data(), pixels.data(), previousPalette_, decoded));
        }
        // Only now may the kept picture change, since Record above reads it as the base of the
        // delta.
        previous_.assign(pixels.begin(), pixels.end());
        std::copy(decoded, decoded + 256, previousPalette_);
        ++frames_;
    }

    // Without a previous picture, the first frame: all 256 colours unless
    // compact (the player starts from black, other readers from their own).
    // Colour pictures have no palette.
    encode::Bytes Record(const std::uint8_t* previous, const std::uint8_t* next, const TRGB* previousPalette,
                         const TRGB* palette) const {
        std::vector<encode::Chunk> chunks;
        if (options_.pixels == TFlicPixels::Indexed8) {
            const TRGB black[256]{};
            // A compact first frame is compared with black, so entries that are black are left
            // out. Later frames and the ring record send just the entries that changed.
            encode::Bytes colours = previousPalette || rules_.compact
                                        ? encode::PaletteChanges(previousPalette ? previousPalette : black, palette, rules_.fli)
                                        : encode::WholePalette(palette, rules_.fli);
            if (!colours.empty()) chunks.push_back({rules_.fli ? COLOR_64 : COLOR_256, std::move(colours)});
        }
        for (encode::Chunk& chunk : encode::PictureChunks(previous, next, options_.width, options_.height, rules_))
            chunks.push_back(std::move(chunk));
        return encode::FrameRecord(chunks, rules_);
    }

    void WriteRecord(const encode::Bytes& record) {
        // Tested before the append, because the header stores the file size in 32 bits. The sum
        // itself is taken in 64 bits.
        if (position_ + record.size() > std::numeric_limits<std::uint32_t>::max())
            throw EFlicWriteError("the animation would pass the 4 GiB a FLIC file can hold");
        sink_.Append(record);
        position_ += record.size();
    }

    void WriteHeader() {
        const bool fli = rules_.fli;
        // Has to be read before the next line raises position_, or the first call would overwrite
        // bytes that do not exist yet.
        const bool first = position_ == 0;
        // Counts the header in the stored size from the first write on. In Finish position_ is
        // already larger and stays as it is.
        position_ = std::max<std::uint64_t>(position_, FlicHeaderSize);
        encode::Bytes header;
        encode::PutU32(header, static_cast<std::uint32_t>(position_));
        encode::PutU16(header, MagicOf(options_));
        encode::PutU16(header, static_cast<std::uint16_t>(frames_));
        encode::PutU16(header, static_cast<std::uint16_t>(options_.width));
        encode::PutU16(header, static_cast<std::uint16_t>(options_.height));
        encode::PutU16(header, DepthOf(options_.pixels));
        encode::PutU16(header, fli ? 0 : kHeaderFlagsComplete);
        encode::PutU32(header, static_cast<std::uint32_t>(StoredSpeed(options_)));
        // 20 bytes are filled so far. The zeros up to 80 put the two frame offsets at 80 and 84.
        header.resize(80, 0);
        // FLI leaves the frame offsets 0: its first frame follows the header.
        encode::PutU32(header, fli ? 0 : static_cast<std::uint32_t>(FlicHeaderSize));
        encode::PutU32(header, fli ? 0 : static_cast<std::uint32_t>(secondRecord_));
        header.resize(FlicHeaderSize, 0);
        if (first) {
            sink_.Append(header);
        } else {
            sink_.Overwrite(0, header);
        }
    }

    std::unique_ptr<TTemporaryFile> file_;  // when the writer makes a file of its own
    TByteSink& sink_;
    TFlicWriterOptions options_;
    encode::Rules rules_;
    int frames_ = 0;
    bool finished_ = false, failed_ = false;
    // Bytes of the file so far, header included, and so also the offset of the next record.
    std::uint64_t position_ = 0;
    std::uint64_t secondRecord_ = 0;  // file offset of record 1
    std::vector<std::uint8_t> first_, previous_;  // pictures: for the ring frame, and to delta against
    TRGB firstPalette_[256]{}, previousPalette_[256]{};  // as the player decodes them
};

namespace {

std::unique_ptr<TTemporaryFile> FileFor(const std::filesystem::path& path, const TFlicWriterOptions& options) {
    // Checked before TTemporaryFile exists, so bad options leave nothing on disk.
    CheckOptions(options);
    return std::make_unique<TTemporaryFile>(TargetOf(path));
}

}  // namespace

TFlicWriter::TFlicWriter(const std::filesystem::path& path, const TFlicWriterOptions& options) {
    std::unique_ptr<TTemporaryFile> file = FileFor(path, options);
    // Stays valid after the move below, which hands over the pointer and leaves the object where
    // it is.
    TTemporaryFile& sink = *file;
    impl_ = std::make_unique<TImpl>(sink, options, std::move(file));
}

TFlicWriter::TFlicWriter(TByteSink& sink, const TFlicWriterOptions& options) {
    CheckOptions(options);
    impl_ = std::make_unique<TImpl>(sink, options, nullptr);
}

// Without a successful Finish, destroying TImpl also destroys its TTemporaryFile, which removes
// the unfinished file and leaves the target untouched.
TFlicWriter::~TFlicWriter() = default;
TFlicWriter::TFlicWriter(TFlicWriter&&) noexcept = default;
TFlicWriter& TFlicWriter::operator=(TFlicWriter&&) noexcept = default;

TFlicWriter::TImpl& TFlicWriter::Live() const {
    // A move leaves impl_ null. The methods below reach TImpl through here, so using a moved-from
    // writer throws instead of following a null pointer.
    if (!impl_) throw EFlicWriteError("the writer was moved from");
    return *impl_;
}

void TFlicWriter::AddFrame(std::span<const std::uint8_t> pixels, std::span<const TRGB, 256> palette) {
    Live().AddFrame(pixels, palette.data());
}

void TFlicWriter::AddFrame(std::span<const std::uint8_t> pixels, std::span<const TRGB, 256> palette, std::int32_t delayMs) {
    TImpl& impl = Live();
    // A long delay is stored as repeated frames, and each one counts towards the frame limit. If
    // the limit is met partway, the copies before it stay written.
    for (int i = impl.Repeats(delayMs); i > 0; --i) impl.AddFrame(pixels, palette.data());
}

void TFlicWriter::AddColourFrame(std::span<const std::uint8_t> pixels) { Live().AddFrame(pixels, nullptr); }

void TFlicWriter::AddColourFrame(std::span<const std::uint8_t> pixels, std::int32_t delayMs) {
    TImpl& impl = Live();
    for (int i = impl.Repeats(delayMs); i > 0; --i) impl.AddFrame(pixels, nullptr);
}

void TFlicWriter::Finish() { Live().Finish(); }
std::uint64_t TFlicWriter::BytesWritten() const { return Live().BytesWritten(); }
int TFlicWriter::FramesWritten() const { return Live().Frames(); }

// Picks the longest speed that divides each delay exactly, if that needs no more than maxFrames
// frames, and otherwise the most frequent delay. Delays of 100, 0 and 250 count as 100, 100 and
// 250: the divisor is 50 and they take 2 + 2 + 5 = 9 frames. With a limit of 8 the result is 100.
std::int32_t CommonSpeed(std::span<const std::int32_t> delaysMs, int maxFrames) {
    if (delaysMs.empty()) return 0;
    std::int32_t smallest = 0;
    for (std::int32_t delay : delaysMs)
        if (delay > 0 && (smallest == 0 || delay < smallest)) smallest = delay;
    if (smallest == 0) return 0;
    // A delay of 0 or less takes the smallest positive one, which also keeps zeros out of the
    // divisor and the division below.
    auto positive = [smallest](std::int32_t delay) { return delay > 0 ? delay : smallest; };
    // gcd(0, x) is x, so the first delay becomes the starting divisor.
    std::int32_t divisor = 0;
    for (std::int32_t delay : delaysMs) divisor = std::gcd(divisor, positive(delay));
    long long frames = 0;
    for (std::int32_t delay : delaysMs) frames += positive(delay) / divisor;
    if (frames <= maxFrames) return divisor;
    std::map<std::int32_t, int> uses;
    for (std::int32_t delay : delaysMs) ++uses[positive(delay)];
    // max_element keeps the first of equals and the map is ordered by delay, so a tie goes to the
    // shortest.
    return std::max_element(uses.begin(), uses.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
}

}  // namespace zoetrel
