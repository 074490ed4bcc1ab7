// TZoetrel: a windowless control that plays FLIC animations (FLI and FLC).
//
//   auto* player = new zoetrel::TZoetrel(form);
//   player->FileName("intro.flc");
//   player->Open();
//   player->Play();
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/graphics/Graphics.h"
#include "zoetrel/FlicErrors.h"
#include "zoetrel/FlicRecords.h"
#include "zoetrel/FrameTable.h"
#include "zoetrel/Limits.h"
#include "zoetrel/Rgb.h"

namespace zoetrel {

enum TPlayFrom : std::uint8_t { plRAM, plDisk };
enum TPlaySpeed : std::uint8_t { plFlicSetting, plCustom };
enum TFlicFormat : std::uint8_t { frOLD, frNEW };
enum TFlicState : std::uint8_t { stPlay, stStop, stNone };

struct TFlicInfo {
    std::int32_t Width;
    std::int32_t Height;
    std::int32_t Speed;
    std::int32_t Frames;
    std::int32_t CurrentFrame;
    std::int32_t FramesPlayed;
    TFlicFormat Format;
    TFlicState State;
};

// What Open read into memory: where the first two frames start, whether a
// ring frame follows the frames, and how many frame records are held.
struct TFlicLayout {
    std::uint32_t OFrame1;
    std::uint32_t OFrame2;
    bool HasRingFrame;
    std::int32_t Records;
};

class TFlicThread;
class TFrameSource;
namespace detail {
struct Internals;
struct TFlicStream;
struct TPlayerState;
}

class TZoetrel : public zp::TGraphicControl {
public:
    explicit TZoetrel(zp::TComponent* owner);  // Create
    ~TZoetrel() override;                      // Destroy: stops a run and waits for its end

    void Open();
    void Play();
    void Stop();
    void QueryFlicInfo(TFlicInfo& info) const;

    // Extensions: pausing and stepping a run. Pause stops it after the frame
    // on screen, keeping its thread and surface (State stays stPlay); Resume
    // goes on with the next frame, paced from then on; StepFrame, while
    // paused, shows one more frame with its events. Without a run they do
    // nothing, and a run ends unpaused.
    void Pause();
    void Resume();
    bool Paused() const;
    void StepFrame();

    // Why the last Open or streaming run refused its file (Reason empty: it did not).
    TFlicRefusal LastRefusal() const;
    // What the last Open read into memory; all zero unless it loaded the file.
    TFlicLayout Layout() const;
    // Frame record `index` as Open read it; null unless index < Layout().Records.
    const TFrameRecord* LoadedRecord(int index) const;

    // Published properties: X() reads, X(value) writes.
    std::string FileName() const;
    void FileName(const std::string& value);
    std::string Caption() const;
    void Caption(const std::string& value) { CaptionSet(value); }
    double Contrast() const { return FContrast.load(std::memory_order_relaxed); }
    void Contrast(double value) { ContrastSet(value); }
    std::uint8_t Brightness() const { return FBrightness.load(std::memory_order_relaxed); }
    void Brightness(std::uint8_t value) { BrightnessSet(value); }
    TPlayFrom PlayFrom() const { return FPlayFrom; }
    void PlayFrom(TPlayFrom value) { FPlayFrom = value; }
    TPlaySpeed PlaySpeed() const { return FPlaySpeed.load(std::memory_order_relaxed); }
    void PlaySpeed(TPlaySpeed value) { FPlaySpeed.store(value, std::memory_order_relaxed); }
    std::int32_t CustomSpeed() const { return FCustomSpeed.load(std::memory_order_relaxed); }
    void CustomSpeed(std::int32_t value) { FCustomSpeed.store(value, std::memory_order_relaxed); }
    bool LoopPlayback() const { return FLoopPlayback.load(std::memory_order_relaxed); }
    void LoopPlayback(bool value) { FLoopPlayback.store(value, std::memory_order_relaxed); }
    bool AutoSize() const { return FAutoSize; }
    void AutoSize(bool value) { FAutoSize = value; }
    bool ReadBig() const { return FReadBig.load(std::memory_order_relaxed); }
    void ReadBig(bool value) { FReadBig.store(value, std::memory_order_relaxed); }
    bool Extend256Palette() const { return FExtend256Palette.load(std::memory_order_relaxed); }
    void Extend256Palette(bool value) { FExtend256Palette.store(value, std::memory_order_relaxed); }

