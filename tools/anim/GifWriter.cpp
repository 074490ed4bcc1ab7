/*
 * Writes frames as a looping or single-run GIF through giflib, storing only the rectangle that
 * changed. Add turns RGB frames into indices, starts the file with the first frame's palette,
 * finds the rectangle, picks the cheaper of two ways to write its pixels, and puts out the control
 * block and then the image. The frame is then kept as `previous`, against which the next is
 * compared. TState holds this running state and is also what giflib's output callback gets. Finish
 * closes the file and must come after at least one Add.
 */
#include "anim/GifWriter.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "anim/ExactPalette.h"

namespace zoetrel::anim {
namespace {

constexpr int kGifMaxSide = 65535;
constexpr int kGifMaxDelay = 65535;  // hundredths

// A width of 0 means that nothing changed.
struct TRect {
    int left = 0, top = 0, width = 0, height = 0;
};

using TColourMap = std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)>;

// GifMakeMapObject copies the colours, so the local array may go out of scope; the returned
// pointer frees the copy.
TColourMap MakeColourMap(const TPalette& palette) {
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
    TColourMap map(GifMakeMapObject(256, colours), GifFreeMapObject);
    if (!map) throw EAnimError("out of memory for a GIF colour table");
    return map;
}

bool RowsEqual(const std::uint8_t* a, const std::uint8_t* b, int width) { return std::memcmp(a, b, width) == 0; }

// The smallest rectangle of `band` rows holding every pixel that differs
// from `before`; an empty one when none does.
TRect ChangedRectangle(const TAnimFrame& frame, const std::vector<std::uint8_t>& before, int firstRow, int rows) {
    const int width = frame.width;
    const std::uint8_t* now = frame.indices.data();
    auto row = [&](const std::uint8_t* pixels, int y) { return pixels + static_cast<std::size_t>(y) * width; };
    // `bottom` is exclusive. Equal rows are trimmed from both ends, and the two meet when no row
    // differs.
    int top = firstRow, bottom = firstRow + rows;
    while (top < bottom && RowsEqual(row(now, top), row(before.data(), top), width)) ++top;
    while (bottom > top && RowsEqual(row(now, bottom - 1), row(before.data(), bottom - 1), width)) --bottom;
    if (top == bottom) return {};
    // Starting at the far sides, these let the first row set both; later rows look only outside
    // the columns already covered. In a width of 10, changes at columns 3 and 6, then at 5, give
    // left 3 and right 7.
    int left = width, right = 0;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t *a = row(now, y), *b = row(before.data(), y);
        int x = 0;
        while (x < left && a[x] == b[x]) ++x;
        left = std::min(left, x);
        int end = width;
        while (end > right && a[end - 1] == b[end - 1]) --end;
        right = std::max(right, end);
    }
    return {left, top, right - left, bottom - top};
}

// About how many bits GIF's LZW makes of `pixels` (8-bit codes, a table of
// 4096 entries cleared when full): enough to choose between two ways of
// writing the same rectangle.
class TLzwEstimate {
public:
    // Follows the encoder without writing anything: the prefix grows while the table knows it, and
    // each miss costs one code. Three equal pixels cost 18 bits: a miss at the second, a hit at
    // the third, and the last code, 9 bits each.
    long long Bits(const std::vector<GifPixelType>& pixels) {
        if (pixels.empty()) return 0;
        Clear();
        long long bits = 0;
        int prefix = pixels[0];
        for (std::size_t i = 1; i < pixels.size(); ++i) {
            // A prefix is a code below 4096 and the pixel takes the low 8 bits, so each pair has a
            // key of its own.
            const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | pixels[i];
            if (const int code = Find(key); code >= 0) {
                prefix = code;
                continue;
            }
            bits += codeSize_;
            if (next_ < 4096) {
                Insert(key, next_++);
                // Codes grow to 10 bits when `next_` passes 512, and so on up to 12, the most GIF
                // allows.
                if (next_ > (1 << codeSize_) && codeSize_ < 12) ++codeSize_;
            } else {
                bits += codeSize_;  // the clear code
                Clear();
            }
            prefix = pixels[i];
        }
        return bits + codeSize_;
    }

private:
    // At most 3838 codes, 258 to 4095, are held at a time, so a search always meets an empty slot
    // and ends. The masks need a power of two.
    static constexpr std::size_t kSlots = 8192;  // a power of two above 4096
    // A new generation makes every slot count as empty without touching the arrays. It must run
    // before the first search: generation 0 would match all the fresh slots, and a search for a
    // key not there would never end. New codes start at 258, after 256 colours, the clear code and
    // the end code.
    void Clear() {
        ++generation_;
        next_ = 258;
        codeSize_ = 9;
    }
    static std::size_t Slot(std::uint32_t key) { return (key * 2654435761u) & (kSlots - 1); }
    int Find(std::uint32_t key) const {
        for (std::size_t at = Slot(key);; at = (at + 1) & (kSlots - 1)) {
            if (generations_[at] != generation_) return -1;
            if (keys_[at] == key) return codes_[at];
        }
    }
    // The key must not be in the table yet, which a failed Find has shown.
    void Insert(std::uint32_t key, int code) {
        std::size_t at = Slot(key);
        while (generations_[at] == generation_) at = (at + 1) & (kSlots - 1);
        generations_[at] = generation_;
        keys_[at] = key;
        codes_[at] = code;
    }

