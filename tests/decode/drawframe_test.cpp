// DrawFrame and the palette through the component: hand-filled frame records
// decoded into a frame buffer the test owns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "component/Internals.h"
#include "platform/Probes.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Dialogs.h"
#include "platform/graphics/Graphics.h"
#include "platform/runtime/System.h"
#include "zoetrel/FlicPlayer.h"

namespace {

using zoetrel::TZoetrel;
using zoetrel::detail::Internals;
using Bytes = std::vector<std::uint8_t>;

// Feeds hand-made chunk records to a TZoetrel through Internals and checks the picture, the
// palette and the questions asked. SetUp gives the player a size and the test's own pixel buffer,
// so no file has to be opened, and replaces the dialog and halt handlers. A test then fills a
// record with SetChunks and calls DrawFrame. Halting is turned into a thrown HaltCalled, which
// leaves DrawFrame at once and carries the exit code to the test. TearDown takes back the records
// and the buffer and restores both handlers.
struct HaltCalled {
    int exitCode;
};

struct Question {
    std::string message;
    zp::TMsgDlgType type;
    zp::TMsgDlgButtons buttons;
};

class DrawFrameTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 6, kHeight = 4;

    void SetUp() override {
        player_ = new TZoetrel(&form_);
        zoetrel::TFlicHeader& header = Internals::MutableHeader(*player_);
        header.width = kWidth;
        header.height = kHeight;
        Internals::FrameBuffer(*player_) = picture_.data();
        // The handler captures the fixture, so TearDown must put the previous one back. It reads
        // answer_ at the time of the call; a test sets its answer before DrawFrame.
        previousDialog_ = zp::SetMessageDlgHandler([this](const std::string& m, zp::TMsgDlgType t, zp::TMsgDlgButtons b) {
            questions_.push_back({m, t, b});
            return answer_;
        });
        previousHalt_ = zp::SetHaltHandler([](int code) { throw HaltCalled{code}; });
    }

    void TearDown() override {
        // The payloads are the test's: the component must not free them.
        for (int i = 0; i < zoetrel::FrameTableSize; ++i) Internals::Record(*player_, i) = {};
        // form_ is declared first and therefore destroyed last, when picture_ is already gone. The
        // player it owns must not point at that buffer by then.
        Internals::FrameBuffer(*player_) = nullptr;
        zp::SetMessageDlgHandler(previousDialog_);
        zp::SetHaltHandler(previousHalt_);
    }

    // Builds the record's chunk table from type and payload pairs. Each entry's size includes the
    // chunk header, and an empty payload gets a null pointer.
    void SetChunks(int record, const std::vector<std::pair<std::uint16_t, Bytes>>& chunks) {
        std::vector<zoetrel::TChunkEntry> entries;
        for (const auto& [type, bytes] : chunks) {
            // The entries hold pointers, so the bytes are kept in payloads_, which lives as long
            // as the fixture; a deque does not move its elements when it grows at the back.
            Bytes& payload = payloads_.emplace_back(bytes);
            entries.push_back({static_cast<std::uint32_t>(payload.size() + zoetrel::ChunkHeaderSize), type,
                               payload.empty() ? nullptr : payload.data()});
        }
        zoetrel::TFrameRecord& r = Internals::Record(*player_, record);
        r.header.chunks = static_cast<std::uint16_t>(entries.size());
        r.chunks = zoetrel::TChunkEntries(entries.data(), r.header.chunks);
    }

    Bytes Fill(std::uint8_t value) const { return Bytes(kWidth * kHeight, value); }

    zp::TForm form_{nullptr};
    TZoetrel* player_ = nullptr;  // owned by the form
    // A non-zero start value, so a picture cleared by BLACK differs from one that was not touched.
    Bytes picture_ = Fill(0x11);
    std::deque<Bytes> payloads_;
    std::vector<Question> questions_;
    int answer_ = zp::mrIgnore;
    zp::TMessageDlgHandler previousDialog_;
    zp::THaltHandler previousHalt_;
};

