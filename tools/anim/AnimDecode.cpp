/*
 * Turns encoded animations into a list of full RGB pictures with their delays, GIF through giflib
 * and WebP through libwebp's animation decoder. A GIF's images are drawn one after another over a
 * single canvas, which is copied after each; libwebp hands over finished canvases, of which only
 * the alpha is dropped. FrameRgb brings a writer's input into the same form, and MergeRepeats
 * evens out how frames were split, so that input and output can be compared. Library failures
 * become EAnimError, and the library handles are freed by their unique_ptr on that path too.
 */
#include "anim/AnimDecode.h"

#include <gif_lib.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "anim/AnimFrame.h"

namespace zoetrel::anim {
namespace {

// `at` never passes the end of `bytes`, so the subtraction in ReadGifBytes cannot wrap. giflib
// keeps a pointer to the cursor, which must outlive the open file.
struct TReadCursor {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// At the end of the data this returns fewer bytes than asked, down to 0, which giflib takes as a
// failed read.
int ReadGifBytes(GifFileType* gif, GifByteType* out, int count) {
    auto* cursor = static_cast<TReadCursor*>(gif->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(count), cursor->bytes.size() - cursor->at);
    std::memcpy(out, cursor->bytes.data() + cursor->at, n);
    cursor->at += n;
    return static_cast<int>(n);
}

// GifErrorString gives null for a code it does not know; the number is then the reason.
std::string GifReason(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "giflib error " + std::to_string(code);
}

// The length is compared first, so that memcmp stays inside a shorter block.
bool HasLoopBlock(const SavedImage& image) {
    for (int i = 0; i < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = image.ExtensionBlocks[i];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0)
            return true;
    }
    return false;
}

// Draws one image over the canvas: its colours, without its transparent index.
void Compose(GifFileType* gif, int index, std::vector<std::uint8_t>& canvas) {
    const SavedImage& image = gif->SavedImages[index];
    const GifImageDesc& desc = image.ImageDesc;
    // An image's own table goes before the file's shared one; a GIF may lack either.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) throw EAnimError("a GIF frame without colours");
    GraphicsControlBlock control{};
    // An image need not have a control block, so the call's result is ignored. The transparent
    // index then stays at -1, which no pixel equals.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, index, &control);
    for (int y = 0; y < desc.Height; ++y)
        for (int x = 0; x < desc.Width; ++x) {
            const int cx = desc.Left + x, cy = desc.Top + y;
            const int pixel = image.RasterBits[static_cast<std::size_t>(y) * desc.Width + x];
            // Images may reach past the screen and are clipped here. The transparent index is
            // skipped before the table check, since it need not have a colour.
            if (cx >= gif->SWidth || cy >= gif->SHeight || pixel == control.TransparentColor) continue;
            if (pixel >= map->ColorCount) throw EAnimError("a GIF pixel beyond its colour table");
            std::uint8_t* out = &canvas[(static_cast<std::size_t>(cy) * gif->SWidth + cx) * 3];
            out[0] = map->Colors[pixel].Red, out[1] = map->Colors[pixel].Green, out[2] = map->Colors[pixel].Blue;
        }
}

// GIF counts hundredths of a second, so 7 becomes 70 ms; without a control block the delay is 0.
int DelayOf(GifFileType* gif, int index) {
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif, index, &control);
    return control.DelayTime * 10;
}

}  // namespace

// An indexed frame must have its palette set. Any byte is a valid index, as the palette has 256
// entries.
TDecodedFrame FrameRgb(const TAnimFrame& frame) {
    if (frame.IsRgb()) return {{frame.rgb.begin(), frame.rgb.end()}, frame.delayMs};
    TDecodedFrame out{std::vector<std::uint8_t>(frame.indices.size() * 3), frame.delayMs};
    for (std::size_t i = 0; i < frame.indices.size(); ++i) {
        const TColour& c = (*frame.palette)[frame.indices[i]];
        out.rgb[i * 3] = c.red, out.rgb[i * 3 + 1] = c.green, out.rgb[i * 3 + 2] = c.blue;
    }
    return out;
}

// Only neighbours are joined: A 40, A 30, B 50, A 10 becomes A 70, B 50, A 10.
std::vector<TDecodedFrame> MergeRepeats(const std::vector<TDecodedFrame>& frames) {
    std::vector<TDecodedFrame> merged;
    for (const TDecodedFrame& frame : frames)
        if (!merged.empty() && merged.back().rgb == frame.rgb) merged.back().delayMs += frame.delayMs;
        else merged.push_back(frame);
    return merged;
}

TDecodedAnimation DecodeGif(std::span<const std::uint8_t> bytes) {
    TReadCursor cursor{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpen(&cursor, ReadGifBytes, &error),
                                                             [](GifFileType* g) { DGifCloseFile(g, nullptr); });
    if (!gif) throw EAnimError("not a GIF: " + GifReason(error));
    if (DGifSlurp(gif.get()) == GIF_ERROR) throw EAnimError("unreadable GIF: " + GifReason(gif->Error));
    TDecodedAnimation animation{gif->SWidth, gif->SHeight, false, {}};
    // Starts black, which shows wherever no image has drawn yet.
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(gif->SWidth) * gif->SHeight * 3);
    for (int i = 0; i < gif->ImageCount; ++i) {
        animation.loopsForever = animation.loopsForever || HasLoopBlock(gif->SavedImages[i]);
        Compose(gif.get(), i, canvas);
        // The canvas is copied, as the next image draws over it.
        animation.frames.push_back({canvas, DelayOf(gif.get(), i)});
    }
    return animation;
}

TDecodedAnimation DecodeWebp(std::span<const std::uint8_t> bytes) {
    // This only points at the bytes, which must stay in place while the decoder lives.
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    // Fails when the header compiled against and the linked library disagree on their interface
    // version.
    if (!WebPAnimDecoderOptionsInit(&options)) throw EAnimError("this libwebp does not match");
    options.color_mode = MODE_RGBA;
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                         WebPAnimDecoderDelete);
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) throw EAnimError("not an animated WebP");
    TDecodedAnimation animation{static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height),
                                info.loop_count == 0, {}};
    const std::size_t pixels = static_cast<std::size_t>(info.canvas_width) * info.canvas_height;
    int previousTimestamp = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        // The decoder owns this buffer and reuses it for the next frame, so the pixels are copied
        // out at once.
        std::uint8_t* rgba = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &rgba, &timestamp)) throw EAnimError("unreadable WebP frame");
        TDecodedFrame frame{std::vector<std::uint8_t>(pixels * 3), 0};
        for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&frame.rgb[i * 3], &rgba[i * 4], 3);
        // The decoder gives each frame's end; the delay is what it adds.
        frame.delayMs = timestamp - previousTimestamp;
        // Ends of 40 and 100 ms give delays of 40 and 60.
        previousTimestamp = timestamp;
        animation.frames.push_back(std::move(frame));
    }
    return animation;
}

}  // namespace zoetrel::anim
