// Draws the palette icon and writes it as a 24 x 24, 16-colour, 4-bit
// Windows bitmap: a strip of film with a Z in its frame. The package embeds
// the written file (package/TZOETREL.bmp); rebuild it with the target
// zoetrel_icon after changing the rows below.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One hex digit per pixel, an index into the classic 16-colour table:
// 0 black, 7 silver, B yellow, C blue, F white.
const char* const kRows[] = {
    "777777777777777777777777",
    "700000000000000000000007",
    "700FF00FF00FF00FF00FF007",
    "700FF00FF00FF00FF00FF007",
    "700000000000000000000007",
    "70CCCCCCCCCCCCCCCCCCCC07",
    "70CCCBBBBBBBBBBBBBBCCC07",
    "70CCCBBBBBBBBBBBBBBCCC07",
    "70CCCCCCCCCCCCCBBBBCCC07",
    "70CCCCCCCCCCCCBBBBCCCC07",
    "70CCCCCCCCCCBBBBCCCCCC07",
    "70CCCCCCCCCBBBBCCCCCCC07",
    "70CCCCCCCCBBBBCCCCCCCC07",
    "70CCCCCCBBBBCCCCCCCCCC07",
    "70CCCCCBBBBCCCCCCCCCCC07",
    "70CCCBBBBCCCCCCCCCCCCC07",
    "70CCCBBBBBBBBBBBBBBCCC07",
    "70CCCBBBBBBBBBBBBBBCCC07",
    "70CCCCCCCCCCCCCCCCCCCC07",
    "700000000000000000000007",
    "700FF00FF00FF00FF00FF007",
    "700FF00FF00FF00FF00FF007",
    "700000000000000000000007",
    "777777777777777777777777",
};
constexpr int kSide = 24;
constexpr int kStride = kSide / 2;  // 12 bytes: already a multiple of 4

// Blue, green, red, as the bitmap's colour table stores them.
const std::uint8_t kColors[16][3] = {
    {0, 0, 0},       {0, 0, 128},     {0, 128, 0},   {0, 128, 128}, {128, 0, 0},   {128, 0, 128},
    {128, 128, 0},   {192, 192, 192}, {128, 128, 128}, {0, 0, 255}, {0, 255, 0},   {0, 255, 255},
    {255, 0, 0},     {255, 0, 255},   {255, 255, 0}, {255, 255, 255},
};

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back((v >> shift) & 0xFF);
}

int Nibble(char digit) { return digit <= '9' ? digit - '0' : digit - 'A' + 10; }

std::vector<std::uint8_t> Bitmap() {
    constexpr std::uint32_t offset = 14 + 40 + 16 * 4;
    std::vector<std::uint8_t> out;
    Put16(out, 0x4D42);
    Put32(out, offset + kStride * kSide);
    Put32(out, 0);
    Put32(out, offset);
    for (std::uint32_t v : {40u, std::uint32_t(kSide), std::uint32_t(kSide)}) Put32(out, v);
    Put16(out, 1);
    Put16(out, 4);
    for (std::uint32_t v : {0u, std::uint32_t(kStride * kSide), 3780u, 3780u, 16u, 16u}) Put32(out, v);
    for (const auto& bgr : kColors) out.insert(out.end(), {bgr[0], bgr[1], bgr[2], 0});
    for (int y = kSide - 1; y >= 0; --y)  // bottom row first
        for (int x = 0; x < kSide; x += 2)
            out.push_back(static_cast<std::uint8_t>(Nibble(kRows[y][x]) << 4 | Nibble(kRows[y][x + 1])));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: zoetrel_draw_icon OUT.bmp\n", stderr);
        return 2;
    }
    for (const char* row : kRows)
        if (std::strlen(row) != kSide) {
            std::fprintf(stderr, "row \"%s\" is not %d pixels wide\n", row, kSide);
            return 1;
        }
    std::vector<std::uint8_t> bytes = Bitmap();
    std::FILE* file = std::fopen(argv[1], "wb");
    bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