const Bytes kDeltaFliLine1 = {0x01, 0x00, 0x01, 0x00, 0x01, 0x02, 0x01, 0x07};  // line 1, x 2: one pixel 7
const Bytes kBlack;
// One packet, skip 0, one colour. Read as COLOR_64 it sets entry 0 to 252, 40, 0.
const Bytes kPalette63 = {0x01, 0x00, 0x00, 0x01, 63, 10, 0};

// Chunks apply in record order: BLACK clears the picture first, then the delta sets the pixel at 1
// * 6 + 2 = 8. The other way round, the pixel would be cleared again.
TEST_F(DrawFrameTest, BlackThenDeltaFliShowsTheDeltaOnBlack) {
    SetChunks(0, {{zoetrel::BLACK, kBlack}, {zoetrel::DELTA_FLI, kDeltaFliLine1}});
    Internals::DrawFrame(*player_, 0);
    Bytes expected = Fill(0);
    expected[1 * kWidth + 2] = 7;
    EXPECT_EQ(picture_, expected);
}

// PSTAMP is passed over without a question, unlike an unknown type. Record 1 was never filled and
// has no chunks to decode.
TEST_F(DrawFrameTest, PostageStampAndEmptyRecordChangeNothing) {
    SetChunks(0, {{zoetrel::PSTAMP, {0x01, 0x00, 0x02, 0x00, 0x0F, 0x00, 0xFF, 0xFF}}});
    Internals::DrawFrame(*player_, 0);
    Internals::DrawFrame(*player_, 1);
    EXPECT_EQ(picture_, Fill(0x11));
    EXPECT_TRUE(questions_.empty());
}

TEST_F(DrawFrameTest, UnknownChunkIgnoredDecodesTheRestOfTheFrame) {
    SetChunks(0, {{99, {1, 2, 3}}, {zoetrel::BLACK, kBlack}});
    Internals::DrawFrame(*player_, 0);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].message, "Unknown chunk type! (99) continue?");
    EXPECT_EQ(questions_[0].type, zp::mtError);
    EXPECT_EQ(questions_[0].buttons, (zp::TMsgDlgButtons{zp::mbAbort, zp::mbIgnore}));
    EXPECT_EQ(picture_, Fill(0));
}

// mrCancel is treated like Ignore, so the BLACK chunk after the unknown one is still decoded.
TEST_F(DrawFrameTest, UnknownChunkClosedBoxAlsoContinues) {
    answer_ = zp::mrCancel;
    SetChunks(0, {{0, {}}, {zoetrel::BLACK, kBlack}});
    Internals::DrawFrame(*player_, 0);
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(picture_, Fill(0));
}

TEST_F(DrawFrameTest, UnknownChunkAbortHaltsAtOnce) {
    answer_ = zp::mrAbort;
    SetChunks(0, {{99, {}}, {zoetrel::BLACK, kBlack}});
    try {
        Internals::DrawFrame(*player_, 0);
        // Reached only if DrawFrame returns, which means the halt handler was not called. The
        // unchanged background below shows that the halt came before BLACK was decoded.
        ADD_FAILURE() << "Abort did not halt";
    } catch (const HaltCalled& halt) {
        EXPECT_EQ(halt.exitCode, 1);
    }
    EXPECT_EQ(picture_, Fill(0x11));
}

// Without a frame buffer the chunks are not even looked at: type 99 raises no question.
TEST_F(DrawFrameTest, NoFrameBufferDecodesNothing) {
    SetChunks(0, {{99, {}}, {zoetrel::BLACK, kBlack}});
    Internals::FrameBuffer(*player_) = nullptr;
    Internals::DrawFrame(*player_, 0);
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(picture_, Fill(0x11));
}

