// TZoetrel itself: construction, destruction, the information query and the
// published properties that are plain stored values.
#include "zoetrel/FlicPlayer.h"

#include "component/PlayerState.h"
#include "platform/runtime/System.h"

namespace zoetrel {

TZoetrel::TZoetrel(zp::TComponent* owner)
    : zp::TGraphicControl(owner), FState(std::make_unique<detail::TPlayerState>()) {
    SetBounds(Left(), Top(), 320, 240);
    Color(zp::clScrollBar);
    // The remaining settings and counters start as their members declare them.
    BrightnessSet(0);
    ContrastSet(1.0);
    FFileName.clear();
    CaptionSet("Zoetrel");

    zp::OSVERSIONINFO version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (zp::GetVersionExA(&version)) FPlatformId = version.dwPlatformId;
}

TZoetrel::~TZoetrel() {
    // A run still reads the frame table and draws on this control: it has to
    // be over before anything is released.
    WaitForRunEnd();
    FreeFLCMemory();
}

void TZoetrel::QueryFlicInfo(TFlicInfo& info) const {
    std::lock_guard lock(FState->HeaderLock);
    info.Width = FHeader.width;
    info.Height = FHeader.height;
    info.Speed = FHeader.speed;
    info.Frames = FHeader.frames;
    // A run that ends after its ring frame stops one past it; the picture is
    // then the first one again, so that reads as 0 too.
    std::int32_t current = FCurrentFrame.load(std::memory_order_relaxed);
    info.CurrentFrame = current == FHeader.frames || current == FHeader.frames + 1 ? 0 : current;
    info.FramesPlayed = FFramesPlayed.load(std::memory_order_relaxed);
    if (FHeader.type == FLI_MAGIC) info.Format = frOLD;
    else if (FHeader.type == FLC_MAGIC || FHeader.type == FLX_MAGIC) info.Format = frNEW;  // FLX: FLC's layout
    if (FPlaying.load(std::memory_order_acquire)) info.State = stPlay;
    else info.State = FOpened ? stStop : stNone;
}

TFlicLayout TZoetrel::Layout() const {
    if (!FLoaded) return {};
    std::lock_guard lock(FState->HeaderLock);
    const bool ring = FState->Sequence.HasRingFrame();
    return {FHeader.oframe1, FHeader.oframe2, ring, FHeader.frames + (ring ? 1 : 0)};
}

const TFrameRecord* TZoetrel::LoadedRecord(int index) const {
    if (index < 0 || index >= Layout().Records) return nullptr;
    return &FrameTable[index];
}

std::string TZoetrel::FileName() const {
    std::lock_guard lock(FState->PropertyLock);
    return FFileName;
}

void TZoetrel::FileName(const std::string& value) {
    std::lock_guard lock(FState->PropertyLock);
    FFileName = value;
}

std::string TZoetrel::Caption() const {
    std::lock_guard lock(FState->PropertyLock);
    return FCaption;
}

zp::TNotifyEvent TZoetrel::EventOf(EventField event) const {
    std::lock_guard lock(FState->PropertyLock);
    return this->*event;
}

void TZoetrel::SetEvent(EventField event, zp::TNotifyEvent handler) {
    std::lock_guard lock(FState->PropertyLock);
    this->*event = std::move(handler);
}

void TZoetrel::RaiseEvent(EventField event) {
    zp::TNotifyEvent handler = EventOf(event);
    // Called outside the lock: a handler may call Stop, Play or a setter.
    if (handler) handler(nullptr);
}

}  // namespace zoetrel