    std::vector<std::uint32_t> keys_ = std::vector<std::uint32_t>(kSlots);
    std::vector<int> codes_ = std::vector<int>(kSlots);
    std::vector<std::uint32_t> generations_ = std::vector<std::uint32_t>(kSlots, 0);
    std::uint32_t generation_ = 0;
    int next_ = 258, codeSize_ = 9;
};

// giflib holds this object's address as its user data, so it must not move while the file is open.
struct TState {
    TByteSink& sink;
    const int width, height;
    const bool loopForever;
    GifFileType* gif = nullptr;
    int sinkErrno = 0;
    bool started = false, finished = false;
    TPalette global{}, previousPalette{};
    std::vector<std::uint8_t> previous;
    std::vector<GifPixelType> pixels, marked;  // the rectangle, as written and as it might be
    TLzwEstimate lzw;
    long long elapsedMs = 0, shownHundredths = 0;

    TState(TByteSink& s, int w, int h, bool loop) : sink(s), width(w), height(h), loopForever(loop) {}

    // A count short of the one asked makes giflib report a write error. errno is saved at once,
    // before another call can change it; EIO stands in when the sink set none, so that a nonzero
    // `sinkErrno` marks a sink failure.
    static int Output(GifFileType* gif, const GifByteType* bytes, int count) {
        auto* state = static_cast<TState*>(gif->UserData);
        if (state->sink.Write({bytes, static_cast<std::size_t>(count)})) return count;
        state->sinkErrno = errno ? errno : EIO;
        return 0;
    }

    // giflib says only "write failed" when the sink failed: the system's reason says more.
    [[noreturn]] void Fail(const char* what, int code) {
        std::string reason = sinkErrno ? std::strerror(sinkErrno) : "";
        if (reason.empty()) {
            const char* text = GifErrorString(code);
            reason = text ? text : "giflib error " + std::to_string(code);
        }
        throw EAnimError(std::string("cannot write the GIF's ") + what + ": " + reason);
    }
    void Check(int result, const char* what) {
        if (result == GIF_ERROR) Fail(what, gif->Error);
    }

    // Waits for the first frame, whose palette becomes the file's shared table.
    void Start(const TPalette& palette) {
        global = palette;
        const TColourMap map = MakeColourMap(palette);
        // Must come before the screen descriptor, as the version is written with it; the control
        // and loop blocks belong to GIF89a.
        EGifSetGifVersion(gif, true);
        Check(EGifPutScreenDesc(gif, width, height, 8, 0, map.get()), "screen");
        if (loopForever) PutLoopBlock();
        started = true;
    }

