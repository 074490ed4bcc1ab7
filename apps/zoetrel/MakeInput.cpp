/*
 * Turns PNG, GIF and FLIC inputs and the bundled sample into one stream of frames. ReadInput loads
 * a file into memory, IsGif and IsFlic tell its kind from its bytes, and a factory wraps it in a
 * TFrameSource. The constructors check headers, sizes and timing, so most bad input is refused
 * before Produce decodes pixels and calls back for each frame. Produce reuses one TMakeFrame, so
 * the callback must not keep references into it. Where pictures share a quantised palette, Produce
 * goes through them twice: once to gather colours and once to map them.
 */
#include "MakeInput.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "Failure.h"
#include "GifBlocks.h"
#include "MakePalette.h"
#include "png/RgbPng.h"
#include "Sample.h"
#include "zoetrel/FlicReader.h"
#include "zoetrel/Limits.h"

namespace zoetrel::cli {
namespace {

// Marked noreturn so that functions such as Decode and Next may end in a call to it without
// returning a value.
[[noreturn]] void Refuse(const std::string& file, const std::string& reason) {
    throw EFileFailure(file, reason);
}

// The sides are tested before the product, which is taken in 64 bits so that it cannot overflow.
// Callers rely on both sides being at least 1 afterwards.
void CheckSize(const std::string& file, const std::string& what, int width, int height) {
    if (width < 1 || height < 1 || width > MaxPictureSide || height > MaxPictureSide ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > MaxPicturePixels)
        Refuse(file, what + " of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels does not fit a FLIC picture (at most " + std::to_string(MaxPictureSide) +
                         " on a side, " + std::to_string(MaxPicturePixels >> 20) + " Mi pixels)");
}

// Larger than the file of any picture that fits a FLIC frame; it keeps an
// endless standard input from filling the memory.
constexpr std::size_t kMaxInputBytes = std::size_t{2} << 30;

// Waits for standard input in short turns, so that an interrupt is seen.
void AwaitInput(int fd, const std::function<void()>& checkpoint) {
    // Each timeout of 100 ms runs the checkpoint, which may throw. Any other result of poll, an
    // error included, ends the wait and leaves the outcome to read.
    pollfd ready{fd, POLLIN, 0};
    while (::poll(&ready, 1, 100) == 0) checkpoint();
}

// Reads to the end of the file in steps of 1 MiB. The vector grows before each read and shrinks to
// what arrived, so its size is the number of bytes held whenever the loop starts again.
std::vector<std::uint8_t> ReadAll(int fd, const std::string& name, const std::function<void()>& checkpoint) {
    std::vector<std::uint8_t> bytes;
    for (;;) {
        AwaitInput(fd, checkpoint);
        const std::size_t used = bytes.size();
        bytes.resize(used + (std::size_t{1} << 20));
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) {
            bytes.resize(used);
            continue;
        }
        if (n < 0) Refuse(name, std::string("cannot read it: ") + std::strerror(errno));
        bytes.resize(used + static_cast<std::size_t>(n));
        if (n == 0) return bytes;
        // Tested after each step, so memory passes the limit by no more than one step. An input of
        // exactly 2 GiB is still taken.
        if (bytes.size() > kMaxInputBytes) Refuse(name, "larger than " + std::to_string(kMaxInputBytes >> 30) + " GiB");
    }
}

// Adding 127 rounds to the nearest level: colour 200 over 100 at alpha 128 gives (25600 + 12700 +
// 127) / 255 = 150. Alpha 255 returns the colour exactly and alpha 0 the background.
std::uint8_t Over(std::uint8_t colour, std::uint8_t background, int alpha) {
    return static_cast<std::uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

// RGBA composited over the background, alpha set to opaque, in place.
void Flatten(std::vector<std::uint8_t>& rgba, const TRGB& background) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const int alpha = rgba[i + 3];
        rgba[i] = Over(rgba[i], background.red, alpha);
        rgba[i + 1] = Over(rgba[i + 1], background.green, alpha);
        rgba[i + 2] = Over(rgba[i + 2], background.blue, alpha);
        rgba[i + 3] = 0xFF;
    }
}

