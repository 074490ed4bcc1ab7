// Bitmap resources: the BMP reader behind palette icons, and the palette's
// answer for a component without one.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/Registry.h"
#include "writer/FlicWriter.h"

namespace {

using zoetrel::writer::Bytes;
using zoetrel::writer::PutU16;
using zoetrel::writer::PutU32;

// Gives the palette's own entry or null, so callers assert on the result before reading its
// fields.
const zp::TPaletteItem* FindItem(const std::string& className) {
    const auto& palette = zp::ComponentPalette();
    auto found = std::find_if(palette.begin(), palette.end(),
                              [&](const zp::TPaletteItem& item) { return item.Class.ClassName == className; });
    return found == palette.end() ? nullptr : &*found;
}

// The cases fill this by position, so the order of the fields matters. MakeBmp writes the values
// without checking that they agree, which is how the malformed files are made.
struct BmpSpec {
    std::int32_t width = 2, height = 2;
    std::uint16_t bitCount = 4;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> colors;  // 0x00RRGGBB
    Bytes rows;                         // as stored, padding included
    // When unset, MakeBmp computes the true start of the rows; a value here overrides it in the
    // header only, and the rows stay where they are.
    std::optional<std::uint32_t> pixelOffset;
};

Bytes MakeBmp(const BmpSpec& spec) {
    // File header, info header, then four bytes for each colour: with four colours the rows start
    // at 14 + 40 + 16 = 70.
    std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(spec.colors.size()) * 4;
    Bytes out;
    // Stored low byte first, this gives the letters B and M that open a BMP file.
    PutU16(out, 0x4D42);
    PutU32(out, offset + static_cast<std::uint32_t>(spec.rows.size()));
    PutU32(out, 0);
    PutU32(out, spec.pixelOffset.value_or(offset));
    // A negative height wraps to its two's complement pattern, so -2 is stored as 0xFFFFFFFE; a
    // BMP reader takes the negative sign to mean that the top row comes first.
    for (std::uint32_t v : {40u, std::uint32_t(spec.width), std::uint32_t(spec.height)}) PutU32(out, v);
    PutU16(out, 1);
    PutU16(out, spec.bitCount);
    for (std::uint32_t v : {spec.compression, std::uint32_t(spec.rows.size()), 0u, 0u, spec.colorsUsed, 0u})
        PutU32(out, v);
    // Low byte first, 0x00RRGGBB comes out as blue, green, red, zero, which is the order of a BMP
    // colour table.
    for (std::uint32_t c : spec.colors) PutU32(out, c);
    out.insert(out.end(), spec.rows.begin(), spec.rows.end());
    return out;
}

// Each call registers under the same name, so the tests rely on a new registration replacing the
// one before it.
bool Decode(const Bytes& bytes, int& width, int& height, std::vector<std::uint32_t>& pixels, std::string& error) {
    zp::RegisterBitmapResource("FIXTURE", bytes.data(), bytes.size());
    return zp::FindBitmapResource("FIXTURE", &width, &height, &pixels, &error);
}

const std::vector<std::uint32_t> kFourColours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

// In FourBitBottomUp the first stored row, 0x23, holds indices 2 and 3 and is the bottom row, so
// the expected pixels begin with indices 0 and 1 from the second row. FourBitTopDown has the same
// bytes with height -2 and expects 2, 3, 0, 1. In OneBit, 0xA0 starts with bits 1, 0, 1: white,
// black, white.
struct DecodeCase {
    const char* name;
    BmpSpec spec;
    std::vector<std::uint32_t> expected;  // empty: refused
};
// GoogleTest finds this overload by argument lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class BitmapDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BitmapDecoding, DecodesOrRefuses) {
    const DecodeCase& c = GetParam();
    // The -1 is a marker: if a refused bitmap still wrote its width, the check below would see it
    // change.
    int width = -1, height = -1;
    std::vector<std::uint32_t> pixels;
    std::string error;
    bool decoded = Decode(MakeBmp(c.spec), width, height, pixels, error);
    if (c.expected.empty()) {
        EXPECT_FALSE(decoded);
        EXPECT_FALSE(error.empty()) << "a refusal says why";
        EXPECT_EQ(width, -1) << "outputs untouched on failure";
        return;
    }
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(width, c.spec.width);
    // The sign of the height only tells the row order; the reader reports a positive height either
    // way.
    EXPECT_EQ(height, std::abs(c.spec.height));
    EXPECT_EQ(pixels, c.expected);
}