    void PutLoopBlock() {
        static const GifByteType kNetscape[] = "NETSCAPE2.0";
        const GifByteType loopForEver[] = {1, 0, 0};  // sub-block 1: a loop count of 0
        Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "loop block");
        // The 11 bytes leave out the string's closing zero.
        Check(EGifPutExtensionBlock(gif, 11, kNetscape), "loop block");
        Check(EGifPutExtensionBlock(gif, 3, loopForEver), "loop block");
        Check(EGifPutExtensionTrailer(gif), "loop block");
    }

    // The rounded running total carries each frame's remainder into the next.
    int DelayHundredths(int delayMs) {
        // Three frames of 15 ms get 2, 1 and 2 hundredths, 5 for the 45 ms, where rounding each
        // alone would give 6.
        elapsedMs += delayMs;
        const long long due = (elapsedMs + 5) / 10 - shownHundredths;
        const int delay = static_cast<int>(std::min<long long>(due, kGifMaxDelay));
        // Adds what was written, not what was due, so the part cut off by the limit falls to the
        // next frame.
        shownHundredths += delay;
        return delay;
    }

    void PutControl(int delayMs, int unchanged) {
        GraphicsControlBlock control{};
        // The picture must stay on screen, since later frames store only a part and may leave
        // pixels transparent.
        control.DisposalMode = DISPOSE_DO_NOT;
        control.TransparentColor = unchanged;
        control.DelayTime = DelayHundredths(delayMs);
        GifByteType bytes[4];
        const size_t size = EGifGCBToExtension(&control, bytes);
        Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), bytes), "frame delay");
    }

    TRect Rectangle(const TAnimFrame& frame) const {
        // Under another palette an equal index may mean another colour, so comparing indices would
        // miss changes; the whole picture is written.
        if (previous.empty() || *frame.palette != previousPalette) return {0, 0, width, height};
        // Clamped to the picture: with a height of 10, first row 8 and 5 rows, only rows 8 and 9
        // are compared.
        const int first = std::clamp(frame.firstChangedRow, 0, height);
        const int rows = std::clamp(frame.changedRows, 0, height - first);
        const TRect changed = ChangedRectangle(frame, previous, first, rows);
        // A frame that changes nothing still shows for its delay: one pixel, as it was.
        return changed.width ? changed : TRect{0, 0, 1, 1};
    }

    // An index that no changed pixel of `rect` uses can stand for "as before"
    // (the GIF's transparent index). Only while the colours stay those of the
    // frame before; none when every pixel changed or every index is taken.
    int FreeIndex(const TAnimFrame& frame, const TRect& rect) const {
        if (previous.empty() || *frame.palette != previousPalette) return NO_TRANSPARENT_COLOR;
        std::array<bool, 256> used{};
        bool unchanged = false;
        for (int y = rect.top; y < rect.top + rect.height; ++y)
            for (int x = rect.left; x < rect.left + rect.width; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * width + x;
                if (frame.indices[at] == previous[at]) unchanged = true;
                else used[frame.indices[at]] = true;
            }
        // Takes the lowest index not needed by a changed pixel. Unchanged pixels may use it as a
        // real colour, since they are the ones it will replace.
        const auto free = std::find(used.begin(), used.end(), false);
        return !unchanged || free == used.end() ? NO_TRANSPARENT_COLOR : static_cast<int>(free - used.begin());
    }

    // The rectangle's pixels, top row first; with `unchanged`, that index where a pixel is as before.
    void RectPixels(const TAnimFrame& frame, const TRect& rect, int unchanged, std::vector<GifPixelType>& out) const {
        out.clear();
        for (int y = rect.top; y < rect.top + rect.height; ++y) {
            const std::size_t start = static_cast<std::size_t>(y) * width + rect.left;
            for (int x = 0; x < rect.width; ++x) {
                // `previous` must hold a whole picture when an index is given; FreeIndex offers
                // one only then.
                const bool same = unchanged != NO_TRANSPARENT_COLOR && frame.indices[start + x] == previous[start + x];
                out.push_back(same ? static_cast<GifPixelType>(unchanged) : frame.indices[start + x]);
            }
        }
    }

    // Fills `pixels` with what to write: runs of "as before" often pack tighter
    // than the pixels they repeat, but not always, so both ways are reckoned.
    // Returns the transparent index chosen, or none.
    int ChoosePixels(const TAnimFrame& frame, const TRect& rect) {
        // The plain pixels go in first, so that both early returns leave `pixels` ready to write.
        RectPixels(frame, rect, NO_TRANSPARENT_COLOR, pixels);
        const int index = FreeIndex(frame, rect);
        if (index == NO_TRANSPARENT_COLOR) return index;
        RectPixels(frame, rect, index, marked);
        // On a tie the plain pixels win, and the frame needs no transparent index.
        if (lzw.Bits(marked) >= lzw.Bits(pixels)) return NO_TRANSPARENT_COLOR;
        pixels.swap(marked);
        return index;
    }

    void PutImage(const TAnimFrame& frame, const TRect& rect) {
        // An image with the shared palette goes without a table of its own, which saves 768 bytes.
        const bool own = *frame.palette != global;
        const TColourMap map = own ? MakeColourMap(*frame.palette) : TColourMap(nullptr, GifFreeMapObject);
        // giflib 5.2 forgets, without freeing it, the table of the image before
        // when the next comes without one.
        if (!own && gif->Image.ColorMap) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        // The descriptor must come before the lines, and the lines must then fill exactly its
        // width times its height.
        Check(EGifPutImageDesc(gif, rect.left, rect.top, rect.width, rect.height, false, map.get()), "frame");
        for (int y = 0; y < rect.height; ++y)
            Check(EGifPutLine(gif, pixels.data() + static_cast<std::size_t>(y) * rect.width, rect.width), "pixels");
    }
};