// R, G, B of each RGBA pixel.
std::vector<std::uint8_t> RgbOf(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

// The frame as colours: indices left empty.
void PutColours(const std::vector<std::uint8_t>& rgba, TMakeFrame& out) {
    out.indices.clear();
    // FilePixels looks at rgb first and reads the indices only when it is empty.
    out.rgb = RgbOf(rgba);
}

// The result points into rgba, which must stay alive and unresized while the rows are in use. The
// second field is the distance between rows in bytes.
TRgbaRows WholePicture(const std::vector<std::uint8_t>& rgba, int width, int height) {
    return {rgba.data(), static_cast<std::size_t>(width) * 4, width, height};
}

// One picture mapped to a palette of its own.
void MapAlone(const std::vector<std::uint8_t>& rgba, int width, int height, float dither, TMakeFrame& out) {
    // The map wants its calls in this order: gather the colours, settle the palette, then map the
    // pixels. The same rows are gathered and mapped.
    TColourMap map(dither);
    const TRgbaRows rows = WholePicture(rgba, width, height);
    map.Gather(rows);
    map.Settle();
    out.indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    map.Map(rows, out.indices.data(), static_cast<std::size_t>(width));
    out.palette = map.Palette();
}

// ---- PNG --------------------------------------------------------------------

class TPngFrames : public TFrameSource {
public:
    // Judges every file by its header alone, so a wrong size in the last picture is reported
    // before the first one is decoded.
    TPngFrames(std::vector<TInputFile> files, const TMakeSettings& settings)
        : files_(std::move(files)), settings_(settings), shared_(settings.dither) {
        for (const TInputFile& file : files_) Judge(file);
    }

    int Count() const override { return static_cast<int>(files_.size()); }

    void Produce(const std::function<void(const TMakeFrame&)>& frame) override {
        // This first pass is needed only when the colour pictures share one palette, since that
        // palette must be settled before the first frame goes out. Pictures with indices of their
        // own are left out of it.
        if (!settings_.palettePerFrame && !settings_.colours && anyColour_) {
            // The loop variable must stay a reference: its address less the start of files_ gives
            // the picture's position in indexed_.
            for (const TInputFile& file : files_)
                if (!indexed_[&file - files_.data()]) {
                    settings_.checkpoint();
                    const std::vector<std::uint8_t> rgba = Colours(file);
                    shared_.Gather(WholePicture(rgba, width_, height_));
                }
            shared_.Settle();
        }
        TMakeFrame out;
        for (const TInputFile& file : files_) {
            settings_.checkpoint();
            // Pictures of the first pass are decoded a second time here, so that only one decoded
            // picture is held at a time.
            png::Picture picture = Decode(file);
            // The frame is reused. Colours left from an earlier picture would make FilePixels
            // ignore the indices of a palettised one that follows it.
            out.rgb.clear();
            // Comes first, so a palettised picture keeps its indices under every setting; with
            // colours asked for, FilePixels looks them up in the palette.
            if (picture.indexed) {
                out.indices = std::move(picture.pixels);
                out.palette = PaletteOf(picture);
            } else if (settings_.colours) {
                Flatten(picture.pixels, settings_.background);
                PutColours(picture.pixels, out);
            } else if (settings_.palettePerFrame) {
                Flatten(picture.pixels, settings_.background);
                MapAlone(picture.pixels, width_, height_, settings_.dither, out);
            } else {
                Flatten(picture.pixels, settings_.background);
                out.indices.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
                shared_.Map(WholePicture(picture.pixels, width_, height_), out.indices.data(), static_cast<std::size_t>(width_));
                out.palette = shared_.Palette();
            }
            frame(out);
        }
    }

private:
    void Judge(const TInputFile& file) {
        png::Header header;
        try {
            header = png::ReadPngHeader(file.bytes.data(), file.bytes.size());
        } catch (const std::runtime_error& e) {
            Refuse(file.name, e.what());
        }
        CheckSize(file.name, "a picture", header.width, header.height);
        // A width of 0 means that no picture has been judged yet. CheckSize has refused real
        // widths below 1, so the two cannot be confused.
        if (width_ == 0) width_ = header.width, height_ = header.height;
        if (header.width != width_ || header.height != height_)
            Refuse(file.name, std::to_string(header.width) + " x " + std::to_string(header.height) +
                                  " pixels, but the first picture has " + std::to_string(width_) + " x " +
                                  std::to_string(height_));
        // Pushed once per file in the order of files_, which Produce relies on when it looks an
        // entry up by position.
        indexed_.push_back(header.indexed);
        anyColour_ = anyColour_ || !header.indexed;
    }

    png::Picture Decode(const TInputFile& file) const {
        try {
            return png::DecodePng(file.bytes.data(), file.bytes.size(), MaxPictureSide);
        } catch (const std::runtime_error& e) {
            Refuse(file.name, e.what());
        }
    }

    std::vector<std::uint8_t> Colours(const TInputFile& file) const {
        png::Picture picture = Decode(file);
        Flatten(picture.pixels, settings_.background);
        // The move is needed because a member of a local object is copied on return otherwise.
        return std::move(picture.pixels);
    }

    // tRNS makes an entry as transparent as an RGBA pixel of that alpha.
    std::array<TRGB, 256> PaletteOf(const png::Picture& picture) const {
        std::array<TRGB, 256> palette{};
        for (std::size_t i = 0; i < picture.palette.size() && i < 256; ++i) {
            // The alpha list may be shorter than the palette, and entries beyond its end are
            // opaque.
            const int alpha = i < picture.alpha.size() ? picture.alpha[i] : 255;
            const TRGB& b = settings_.background;
            palette[i] = {Over(picture.palette[i][0], b.red, alpha), Over(picture.palette[i][1], b.green, alpha),
                          Over(picture.palette[i][2], b.blue, alpha)};
        }
        return palette;
    }

    std::vector<TInputFile> files_;
    TMakeSettings settings_;
    TColourMap shared_;
    std::vector<bool> indexed_;
    bool anyColour_ = false;
};

// The starting order_ of a GIF, where each file index is written as itself until PutBackgroundIn
// swaps two entries.
std::array<std::uint8_t, 256> Identity() {
    std::array<std::uint8_t, 256> order{};
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// ---- GIF --------------------------------------------------------------------

struct TRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool Empty() const { return right <= left || bottom <= top; }
    TRect Union(const TRect& other) const {
        // An empty rectangle must not take part: joining {} with 10,10..20,20 by minimum and
        // maximum alone would stretch the result to 0,0..20,20.
        if (Empty()) return other;
        if (other.Empty()) return *this;
        return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                std::max(bottom, other.bottom)};
    }
};

