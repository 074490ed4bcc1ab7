// Windows bitmaps: the file header, the info header, the colour table and
// the pixel rows, every size checked against the bytes there are.
#include "platform/ui/BmpReader.h"

#include "platform/runtime/ByteCursor.h"
#include "platform/runtime/Limits.h"

namespace zp {
namespace {

constexpr std::int32_t kMaxBitmapSide = zp::MaxIconSide;

// Filled by ReadBmpLayout, which leaves width positive and height non-zero within the side limit;
// DecodePixels relies on that. The colour list stays empty at 24 bits.
struct BmpLayout {
    std::int32_t width = 0, height = 0;  // height < 0: rows stored top-down
    std::uint16_t bitCount = 0;
    std::uint32_t pixelOffset = 0;
    std::vector<std::uint32_t> colors;  // 0x00RRGGBB
};

bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// The cursor stands at the start of the info header, so skipping infoSize finds the table behind
// longer headers too. Only depths 1, 4 and 8 get here, which keeps the table to 256 entries at
// most.
bool ReadColorTable(ByteCursor cursor, std::uint32_t infoSize, std::uint32_t used, BmpLayout& bmp, std::string* error) {
    std::uint32_t maximum = 1u << bmp.bitCount;
    // Zero means a full table, such as 16 entries at 4 bits.
    std::uint32_t count = used == 0 ? maximum : used;
    if (count > maximum) return Fail(error, "colour table larger than the bit depth allows");
    const std::uint8_t* table = cursor.skip(infoSize) ? cursor.take(std::size_t{count} * 4) : nullptr;
    if (!table) return Fail(error, "colour table runs past the end");
    // Entries are stored as blue, green, red and a fourth byte that is dropped.
    for (std::uint32_t i = 0; i < count; ++i)
        bmp.colors.push_back(std::uint32_t{table[i * 4 + 2]} << 16 | std::uint32_t{table[i * 4 + 1]} << 8 | table[i * 4]);
    return true;
}

bool ReadBmpLayout(const std::vector<std::uint8_t>& bytes, BmpLayout& bmp, std::string* error) {
    ByteCursor cursor(bytes.data(), bytes.size());
    std::uint16_t magic = 0, planes = 0;
    std::uint32_t ignored = 0, infoSize = 0, compression = 0, used = 0, width = 0, height = 0;
    bool read = cursor.u16(magic) && cursor.u32(ignored) && cursor.u32(ignored) && cursor.u32(bmp.pixelOffset);
    // A copy left at the info header's first byte, because the colour table is located from there
    // while the original cursor reads on through the fields.
    ByteCursor info = cursor;
    read = read && cursor.u32(infoSize) && cursor.u32(width) && cursor.u32(height) && cursor.u16(planes) &&
           cursor.u16(bmp.bitCount) && cursor.u32(compression) && cursor.skip(12) && cursor.u32(used);
    if (!read || magic != 0x4D42) return Fail(error, "not a Windows bitmap");
    if (infoSize < 40 || compression != 0 || planes != 1) return Fail(error, "unsupported bitmap header or compression");
    bmp.width = static_cast<std::int32_t>(width);
    bmp.height = static_cast<std::int32_t>(height);
    // Both signs of the height are bounded here, so negating it later cannot overflow.
    if (bmp.width <= 0 || bmp.height == 0 || bmp.width > kMaxBitmapSide || bmp.height > kMaxBitmapSide ||
        bmp.height < -kMaxBitmapSide)
        return Fail(error, "bitmap size out of range");
    bool indexed = bmp.bitCount == 1 || bmp.bitCount == 4 || bmp.bitCount == 8;
    if (!indexed && bmp.bitCount != 24) return Fail(error, "unsupported bit depth");
    return !indexed || ReadColorTable(info, infoSize, used, bmp, error);
}

// The leftmost pixel sits in a byte's highest bits. At 4 bits, x = 3 starts at bit 12: byte 1,
// shift 0, the low half.
std::uint32_t IndexAt(const std::uint8_t* row, std::int32_t x, std::uint16_t bitCount) {
    std::uint64_t bit = std::uint64_t(x) * bitCount;
    unsigned shift = 8 - bitCount - bit % 8;
    return (row[bit / 8] >> shift) & ((1u << bitCount) - 1);
}

bool DecodePixels(const std::vector<std::uint8_t>& bytes, const BmpLayout& bmp, std::vector<std::uint32_t>& pixels,
                  std::string* error) {
    std::uint64_t rows = bmp.height < 0 ? -std::int64_t{bmp.height} : bmp.height;
    // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, giving 151 /
    // 32 = 4 words, or 16 bytes.
    std::uint64_t stride = (std::uint64_t(bmp.width) * bmp.bitCount + 31) / 32 * 4;
    // The offset is tested first so that the subtraction cannot wrap below zero. This check also
    // comes before the allocation, so a header claiming more rows than the data holds fails
    // without reserving memory for them.
    if (bmp.pixelOffset > bytes.size() || stride * rows > bytes.size() - bmp.pixelOffset)
        return Fail(error, "pixel rows run past the end");
    pixels.assign(std::size_t(bmp.width) * rows, 0);
    for (std::uint64_t y = 0; y < rows; ++y) {
        // Output is top row first; with three bottom-up rows, output row 0 comes from stored row
        // 2.
        std::uint64_t stored = bmp.height < 0 ? y : rows - 1 - y;
        const std::uint8_t* row = bytes.data() + bmp.pixelOffset + stored * stride;
        std::uint32_t* out = pixels.data() + y * bmp.width;
        for (std::int32_t x = 0; x < bmp.width; ++x) {
            if (bmp.bitCount == 24) {
                const std::uint8_t* bgr = row + std::size_t(x) * 3;
                out[x] = std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 | bgr[0];
                continue;
            }
            std::uint32_t index = IndexAt(row, x, bmp.bitCount);
            // A table may be shorter than the depth allows: with 10 colours at 4 bits, index 12
            // fails here.
            if (index >= bmp.colors.size()) return Fail(error, "pixel index outside the colour table");
            out[x] = bmp.colors[index];
        }
    }
    return true;
}

}  // namespace

bool ReadBmp(const std::vector<std::uint8_t>& bytes, int* width, int* height, std::vector<std::uint32_t>* pixels,
             std::string* error) {
    BmpLayout bmp;
    std::vector<std::uint32_t> decoded;
    // The results are written only after both steps succeed, so a failure leaves the caller's
    // width, height and pixels untouched.
    if (!ReadBmpLayout(bytes, bmp, error) || !DecodePixels(bytes, bmp, decoded, error)) return false;
    *width = bmp.width;
    *height = bmp.height < 0 ? -bmp.height : bmp.height;
    *pixels = std::move(decoded);
    return true;
}

}  // namespace zp
