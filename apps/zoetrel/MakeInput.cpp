#include "MakeInput.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "Failure.h"
#include "png/RgbPng.h"
#include "Sample.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel::cli {
namespace {

[[noreturn]] void Refuse(const std::string& file, const std::string& reason) {
    throw EFileFailure(file, reason);
}

void CheckSize(const std::string& file, int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels)
        Refuse(file, std::to_string(width) + " x " + std::to_string(height) + " pixels do not fit a FLIC picture");
}

// ---- quantisation -----------------------------------------------------------

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using LiqAttr = std::unique_ptr<liq_attr, Deleter<liq_attr, liq_attr_destroy>>;
using LiqHistogram = std::unique_ptr<liq_histogram, Deleter<liq_histogram, liq_histogram_destroy>>;
using LiqResult = std::unique_ptr<liq_result, Deleter<liq_result, liq_result_destroy>>;
using LiqImage = std::unique_ptr<liq_image, Deleter<liq_image, liq_image_destroy>>;

// FLIC pictures have no transparency: alpha is flattened over black.
std::vector<std::uint8_t> OverBlack(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out(rgba.size());
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const int alpha = rgba[i + 3];
        for (int c = 0; c < 3; ++c) out[i + c] = static_cast<std::uint8_t>((rgba[i + c] * alpha + 127) / 255);
        out[i + 3] = 0xFF;
    }
    return out;
}

// RGBA pictures to 256 colours, each with its own palette or, after every
// picture has been added, with one palette for all.
class TQuantiser {
public:
    explicit TQuantiser(const TQuantiseSettings& settings) : settings_(settings), attr_(liq_attr_create()) {
        if (!attr_) throw std::bad_alloc();
        if (!settings.palettePerFrame) histogram_.reset(liq_histogram_create(attr_.get()));
    }

    void Add(const std::string& file, const std::vector<std::uint8_t>& rgba, int width, int height) {
        if (settings_.palettePerFrame) return;
        const std::vector<std::uint8_t> flat = OverBlack(rgba);
        const LiqImage image = Image(file, flat, width, height);
        if (liq_histogram_add_image(histogram_.get(), attr_.get(), image.get()) != LIQ_OK)
            Refuse(file, "cannot gather the picture's colours");
    }

    void Remap(const std::string& file, const std::vector<std::uint8_t>& rgba, int width, int height, TMakeFrame& out) {
        const std::vector<std::uint8_t> flat = OverBlack(rgba);
        const LiqImage image = Image(file, flat, width, height);
        LiqResult own;
        liq_result* result = nullptr;
        if (settings_.palettePerFrame) {
            if (liq_image_quantize(image.get(), attr_.get(), &result) != LIQ_OK) Refuse(file, "cannot quantise the picture");
            own.reset(result);
        } else {
            if (!shared_ && liq_histogram_quantize(histogram_.get(), attr_.get(), &result) == LIQ_OK) shared_.reset(result);
            if (!shared_) Refuse(file, "cannot quantise the pictures");
            result = shared_.get();
        }
        liq_set_dithering_level(result, settings_.dither ? 1.0f : 0.0f);
        out.indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        if (liq_write_remapped_image(result, image.get(), out.indices.data(), out.indices.size()) != LIQ_OK)
            Refuse(file, "cannot remap the picture to its palette");
        // Taken after remapping, which may refine the palette.
        const liq_palette* palette = liq_get_palette(result);
        out.palette.fill({0, 0, 0});
        for (unsigned i = 0; i < palette->count && i < 256; ++i)
            out.palette[i] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
    }

private:
    LiqImage Image(const std::string& file, const std::vector<std::uint8_t>& rgba, int width, int height) {
        LiqImage image(liq_image_create_rgba(attr_.get(), rgba.data(), width, height, 0));
        if (!image) Refuse(file, "cannot quantise the picture");
        return image;
    }

    TQuantiseSettings settings_;
    LiqAttr attr_;
    LiqHistogram histogram_;
    LiqResult shared_;
};

// ---- PNG --------------------------------------------------------------------

png::Picture ReadPicture(const std::string& file) {
    png::Picture picture;
    try {
        picture = png::ReadPng(file, kMaxSide);
    } catch (const std::runtime_error& e) {
        Refuse(file, e.what());
    }
    CheckSize(file, picture.width, picture.height);
    return picture;
}