std::string GifReason(int error) {
    // giflib returns null for a code it does not know, and the number is shown then.
    const char* text = GifErrorString(error);
    return text ? std::string("the picture data is damaged: ") + text
                : "the picture data is damaged (giflib error " + std::to_string(error) + ")";
}

struct TMemoryReader {
    // Borrowed from the input file. The position never passes the end, since ReadGifBytes advances
    // it by no more than what is left.
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};

// giflib's input callback. At the end of the data it returns fewer bytes than asked for, or 0,
// which giflib reports as a read error.
int ReadGifBytes(GifFileType* gif, GifByteType* out, int length) {
    auto* reader = static_cast<TMemoryReader*>(gif->UserData);
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), reader->bytes->size() - reader->at);
    std::memcpy(out, reader->bytes->data() + reader->at, count);
    reader->at += count;
    return static_cast<int>(count);
}

// giflib's decoder walked picture by picture, each one's rows handed over in
// the order they are shown.
class TGifDecoder {
public:
    explicit TGifDecoder(const TInputFile& file) : file_(file), reader_{&file.bytes} {
        int error = 0;
        // giflib keeps the address of reader_ for its callbacks, so a decoder must stay where it
        // was built; copying is deleted for that reason.
        gif_ = DGifOpen(&reader_, ReadGifBytes, &error);
        if (!gif_) Refuse(file_.name, GifReason(error));
    }
    ~TGifDecoder() {
        int error = 0;
        DGifCloseFile(gif_, &error);
    }
    TGifDecoder(const TGifDecoder&) = delete;
    TGifDecoder& operator=(const TGifDecoder&) = delete;

