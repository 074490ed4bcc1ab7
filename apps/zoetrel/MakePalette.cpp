/*
 * Picks one palette for a set of pictures and turns their pixels into indices of it. Colours are
 * first counted exactly in a hash map; the picture that takes the total past 256 moves the work to
 * a libimagequant histogram, for good. Whether `liq_` is set is the only record of that switch,
 * and both settling and mapping branch on it. Mapping needs the settled palette, so it fails on
 * the exact path if a colour was not gathered or settling was left out.
 */
#include "MakePalette.h"

#include <libimagequant.h>

#include <algorithm>
#include <new>
#include <stdexcept>

// libgomp's, which libimagequant runs its parallel loops on.
extern "C" void omp_set_num_threads(int threads);

namespace zoetrel::cli {
namespace {

// libimagequant 2.17 leaks a block for every image above 4 Mi pixels.
constexpr std::size_t kBandPixels = std::size_t{4} << 20;

// Red in the high byte, alpha dropped: 255, 128, 0 gives 0xFF8000. A key never exceeds 0xFFFFFF,
// so 0xFFFFFFFF can stand for "no colour yet".
std::uint32_t Key(const std::uint8_t* pixel) { return std::uint32_t{pixel[0]} << 16 | pixel[1] << 8 | pixel[2]; }

template <typename Visit>
void EachPixel(const TRgbaRows& rows, Visit&& visit) {
    for (int y = 0; y < rows.height; ++y) {
        const std::uint8_t* row = rows.first + static_cast<std::size_t>(y) * rows.stride;
        for (int x = 0; x < rows.width; ++x) visit(x, y, Key(row + 4 * x));
    }
}

// Counts the pixels' colours into `counts`; false once there are more than 256.
// Neighbouring pixels mostly share a colour: the last one's count is kept at hand.
bool CountColours(const TRgbaRows& rows, std::unordered_map<std::uint32_t, std::uint32_t>& counts) {
    // The first pixel always differs from this start value, so `lastCount` is set before it is
    // first used.
    std::uint32_t last = 0xFFFFFFFF, *lastCount = nullptr;
    for (int y = 0; y < rows.height; ++y) {
        const std::uint8_t* row = rows.first + static_cast<std::size_t>(y) * rows.stride;
        for (int x = 0; x < rows.width; ++x) {
            const std::uint32_t colour = Key(row + 4 * x);
            if (colour != last) {
                // The pointer outlives later insertions, since rehashing an unordered_map does not
                // move its elements.
                lastCount = &counts[last = colour];
                // The map grows only when the colour changes, so checking here is enough. On false
                // it holds 257 colours and only part of the picture.
                if (counts.size() > 256) return false;
            }
            ++*lastCount;
        }
    }
    return true;
}

// A width of 1920 gives 2184 rows. Rows wider than a whole band still give 1, so the loops that
// step by this advance. `width` must be above zero.
int BandRows(int width) { return static_cast<int>(std::max<std::size_t>(1, kBandPixels / static_cast<std::size_t>(width))); }

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};

}  // namespace

// `attr` is declared first so that it is destroyed last, after the objects made from it.
struct TColourMap::TLiq {
    std::unique_ptr<liq_attr, Deleter<liq_attr, liq_attr_destroy>> attr{liq_attr_create()};
    std::unique_ptr<liq_histogram, Deleter<liq_histogram, liq_histogram_destroy>> histogram;
    std::unique_ptr<liq_result, Deleter<liq_result, liq_result_destroy>> result;

    // The band of rows from `top` as an image that reads the caller's pixels in place.
    std::unique_ptr<liq_image, Deleter<liq_image, liq_image_destroy>> Band(const TRgbaRows& rows, int top, int count,
                                                                           std::vector<void*>& pointers) {
        // The image keeps using this array, so the caller owns it and must leave it alone until
        // the image is destroyed.
        pointers.resize(static_cast<std::size_t>(count));
        for (int y = 0; y < count; ++y)
            pointers[static_cast<std::size_t>(y)] = const_cast<std::uint8_t*>(rows.first + static_cast<std::size_t>(top + y) * rows.stride);
        std::unique_ptr<liq_image, Deleter<liq_image, liq_image_destroy>> image(
            liq_image_create_rgba_rows(attr.get(), pointers.data(), rows.width, count, 0));
        if (!image) throw std::bad_alloc();
        return image;
    }
};

TColourMap::TColourMap(float dither) : dither_(dither) {}
TColourMap::~TColourMap() = default;