// 4-bit rows: high nibble first, each row padded to 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitmapDecoding,
    ::testing::Values(
        DecodeCase{"FourBitBottomUp", {2, 2, 4, 0, 4, kFourColours, {0x23, 0, 0, 0, 0x01, 0, 0, 0}, {}},
                   {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}},
        DecodeCase{"FourBitTopDown", {2, -2, 4, 0, 4, kFourColours, {0x23, 0, 0, 0, 0x01, 0, 0, 0}, {}},
                   {0x00FF00, 0x0000FF, 0x000000, 0xFF0000}},
        DecodeCase{"OneBit", {3, 1, 1, 0, 2, {0x000000, 0xFFFFFF}, {0xA0, 0, 0, 0}, {}},
                   {0xFFFFFF, 0x000000, 0xFFFFFF}},
        DecodeCase{"EightBit", {1, 1, 8, 0, 4, kFourColours, {3, 0, 0, 0}, {}}, {0x0000FF}},
        DecodeCase{"TwentyFourBitIsBGR", {1, 1, 24, 0, 0, {}, {0x30, 0x20, 0x10, 0}, {}}, {0x102030}},
        DecodeCase{"PixelRowsCutShort", {2, 2, 4, 0, 4, kFourColours, {0x23, 0, 0, 0, 0x01}, {}}, {}},
        DecodeCase{"IndexBeyondColourTable", {2, 1, 4, 0, 4, kFourColours, {0x05, 0, 0, 0}, {}}, {}},
        DecodeCase{"ColourTableLargerThanDepth", {1, 1, 1, 0, 3, {0, 0, 0}, {0, 0, 0, 0}, {}}, {}},
        DecodeCase{"ColourTableCutShort", {1, 1, 4, 0, 16, kFourColours, {}, {}}, {}},
        DecodeCase{"ZeroWidth", {0, 1, 24, 0, 0, {}, {0, 0, 0, 0}, {}}, {}},
        DecodeCase{"HugeHeight", {1, -2000000000, 24, 0, 0, {}, {0, 0, 0, 0}, {}}, {}},
        DecodeCase{"NegativeWidth", {-1, 1, 24, 0, 0, {}, {0, 0, 0, 0}, {}}, {}},
        DecodeCase{"Compressed", {1, 1, 8, 1, 4, kFourColours, {0, 0, 0, 0}, {}}, {}},
        DecodeCase{"SixteenBit", {1, 1, 16, 0, 0, {}, {0, 0, 0, 0}, {}}, {}},
        DecodeCase{"PixelOffsetPastTheEnd", {1, 1, 24, 0, 0, {}, {0, 0, 0, 0}, 0xFFFFFFF0u}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitmapResources, TruncatedHeadersAreRefusedAtEveryLength) {
    Bytes whole = MakeBmp({2, 2, 4, 0, 4, kFourColours, {0x23, 0, 0, 0, 0x01, 0, 0, 0}, {}});
    // Covers every proper prefix of the 78 bytes, from an empty file to one that lacks just the
    // last padding byte, so even missing padding counts as truncation.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        Bytes cut(whole.begin(), whole.begin() + length);
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        std::string error;
        EXPECT_FALSE(Decode(cut, width, height, pixels, error)) << "length " << length;
    }
}

TEST(BitmapResources, UnknownNameIsNoErrorAndAComponentWithoutIconStillRegisters) {
    zp::ClearComponentPalette();
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::string error;
    // False with an empty error means the name is unknown; false with a text means the bitmap was
    // found but refused.
    EXPECT_FALSE(zp::FindBitmapResource("NO SUCH ICON", &width, &height, &pixels, &error));
    EXPECT_TRUE(error.empty());

    // The null factory is enough because this test only registers the class and never creates it.
    zp::RegisterComponents("Tests", {{"TNoIcon", nullptr}});
    const zp::TPaletteItem* item = FindItem("TNoIcon");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Page, "Tests");
    EXPECT_TRUE(item->Icon.empty());
    EXPECT_EQ(item->IconWidth, 0);
    zp::ClearComponentPalette();
}

TEST(BitmapResources, ResourceBytesAreCopied) {
    Bytes bytes = MakeBmp({1, 1, 24, 0, 0, {}, {0x30, 0x20, 0x10, 0}, {}});
    zp::RegisterBitmapResource("COPIED", bytes.data(), bytes.size());
    // Had the registry kept the caller's pointer, the lookup below would read a zeroed header and
    // fail.
    std::fill(bytes.begin(), bytes.end(), 0);  // as when the owning library is unloaded
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(zp::FindBitmapResource("COPIED", &width, &height, &pixels));
    EXPECT_EQ(pixels, std::vector<std::uint32_t>{0x102030});
}

}  // namespace
