// Every real corpus file that opens decodes, frame by frame and around its
// loop, to exactly the pictures its expected file gives.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "component/Internals.h"
#include "platform/ui/Forms.h"
#include "support/Corpus.h"
#include "zoetrel/FlicPlayer.h"

namespace {

using zoetrel::TZoetrel;
using zoetrel::detail::Internals;
using zoetrel::testing::Expected;

// width * height * 3 bytes: red, green, blue of each pixel's palette entry.
std::vector<std::uint8_t> RgbPicture(const TZoetrel& z, const std::vector<std::uint8_t>& frame) {
    const zp::LOGPALETTE& palette = Internals::LogPalette(z);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(frame.size() * 3);
    for (std::uint8_t index : frame) {
        const zp::PALETTEENTRY& e = palette.palPalEntry[index];
        rgb.insert(rgb.end(), {e.peRed, e.peGreen, e.peBlue});
    }
    return rgb;
}

class CorpusPictures : public ::testing::TestWithParam<Expected> {
protected:
    void TearDown() override {
        if (player_) Internals::FrameBuffer(*player_) = nullptr;
    }

    // Decodes `record` and compares the picture with `sha256`; on a mismatch
    // the picture is kept as a PNG and named in the failure.
    bool ShowsPicture(int shown, int record, const std::string& sha256) {
        Internals::DrawFrame(*player_, static_cast<std::uint16_t>(record));
        const Expected& e = GetParam();
        std::vector<std::uint8_t> rgb = RgbPicture(*player_, frame_);
        if (zoetrel::testing::Sha256Hex(rgb.data(), rgb.size()) == sha256) return true;
        std::string png = ::testing::TempDir() + zoetrel::testing::CorpusTestName({GetParam(), 0}) + "_shown" +
                          std::to_string(shown) + ".png";
        zoetrel::testing::WritePng(png, rgb.data(), e.width, e.height);
        ADD_FAILURE() << e.file << ": shown frame " << shown << " (record " << record << ") differs; picture in " << png;
        return false;
    }

    zp::TForm form_{nullptr};
    TZoetrel* player_ = nullptr;  // owned by the form
    std::vector<std::uint8_t> frame_;
};

TEST_P(CorpusPictures, DecodesToTheExpectedPictures) {
    const Expected& e = GetParam();
    if (e.path.empty()) GTEST_SKIP() << "corpus not found beside the checkout";
    player_ = new TZoetrel(&form_);
    player_->FileName(e.path);
    player_->PlayFrom(zoetrel::plRAM);
    player_->Open();
    ASSERT_TRUE(Internals::Loaded(*player_));
    ASSERT_EQ(Internals::Header(*player_).width, e.width);
    ASSERT_EQ(Internals::Header(*player_).height, e.height);
    ASSERT_EQ(Internals::HasRingFrame(*player_), e.ring);
    ASSERT_EQ(e.loopRecords.size(), e.loopSha256.size());
    ASSERT_EQ(e.framesSha256.size(), static_cast<std::size_t>(e.frames));

    // A run starts from a black picture and an all-zero palette.
    frame_.assign(static_cast<std::size_t>(e.width) * e.height, 0);
    Internals::FrameBuffer(*player_) = frame_.data();
    std::memset(Internals::RawPalette(*player_), 0, 256 * sizeof(zoetrel::TRGB));
    Internals::CalculatePalette(*player_);

    // The looping run's first frames are the plain run's pictures.
    for (std::size_t shown = 0; shown < e.loopRecords.size(); ++shown) {
        const std::string& sha = shown < e.framesSha256.size() ? e.framesSha256[shown] : e.loopSha256[shown];
        if (shown < e.framesSha256.size()) {
            EXPECT_EQ(sha, e.loopSha256[shown]);
        }
        if (!ShowsPicture(static_cast<int>(shown), e.loopRecords[shown], sha)) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusPictures, ::testing::ValuesIn(zoetrel::testing::CorpusParams(true)),
                         zoetrel::testing::CorpusTestName);

}  // namespace
