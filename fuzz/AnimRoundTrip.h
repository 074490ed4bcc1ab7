// The GIF and WebP exporters' round trip: frames made from the input (size,
// pictures changed in bands, palettes kept or replaced, delays; palettised or
// as RGB pictures, their colours now and then given first), written, decoded
// back and compared picture by picture.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "anim/AnimDecode.h"

namespace zoetrel::fuzz {

// Reads the input a byte at a time; zeros once it is used up.
class TInputBytes {
public:
    TInputBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    int Below(int limit) { return Next() % limit; }
    bool Empty() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
};

struct TAnimInput {
    int width = 0, height = 0;
    bool loop = false;
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<anim::TPalette> palettes;
    std::vector<std::vector<std::uint8_t>> rgb;
    std::vector<anim::TColour> colours;  // RGB frames: now and then every colour they hold, given first
    std::vector<anim::TAnimFrame> frames;
};

// Every colour of the RGB frames, when there are at most 256 of them.
inline std::vector<anim::TColour> AllColours(const TAnimInput& a) {
    std::vector<anim::TColour> colours;
    for (const std::vector<std::uint8_t>& rgb : a.rgb)
        for (std::size_t at = 0; at + 3 <= rgb.size(); at += 3) {
            const anim::TColour colour{rgb[at], rgb[at + 1], rgb[at + 2]};
            if (std::find(colours.begin(), colours.end(), colour) != colours.end()) continue;
            if (colours.size() == 256) return {};
            colours.push_back(colour);
        }
    return colours;
}

// The same pictures as RGB frames: the GIF writer then finds their palettes
// itself. New colours may change any row.
inline void AsRgb(TAnimInput& a) {
    a.rgb.reserve(a.frames.size());
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        anim::TAnimFrame& frame = a.frames[i];
        if (i && a.palettes[i] != a.palettes[i - 1]) {
            frame.firstChangedRow = 0;
            frame.changedRows = frame.height;
        }
        a.rgb.push_back(anim::FrameRgb(frame).rgb);
        frame.indices = {};
        frame.palette = nullptr;
        frame.rgb = a.rgb.back();
    }
}

inline void ChangeBand(TInputBytes& in, std::vector<std::uint8_t>& picture, int width, int first, int rows) {
    const int fill = in.Below(4);  // 0: noise, else one index
    const std::uint8_t value = in.Next();
    for (int y = first; y < first + rows; ++y)
        for (int x = in.Below(width); x < width; x += 1 + in.Below(3))
            picture[static_cast<std::size_t>(y) * width + x] = fill ? value : in.Next();
}

inline anim::TPalette NewPalette(TInputBytes& in, const anim::TPalette& before) {
    anim::TPalette palette = before;
    for (int changes = 1 + in.Below(8); changes--;)
        palette[in.Next()] = {in.Next(), in.Next(), in.Next()};
    return palette;
}

inline TAnimInput MakeAnimInput(const std::uint8_t* data, std::size_t size) {
    TInputBytes in(data, size);
    TAnimInput a;
    a.width = 1 + in.Below(48);
    a.height = 1 + in.Below(32);
    a.loop = in.Below(2);
    const int frames = 1 + in.Below(10);
    a.pictures.reserve(frames);
    a.palettes.reserve(frames);
    anim::TPalette palette{};
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(a.width) * a.height);
    for (int i = 0; i < frames; ++i) {
        const int first = i ? in.Below(a.height) : 0;
        const int rows = i ? in.Below(a.height - first + 1) : a.height;
        ChangeBand(in, picture, a.width, first, rows);
        if (i == 0 || in.Below(4) == 0) palette = NewPalette(in, palette);
        a.pictures.push_back(picture);
        a.palettes.push_back(palette);
        // Mostly a FLIC's delays, sometimes none, now and then a long one.
        const int delay = in.Below(8) == 0 ? in.Next() * 257 : in.Below(120);
        a.frames.push_back({a.width, a.height, a.pictures.back(), &a.palettes.back(), first, rows, delay});
    }
    // Last, so that inputs made before RGB frames were written read as they did.
    if (in.Below(2)) AsRgb(a);
    if (in.Below(2)) a.colours = AllColours(a);
    return a;
}

[[noreturn]] inline void RoundTripFailed(const std::string& why) {
    std::fprintf(stderr, "round trip: %s\n", why.c_str());
    std::abort();
}

// What the writer made must show every frame's colours, for the time the
// writer promises (`delay` turns the frames' delays into the file's). A GIF
// keeps every frame; a WebP merges repeats, and one picture makes a still
// WebP, which has neither loop nor delay.
template <typename TMake, typename TDelay>
void CheckRoundTrip(const TAnimInput& a, TMake make,
                    anim::TDecodedAnimation (*decode)(std::span<const std::uint8_t>), TDelay delay, bool everyFrameKept) {
    anim::TVectorSink sink;
    {
        const std::unique_ptr<anim::TAnimWriter> writer = make(sink, a.width, a.height, a.loop);
        for (const anim::TAnimFrame& frame : a.frames) writer->Add(frame);
        writer->Finish();
    }
    const anim::TDecodedAnimation decoded = decode(sink.bytes);
    if (decoded.width != a.width || decoded.height != a.height) RoundTripFailed("another size");
    std::vector<anim::TDecodedFrame> expected;
    for (const anim::TAnimFrame& frame : a.frames) expected.push_back(anim::FrameRgb(frame));
    delay(expected);
    if (everyFrameKept && decoded.frames.size() != expected.size()) RoundTripFailed("another frame count");
    std::vector<anim::TDecodedFrame> shown = anim::MergeRepeats(decoded.frames), wanted = anim::MergeRepeats(expected);
    if (!everyFrameKept && wanted.size() == 1 && shown.size() == 1) {
        if (shown[0].rgb != wanted[0].rgb) RoundTripFailed("another still picture");
        return;
    }
    if (decoded.loopsForever != a.loop) RoundTripFailed("another loop");
    if (shown != wanted) RoundTripFailed("other pictures or delays");
}

}  // namespace zoetrel::fuzz
