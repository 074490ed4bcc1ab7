// zoetrel info: opens a FLIC file into memory with the component and prints
// what QueryFlicInfo reports, the frame offsets and the chunks read, or why
// the file was refused.
#include <cstdio>
#include <map>
#include <string>

#include "Commands.h"
#include "Failure.h"
#include "Host.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Application.h"

namespace zoetrel::cli {
namespace {

constexpr const char* kDescription =
    "Opens FILE into memory and prints its picture size, speed (ms per frame), frame\n"
    "count, format and state, the first and second frame offsets, whether a ring frame\n"
    "follows the frames, and how many chunks of each type its frame records hold (ring\n"
    "frame included). A file that cannot be read or is refused exits 1 and says why.\n"
    "\n"
    "--json prints one object with the keys file, width, height, speed, frames, format\n"
    "(\"FLI\" or \"FLC\"), state (\"play\", \"stop\" or \"none\"), ring (true or false),\n"
    "oframe1, oframe2 and chunks (chunk type as a string to its count); for a file\n"
    "that does not open, the keys file, error (the message the component gave) and\n"
    "reason (what was wrong, with the frame record and file offset where known).";

struct TFileFacts {
    TFlicInfo info{};
    TFlicLayout layout{};
    std::map<int, int> chunks;  // type -> count
};

const char* StateName(TFlicState state) {
    switch (state) {
        case stPlay: return "play";
        case stStop: return "stop";
        default: return "none";
    }
}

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

TFileFacts FactsOf(const TZoetrel& player) {
    TFileFacts facts;
    player.QueryFlicInfo(facts.info);
    facts.layout = player.Layout();
    for (int i = 0; i < facts.layout.Records; ++i) {
        const TFrameRecord& record = *player.LoadedRecord(i);
        for (const TChunkEntry& chunk : record.chunks) ++facts.chunks[chunk.type];
    }
    return facts;
}

// Bytes of a valid UTF-8 sequence starting at text[i], or 0.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (lead == 0xE0 && byte(i + 1) < 0xA0) return 0;
    if (lead == 0xED && byte(i + 1) >= 0xA0) return 0;
    if (lead == 0xF0 && byte(i + 1) < 0x90) return 0;
    if (lead == 0xF4 && byte(i + 1) >= 0x90) return 0;
    return length;
}

// A JSON string; bytes that are not UTF-8 (a file name may hold any) become U+FFFD.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t length = Utf8Length(text, i)) {
            out += text.substr(i, length);
            i += length;
            continue;
        } else {
            out += "\\ufffd";
        }
        ++i;
    }
    return out + "\"";
}

void PrintText(const std::string& file, const TFileFacts& facts) {
    const TFlicInfo& info = facts.info;
    std::printf("file:    %s\n", file.c_str());
    std::printf("format:  %s\n", info.Format == frOLD ? "FLI" : "FLC");
    std::printf("size:    %d x %d\n", info.Width, info.Height);
    std::printf("speed:   %d ms per frame\n", info.Speed);
    std::printf("frames:  %d, %s\n", info.Frames, facts.layout.HasRingFrame ? "with a ring frame" : "no ring frame");
    std::printf("state:   %s\n", StateName(info.State));
    std::printf("oframe1: %u\noframe2: %u\n", facts.layout.OFrame1, facts.layout.OFrame2);
    std::printf("chunks:\n");
    for (const auto& [type, count] : facts.chunks) std::printf("  %3d %-10s %d\n", type, ChunkName(type), count);
}

void PrintJson(const std::string& file, const TFileFacts& facts) {
    const TFlicInfo& info = facts.info;
    std::printf("{\"file\": %s, \"width\": %d, \"height\": %d, \"speed\": %d, \"frames\": %d, \"format\": \"%s\", "
                "\"state\": \"%s\", \"ring\": %s, \"oframe1\": %u, \"oframe2\": %u, \"chunks\": {",
                JsonString(file).c_str(), info.Width, info.Height, info.Speed, info.Frames,
                info.Format == frOLD ? "FLI" : "FLC", StateName(info.State), facts.layout.HasRingFrame ? "true" : "false",
                facts.layout.OFrame1, facts.layout.OFrame2);
    const char* separator = "";
    for (const auto& [type, count] : facts.chunks) {
        std::printf("%s\"%d\": %d", separator, type, count);
        separator = ", ";
    }
    std::printf("}}\n");
}

// error: what the component said (its message, or the I/O error it raised).
int PrintRefusal(const std::string& file, const std::string& error, const TZoetrel& player, bool json) {
    const std::string reason = ReasonOf(player, error);
    if (json)
        std::printf("{\"file\": %s, \"error\": %s, \"reason\": %s}\n", JsonString(file).c_str(), JsonString(error).c_str(),
                    JsonString(reason).c_str());
    ReportFailure("info", file, reason);
    return 1;
}

}  // namespace

int RunInfo(const Args& args) {
    const std::vector<OptionSpec> specs = {{"json", "", "print one JSON object instead of text"}};
    const ParsedOptions options = ParseOptions(args, specs);
    if (HelpPrinted(options, "zoetrel info [--json] FILE", kDescription, specs)) return 0;
    ExpectPositional(options, {"FILE"}, 1);
    const std::string file = options.positional[0];
    const bool json = options.Has("json");

    std::string loadMessage;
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
        if (!loadMessage.empty())
            status = PrintRefusal(file, loadMessage, *player, json);
        else if (json)
            PrintJson(file, FactsOf(*player));
        else
            PrintText(file, FactsOf(*player));
    } catch (const std::exception& e) {
        status = PrintRefusal(file, e.what(), *player, json);
    }
    zp::SetMessageDlgHandler(previous);
    return status;
}

}  // namespace zoetrel::cli