    // Calls row(y, pixels) for each row of the next picture, y from its top,
    // once giflib's descriptor is the one the blocks were judged by.
    template <typename Row>
    void NextPicture(const TGifPicture& judged, Row&& row) {
        // Call this once per picture of the layout, in file order, because the decoder only moves
        // forward. The row callback gets a buffer that the next row overwrites.
        SkipToPicture();
        if (DGifGetImageDesc(gif_) != GIF_OK) Refuse(file_.name, GifReason(gif_->Error));
        const GifImageDesc& d = gif_->Image;
        // Callers work out how many pixels of a row to read from the judged picture, while line_
        // is sized by giflib's descriptor. A mismatch could make them read past the buffer.
        if (d.Left != judged.left || d.Top != judged.top || d.Width != judged.width || d.Height != judged.height)
            Refuse(file_.name, "not a GIF picture: a picture's descriptor is not where its blocks put it");
        line_.resize(static_cast<std::size_t>(d.Width));
        // Interlaced rows arrive in four passes: a picture 8 rows high comes as rows 0, then 4,
        // then 2 and 6, then 1, 3, 5 and 7. Other pictures take one pass in steps of 1.
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < (d.Interlace ? 4 : 1); ++pass)
            for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1) {
                if (DGifGetLine(gif_, line_.data(), d.Width) != GIF_OK) Refuse(file_.name, GifReason(gif_->Error));
                row(y, line_.data());
            }
        // giflib keeps every picture's descriptor otherwise.
        GifFreeSavedImages(gif_);
        // giflib stores the next descriptor at position ImageCount of its saved images, so the
        // count must go back to 0 once that array is freed.
        gif_->ImageCount = 0;
    }

private:
    // Passes over extensions until a picture starts. The layout decides how many pictures are
    // asked for, so reaching the end of the file here means that one is lacking.
    void SkipToPicture() {
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &type) != GIF_OK) Refuse(file_.name, GifReason(gif_->Error));
            if (type == IMAGE_DESC_RECORD_TYPE) return;
            if (type != EXTENSION_RECORD_TYPE) Refuse(file_.name, "the file ends before its last picture");
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif_, &code, &block) != GIF_OK) Refuse(file_.name, GifReason(gif_->Error));
            // All sub-blocks of an extension must be read before the next record; giflib sets
            // block to null after the last.
            while (block)
                if (DGifGetExtensionNext(gif_, &block) != GIF_OK) Refuse(file_.name, GifReason(gif_->Error));
        }
    }

    // A reference, so the file must outlive the decoder.
    const TInputFile& file_;
    TMemoryReader reader_;
    GifFileType* gif_ = nullptr;
    std::vector<GifPixelType> line_;
};

// The most pixels one byte of LZW data can give (4096 per 12-bit code),
// with room for the sub-block lengths.
constexpr std::uint64_t kPixelsPerDataByte = 3000;

class TGifFrames : public TFrameSource {
public:
    // The size check and the judging of each picture come before ChooseIndexed and PlanTiming,
    // which rely on the layout. Both of those need at least one picture.
    TGifFrames(TInputFile file, const TMakeSettings& settings, bool ownSpeed)
        : file_(std::move(file)), settings_(settings), shared_(settings.dither) {
        try {
            layout_ = ReadGifLayout(file_.bytes.data(), file_.bytes.size(), MaxFrames);
        } catch (const std::runtime_error& e) {
            Refuse(file_.name, e.what());
        }
        width_ = layout_.width;
        height_ = layout_.height;
        CheckSize(file_.name, "a screen", width_, height_);
        for (std::size_t i = 0; i < layout_.pictures.size(); ++i) Judge(layout_.pictures[i], i);
        ChooseIndexed();
        PlanTiming(ownSpeed);
    }

    // The number of frames written, which is more than the number of pictures when delays are made
    // up by repeats.
    int Count() const override { return std::accumulate(repeats_.begin(), repeats_.end(), 0); }
    int Speed() const override { return speed_; }

