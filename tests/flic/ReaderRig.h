// A player on a headless form with its messages recorded, test files
// in a temporary folder, and the frame records read described as text so that
// memory and disk reading can be compared.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "component/Internals.h"
#include "flic/FrameSource.h"
#include "platform/Probes.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Application.h"
#include "support/Animation.h"
#include "support/Corpus.h"
#include "support/Pump.h"
#include "writer/FlicWriter.h"

namespace zoetrel::testing {

using detail::Internals;
using detail::TFlicStream;

// Type, size and payload hash of every chunk of a record, with the frame size.
inline std::string Describe(const TFrameRecord& record) {
    std::string text = std::to_string(record.header.size) + ":";
    for (const TChunkEntry& c : record.chunks) {
        const std::size_t payload = c.size - ChunkHeaderSize;
        text += " " + std::to_string(c.type) + "/" + std::to_string(c.size) + "/" + Sha256Hex(c.data, payload).substr(0, 16);
    }
    return text;
}

struct TRecordsRead {
    std::vector<std::string> records;  // 0 .. frames; record 0 again for a missing ring frame
    std::map<std::string, int> chunkCounts;  // over the records held, ring frame included
    bool ring = false;
};

class ReaderRig : public ::testing::Test {
protected:
    void SetUp() override {
        previousHandler_ = zp::SetMessageDlgHandler([this](const std::string& message, zp::TMsgDlgType, zp::TMsgDlgButtons) {
            messages.push_back(message);
            return zp::mrAbort;
        });
        baseline_ = zp::GetMemoryStats().liveBlocks;
        player = new TZoetrel(&form);
    }
    void TearDown() override {
        delete player;
        EXPECT_EQ(zp::GetMemoryStats().liveBlocks, baseline_) << "payloads left allocated";
        zp::SetMessageDlgHandler(previousHandler_);
        for (const std::string& path : paths_) std::remove(path.c_str());
    }

    std::string Save(const writer::Bytes& bytes) {
        const std::string path = NextPath();
        writer::WriteFile(path, bytes);
        return path;
    }
    std::string Save(const writer::Flic& flic) { return Save(writer::Write(flic)); }
    // A moving animation made by TFlicWriter.
    std::string SaveMoving(int width, int height, int frames, TFlicKind kind = TFlicKind::FLC) {
        const std::string path = NextPath();
        WriteMovingAnimation(path, width, height, frames, kind);
        return path;
    }

    void Open(const std::string& path, TPlayFrom from = plRAM) {
        player->FileName(path);
        player->PlayFrom(from);
        player->Open();
    }
    // A whole run at full speed, its hand-over pumped until it has ended.
    bool PlayToEnd(TPlayFrom from) {
        player->PlayFrom(from);
        player->PlaySpeed(plCustom);
        player->CustomSpeed(0);
        player->Play();
        return PumpUntil([this] { return !Internals::RunActive(*player); });
    }
    long LiveBlocksAboveBaseline() const { return zp::GetMemoryStats().liveBlocks - baseline_; }
    TFlicInfo Info() const {
        TFlicInfo info{};
        player->QueryFlicInfo(info);
        return info;
    }
    const TFlicHeader& Header() const { return Internals::Header(*player); }
    int Frames() const { return Header().frames; }

    // The records an Open in memory holds.
    TRecordsRead MemoryRecords() {
        TRecordsRead read;
        read.ring = Internals::HasRingFrame(*player);
        for (int i = 0; i <= Frames(); ++i) {
            const int record = TFrameSource::RecordOf(*player, i);
            read.records.push_back(Describe(Internals::Record(*player, record)));
            if (record == i) Count(Internals::Record(*player, record), read);
        }
        return read;
    }

    // The records a run without looping reads from disk, released as it goes.
    TRecordsRead DiskRecords(bool readBig) {
        TRecordsRead read;
        Internals::FreeFLCMemory(*player);  // a run streams only what memory does not hold
        player->ReadBig(readBig);
        TFrameSource source(*player);
        if (!source.Open()) return read;
        for (int i = 0; i <= Frames(); ++i) {
            const int record = source.Give(i);
            read.records.push_back(Describe(Internals::Record(*player, record)));
            if (record == i) Count(Internals::Record(*player, record), read);
            source.Release(record);
            EXPECT_EQ(LiveBlocksAboveBaseline(), 0) << "record " << i << " not released";
        }
        read.ring = Internals::HasRingFrame(*player);
        source.Close();
        return read;
    }

    zp::TForm form{nullptr};
    TZoetrel* player = nullptr;  // owned by the form, deleted first
    std::vector<std::string> messages;

private:
    // Removed at the end of the test.
    std::string NextPath() {
        paths_.push_back(::testing::TempDir() + "flic_" + std::to_string(::getpid()) + "_" + std::to_string(paths_.size()) +
                         ".flc");
        return paths_.back();
    }
    static void Count(const TFrameRecord& record, TRecordsRead& read) {
        for (const TChunkEntry& chunk : record.chunks) ++read.chunkCounts[std::to_string(chunk.type)];
    }

    zp::TMessageDlgHandler previousHandler_;
    long baseline_ = 0;
    std::vector<std::string> paths_;
};

}  // namespace zoetrel::testing
