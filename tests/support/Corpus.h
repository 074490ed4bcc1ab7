// The real-file corpus beside the checkout and what its expected files say.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zoetrel::testing {

// The corpus folder, or empty when the checkout has none beside it.
std::string CorpusDir();

struct Expected {
    std::string file;     // name in the corpus folder
    std::string path;     // full path
    std::string open;     // "ok", "refused" or "ioerror"
    int width = 0, height = 0, speed = 0, frames = 0;
    std::string format;   // "FLI" or "FLC"
    bool ring = false;
    std::map<std::string, int> chunks;
    std::vector<std::string> framesSha256;
    std::vector<int> loopRecords;
    std::vector<std::string> loopSha256;
};

// Test parameters print as their file name, not as raw bytes.
inline void PrintTo(const Expected& e, std::ostream* os) { *os << e.file; }

// Every file listed in the corpus's expected/ folder, sorted by name.
std::vector<Expected> LoadCorpus();

// Corpus files as test parameters: those that open (or, with opens false,
// do not) and have at least minFrames frames. A placeholder named no_corpus
// stands in when there are none, so the suite reports a skip, not nothing.
std::vector<Expected> CorpusParams(bool opens, int minFrames = 0);
// A parameterised case's name: the file name, other characters as '_'.
std::string CorpusTestName(const ::testing::TestParamInfo<Expected>& info);

std::string Sha256Hex(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
// width * height * 3 bytes, R G B per pixel, top row first.
bool WritePng(const std::string& path, const std::uint8_t* rgb, int width, int height);

}  // namespace zoetrel::testing