    void Produce(const std::function<void(const TMakeFrame&)>& frame) override {
        // Must come before anything below: it may change palette_ and order_, or clear indexed_,
        // on which the next line and the canvas format depend.
        if (indexed_ && background_ == 256) TakeUnusedEntry();
        const bool shared = !indexed_ && !settings_.palettePerFrame && !settings_.colours;
        if (shared) {
            Compose([&](std::size_t, const TRect& changed) {
                // Pixels outside the changed rectangle were gathered with an earlier picture. The
                // first call covers the whole screen, so none is missed.
                if (!changed.Empty()) shared_.Gather(Rows(changed));
            });
            shared_.Settle();
        }
        TMakeFrame out;
        // Sized and kept across pictures because the shared mapping writes only the changed
        // rectangle; the other indices stand from the frame before.
        out.indices.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
        if (indexed_) out.palette = palette_;
        if (shared) out.palette = shared_.Palette();
        Compose([&](std::size_t picture, const TRect& changed) {
            if (indexed_)
                out.indices = canvas_;
            else if (settings_.colours)
                PutColours(canvas_, out);
            else if (shared && !changed.Empty())
                shared_.Map(Rows(changed), out.indices.data() + Offset(changed.left, changed.top), static_cast<std::size_t>(width_));
            else if (!shared)
                MapAlone(canvas_, width_, height_, settings_.dither, out);
            // The same frame is handed over again for each step of the picture's delay.
            for (int i = 0; i < repeats_[picture]; ++i) frame(out);
        });
    }

private:
    void Judge(const TGifPicture& picture, std::size_t number) {
        const std::string what = "picture " + std::to_string(number);
        CheckSize(file_.name, what, picture.width, picture.height);
        // Refuses a tiny file that claims a huge picture before it costs any decoding: 100 bytes
        // of data allow 101 * 3000 = 303000 pixels, so 640 x 480, which is 307200, is too much.
        if (static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height) >
            (picture.dataBytes + 1) * kPixelsPerDataByte)
            Refuse(file_.name, what + " has " + std::to_string(picture.dataBytes) + " bytes of data, too few for its " +
                                   std::to_string(picture.width) + " x " + std::to_string(picture.height) + " pixels");
    }

    // Whether the background can show: the first picture leaves some of the
    // screen uncovered or transparent, or a picture is disposed to it.
    bool BackgroundShows() const {
        const TGifPicture& first = layout_.pictures.front();
        const bool covered = first.left == 0 && first.top == 0 && first.width >= width_ && first.height >= height_;
        // Only the first picture's transparency matters, since later ones are drawn over what is
        // already there. A negative transparent index means that there is none.
        bool shows = !covered || first.transparent >= 0;
        for (const TGifPicture& picture : layout_.pictures) shows = shows || picture.disposal == DISPOSE_BACKGROUND;
        return shows;
    }

    // The file's own indices and global palette, when no picture has a
    // palette of its own and the background colour, where it shows, has an entry.
    void ChooseIndexed() {
        indexed_ = !layout_.colours.empty();
        for (const TGifPicture& picture : layout_.pictures) indexed_ = indexed_ && picture.colours.empty();
        const auto& colours = layout_.colours;
        // Copied before the early return, because Produce needs the palette also when the
        // background cannot show.
        std::copy_n(colours.begin(), std::min<std::size_t>(colours.size(), 256), palette_.begin());
        // background_ stays 0 here. Clear still fills the canvas with that entry, but the first
        // picture covers all of it.
        if (!indexed_ || !BackgroundShows()) return;
        const TRGB& b = settings_.background;
        const auto found = std::find_if(colours.begin(), colours.end(), [&](const TRGB& c) {
            return c.red == b.red && c.green == b.green && c.blue == b.blue;
        });
        // Gives the entry when the colour is found. If it is missing from a palette of 256, the
        // result is 256, which tells Produce to look for an unused entry; in a shorter palette the
        // next line sets it to 0.
        background_ = static_cast<int>(found - colours.begin());
        if (found == colours.end() && colours.size() < 256) PutBackgroundIn(static_cast<int>(colours.size()));
    }

    // The background colour goes in a free entry. It takes entry 0, whose
    // colour moves to the free one: a picture all of entry 0 costs the
    // writer nothing.
    void PutBackgroundIn(int free) {
        const auto slot = static_cast<std::size_t>(free);
        // Entry 0 must be saved before it is overwritten. With 4 free, the old colour 0 moves to
        // entry 4 and the file's index 0 is painted as 4, so pictures look the same.
        palette_[slot] = palette_[0];
        palette_[0] = settings_.background;
        std::swap(order_[0], order_[slot]);
        background_ = 0;
    }

    // A full palette without the background colour: an entry no picture
    // shows takes it, or the pictures are composed in colour after all.
    void TakeUnusedEntry() {
        // Decodes the whole file once more to see which indices appear. Transparent pixels and
        // those off the screen do not count, as they are never painted.
        std::array<bool, 256> used{};
        TGifDecoder decoder(file_);
        for (const TGifPicture& picture : layout_.pictures) {
            settings_.checkpoint();
            const int shown = OnScreen(picture).right - OnScreen(picture).left;
            decoder.NextPicture(picture, [&](int y, const GifPixelType* pixels) {
                if (picture.top + y < height_)
                    for (int x = 0; x < shown; ++x) used[pixels[x]] = used[pixels[x]] || pixels[x] != picture.transparent;
            });
        }
        // The search gives 256 when every index is in use. The canvas then holds RGBA, and Clear
        // takes the background from the settings instead of background_.
        const int free = static_cast<int>(std::find(used.begin(), used.end(), false) - used.begin());
        indexed_ = free < 256;
        if (indexed_) PutBackgroundIn(free);
    }

    // The delays in steps of their greatest common divisor, frames repeated
    // to last their delay; when that makes too many frames, every frame once
    // at the most common delay. A delay of 0 or 1 hundredths is played as 10
    // by browsers.
    void PlanTiming(bool ownSpeed) {
        std::vector<int> delays;
        std::map<int, int> uses;
        // emplace_back returns the stored delay, so one expression both keeps it and counts it.
        for (const TGifPicture& picture : layout_.pictures) ++uses[delays.emplace_back(picture.delay <= 1 ? 10 : picture.delay)];
        // max_element returns the first of equal counts and the map is sorted, so the shorter
        // delay wins a tie.
        int step = std::max_element(uses.begin(), uses.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        repeats_.assign(delays.size(), 1);
        if (ownSpeed) {
            // Starting from 0 is harmless, since gcd(0, a) is a. Delays of 10, 20 and 5 give a
            // divisor of 5, repeats of 2, 4 and 1, and 7 frames at 50 ms.
            const int divisor = std::reduce(delays.begin(), delays.end(), 0, [](int a, int b) { return std::gcd(a, b); });
            long total = 0;
            for (int delay : delays) total += delay / divisor;
            // Past the limit, the repeats stay at 1 and the step at the most common delay, so the
            // pictures are all kept but their timing is evened out.
            if (total <= MaxFrames) {
                step = divisor;
                for (std::size_t i = 0; i < delays.size(); ++i) repeats_[i] = delays[i] / divisor;
            }
        }
        speed_ = step * 10;
    }

    // Counts pixels, not bytes; multiply by Depth() to get a position in canvas_.
    std::size_t Offset(int x, int y) const { return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x); }
    std::size_t Depth() const { return indexed_ ? 1 : 4; }

    TRgbaRows Rows(const TRect& r) const {
        // For an RGBA canvas only, as the 4 is fixed here. The rows point into canvas_ and hold
        // until Compose assigns it again.
        return {canvas_.data() + 4 * Offset(r.left, r.top), 4 * static_cast<std::size_t>(width_), r.right - r.left, r.bottom - r.top};
    }

    void Paint(std::size_t at, int index, const std::vector<TRGB>& colours) {
        if (indexed_) {
            canvas_[at] = order_[static_cast<std::size_t>(index)];
            return;
        }
        // An index beyond the palette is painted black instead of reading outside the vector.
        const TRGB c = static_cast<std::size_t>(index) < colours.size() ? colours[static_cast<std::size_t>(index)] : TRGB{0, 0, 0};
        std::uint8_t* pixel = &canvas_[4 * at];
        pixel[0] = c.red, pixel[1] = c.green, pixel[2] = c.blue, pixel[3] = 0xFF;
    }

    void Clear(const TRect& r) {
        // A palette of one colour lets Paint write the background as its index 0.
        const std::vector<TRGB> background{settings_.background};
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (indexed_)
                    canvas_[Offset(x, y)] = static_cast<std::uint8_t>(background_);
                else
                    Paint(Offset(x, y), 0, background);
    }

    // Packs the rectangle's rows without gaps, so Restore must be given the same rectangle, with
    // indexed_ unchanged in between. An empty rectangle gives an empty vector.
    std::vector<std::uint8_t> Save(const TRect& r) const {
        std::vector<std::uint8_t> saved;
        const std::size_t depth = Depth(), bytes = depth * static_cast<std::size_t>(r.right - r.left);
        for (int y = r.top; y < r.bottom; ++y) {
            const auto row = canvas_.begin() + static_cast<std::ptrdiff_t>(depth * Offset(r.left, y));
            saved.insert(saved.end(), row, row + static_cast<std::ptrdiff_t>(bytes));
        }
        return saved;
    }

    void Restore(const TRect& r, const std::vector<std::uint8_t>& saved) {
        const std::size_t depth = Depth(), bytes = depth * static_cast<std::size_t>(r.right - r.left);
        for (int y = r.top; y < r.bottom; ++y)
            std::copy_n(saved.begin() + static_cast<std::ptrdiff_t>(bytes * static_cast<std::size_t>(y - r.top)), bytes,
                        canvas_.begin() + static_cast<std::ptrdiff_t>(depth * Offset(r.left, y)));
    }

    TRect OnScreen(const TGifPicture& p) const {
        // Clips to the screen: on a screen 100 wide, a picture at 90 that is 20 wide keeps
        // 90..100, and one at 120 becomes the empty 100..100.
        return {std::min(p.left, width_), std::min(p.top, height_), std::min(p.left + p.width, width_),
                std::min(p.top + p.height, height_)};
    }

    // Draws each picture over what the one before left, as its disposal
    // method says, touching only its own rectangle, and hands over the
    // rectangle that changed since the last picture shown.
    void Compose(const std::function<void(std::size_t, const TRect&)>& shown) {
        // Each call starts from a fresh canvas and a new decoder, so the gathering and the mapping
        // pass see the same pictures.
        canvas_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * Depth(), 0);
        TRect changed{0, 0, width_, height_};
        Clear(changed);
        TGifDecoder decoder(file_);
        for (std::size_t i = 0; i < layout_.pictures.size(); ++i) {
            settings_.checkpoint();
            const TGifPicture& picture = layout_.pictures[i];
            const TRect area = OnScreen(picture);
            std::optional<std::vector<std::uint8_t>> before;
            // Saved before the picture is drawn, as this is the state that its disposal brings
            // back.
            if (picture.disposal == DISPOSE_PREVIOUS) before = Save(area);
            const std::vector<TRGB>& colours = picture.colours.empty() ? layout_.colours : picture.colours;
            decoder.NextPicture(picture, [&](int y, const GifPixelType* pixels) {
                if (picture.top + y >= height_) return;
                // Transparent pixels are skipped, which leaves what earlier pictures put there.
                for (int x = 0; x < area.right - area.left; ++x)
                    if (pixels[x] != picture.transparent) Paint(Offset(area.left + x, picture.top + y), pixels[x], colours);
            });
            // Called before the disposal, while the picture is on the canvas. The rectangle joins
            // its area with whatever the last disposal altered: 10..20 cleared and 50..60 drawn
            // gives 10..60 across.
            shown(i, changed.Union(area));
            // From here changed describes only what the disposal does, and it is carried into the
            // next picture's rectangle.
            changed = {};
            if (picture.disposal == DISPOSE_BACKGROUND) Clear(area), changed = area;
            if (before) Restore(area, *before), changed = area;
        }
    }

    TInputFile file_;
    TMakeSettings settings_;
    TColourMap shared_;
    TGifLayout layout_;
    bool indexed_ = false;
    std::array<TRGB, 256> palette_{};
    int background_ = 0;  // indexed: the background colour's entry, or 256 until one is free
    std::array<std::uint8_t, 256> order_ = Identity();  // indexed: the entry each file index is written as
    std::vector<std::uint8_t> canvas_;  // indices, or opaque R G B A
    std::vector<int> repeats_;
    int speed_ = 100;
};