    // Events, raised with a null sender: OnNewSize on the thread calling
    // Open, the others on the playback thread.
    zp::TNotifyEvent OnLoop() const { return EventOf(&TZoetrel::FOnLoop); }
    void OnLoop(zp::TNotifyEvent handler) { SetEvent(&TZoetrel::FOnLoop, std::move(handler)); }
    zp::TNotifyEvent OnStop() const { return EventOf(&TZoetrel::FOnStop); }
    void OnStop(zp::TNotifyEvent handler) { SetEvent(&TZoetrel::FOnStop, std::move(handler)); }
    zp::TNotifyEvent OnNewSize() const { return EventOf(&TZoetrel::FOnNewSize); }
    void OnNewSize(zp::TNotifyEvent handler) { SetEvent(&TZoetrel::FOnNewSize, std::move(handler)); }
    zp::TNotifyEvent OnFrameChange() const { return EventOf(&TZoetrel::FOnFrameChange); }
    void OnFrameChange(zp::TNotifyEvent handler) { SetEvent(&TZoetrel::FOnFrameChange, std::move(handler)); }

    std::string ClassName() const override { return "TZoetrel"; }

protected:
    void Paint() override;

private:
    friend class TFlicThread;
    friend class TFrameSource;
    friend struct detail::Internals;

    // component/
    void CaptionSet(const std::string& value);
    using EventField = zp::TNotifyEvent TZoetrel::*;
    zp::TNotifyEvent EventOf(EventField event) const;
    void SetEvent(EventField event, zp::TNotifyEvent handler);
    void RaiseEvent(EventField event);
    void WaitForRunEnd();
    // flic/
    void FreeFLCMemory();
    bool ReadHeader(detail::TFlicStream& stream);
    void StartFrameRecords(detail::TFlicStream& stream);
    bool LoadFrames(detail::TFlicStream& stream);
    void ReadFrames(detail::TFlicStream& stream);
    void FreeFrameRecord(int index);
    bool OpenStream(detail::TFlicStream& stream);
    void ReadDiskFrame(detail::TFlicStream& stream, int index);
    void FreeDiskFrame(int index);
    void RewindStream(detail::TFlicStream& stream);
    void StartDiskFrame(detail::TFlicStream& stream, int frame);
    void CloseStream(detail::TFlicStream& stream);
    void Refuse(const TFlicRefusal& refusal);
    void RefuseFrom(std::exception_ptr error);
    // decode/
    void ContrastSet(double value);
    void BrightnessSet(std::uint8_t value);
    void CalculatePalette();
    void ResetPalette();
    void ResetPaletteLocked();
    // The memory context, the owner form's canvas and the control's canvas.
    void PaletteContexts(zp::HDC (&contexts)[3]);
    void SelectPaletteEverywhere();
    void ApplyPalette(const TRGB (&decoded)[256]);
    void DrawFrame(std::uint16_t index);
    // playback/
    void SetupSurface();
    // The run has nothing to do before the tick `quietUntil`, if given.
    void PresentFrame(std::optional<std::uint32_t> quietUntil);
    void SyncBlit();
    void TeardownSurface();

    // The fields, in their published order, but for the run's thread: it
    // frees itself, so FState->Run tracks it rather than a pointer that dangles.
    zp::TNotifyEvent FOnLoop;
    zp::TNotifyEvent FOnStop;
    zp::TNotifyEvent FOnNewSize;
    zp::TNotifyEvent FOnFrameChange;
    TPlayFrom FPlayFrom = plRAM;
    std::atomic<TPlaySpeed> FPlaySpeed{plFlicSetting};
    std::atomic<bool> FReadBig{false};
    std::atomic<bool> FExtend256Palette{false};
    std::atomic<bool> FLoopPlayback{false};
    bool FAutoSize = true;
    std::atomic<std::uint8_t> FBrightness{0};
    std::atomic<double> FContrast{1.0};
    std::atomic<std::int32_t> FCustomSpeed{40};
    std::string FFileName;
    std::string FCaption;
    bool FLoaded = false;
    std::atomic<bool> FPlaying{false};
    TFlicHeader FHeader{};
    std::atomic<std::int32_t> FCurrentFrame{0};
    std::atomic<std::int32_t> FFramesPlayed{0};
    std::atomic<std::uint32_t> FLastTick{0};
    std::uint32_t FPlatformId = 0;
    TFrameTable FrameTable;
    TRGB RawPalette[256]{};
    zp::BITMAPINFO FBitmapInfo{};  // header, then the colour table form of the adjusted palette
    zp::LOGPALETTE FLogPalette{};  // the logical palette form
    std::uint8_t* FDibBits = nullptr;
    std::uint8_t* FrameBuffer = nullptr;
    zp::HBITMAP FDib = nullptr;
    zp::HPALETTE FPalette = nullptr;
    zp::HGDIOBJ FOldBitmap = nullptr;
    zp::HPALETTE FPrevPalette = nullptr;
    zp::HPALETTE FSavedPalettes[3]{};  // memory context, owner form's canvas, control's canvas
    zp::HDC FMemDC = nullptr;
    zp::TColor FSavedBrushColor = 0;
    bool FOpened = false;

    // Bookkeeping of our own, behind FState: the locks (their order is
    // written beside them), the frame sequence, the run and the surface's state.
    std::unique_ptr<detail::TPlayerState> FState;
};

}  // namespace zoetrel