TEST_F(DrawFrameTest, HostilePayloadInAFrameEndsOnlyItsChunk) {
    // Announces five lines and a copy of 127 words, but no pixel data follows.
    const Bytes truncatedFlc = {0x05, 0x00, 0x01, 0x00, 0x00, 0x7F};
    const Bytes runPastEverything = {0xFF, 0x7F, 0x01, 0x00, 0x01, 0x00, 0x80, 0x09};
    SetChunks(0, {{zoetrel::BLACK, kBlack}, {zoetrel::DELTA_FLC, truncatedFlc},
                  {zoetrel::DELTA_FLI, runPastEverything}, {zoetrel::DELTA_FLI, kDeltaFliLine1}});
    Internals::DrawFrame(*player_, 0);
    Bytes expected = Fill(0);
    expected[1 * kWidth + 2] = 7;
    EXPECT_EQ(picture_, expected);
}

// ---- palette ----

zp::PALETTEENTRY LogEntry(const TZoetrel& z, int i) { return Internals::LogPalette(z).palPalEntry[i]; }

// The two forms store the channels in different order, red first in the log palette and blue first
// in the colour table, so entry 5 is read from both.
TEST_F(DrawFrameTest, PaletteChunkUpdatesBothFormsOfTheAdjustedPalette) {
    SetChunks(0, {{zoetrel::COLOR_64, kPalette63}, {zoetrel::COLOR_256, {0x01, 0x00, 0x05, 0x01, 1, 2, 255}}});
    Internals::DrawFrame(*player_, 0);
    const zp::PALETTEENTRY e0 = LogEntry(*player_, 0), e5 = LogEntry(*player_, 5);
    EXPECT_EQ((std::vector<int>{e0.peRed, e0.peGreen, e0.peBlue, e0.peFlags}), (std::vector<int>{252, 40, 0, 0}));
    EXPECT_EQ((std::vector<int>{e5.peRed, e5.peGreen, e5.peBlue, e5.peFlags}), (std::vector<int>{1, 2, 255, 0}));
    const zp::RGBQUAD q5 = Internals::ColorTable(*player_)[5];
    EXPECT_EQ((std::vector<int>{q5.rgbBlue, q5.rgbGreen, q5.rgbRed, q5.rgbReserved}), (std::vector<int>{255, 2, 1, 0}));
    EXPECT_EQ(Internals::Palette(*player_), nullptr) << "no surface, so no palette object";
}

struct Adjustment {
    const char* name;
    std::uint8_t raw;
    double contrast;
    std::uint8_t brightness;
    std::uint8_t shown;
};

const Adjustment kAdjustments[] = {
    {"Neutral", 123, 1.0, 0, 123},
    {"BrightnessCapsAt255", 255, 1.0, 10, 255},
    {"HalfOf3RoundsToEven2", 3, 0.5, 0, 2},
    {"HalfOf5RoundsToEven2", 5, 0.5, 0, 2},
    {"HalfOf7RoundsToEven4", 7, 0.5, 0, 4},
    {"RoundsBeforeBrightness", 5, 0.5, 1, 3},
    {"ExactQuarterHalfRoundsToEven0", 2, 0.25, 0, 0},
    {"ExactQuarterHalfRoundsToEven2", 10, 0.25, 0, 2},
    // The double nearest 0.1, 0.3, 0.7, 0.9 or 1.1 is not that value, so the
    // exact product lies just beside a half that its rounded product hits.
    {"JustAboveHalfWith0_1RoundsUp", 5, 0.1, 0, 1},
    {"JustAboveHalfWith0_1RoundsUpPast2", 25, 0.1, 0, 3},
    {"JustBelowHalfWith0_3RoundsDown", 5, 0.3, 0, 1},
    {"JustBelowHalfWith0_3RoundsDownPast7", 25, 0.3, 0, 7},
    {"JustBelowHalfWith0_7RoundsDown", 5, 0.7, 0, 3},
    {"JustBelowHalfWith0_7RoundsDownPast45", 65, 0.7, 0, 45},
    {"JustAboveHalfWith0_9RoundsUp", 5, 0.9, 0, 5},
    {"JustAboveHalfWith1_1RoundsUp", 15, 1.1, 0, 17},
    {"NotNearAHalfWith0_1", 7, 0.1, 0, 1},
    {"ContrastCapsAt255", 200, 2.0, 0, 255},
    {"NegativeContrastShowsBlack", 100, -1.0, 0, 0},
    {"NegativeSumAfterBrightnessShowsBlack", 100, -1.0, 50, 0},
    {"NaNContrastShowsBlack", 100, std::numeric_limits<double>::quiet_NaN(), 5, 0},
    {"InfiniteContrastShowsWhite", 1, std::numeric_limits<double>::infinity(), 0, 255},
};