// ---- FLIC -------------------------------------------------------------------

// The file's own indices and palettes through the reader: a palette change
// stays a palette change, since the writer compares frame with frame. With
// colours asked for, colour files are read too, as colours.
class TFlicFrames : public TFrameSource {
public:
    TFlicFrames(TInputFile file, const TMakeSettings& settings)
        : file_(std::move(file)), settings_(settings), source_(file_.bytes) {
        try {
            reader_ = std::make_unique<TFlicReader>(source_, TFlicReader::TReadMode::Stream,
                                                    settings.colours ? TFlicReader::TAccept::Colours : TFlicReader::TAccept::Indexed);
        } catch (const EFlicRefused& e) {
            // After a refusal the file is tried once more with colours accepted, so that --depth
            // is suggested only where it would let the file open.
            Refuse(file_.name, e.what() + std::string(!settings.colours && OpensInColour() ? "; --depth 15, 16 or 24 keeps its colours" : ""));
        }
        width_ = reader_->Width();
        height_ = reader_->Height();
    }

    int Count() const override { return reader_->Frames(); }
    int Speed() const override { return reader_->DelayMs(); }
    std::optional<bool> RingFrame() const override { return reader_->HasRingFrame(); }

    void Produce(const std::function<void(const TMakeFrame&)>& frame) override {
        TMakeFrame out;
        // A null frame means either the end or a refusal, so the reader's state is looked at after
        // the loop.
        while (const TFlicFrame* read = Next()) {
            settings_.checkpoint();
            if (read->Format != TFlicPixels::Indexed8) {
                PutColours(ToRGBA(*read), out);
            } else {
                out.indices.assign(read->Pixels.begin(), read->Pixels.end());
                std::copy(read->Palette.begin(), read->Palette.end(), out.palette.begin());
            }
            frame(out);
        }
        if (reader_->State() == TFlicReader::TState::Refused) Refuse(file_.name, reader_->Refusal().Text());
    }

private:
    bool OpensInColour() const {
        // The probe gets a source of its own and leaves source_ alone. Only the constructor's
        // verdict counts; no frame is read.
        TMemorySource source(file_.bytes);
        try {
            const TFlicReader probe(source, TFlicReader::TReadMode::Stream, TFlicReader::TAccept::Colours);
            return true;
        } catch (const EFlicRefused&) {
            return false;
        }
    }

