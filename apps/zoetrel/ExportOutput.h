// Where export's frames go: a folder of PNG pictures, or one animated GIF or
// WebP file. Either is whole or absent: an output destroyed before Finish
// removes all it wrote.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ExportFiles.h"
#include "anim/AnimFrame.h"
#include "anim/PngFrame.h"

namespace zoetrel::cli {

enum class TExportFormat { Png, Gif, Webp };

struct TOutputSettings {
    TExportFormat format = TExportFormat::Png;
    std::filesystem::path out;
    bool force = false;      // replace what is already there
    bool smallest = false;   // smallest files over speed
    bool loopForever = false;
    int width = 0, height = 0;
    std::vector<anim::TColour> gifColours;  // every colour of RGB frames, when one GIF table holds them
};

class TFrameOutput {
public:
    virtual ~TFrameOutput() = default;
    virtual void Add(const anim::TAnimFrame& frame) = 0;
    // Completes the output; returns what it wrote, for the closing line.
    virtual std::string Finish() = 0;
};

// Prepares the output (a folder is created or checked, a file's temporary is
// made); throws ExportError with the reason.
std::unique_ptr<TFrameOutput> OpenOutput(const TOutputSettings& settings);

// From --format, else from OUT's extension (.gif, .webp), else PNG frames.
TExportFormat FormatFor(const std::string& option, const std::filesystem::path& out);

}  // namespace zoetrel::cli