void TColourMap::StartHistogram() {
    // One thread: as started, libgomp's team spins on every core beside the
    // one doing the work, for no gain on pictures of this size.
    omp_set_num_threads(1);
    liq_ = std::make_unique<TLiq>();
    if (!liq_->attr) throw std::bad_alloc();
    liq_->histogram.reset(liq_histogram_create(liq_->attr.get()));
    if (!liq_->histogram) throw std::bad_alloc();
    // Colours of earlier pictures go in with their pixel counts as weights. There are none when
    // the first picture alone passes 256.
    std::vector<liq_histogram_entry> entries;
    for (const auto& [colour, count] : counts_)
        entries.push_back({{static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
                            static_cast<unsigned char>(colour), 255},
                           count});
    if (!entries.empty() &&
        liq_histogram_add_colors(liq_->histogram.get(), liq_->attr.get(), entries.data(), static_cast<int>(entries.size()), 0) != LIQ_OK)
        throw std::runtime_error("cannot gather the pictures' colours");
    counts_.clear();
}

void TColourMap::Gather(const TRgbaRows& rows) {
    if (!liq_) {
        // Counting works on a copy, so a picture that fails leaves no trace in `counts_`. With 200
        // colours held and 57 new ones, the 200 seed the histogram and the whole picture is then
        // added below, none of its pixels twice.
        auto counts = counts_;
        if (CountColours(rows, counts)) {
            counts_ = std::move(counts);
            return;
        }
        StartHistogram();
    }
    std::vector<void*> pointers;
    for (int top = 0, step = BandRows(rows.width); top < rows.height; top += step) {
        auto band = liq_->Band(rows, top, std::min(step, rows.height - top), pointers);
        if (liq_histogram_add_image(liq_->histogram.get(), liq_->attr.get(), band.get()) != LIQ_OK)
            throw std::runtime_error("cannot gather the pictures' colours");
    }
}

void TColourMap::SettleExactly() {
    std::vector<std::uint32_t> colours;
    for (const auto& entry : counts_) colours.push_back(entry.first);
    // Sorting makes the palette independent of the hash map's order: 0x0000FF comes before
    // 0xFF0000. Gathering kept at most 256 colours, so each index fits a byte.
    std::sort(colours.begin(), colours.end());
    palette_.fill({0, 0, 0});
    for (std::size_t i = 0; i < colours.size(); ++i) {
        exact_[colours[i]] = static_cast<std::uint8_t>(i);
        palette_[i] = {static_cast<std::uint8_t>(colours[i] >> 16), static_cast<std::uint8_t>(colours[i] >> 8),
                       static_cast<std::uint8_t>(colours[i])};
    }
    counts_.clear();
}

void TColourMap::Settle() {
    if (!liq_) return SettleExactly();
    liq_result* result = nullptr;
    if (liq_histogram_quantize(liq_->histogram.get(), liq_->attr.get(), &result) != LIQ_OK)
        throw std::runtime_error("cannot quantise the pictures");
    liq_->result.reset(result);
    // The histogram is spent once quantised, so nothing may be gathered after this.
    liq_->histogram.reset();
    liq_set_dithering_level(result, dither_);
    const liq_palette* palette = liq_get_palette(result);
    // Entries beyond the colours the library returns stay black.
    palette_.fill({0, 0, 0});
    for (unsigned i = 0; i < palette->count && i < 256; ++i)
        palette_[i] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
}

void TColourMap::Map(const TRgbaRows& rows, std::uint8_t* indices, std::size_t stride) {
    if (!liq_) {
        std::uint32_t last = 0xFFFFFFFF;
        std::uint8_t index = 0;
        EachPixel(rows, [&](int x, int y, std::uint32_t colour) {
            if (colour != last) {
                // Runs of one colour cost a single lookup.
                const auto found = exact_.find(last = colour);
                if (found == exact_.end()) throw std::logic_error("a colour that was not gathered");
                index = found->second;
            }
            indices[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] = index;
        });
        return;
    }
    std::vector<void*> pointers;
    std::vector<unsigned char*> out;
    for (int top = 0, step = BandRows(rows.width); top < rows.height; top += step) {
        const int count = std::min(step, rows.height - top);
        auto band = liq_->Band(rows, top, count, pointers);
        out.resize(static_cast<std::size_t>(count));
        // The library writes straight into the caller's rows; `top + y` places each band below the
        // one before.
        for (int y = 0; y < count; ++y) out[static_cast<std::size_t>(y)] = indices + static_cast<std::size_t>(top + y) * stride;
        if (liq_write_remapped_image_rows(liq_->result.get(), band.get(), out.data()) != LIQ_OK)
            throw std::runtime_error("cannot map the picture to its palette");
    }
}

}  // namespace zoetrel::cli
