// What `zoetrel export` wrote, read back whatever its format: PNG frames in a
// folder with libpng, a GIF or WebP with the anim decoders.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/AnimDecode.h"
#include "support/Corpus.h"
#include "support/RunZoetrel.h"

namespace zoetrel::testing {

enum class TFormat { Png, Gif, Webp };
inline const char* FormatName(TFormat format) {
    return format == TFormat::Png ? "png" : format == TFormat::Gif ? "gif" : "webp";
}

inline std::string FreshDir(const std::string& name) {
    std::filesystem::path dir = ::testing::TempDir() + "export_" + std::to_string(::getpid()) + "_" + name;
    std::filesystem::remove_all(dir);
    return dir.string();
}

inline std::string FramePath(const std::string& dir, int index) {
    char name[32];
    std::snprintf(name, sizeof(name), "/frame-%05d.png", index);
    return dir + name;
}

// The frames in order.
struct TExported {
    int width = 0, height = 0;
    bool loopsForever = false;
    std::vector<anim::TDecodedFrame> frames;
};

inline TExported ReadPngFrames(const std::string& dir) {
    TExported exported;
    for (int i = 0; std::filesystem::exists(FramePath(dir, i)); ++i) {
        std::vector<std::uint8_t> rgb = ReadPngRgb(FramePath(dir, i), exported.width, exported.height);
        exported.frames.push_back({rgb, 0});
    }
    return exported;
}

inline TExported ReadExport(const std::string& out, TFormat format) {
    if (format == TFormat::Png) return ReadPngFrames(out);
    const std::vector<std::uint8_t> bytes = ReadFileBytes(out);
    const anim::TDecodedAnimation a = format == TFormat::Gif ? anim::DecodeGif(bytes) : anim::DecodeWebp(bytes);
    return {a.width, a.height, a.loopsForever, a.frames};
}

inline std::string OutPath(const std::string& name, TFormat format) {
    return FreshDir(name) + (format == TFormat::Png ? "" : std::string(".") + FormatName(format));
}

// Equal pictures in a row as one: a WebP shows a frame that changes nothing
// as a longer frame before it.
template <class T>
std::vector<T> WithoutRepeats(std::vector<T> pictures) {
    pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
    return pictures;
}

// The player's colours: raw * contrast rounded, halves to even, plus brightness,
// held to 0..255 (contrasts exact in binary, so the halves are exact here).
inline std::uint8_t Adjusted(int raw, double contrast, int brightness) {
    const double value = std::nearbyint(raw * contrast) + brightness;
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

}  // namespace zoetrel::testing
