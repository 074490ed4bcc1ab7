// Access to TZoetrel's private steps for the playback thread, tests,
// fuzzers and benchmarks. Not part of the public face.
#pragma once

#include <cstdint>

#include "component/PlayerState.h"
#include "codec/FrameParser.h"
#include "flic/FileSource.h"
#include "zoetrel/FlicPlayer.h"

namespace zoetrel::detail {

// The open file of Open or of a disk-streaming run, with the reader's running position.
struct TFlicStream : TPlayerFileSource {};

struct Internals {
    static TFrameRecord& Record(TZoetrel& z, int index) { return z.FrameTable[index]; }
    static const TFlicHeader& Header(const TZoetrel& z) { return z.FHeader; }
    static TFlicHeader& MutableHeader(TZoetrel& z) { return z.FHeader; }
    static bool Loaded(const TZoetrel& z) { return z.FLoaded; }
    static bool Opened(const TZoetrel& z) { return z.FOpened; }
    static bool HasRingFrame(const TZoetrel& z) { return z.FState->Sequence.HasRingFrame(); }
    static bool Playing(const TZoetrel& z) { return z.FPlaying.load(); }
    // A run was started and its thread has not finished yet.
    static bool RunActive(const TZoetrel& z) { return z.FState->Run.Active(); }

    static bool OpenStream(TZoetrel& z, TFlicStream& s) { return z.OpenStream(s); }
    static void ReadDiskFrame(TZoetrel& z, TFlicStream& s, int index) { z.ReadDiskFrame(s, index); }
    static void FreeDiskFrame(TZoetrel& z, int index) { z.FreeDiskFrame(index); }
    static void RewindStream(TZoetrel& z, TFlicStream& s) { z.RewindStream(s); }
    static void CloseStream(TZoetrel& z, TFlicStream& s) { z.CloseStream(s); }
    static void FreeFLCMemory(TZoetrel& z) { z.FreeFLCMemory(); }

    static TRGB* RawPalette(TZoetrel& z) { return z.RawPalette; }
    static const zp::LOGPALETTE& LogPalette(const TZoetrel& z) { return z.FLogPalette; }
    static const zp::RGBQUAD* ColorTable(const TZoetrel& z) { return z.FBitmapInfo.bmiColors; }
    static zp::HPALETTE Palette(const TZoetrel& z) { return z.FPalette; }
    static void CalculatePalette(TZoetrel& z) { z.CalculatePalette(); }
    static void DrawFrame(TZoetrel& z, std::uint16_t index) { z.DrawFrame(index); }
    static std::uint8_t*& FrameBuffer(TZoetrel& z) { return z.FrameBuffer; }

    static void SetupSurface(TZoetrel& z) { z.SetupSurface(); }
    static void TeardownSurface(TZoetrel& z) { z.TeardownSurface(); }
    static zp::HDC MemDC(const TZoetrel& z) { return z.FMemDC; }
    static zp::HBITMAP Dib(const TZoetrel& z) { return z.FDib; }
    static int DibStride(const TZoetrel& z) { return z.FState->DibStride; }
    static std::uint8_t* DibBits(const TZoetrel& z) { return z.FDibBits; }
};

}  // namespace zoetrel::detail
