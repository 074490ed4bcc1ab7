// A headless form with one player on it, files whose frames say which record
// they are, and bounded waits that keep the synchronize queue running.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "component/Internals.h"
#include "support/Pump.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Application.h"
#include "platform/runtime/Threads.h"
#include "writer/FlicWriter.h"
#include "zoetrel/FlicPlayer.h"
#include "zoetrel/FlicWriter.h"

namespace zoetrel::testing {

// Record i of a numbered file paints every pixel with colour index i;
// palette entry k is (k, 255 - k, 7). NumberedFile writes one with TFlicWriter.
// NumberedFlic builds one byte by byte, for tests that need a ring frame of
// its own look (it paints kRingIndex), add chunks to a record or break the file.
constexpr int kRingIndex = 200;

inline writer::Chunk FillChunk(int width, int height, int index) {
    return {FLI_COPY, writer::Bytes(static_cast<std::size_t>(width) * height, static_cast<std::uint8_t>(index)), {}};
}

inline writer::Chunk NumberedPalette() {
    std::vector<writer::RGB> palette(256);
    for (int k = 0; k < 256; ++k)
        palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k), 7};
    return {COLOR_256, writer::EncodeColor256(palette), {}};
}

inline std::uint32_t NumberedPixel(int index) {
    return static_cast<std::uint32_t>(index) << 16 | static_cast<std::uint32_t>(255 - index) << 8 | 7;
}

inline writer::Flic NumberedFlic(int frames, bool ring = true, int width = 8, int height = 4) {
    writer::Flic flic;
    flic.width = static_cast<std::uint16_t>(width);
    flic.height = static_cast<std::uint16_t>(height);
    for (int i = 0; i < frames; ++i) flic.frames.push_back({{FillChunk(width, height, i)}, {}, {}, {}});
    flic.frames.front().chunks.insert(flic.frames.front().chunks.begin(), NumberedPalette());
    if (ring) flic.frames.push_back({{FillChunk(width, height, kRingIndex)}, {}, {}, {}});
    else flic.framesField = static_cast<std::uint16_t>(frames);
    return flic;
}

inline std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "playback_" + std::to_string(::getpid()) + "_" + name;
}

inline std::string TempFile(const std::string& name, const writer::Bytes& bytes) {
    std::string path = TempPath(name);
    writer::WriteFile(path, bytes);
    return path;
}

// Written by TFlicWriter at full speed with the numbered palette: one frame
// per picture (width * height indices), the ring frame back to the first.
inline std::string NumberedPictures(const std::string& name, const std::vector<std::vector<std::uint8_t>>& pictures,
                                    int width, int height, bool ring = true) {
    TRGB palette[256];
    for (int k = 0; k < 256; ++k) palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k), 7};
    std::string path = TempPath(name);
    TFlicWriter writer(path, {.kind = TFlicKind::FLC, .width = width, .height = height, .speed = 0, .ringFrame = ring});
    for (const std::vector<std::uint8_t>& picture : pictures) writer.AddFrame(picture, palette);
    writer.Finish();
    return path;
}

// Its ring frame shows record 0 again.
inline std::string NumberedFile(const std::string& name, int frames, bool ring = true, int width = 8, int height = 4) {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < frames; ++i)
        pictures.emplace_back(static_cast<std::size_t>(width) * height, static_cast<std::uint8_t>(i));
    return NumberedPictures(name, pictures, width, height, ring);
}


class TRig {
public:
    explicit TRig(int formWidth = 400, int formHeight = 300) : form(nullptr) {
        form.SetBounds(0, 0, formWidth, formHeight);
        player = new TZoetrel(&form);
        player->PlaySpeed(plCustom);
        player->CustomSpeed(0);
        previousHandler_ = zp::SetMessageDlgHandler([this](const std::string& message, zp::TMsgDlgType, zp::TMsgDlgButtons) {
            std::lock_guard lock(mutex_);
            messages_.push_back(message);
            return zp::mrOk;
        });
        player->OnFrameChange([this](zp::TObject*) { Record("frame"); });
        player->OnLoop([this](zp::TObject*) { Record("loop"); });
        player->OnStop([this](zp::TObject*) { Record("stop"); });
    }
    ~TRig() {
        delete player;
        zp::SetMessageDlgHandler(previousHandler_);
    }