class TPngFrames : public TFrameSource {
public:
    TPngFrames(const std::vector<std::string>& files, const TQuantiseSettings& settings)
        : files_(files), quantiser_(settings) {
        for (const std::string& file : files_) {
            const png::Picture picture = Read(file);
            if (!picture.indexed) quantiser_.Add(file, picture.pixels, width_, height_);
        }
    }

    int Count() const override { return static_cast<int>(files_.size()); }

    void Produce(const std::function<void(const TMakeFrame&)>& frame) override {
        TMakeFrame out;
        for (const std::string& file : files_) {
            const png::Picture picture = Read(file);
            if (picture.indexed) {
                out.indices = picture.pixels;
                out.palette.fill({0, 0, 0});
                for (std::size_t i = 0; i < picture.palette.size() && i < 256; ++i)
                    out.palette[i] = {picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]};
            } else {
                quantiser_.Remap(file, picture.pixels, width_, height_, out);
            }
            frame(out);
        }
    }

private:
    png::Picture Read(const std::string& file) {
        png::Picture picture = ReadPicture(file);
        if (width_ == 0) width_ = picture.width, height_ = picture.height;
        if (picture.width != width_ || picture.height != height_)
            Refuse(file, std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                             " pixels, but the first picture has " + std::to_string(width_) + " x " +
                             std::to_string(height_));
        return picture;
    }

    std::vector<std::string> files_;
    TQuantiser quantiser_;
};

// ---- GIF --------------------------------------------------------------------

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// A GIF delay of 0 or 1 hundredths is played as 10 by browsers.
int DelayOf(GifFileType* gif, int image) {
    GraphicsControlBlock control{};
    if (DGifSavedExtensionToGCB(gif, image, &control) != GIF_OK) return 10;
    return control.DelayTime <= 1 ? 10 : control.DelayTime;
}

class TGifFrames : public TFrameSource {
public:
    TGifFrames(const std::string& file, const TQuantiseSettings& settings, bool ownSpeed)
        : file_(file), quantiser_(settings) {
        int error = 0;
        gif_.reset(DGifOpenFileName(file.c_str(), &error));
        if (!gif_) Refuse(file, GifErrorString(error));
        if (DGifSlurp(gif_.get()) != GIF_OK) Refuse(file, GifErrorString(gif_->Error));
        if (gif_->ImageCount < 1) Refuse(file, "the GIF holds no picture");
        width_ = gif_->SWidth;
        height_ = gif_->SHeight;
        CheckSize(file, width_, height_);
        indexed_ = gif_->SColorMap != nullptr;
        for (int i = 0; i < gif_->ImageCount; ++i) indexed_ = indexed_ && !gif_->SavedImages[i].ImageDesc.ColorMap;
        PlanTiming(ownSpeed);
        if (!indexed_ && !settings.palettePerFrame)
            Compose([this](int, const std::vector<std::uint8_t>& canvas) { quantiser_.Add(file_, canvas, width_, height_); });
    }

    int Count() const override { return std::accumulate(repeats_.begin(), repeats_.end(), 0); }
    int Speed() const override { return speed_; }

    void Produce(const std::function<void(const TMakeFrame&)>& frame) override {
        TMakeFrame out;
        if (indexed_) out.palette = Colours(gif_->SColorMap);
        Compose([&](int image, const std::vector<std::uint8_t>& canvas) {
            if (indexed_)
                out.indices = canvas;
            else
                quantiser_.Remap(file_, canvas, width_, height_, out);
            for (int i = 0; i < repeats_[static_cast<std::size_t>(image)]; ++i) frame(out);
        });
    }

private:
    static std::array<TRGB, 256> Colours(const ColorMapObject* map) {
        std::array<TRGB, 256> palette{};
        for (int i = 0; map && i < map->ColorCount && i < 256; ++i)
            palette[static_cast<std::size_t>(i)] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
        return palette;
    }

