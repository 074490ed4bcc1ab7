// What the reliability tests share: a player on a headless form, a message
// log that answers every box by itself, bounded waits for runs, and the
// check that a test left no memory block, graphics object or timer request.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "component/Internals.h"
#include "support/Pump.h"
#include "flic/Format.h"
#include "fuzz/StreamWalk.h"
#include "platform/ui/Dialogs.h"
#include "platform/Probes.h"
#include "platform/ui/Application.h"
#include "platform/graphics/Graphics.h"
#include "platform/runtime/Threads.h"
#include "writer/FlicWriter.h"
#include "zoetrel/FlicWriter.h"

namespace zoetrel::reliability {

using writer::Bytes;

enum class Outcome { Opens, Refused, IoError };

inline std::ostream& operator<<(std::ostream& out, Outcome outcome) {
    static const char* const names[] = {"opens", "refused", "ioerror"};
    return out << names[static_cast<int>(outcome)];
}

inline Outcome OutcomeNamed(const std::string& name) {
    if (name == "ok") return Outcome::Opens;
    return name == "refused" ? Outcome::Refused : Outcome::IoError;
}

// ---- fixtures ----------------------------------------------------------------

constexpr int kWidth = 10, kHeight = 4;  // not a multiple of 4: the run uses a separate frame buffer

inline writer::Chunk MakeChunk(std::uint16_t type, Bytes payload, std::optional<std::uint32_t> sizeField = {}) {
    writer::Chunk chunk;
    chunk.type = type;
    chunk.payload = std::move(payload);
    chunk.sizeField = sizeField;
    return chunk;
}

inline writer::Frame MakeFrame(std::vector<writer::Chunk> chunks) {
    writer::Frame frame;
    frame.chunks = std::move(chunks);
    return frame;
}

inline Bytes Picture(std::uint8_t seed) {
    Bytes picture(std::size_t{kWidth} * kHeight);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(seed + i % 7);
    return picture;
}

// An FLC with a prefix before its first frame: a palette and a BYTE_RUN
// picture, then DELTA_FLC frames and a ring frame back to the first picture.
inline writer::Flic GoodFlic(int frames = 3) {
    writer::Flic flic;
    flic.width = kWidth;
    flic.height = kHeight;
    flic.speed = 10;
    flic.prefix = Bytes(8, 0);
    std::vector<writer::RGB> colors(16);  // few, so that a sweep over every byte stays short
    for (int i = 0; i < 16; ++i) colors[i] = {std::uint8_t(16 * i), std::uint8_t(255 - i), std::uint8_t(i / 2)};
    flic.frames.push_back(MakeFrame({MakeChunk(COLOR_256, writer::EncodeColor256(colors)),
                                     MakeChunk(BYTE_RUN, writer::EncodeByteRun(Picture(0), kWidth, kHeight))}));
    for (int i = 1; i <= frames; ++i) {
        const Bytes previous = Picture(std::uint8_t(i - 1));
        const Bytes next = i == frames ? Picture(0) : Picture(std::uint8_t(i));
        flic.frames.push_back(MakeFrame({MakeChunk(DELTA_FLC, writer::EncodeDeltaFLC(previous, next, kWidth, kHeight))}));
    }
    return flic;
}

// GoodFlic's pictures and colours written by TFlicWriter: `frames` pictures
// and a ring frame, for tests that need a good animation, not its bytes.
inline void WriteGoodAnimation(const std::string& path, int frames, std::int32_t speedMs) {
    TRGB palette[256]{};
    for (int i = 0; i < 16; ++i) palette[i] = {std::uint8_t(16 * i), std::uint8_t(255 - i), std::uint8_t(i / 2)};
    TFlicWriter writer(path, {.kind = TFlicKind::FLC, .width = kWidth, .height = kHeight, .speed = speedMs});
    for (int i = 0; i < frames; ++i) writer.AddFrame(Picture(static_cast<std::uint8_t>(i)), palette);
    writer.Finish();
}

// ---- harness -------------------------------------------------------------------

// Records every message box, from any thread, and answers as a closed box.
class MessageLog {
public:
    MessageLog() {
        previous_ = zp::SetMessageDlgHandler([this](const std::string& text, zp::TMsgDlgType, zp::TMsgDlgButtons) {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
            return zp::mrNone;
        });
    }
    ~MessageLog() { zp::SetMessageDlgHandler(previous_); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return texts_.size();
    }
    std::vector<std::string> Texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    zp::TMessageDlgHandler previous_;
};

using testing::PumpUntil;

struct RunEvents {
    std::atomic<int> stops{0}, frames{0}, loops{0};
    // On the playback thread, after counting.
    std::function<void(int shown)> onFrame;
    std::function<void()> onStop;
};

inline void Watch(TZoetrel& player, RunEvents& events) {
    player.OnStop([&events](zp::TObject*) {
        ++events.stops;
        if (events.onStop) events.onStop();
    });
    player.OnFrameChange([&events](zp::TObject*) {
        const int shown = ++events.frames;
        if (events.onFrame) events.onFrame(shown);
    });
    player.OnLoop([&events](zp::TObject*) { ++events.loops; });
}

inline bool WaitForRunEnd(const TZoetrel& player, int timeoutMs = testing::kHangGuardMs) {
    return PumpUntil([&player] { return !detail::Internals::RunActive(player); }, timeoutMs);
}

class ReliabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        zp::faults::Reset();
        // Only an Abort answer may end the application, and the log never gives one.
        previousHalt_ = zp::SetHaltHandler([](int) {
            ADD_FAILURE() << "the application was halted";
            throw std::runtime_error("halted");
        });
        form_ = std::make_unique<zp::TForm>(nullptr);
        form_->SetBounds(0, 0, 320, 240);
        baselineBlocks_ = zp::GetMemoryStats().liveBlocks;
    }

    void TearDown() override {
        ExpectNothingLeft();
        form_.reset();
        zp::faults::Reset();
        zp::SetHaltHandler(previousHalt_);
        for (const std::string& path : fixtures_) std::remove(path.c_str());
    }

    // A fresh player for `file`, replacing the previous one. With
    // waitForRun false a run still going is left to Destroy to stop.
    TZoetrel& NewPlayer(const std::string& file, bool waitForRun = true) {
        if (waitForRun) DestroyPlayer();
        delete player_;  // Destroy stops a run and waits for its end
        player_ = new TZoetrel(form_.get());
        player_->FileName(file);
        return *player_;
    }

    TZoetrel& Player() { return *player_; }

    void DestroyPlayer() {
        if (!player_) return;
        EXPECT_TRUE(WaitForRunEnd(*player_)) << "the run did not end; Destroy stops it";
        delete player_;
        player_ = nullptr;
    }

    void ExpectNothingLeft() {
        DestroyPlayer();
        EXPECT_EQ(zp::GetMemoryStats().liveBlocks, baselineBlocks_) << "memory blocks leaked";
        EXPECT_EQ(zp::LiveGdiObjects().Total(), 0) << "graphics objects leaked";
        EXPECT_EQ(zp::TimerPeriodRequests(), 0) << "timer resolution not restored";
    }

    std::string WriteFixture(const std::string& name, const Bytes& bytes) {
        const std::string path = FixturePath(name);
        writer::WriteFile(path, bytes);
        return path;
    }

    std::string WriteAnimation(const std::string& name, int frames, std::int32_t speedMs) {
        const std::string path = FixturePath(name);
        WriteGoodAnimation(path, frames, speedMs);
        return path;
    }

    Outcome OpenInMemory() {
        const std::size_t before = messages_.Count();
        player_->PlayFrom(plRAM);
        try {
            player_->Open();
        } catch (const zp::EInOutError& error) {
            lastError_ = error.what();
            EXPECT_FALSE(detail::Internals::Loaded(*player_)) << "a failed Open left frames loaded";
            return Outcome::IoError;
        }
        if (detail::Internals::Loaded(*player_)) return Outcome::Opens;
        EXPECT_GT(messages_.Count(), before) << "Open refused the file without a message";
        if (messages_.Count() > before) lastError_ = messages_.Texts().back();
        return Outcome::Refused;
    }

    Outcome StreamFromDisk(bool readBig) {
        try {
            return detail::WalkStream(*player_, readBig) ? Outcome::Opens : Outcome::Refused;
        } catch (const zp::EInOutError& error) {
            lastError_ = error.what();
            return Outcome::IoError;
        } catch (const EFlicFormatError& refused) {
            // The reason stays with the player; a run shows its load message instead.
            EXPECT_FALSE(refused.Refusal.Reason.empty());
            EXPECT_EQ(refused.Refusal.Text(), player_->LastRefusal().Text());
            lastError_ = refused.what();
            return Outcome::Refused;
        }
    }

    // A whole run at full speed; false when it did not end in time.
    bool PlayToEnd(TPlayFrom from, RunEvents& events) {
        player_->PlayFrom(from);
        player_->PlaySpeed(plCustom);
        player_->CustomSpeed(0);
        Watch(*player_, events);
        player_->Play();
        return WaitForRunEnd(*player_);
    }

    // Removed at the end of the test.
    std::string FixturePath(const std::string& name) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string stem = std::string(test->test_suite_name()) + "-" + test->name() + "-" + name;
        std::replace(stem.begin(), stem.end(), '/', '_');
        // The process id keeps apart the same test run from several build trees at once.
        std::string path = ::testing::TempDir() + "zoetrel-" + std::to_string(getpid()) + "-" + stem + ".flc";
        if (std::find(fixtures_.begin(), fixtures_.end(), path) == fixtures_.end()) fixtures_.push_back(path);
        return path;
    }

    MessageLog messages_;
    std::vector<std::string> fixtures_;
    std::string lastError_;  // of the last I/O error or refusal met, for failure reports
    zp::THaltHandler previousHalt_;
    std::unique_ptr<zp::TForm> form_;
    TZoetrel* player_ = nullptr;
    long baselineBlocks_ = 0;
};

}  // namespace zoetrel::reliability