    void Load(const std::string& path, TPlayFrom from = plRAM) {
        player->FileName(path);
        player->PlayFrom(from);
        player->Open();
    }
    bool WaitForStops(int count = 1) {
        return PumpUntil([&] { return stops >= count && !detail::Internals::RunActive(*player); });
    }
    // Deletes the player on a thread of its own while this thread pumps, as a
    // host destroying it from a worker would; a fresh player takes its place.
    // False when the destruction did not finish in time.
    bool DestroyFromAnotherThread() {
        std::atomic<bool> destroyed{false};
        std::thread destroyer([&] {
            delete player;
            destroyed = true;
        });
        const bool finished = PumpUntil([&] { return destroyed.load(); });
        destroyer.join();
        player = new TZoetrel(&form);
        return finished;
    }
    bool WaitForRunEnd() {
        return PumpUntil([&] { return !detail::Internals::RunActive(*player); });
    }
    TFlicInfo Info() const {
        TFlicInfo info{};
        player->QueryFlicInfo(info);
        return info;
    }
    // Colour index shown at the control's top-left pixel, from the form's surface.
    int ShownIndex() const { return static_cast<int>(form.Surface()->Pixel(player->Left(), player->Top()) >> 16); }

    template <typename T>
    std::vector<T> Copy(const std::vector<T>& values) const {
        std::lock_guard lock(mutex_);
        return values;
    }
    std::vector<std::string> Events() const { return Copy(events_); }
    std::vector<int> Shown() const { return Copy(shown_); }
    std::vector<TFlicInfo> Infos() const { return Copy(infos_); }
    std::vector<std::string> Messages() const { return Copy(messages_); }

    mutable zp::TForm form;
    TZoetrel* player;
    std::atomic<int> frames{0}, loops{0}, stops{0};
    // Runs on the playback thread inside OnFrameChange, after the frame was recorded.
    std::function<void(int framesSeen)> onFrame;

private:
    void Record(const std::string& event) {
        const int seen = event == "frame" ? ++frames : 0;
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            // The frame's blit has finished, and the next cannot start before we return.
            if (seen) {
                shown_.push_back(ShownIndex());
                infos_.push_back(Info());
            }
        }
        if (event == "loop") ++loops;
        if (event == "stop") ++stops;
        if (seen && onFrame) onFrame(seen);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> events_, messages_;
    std::vector<int> shown_;
    std::vector<TFlicInfo> infos_;
    zp::TMessageDlgHandler previousHandler_;
};

inline std::vector<int> Range(int first, int last) {
    std::vector<int> values;
    for (int i = first; i <= last; ++i) values.push_back(i);
    return values;
}

inline std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The three ways a run gets its frames: from memory, streamed record by
// record, streamed a frame at a time.
struct TPlayMode {
    const char* name;
    TPlayFrom from;
    bool readBig;
};
inline void PrintTo(const TPlayMode& mode, std::ostream* os) { *os << mode.name; }

inline auto PlayModes() {
    return ::testing::Values(TPlayMode{"memory", plRAM, false}, TPlayMode{"disk", plDisk, false},
                             TPlayMode{"diskReadBig", plDisk, true});
}
inline std::string PlayModeName(const ::testing::TestParamInfo<TPlayMode>& info) { return info.param.name; }

class PlayModeTest : public ::testing::TestWithParam<TPlayMode> {
protected:
    void Load(const writer::Flic& flic, const std::string& name) {
        LoadPath(TempFile(std::string(GetParam().name) + "_" + name, writer::Write(flic)));
    }
    void LoadNumbered(int frames, const std::string& name, bool ring = true) {
        LoadPath(NumberedFile(std::string(GetParam().name) + "_" + name, frames, ring));
    }
    void LoadPath(const std::string& path) {
        rig.player->ReadBig(GetParam().readBig);
        rig.Load(path, GetParam().from);
        ASSERT_EQ(rig.Info().State, stStop);
    }
    TRig rig;
};

}  // namespace zoetrel::testing