    // The delays in steps of their greatest common divisor, frames repeated
    // to last their delay; when that makes too many frames, every frame once
    // at the most common delay.
    void PlanTiming(bool ownSpeed) {
        std::vector<int> delays;
        std::map<int, int> uses;
        for (int i = 0; i < gif_->ImageCount; ++i) ++uses[delays.emplace_back(DelayOf(gif_.get(), i))];
        int step = std::max_element(uses.begin(), uses.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        repeats_.assign(delays.size(), 1);
        if (ownSpeed) {
            const int divisor = std::reduce(delays.begin(), delays.end(), 0, [](int a, int b) { return std::gcd(a, b); });
            long total = 0;
            for (int delay : delays) total += delay / divisor;
            if (total <= MaxFrames) {
                step = divisor;
                for (std::size_t i = 0; i < delays.size(); ++i) repeats_[i] = delays[i] / divisor;
            }
        }
        speed_ = step * 10;
    }

    // Draws each image over the canvas left by the one before, as its
    // disposal mode says, and hands over the canvas after each: indices into
    // the global palette when no image has its own, otherwise RGBA.
    void Compose(const std::function<void(int, const std::vector<std::uint8_t>&)>& shown) {
        const int background = gif_->SColorMap && gif_->SBackGroundColor < gif_->SColorMap->ColorCount ? gif_->SBackGroundColor : 0;
        const std::array<TRGB, 256> globalColours = Colours(gif_->SColorMap);
        const std::size_t depth = indexed_ ? 1 : 4;
        auto paint = [&](std::vector<std::uint8_t>& canvas, std::size_t at, int index, const std::array<TRGB, 256>& colours) {
            if (indexed_) {
                canvas[at] = static_cast<std::uint8_t>(index);
                return;
            }
            const TRGB& c = colours[static_cast<std::size_t>(index)];
            canvas[4 * at] = c.red, canvas[4 * at + 1] = c.green, canvas[4 * at + 2] = c.blue, canvas[4 * at + 3] = 0xFF;
        };
        std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width_) * height_ * depth);
        for (std::size_t at = 0; at < canvas.size() / depth; ++at) paint(canvas, at, background, globalColours);
        for (int i = 0; i < gif_->ImageCount; ++i) {
            const SavedImage& image = gif_->SavedImages[i];
            GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
            DGifSavedExtensionToGCB(gif_.get(), i, &control);
            const std::array<TRGB, 256> colours = image.ImageDesc.ColorMap ? Colours(image.ImageDesc.ColorMap) : globalColours;
            std::optional<std::vector<std::uint8_t>> before;
            if (control.DisposalMode == DISPOSE_PREVIOUS) before = canvas;
            const GifImageDesc& d = image.ImageDesc;
            auto eachPixel = [&](auto&& visit) {
                for (int y = 0; y < d.Height && d.Top + y < height_; ++y)
                    for (int x = 0; x < d.Width && d.Left + x < width_; ++x)
                        visit(static_cast<std::size_t>(d.Top + y) * width_ + (d.Left + x),
                              image.RasterBits[static_cast<std::size_t>(y) * d.Width + x]);
            };
            eachPixel([&](std::size_t at, int index) {
                if (index != control.TransparentColor) paint(canvas, at, index, colours);
            });
            shown(i, canvas);
            if (control.DisposalMode == DISPOSE_BACKGROUND)
                eachPixel([&](std::size_t at, int) { paint(canvas, at, background, globalColours); });
            if (before) canvas = std::move(*before);
        }
    }

    std::string file_;
    std::unique_ptr<GifFileType, GifCloser> gif_;
    TQuantiser quantiser_;
    bool indexed_ = false;
    std::vector<int> repeats_;
    int speed_ = 100;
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
            DrawSampleFrame(i, out.indices, out.palette);
            frame(out);
        }
    }
};

}  // namespace

std::unique_ptr<TFrameSource> PngFrames(const std::vector<std::string>& files, const TQuantiseSettings& settings) {
    return std::make_unique<TPngFrames>(files, settings);
}

std::unique_ptr<TFrameSource> GifFrames(const std::string& file, const TQuantiseSettings& settings, bool ownSpeed) {
    return std::make_unique<TGifFrames>(file, settings, ownSpeed);
}

std::unique_ptr<TFrameSource> DemoFrames() { return std::make_unique<TDemoFrames>(); }

bool IsGifFile(const std::string& file) {
    char magic[4] = {};
    std::ifstream in(file, std::ios::binary);
    return in.read(magic, sizeof magic) && std::string(magic, 4) == "GIF8";
}

}  // namespace zoetrel::cli
