/*
 * Encodes a run of frames into one lossless WebP animation with libwebp and hands it to a byte
 * sink in one piece. The factory returns a writer that sizes a single ARGB picture when it is
 * built; each added frame is painted into that same picture and passed to the encoder with its
 * start time. Encoded data stays in memory until the finishing call assembles it, so the sink gets
 * nothing earlier. Frames come in display order, and none may follow the finishing call.
 */
#include "anim/WebpWriter.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace zoetrel::anim {
namespace {

constexpr int kWebpMaxSide = WEBP_MAX_DIMENSION;
// Lossless effort from 0 (fastest) to 9 (smallest). On the corpus 3 made files
// up to a tenth smaller than 1 at about twice its time; 5 saved 1-2 % more
// for another fifth of the time.
constexpr int kLosslessLevel = 3;

// The text belongs to the encoder, so it is copied into a string that outlives the encoder when
// the exception unwinds.
std::string EncoderReason(WebPAnimEncoder* encoder) {
    const char* text = WebPAnimEncoderGetError(encoder);
    return text && *text ? text : "the encoder failed";
}

// Kept apart from the writer so that a throw in the writer's constructor still frees everything:
// by then this member is complete and its destructor runs. The zeroed `picture` makes that free
// harmless even before WebPPictureInit.
struct TState {
    // Held by reference: the sink must outlive the writer.
    TByteSink& sink;
    const int width, height;
    WebPAnimEncoder* encoder = nullptr;
    WebPConfig config{};
    WebPPicture picture{};
    // Start of the next frame, the sum of the delays so far; 64 bits wide so that Add can test the
    // sum before narrowing it to int.
    long long timestampMs = 0;
    bool added = false, finished = false;

    TState(TByteSink& s, int w, int h) : sink(s), width(w), height(h) {}
    ~TState() {
        WebPPictureFree(&picture);
        if (encoder) WebPAnimEncoderDelete(encoder);
    }

    // Builds the 256 packed colours once per frame, then only looks them up: red 0x12, green 0x34,
    // blue 0x56 become 0xFF123456, with full alpha. Rows step by `argb_stride`, counted in pixels,
    // which need not equal the width.
    void Fill(const TAnimFrame& frame) {
        if (frame.IsRgb()) return FillRgb(frame.rgb);
        std::uint32_t argb[256];
        for (int i = 0; i < 256; ++i) {
            const TColour& c = (*frame.palette)[i];
            argb[i] = 0xFF000000u | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
        }
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = frame.indices.data() + static_cast<std::size_t>(y) * width;
            std::uint32_t* out = picture.argb + static_cast<std::size_t>(y) * picture.argb_stride;
            for (int x = 0; x < width; ++x) out[x] = argb[row[x]];
        }
    }

    void FillRgb(std::span<const std::uint8_t> rgb) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = rgb.data() + static_cast<std::size_t>(y) * width * 3;
            std::uint32_t* out = picture.argb + static_cast<std::size_t>(y) * picture.argb_stride;
            for (int x = 0; x < width; ++x, row += 3)
                out[x] = 0xFF000000u | std::uint32_t{row[0]} << 16 | std::uint32_t{row[1]} << 8 | row[2];
        }
    }
};

class TWebpWriter final : public TAnimWriter {
public:
    TWebpWriter(TByteSink& sink, int width, int height, bool loopForever) : s_(sink, width, height) {
        if (width < 1 || height < 1 || width > kWebpMaxSide || height > kWebpMaxSide)
            throw EAnimError("a WebP holds 1 to " + std::to_string(kWebpMaxSide) + " pixels a side, not " +
                             std::to_string(width) + " x " + std::to_string(height));
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&s_.config) ||
            !WebPConfigLosslessPreset(&s_.config, kLosslessLevel) || !WebPPictureInit(&s_.picture))
            throw EAnimError("this libwebp does not match the one the program was built with");
        options.anim_params.loop_count = loopForever ? 0 : 1;
        options.allow_mixed = 0;  // lossless frames only
        s_.config.exact = 1;
        // For the encoder a loop count of 0 means for ever.
        s_.encoder = WebPAnimEncoderNew(width, height, &options);
        s_.picture.use_argb = 1;
        s_.picture.width = width;
        s_.picture.height = height;
        // The size and `use_argb` must be set before this allocation, which makes the ARGB plane
        // that Fill writes to.
        if (!s_.encoder || !WebPPictureAlloc(&s_.picture)) throw EAnimError("out of memory for a WebP encoder");
    }

    void Add(const TAnimFrame& frame) override {
        if (s_.finished) throw EAnimError("a frame after the WebP was finished");
        CheckFrame(frame, s_.width, s_.height);
        // Delays of 70, 33 and 33 ms start the frames at 0, 70 and 103, and Finish closes at 136;
        // that end must fit an int too.
        if (s_.timestampMs + frame.delayMs > INT_MAX) throw EAnimError("the animation lasts longer than a WebP can say");
        s_.Fill(frame);
        if (!WebPAnimEncoderAdd(s_.encoder, &s_.picture, static_cast<int>(s_.timestampMs), &s_.config))
            throw EAnimError("cannot encode a WebP frame: " + EncoderReason(s_.encoder));
        s_.timestampMs += frame.delayMs;
        s_.added = true;
    }

    void Finish() override {
        if (!s_.added) throw EAnimError("a WebP needs at least one frame");
        if (s_.finished) return;
        // Set before the work, so that even after a failure Add refuses frames and another Finish
        // returns without writing.
        s_.finished = true;
        WebPData data;
        WebPDataInit(&data);
        // The closing timestamp gives the last frame its delay.
        bool assembled = WebPAnimEncoderAdd(s_.encoder, nullptr, static_cast<int>(s_.timestampMs), nullptr) &&
                         WebPAnimEncoderAssemble(s_.encoder, &data);
        if (!assembled) throw EAnimError("cannot assemble the WebP: " + EncoderReason(s_.encoder));
        // Cleared so that an older error is not blamed on the sink; the value is read before
        // WebPDataClear can change it, with EIO when the sink left none.
        errno = 0;
        const bool written = s_.sink.Write({data.bytes, data.size});
        const int error = errno ? errno : EIO;
        WebPDataClear(&data);
        if (!written) throw EAnimError(std::string("cannot write the WebP: ") + std::strerror(error));
    }

private:
    TState s_;
};

}  // namespace

std::unique_ptr<TAnimWriter> NewWebpWriter(TByteSink& sink, int width, int height, bool loopForever) {
    return std::make_unique<TWebpWriter>(sink, width, height, loopForever);
}

}  // namespace zoetrel::anim