TEST_F(DrawFrameTest, CalculatePaletteAdjustsEveryChannel) {
    for (const Adjustment& a : kAdjustments) {
        SCOPED_TRACE(a.name);
        zoetrel::TRGB* raw = Internals::RawPalette(*player_);
        raw[7] = {a.raw, a.raw, a.raw};
        player_->Contrast(a.contrast);
        player_->Brightness(a.brightness);
        // Called directly, because setting contrast or brightness on a stopped player leaves the
        // adjusted palette as it is.
        Internals::CalculatePalette(*player_);
        const zp::PALETTEENTRY e = LogEntry(*player_, 7);
        const zp::RGBQUAD q = Internals::ColorTable(*player_)[7];
        EXPECT_EQ((std::vector<int>{e.peRed, e.peGreen, e.peBlue}), (std::vector<int>(3, a.shown)));
        EXPECT_EQ((std::vector<int>{q.rgbRed, q.rgbGreen, q.rgbBlue}), (std::vector<int>(3, a.shown)));
    }
}

// The new contrast shows only once the palette chunk is decoded again: 63 * 4 = 252, halved to
// 126.
TEST_F(DrawFrameTest, ContrastChangedWhileStoppedWaitsForThePaletteChunk) {
    SetChunks(0, {{zoetrel::COLOR_64, kPalette63}});
    Internals::DrawFrame(*player_, 0);
    player_->Contrast(0.5);
    EXPECT_EQ(LogEntry(*player_, 0).peRed, 252);
    Internals::DrawFrame(*player_, 0);
    EXPECT_EQ(LogEntry(*player_, 0).peRed, 126);
}

TEST_F(DrawFrameTest, TwoPaletteChunksInAFrameLeaveOnePaletteObject) {
    // Counted before the surface exists, so palettes alive elsewhere do not disturb the
    // comparison.
    const int before = zp::LiveGdiObjects().palettes;
    Internals::SetupSurface(*player_);
    ASSERT_NE(Internals::MemDC(*player_), nullptr);
    SetChunks(0, {{zoetrel::COLOR_64, kPalette63}, {zoetrel::COLOR_256, {0x01, 0x00, 0x00, 0x01, 9, 9, 9}}});
    Internals::DrawFrame(*player_, 0);
    // One more than before, not two: the palette object of the first chunk must not outlive the
    // second. The same object has to be selected in the memory DC and in the canvases of both
    // player and form.
    EXPECT_EQ(zp::LiveGdiObjects().palettes, before + 1);
    ASSERT_NE(Internals::Palette(*player_), nullptr);
    EXPECT_EQ(zp::CurrentPalette(Internals::MemDC(*player_)), Internals::Palette(*player_));
    EXPECT_EQ(zp::CurrentPalette(player_->Canvas()->Handle()), Internals::Palette(*player_));
    EXPECT_EQ(zp::CurrentPalette(form_.Canvas()->Handle()), Internals::Palette(*player_));
    EXPECT_EQ(LogEntry(*player_, 0).peRed, 9);
    // Has to come before the last count, since it releases the palette object along with the
    // surface.
    Internals::TeardownSurface(*player_);
    EXPECT_EQ(zp::LiveGdiObjects().palettes, before);
}

}  // namespace
