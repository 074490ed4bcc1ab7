#include "zoetrel/FlicPlayer.h"

namespace zoetrel {

TZoetrel::TZoetrel(zp::TComponent* owner) : zp::TGraphicControl(owner) {}
TZoetrel::~TZoetrel() = default;
void TZoetrel::QueryFlicInfo(TFlicInfo&) const {}
std::string TZoetrel::FileName() const { return FFileName; }
void TZoetrel::FileName(const std::string& value) { FFileName = value; }
std::string TZoetrel::Caption() const { return FCaption; }
zp::TNotifyEvent TZoetrel::OnLoop() const { return FOnLoop; }
void TZoetrel::OnLoop(zp::TNotifyEvent h) { FOnLoop = h; }
zp::TNotifyEvent TZoetrel::OnStop() const { return FOnStop; }
void TZoetrel::OnStop(zp::TNotifyEvent h) { FOnStop = h; }
zp::TNotifyEvent TZoetrel::OnNewSize() const { return FOnNewSize; }
void TZoetrel::OnNewSize(zp::TNotifyEvent h) { FOnNewSize = h; }
zp::TNotifyEvent TZoetrel::OnFrameChange() const { return FOnFrameChange; }
void TZoetrel::OnFrameChange(zp::TNotifyEvent h) { FOnFrameChange = h; }
void TZoetrel::RaiseEvent(zp::TNotifyEvent TZoetrel::*) {}
void TZoetrel::WaitForRunEnd() {}
void TZoetrel::RunEnded() {}

}  // namespace zoetrel