    const TFlicFrame* Next() {
        try {
            return reader_->Next();
        } catch (const EFlicRefused& e) {
            Refuse(file_.name, e.what());
        }
    }

    // The order of these members matters: source_ is built from file_.bytes and reader_ from
    // source_, and they are destroyed in reverse.
    TInputFile file_;
    TMakeSettings settings_;
    TMemorySource source_;
    std::unique_ptr<TFlicReader> reader_;
};

// ---- the bundled sample -----------------------------------------------------

class TDemoFrames : public TFrameSource {
public:
    TDemoFrames() {
        width_ = kSampleWidth;
        height_ = kSampleHeight;
    }
    int Count() const override { return kSampleFrames; }
    int Speed() const override { return kSampleSpeed; }
    void Produce(const std::function<void(const TMakeFrame&)>& frame) override {
        TMakeFrame out;
        for (int i = 0; i < kSampleFrames; ++i) {
            // Gives indices and a palette even when colours are asked for; FilePixels turns them
            // into colours.
            DrawSampleFrame(i, out.indices, out.palette);
            frame(out);
        }
    }
};

}  // namespace

bool IsStandardInput(const std::string& name) { return name == "-" || name == "/dev/stdin"; }

TInputFile ReadInput(const std::string& name, const std::function<void()>& checkpoint) {
    // Standard input skips the regular-file test below, so a pipe works there.
    if (IsStandardInput(name)) return {name, ReadAll(STDIN_FILENO, name, checkpoint)};
    errno = 0;
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) Refuse(name, std::strerror(errno));
    struct Closer {
        int fd;
        // Closes the descriptor on every way out, including the refusals below and an interrupt
        // during the read.
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) Refuse(name, std::strerror(errno));
    if (!S_ISREG(status.st_mode)) Refuse(name, "not a regular file");
    return {name, ReadAll(fd, name, checkpoint)};
}

bool IsGif(const TInputFile& file) { return LooksLikeGif(file.bytes.data(), file.bytes.size()); }

bool IsFlic(const TInputFile& file) {
    const auto& b = file.bytes;
    // 0xAFxx: the reader judges which kinds it takes.
    return b.size() >= 6 && b[5] == 0xAF;
}

std::unique_ptr<TFrameSource> FlicFrames(TInputFile file, const TMakeSettings& settings) {
    return std::make_unique<TFlicFrames>(std::move(file), settings);
}

std::unique_ptr<TFrameSource> PngFrames(std::vector<TInputFile> files, const TMakeSettings& settings) {
    return std::make_unique<TPngFrames>(std::move(files), settings);
}

std::unique_ptr<TFrameSource> GifFrames(TInputFile file, const TMakeSettings& settings, bool ownSpeed) {
    return std::make_unique<TGifFrames>(std::move(file), settings, ownSpeed);
}

std::unique_ptr<TFrameSource> DemoFrames() { return std::make_unique<TDemoFrames>(); }

}  // namespace zoetrel::cli
