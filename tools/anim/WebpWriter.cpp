#include "anim/WebpWriter.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace zoetrel::anim {
namespace {

constexpr int kWebpMaxSide = WEBP_MAX_DIMENSION;
// Lossless effort from 0 (fastest) to 9 (smallest): 1 keeps the export quick
// while the files stay close to what the slowest setting gives.
constexpr int kLosslessLevel = 1;

std::string EncoderReason(WebPAnimEncoder* encoder) {
    const char* text = WebPAnimEncoderGetError(encoder);
    return text && *text ? text : "the encoder failed";
}

}  // namespace

struct TWebpWriter::TState {
    TByteSink& sink;
    const int width, height;
    WebPAnimEncoder* encoder = nullptr;
    WebPConfig config{};
    WebPPicture picture{};
    long long timestampMs = 0;
    bool added = false, finished = false;

    TState(TByteSink& s, int w, int h) : sink(s), width(w), height(h) {}
    ~TState() {
        WebPPictureFree(&picture);
        if (encoder) WebPAnimEncoderDelete(encoder);
    }

    void Fill(const TAnimFrame& frame) {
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
};

TWebpWriter::TWebpWriter(TByteSink& sink, int width, int height, bool loopForever)
    : state_(std::make_unique<TState>(sink, width, height)) {
    if (width < 1 || height < 1 || width > kWebpMaxSide || height > kWebpMaxSide)
        throw EAnimError("a WebP holds 1 to " + std::to_string(kWebpMaxSide) + " pixels a side, not " +
                         std::to_string(width) + " x " + std::to_string(height));
    TState& s = *state_;
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&s.config) ||
        !WebPConfigLosslessPreset(&s.config, kLosslessLevel) || !WebPPictureInit(&s.picture))
        throw EAnimError("this libwebp does not match the one the program was built with");
    options.anim_params.loop_count = loopForever ? 0 : 1;
    options.allow_mixed = 0;  // lossless frames only
    s.config.exact = 1;
    s.encoder = WebPAnimEncoderNew(width, height, &options);
    s.picture.use_argb = 1;
    s.picture.width = width;
    s.picture.height = height;
    if (!s.encoder || !WebPPictureAlloc(&s.picture)) throw EAnimError("out of memory for a WebP encoder");
}

TWebpWriter::~TWebpWriter() = default;

void TWebpWriter::Add(const TAnimFrame& frame) {
    TState& s = *state_;
    if (s.finished) throw EAnimError("a frame after the WebP was finished");
    CheckFrame(frame, s.width, s.height);
    if (s.timestampMs + frame.delayMs > INT_MAX) throw EAnimError("the animation lasts longer than a WebP can say");
    s.Fill(frame);
    if (!WebPAnimEncoderAdd(s.encoder, &s.picture, static_cast<int>(s.timestampMs), &s.config))
        throw EAnimError("cannot encode a WebP frame: " + EncoderReason(s.encoder));
    s.timestampMs += frame.delayMs;
    s.added = true;
}

void TWebpWriter::Finish() {
    TState& s = *state_;
    if (!s.added) throw EAnimError("a WebP needs at least one frame");
    if (s.finished) return;
    s.finished = true;
    WebPData data;
    WebPDataInit(&data);
    // The closing timestamp gives the last frame its delay.
    bool assembled = WebPAnimEncoderAdd(s.encoder, nullptr, static_cast<int>(s.timestampMs), nullptr) &&
                     WebPAnimEncoderAssemble(s.encoder, &data);
    if (!assembled) throw EAnimError("cannot assemble the WebP: " + EncoderReason(s.encoder));
    errno = 0;
    const bool written = s.sink.Write({data.bytes, data.size});
    const int error = errno ? errno : EIO;
    WebPDataClear(&data);
    if (!written) throw EAnimError(std::string("cannot write the WebP: ") + std::strerror(error));
}

}  // namespace zoetrel::anim
