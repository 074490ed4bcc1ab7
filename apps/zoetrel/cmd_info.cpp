// zoetrel info: opens a FLIC file into memory with the component and prints
// what QueryFlicInfo reports, the frame offsets and the chunks read.
#include <cstdio>
#include <map>
#include <string>

#include "Commands.h"
#include "Host.h"
#include "component/Internals.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Application.h"

namespace zoetrel::cli {
namespace {

constexpr const char* kDescription =
    "Opens FILE into memory and prints its picture size, speed (ms per frame), frame\n"
    "count, format and state, the first and second frame offsets, and how many chunks\n"
    "of each type its frame records hold (ring frame included).";

using detail::Internals;

// What FactsOf gathers from an opened player, so that the text and JSON printers work from the
// same values and do not touch the component.
struct TFileFacts {
    TFlicInfo info{};
    std::uint32_t oframe1 = 0, oframe2 = 0;
    bool ring = false;
    std::map<int, int> chunks;  // type -> count
};

const char* StateName(TFlicState state) {
    switch (state) {
        case stPlay: return "play";
        case stStop: return "stop";
        default: return "none";
    }
}

// Covers the types with a name here; any other prints as "unknown" beside its number in the text
// output.
const char* ChunkName(int type) {
    switch (type) {
        case COLOR_256: return "COLOR_256";
        case DELTA_FLC: return "DELTA_FLC";
        case COLOR_64: return "COLOR_64";
        case DELTA_FLI: return "DELTA_FLI";
        case BLACK: return "BLACK";
        case BYTE_RUN: return "BYTE_RUN";
        case FLI_COPY: return "FLI_COPY";
        case PSTAMP: return "PSTAMP";
        default: return "unknown";
    }
}

// Needs a player whose file has been opened: the header and frame records are read from what it
// holds in memory.
TFileFacts FactsOf(TZoetrel& player) {
    TFileFacts facts;
    player.QueryFlicInfo(facts.info);
    const TFlicHeader& header = Internals::Header(player);
    facts.oframe1 = header.oframe1;
    facts.oframe2 = header.oframe2;
    facts.ring = Internals::HasRingFrame(player);
    // The ring frame's record follows the ordinary ones and is not counted in header.frames: 10
    // frames with a ring make 11 records, 0 to 10.
    const int records = header.frames + (facts.ring ? 1 : 0);
    for (int i = 0; i < records; ++i) {
        const TFrameRecord& record = Internals::Record(player, i);
        // A type seen for the first time starts at 0 in the map, so types that do not occur have
        // no entry and are not printed.
        for (int j = 0; j < record.header.chunks; ++j) ++facts.chunks[record.chunks[j].type];
    }
    return facts;
}

void PrintText(const std::string& file, const TFileFacts& facts) {
    const TFlicInfo& info = facts.info;
    std::printf("file:    %s\n", file.c_str());
    std::printf("format:  %s\n", info.Format == frOLD ? "FLI" : "FLC");
    std::printf("size:    %d x %d\n", info.Width, info.Height);
    std::printf("speed:   %d ms per frame\n", info.Speed);
    std::printf("frames:  %d, %s\n", info.Frames, facts.ring ? "with a ring frame" : "no ring frame");
    std::printf("state:   %s\n", StateName(info.State));
    std::printf("oframe1: %u\noframe2: %u\n", facts.oframe1, facts.oframe2);
    std::printf("chunks:\n");
    // The map is sorted by key, so the lines come in ascending order of type number.
    for (const auto& [type, count] : facts.chunks) std::printf("  %3d %-10s %d\n", type, ChunkName(type), count);
}

// Leaves out the file name, the ring frame and the offsets that the text form has. The strings
// printed are fixed names, so nothing needs escaping. Chunk types become quoted keys, as JSON
// requires.
void PrintJson(const TFileFacts& facts) {
    const TFlicInfo& info = facts.info;
    std::printf("{\"width\": %d, \"height\": %d, \"speed\": %d, \"frames\": %d, \"format\": \"%s\", \"state\": \"%s\", \"chunks\": {",
                info.Width, info.Height, info.Speed, info.Frames, info.Format == frOLD ? "FLI" : "FLC",
                StateName(info.State));
    // Empty before the first entry and a comma after it: two types give "7": 1, "12": 9, and no
    // types give an empty object.
    const char* separator = "";
    for (const auto& [type, count] : facts.chunks) {
        std::printf("%s\"%d\": %d", separator, type, count);
        separator = ", ";
    }
    std::printf("}}\n");
}

}  // namespace

int RunInfo(const Args& args) {
    const std::vector<OptionSpec> specs = {{"json", "", "print one JSON object instead of text"}};
    const ParsedOptions options = ParseOptions(args, specs);
    if (HelpPrinted(options, "zoetrel info [--json] FILE", kDescription, specs)) return 0;
    ExpectPositional(options, 1, 1);
    const std::string file = options.positional[0];

    std::string loadMessage;
    // While this handler is set, a message dialog is answered with mrAbort and its text is kept in
    // loadMessage. The handler refers to that local variable, so it is of use only while this
    // function runs.
    const zp::TMessageDlgHandler previous = zp::SetMessageDlgHandler(
        [&loadMessage](const std::string& message, zp::TMsgDlgType, zp::TMsgDlgButtons) {
            loadMessage = message;
            return zp::mrAbort;
        });
    zp::TForm form(nullptr);
    auto* player = new TZoetrel(&form);  // owned by the form
    player->FileName(file);
    int status = 0;
    try {
        player->Open();
        // Open can return normally after reporting a problem through the dialog handler, so the
        // kept message, not just the lack of an exception, decides whether there are facts to
        // print.
        if (!loadMessage.empty()) {
            std::fprintf(stderr, "%s\n", loadMessage.c_str());
            status = 1;
        } else if (options.Has("json")) {
            PrintJson(FactsOf(*player));
        } else {
            PrintText(file, FactsOf(*player));
        }
    } catch (const zp::EInOutError& e) {
        std::fprintf(stderr, "zoetrel info: %s: %s\n", file.c_str(), e.what());
        status = 1;
    }
    zp::SetMessageDlgHandler(previous);
    return status;
}

}  // namespace zoetrel::cli