class TGifWriter final : public TAnimWriter {
public:
    TGifWriter(TByteSink& sink, int width, int height, bool loopForever, std::span<const TColour> colours)
        : s_(sink, width, height, loopForever) {
        // Every colour of the animation given here keeps one palette throughout, so RGB frames use
        // the shared table and can be cut to their changed rectangle. Otherwise each new colour
        // changes the palette and forces a whole picture.
        colours_.Preset(colours);
        if (width < 1 || height < 1 || width > kGifMaxSide || height > kGifMaxSide)
            throw EAnimError("a GIF holds 1 to 65535 pixels a side, not " + std::to_string(width) + " x " +
                             std::to_string(height));
        int error = 0;
        s_.gif = EGifOpen(&s_, &TState::Output, &error);
        if (!s_.gif) throw EAnimError("cannot start a GIF: out of memory");
    }
    // The sink must outlive the writer, as closing may still write to it. After Finish the handle
    // is null and nothing is closed again.
    ~TGifWriter() override {
        // Closing writes the trailer too: of no use to a writer that failed, but harmless.
        if (s_.gif) EGifCloseFile(s_.gif, nullptr);
    }

    void Add(const TAnimFrame& given) override {
        if (s_.finished) throw EAnimError("a frame after the GIF was finished");
        CheckFrame(given, s_.width, s_.height);
        const TAnimFrame* indexed = given.IsRgb() ? colours_.Index(given) : &given;
        // `frames_` still counts the frames before this one, so it is this frame's number from 0.
        if (!indexed) throw ETooManyColours(frames_);
        const TAnimFrame& frame = *indexed;
        if (!s_.started) s_.Start(*frame.palette);
        const TRect rect = s_.Rectangle(frame);
        // ChoosePixels runs first, as an argument: it fills the pixels PutImage writes and gives
        // the index the control block needs. That block must come just before its image, once a
        // frame, as it advances the running delay.
        s_.PutControl(frame.delayMs, s_.ChoosePixels(frame, rect));
        s_.PutImage(frame, rect);
        // Copied, because the indices belong to the caller or to `colours_` and may change with
        // the next frame. This must follow the writing, which compares with the old picture.
        s_.previous.assign(frame.indices.begin(), frame.indices.end());
        s_.previousPalette = *frame.palette;
        ++frames_;
    }

    void Finish() override {
        if (!s_.started) throw EAnimError("a GIF needs at least one frame");
        if (s_.finished) return;
        // Set before closing, so a failed close is not tried again and later frames are refused.
        s_.finished = true;
        int error = 0;
        // The handle is given up before the close, so the destructor cannot close it a second
        // time. For the same reason the error comes back through a variable.
        GifFileType* gif = std::exchange(s_.gif, nullptr);
        if (EGifCloseFile(gif, &error) == GIF_ERROR) s_.Fail("end", error);
    }

private:
    TState s_;
    TExactPalette colours_;
    int frames_ = 0;
};

}  // namespace

ETooManyColours::ETooManyColours(int frame)
    : EAnimError("frame " + std::to_string(frame) + " has more than 256 colours; a GIF holds 256 a frame"), Frame(frame) {}

std::unique_ptr<TAnimWriter> NewGifWriter(TByteSink& sink, int width, int height, bool loopForever,
                                          std::span<const TColour> colours) {
    return std::make_unique<TGifWriter>(sink, width, height, loopForever, colours);
}

// Without colours given ahead, the palette for RGB frames is gathered as they arrive.
std::unique_ptr<TAnimWriter> NewGifWriter(TByteSink& sink, int width, int height, bool loopForever) {
    return NewGifWriter(sink, width, height, loopForever, {});
}

}  // namespace zoetrel::anim
