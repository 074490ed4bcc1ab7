// zoetrel thumbnail: one picture of a FLIC file, scaled to fit a square, as a
// PNG file, for file managers (the freedesktop thumbnailer entry runs it).
// It reads the file with the codec alone: no window, no player.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Failure.h"
#include "Options.h"
#include "Png.h"
#include "zoetrel/FlicReader.h"
#include "zoetrel/Limits.h"

namespace zoetrel::cli {
namespace {

constexpr const char* kSynopsis = "zoetrel thumbnail [-s SIZE] INPUT OUTPUT.png";
constexpr const char* kDescription =
    "Writes one picture of INPUT as OUTPUT.png, scaled down to fit SIZE x SIZE pixels with\n"
    "its aspect kept (a smaller picture keeps its own size). The picture is the first\n"
    "frame that is not wholly black, else the first frame. A file that is damaged\n"
    "part-way gives a picture from the frames before the damage. OUTPUT.png appears\n"
    "whole or not at all.";
const std::vector<OptionSpec> kSpecs = {
    {"size", "SIZE", "the longest side of the thumbnail, -s for short (default 128)"},
};
constexpr int kDefaultSize = 128;

struct TPicture {
    int width = 0, height = 0;
    RgbPicture rgb;
};

// Palettised or of colour pixels, as the reader converts them.
TPicture RgbOf(const TFlicFrame& frame, int width, int height) {
    const std::vector<std::uint8_t> rgba = ToRGBA(frame);
    TPicture picture{width, height, {}};
    picture.rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) picture.rgb.insert(picture.rgb.end(), &rgba[i], &rgba[i + 3]);
    return picture;
}

bool WhollyBlack(const TPicture& picture) {
    return std::all_of(picture.rgb.begin(), picture.rgb.end(), [](std::uint8_t value) { return value == 0; });
}

// The first frame that is not wholly black, else the first one. Throws
// EFileFailure when not one frame can be read.
TPicture RepresentativePicture(const std::string& file) {
    TFlicReader reader = [&] {
        try {
            return TFlicReader(file, TFlicReader::TReadMode::Stream, TFlicReader::TAccept::Colours);
        } catch (const EFlicRefused& e) {
            throw EFileFailure(file, e.Refusal.Text());
        }
    }();
    TPicture first;
    while (const TFlicFrame* frame = reader.Next()) {
        TPicture picture = RgbOf(*frame, reader.Width(), reader.Height());
        if (!WhollyBlack(picture)) return picture;
        if (first.rgb.empty()) first = std::move(picture);
    }
    if (first.rgb.empty()) throw EFileFailure(file, reader.Refusal().Text());
    return first;
}

// The source rows or columns [first, end) that output row or column i of n covers.
std::pair<int, int> Span(int i, int n, int sourceLength) {
    const int first = i * sourceLength / n;
    return {first, std::max(first + 1, (i + 1) * sourceLength / n)};
}

// Each pixel of the thumbnail is the average of the source pixels its box covers.
TPicture ScaledToFit(const TPicture& source, int size) {
    const double scale = std::min(1.0, static_cast<double>(size) / std::max(source.width, source.height));
    TPicture out;
    out.width = std::max(1, static_cast<int>(source.width * scale + 0.5));
    out.height = std::max(1, static_cast<int>(source.height * scale + 0.5));
    if (out.width == source.width && out.height == source.height) return source;
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    std::uint8_t* pixel = out.rgb.data();
    for (int y = 0; y < out.height; ++y) {
        const auto [top, bottom] = Span(y, out.height, source.height);
        for (int x = 0; x < out.width; ++x) {
            const auto [left, right] = Span(x, out.width, source.width);
            std::uint64_t sum[3] = {0, 0, 0};
            for (int sy = top; sy < bottom; ++sy) {
                const std::uint8_t* row = source.rgb.data() + static_cast<std::size_t>(sy) * source.width * 3;
                for (int sx = left; sx < right; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += row[sx * 3 + c];
            }
            const std::uint64_t count = static_cast<std::uint64_t>(bottom - top) * (right - left);
            for (int c = 0; c < 3; ++c) *pixel++ = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
        }
    }
    return out;
}

// The thumbnailer entry's "-s SIZE" is the command's --size.
Args WithLongSize(Args args) {
    for (std::string& arg : args)
        if (arg == "-s") arg = "--size";
    return args;
}

}  // namespace

int RunThumbnail(const Args& args) {
    const ParsedOptions options = ParseOptions(WithLongSize(args), kSpecs);
    if (HelpPrinted(options, kSynopsis, kDescription, kSpecs)) return 0;
    if (options.positional.size() != 2) throw UsageError{"expects INPUT and OUTPUT.png"};
    const int size =
        options.Has("size") ? static_cast<int>(ParseInteger("size", options.Value("size"), 1, MaxPictureSide)) : kDefaultSize;
    const std::string& input = options.positional[0];
    const std::string& output = options.positional[1];
    const TPicture thumbnail = ScaledToFit(RepresentativePicture(input), size);
    const std::string reason = WriteRgbPngWhole(output, thumbnail.rgb, thumbnail.width, thumbnail.height);
    if (!reason.empty()) throw EFileFailure(output, reason);
    return 0;
}

}  // namespace zoetrel::cli
