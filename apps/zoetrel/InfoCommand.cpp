// zoetrel info: reads a FLIC file through the codec's reader, without a
// form or a player, and prints its header, its length, how many chunks of
// each type its frame records hold, and where it is damaged, if it is.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "Commands.h"
#include "Failure.h"
#include "Host.h"
#include "StandardInput.h"
#include "zoetrel/FlicReader.h"

namespace zoetrel::cli {
namespace {

// The keys named here are written by PrintJson, JsonDamage and PrintRefusal; change them together.
constexpr const char* kDescription =
    "Reads FILE (\"-\": standard input) and prints its format, picture size, colour depth\n"
    "(with a colour file's pixel layout), speed (ms per frame), frame count, duration\n"
    "(frames x speed), size in bytes, the first and second frame offsets, whether a ring\n"
    "frame follows the frames, and how many chunks of each type its frame records hold\n"
    "(ring frame included). Every frame record and chunk header is checked, the pictures\n"
    "skipped over, so a file of any size is described in little memory: a file damaged\n"
    "part-way is described as far as it is good, then the command says where it is\n"
    "damaged and exits 1. A file that cannot be read or is refused exits 1 and says why.\n"
    "\n"
    "--json prints one object with the keys file, width, height, depth, speed, frames,\n"
    "duration_ms, bytes, format (\"FLI\", \"FLC\" or \"FLX\"), ring (true or false), oframe1,\n"
    "oframe2 and chunks (chunk type as a string to its count), and for a damaged file\n"
    "damaged: an object with reason, record, offset and good_frames (the frames before\n"
    "the damage). For a file that does not open: the keys file and\n"
    "reason (what was wrong, with the frame record and file offset where known).";

// Filled by FactsOf and then only read by the printers. The raw header is kept beside the reader's
// own values because the two can differ, as with the depth that PixelLayout compares.
struct TFileFacts {
    TFlicHeader header{};
    int width = 0, height = 0, depth = 0, frames = 0;
    TFlicPixels pixels = TFlicPixels::Indexed8;
    std::int32_t delayMs = 0;
    bool ring = false;
    std::int64_t bytes = 0;
    std::map<int, int> chunks;  // type -> count
    // Frames before the damage, the ring frame not counted; equals `frames` when all their records
    // are good.
    int goodFrames = 0;
    TFlicRefusal damage;  // empty: none
};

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
        case DTA_BRUN: return "DTA_BRUN";
        case DTA_COPY: return "DTA_COPY";
        case DTA_LC: return "DTA_LC";
        default: return "unknown";
    }
}

// Whatever is neither of the two tested magics is called FLC, so this relies on the reader having
// refused foreign files.
const char* FormatName(const TFlicHeader& header) {
    return header.type == FLI_MAGIC ? "FLI" : header.type == FLX_MAGIC ? "FLX" : "FLC";
}

// The chunk types of the records, from their headers.
std::map<int, int> ChunkCounts(const TFlicReader::TOutline& outline) {
    // The map sorts by type number, which fixes the order of the chunks in both the text and the
    // JSON. A type seen for the first time starts at 0.
    std::map<int, int> counts;
    for (const TRecordOutline& record : outline.Records)
        for (const TChunkOutline& chunk : record.Chunks) ++counts[chunk.Type];
    return counts;
}

// The file described from its records' and chunks' headers alone: no
// payload is read, whatever the file's size. A refusal after the header is
// damage, and the frames before the refused record are the good ones.
TFileFacts FactsOf(TFileSource& source) {
    TFlicReader reader(source, TFlicReader::TReadMode::Stream, TFlicReader::TAccept::Colours);
    const TFlicReader::TOutline outline = reader.Outline();
    TFileFacts facts;
    facts.header = reader.Header();
    facts.width = reader.Width();
    facts.height = reader.Height();
    facts.depth = reader.Depth();
    facts.pixels = reader.Pixels();
    facts.frames = reader.Frames();
    facts.delayMs = reader.DelayMs();
    facts.ring = outline.HasRingFrame;
    facts.bytes = source.Size();
    // The records include the ring frame's, so they are capped at the frame count: 10 frames with
    // a ring give 11 records and 10 good frames, while 4 records before damage give 4.
    facts.goodFrames = std::min(facts.frames, static_cast<int>(outline.Records.size()));
    if (outline.Refusal.Refused()) facts.damage = outline.Refusal;
    facts.chunks = ChunkCounts(outline);
    return facts;
}

std::string Duration(const TFileFacts& facts) {
    // Widened before multiplying, since 30000 frames of 100000 ms already exceed 32 bits. 75
    // frames of 70 ms make 5250, printed as "5.250 s".
    const long long ms = static_cast<long long>(facts.frames) * facts.delayMs;
    char text[64];
    std::snprintf(text, sizeof text, "%lld.%03lld s", ms / 1000, ms % 1000);
    return text;
}

// Bytes of a valid UTF-8 sequence starting at text[i], or 0.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and fail the
    // comparisons below.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // The length is checked before the later bytes are read, so a sequence cut off by the end of
    // the text yields 0 instead of reading past it.
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (lead == 0xE0 && byte(i + 1) < 0xA0) return 0;
    // 0xED followed by 0xA0 or more would encode U+D800 to U+DFFF, which UTF-8 does not allow.
    if (lead == 0xED && byte(i + 1) >= 0xA0) return 0;
    if (lead == 0xF0 && byte(i + 1) < 0x90) return 0;
    // 0xF4 0x90 would begin at U+110000, just past the last code point.
    if (lead == 0xF4 && byte(i + 1) >= 0x90) return 0;
    return length;
}

// A JSON string; bytes that are not UTF-8 (a file name may hold any) become U+FFFD.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // The loop has no step of its own: a multi-byte sequence advances by its length and continues,
    // and every other branch falls through to the single step at the end.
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
            // Only the one bad byte is replaced and reading resumes at the next, so two stray
            // bytes give two replacement characters.
            out += "\\ufffd";
        }
        ++i;
    }
    return out + "\"";
}

// A colour file's pixel layout, and the header's depth where it is not the pixels' own
// (an FLC that says 16 holds 15-bit pixels); nothing for a palettised file.
std::string PixelLayout(const TFileFacts& facts) {
    const char* layout = facts.pixels == TFlicPixels::RGB555 ? "RGB555"
                         : facts.pixels == TFlicPixels::RGB565 ? "RGB565"
                         : facts.pixels == TFlicPixels::BGR24  ? "bytes B, G, R"
                                                               : nullptr;
    if (!layout) return "";
    // Header depth 16 with 15-bit pixels gives " (RGB555, stored as depth 16)"; when both depths
    // agree, only the layout is named.
    const std::string stored = facts.header.depth == facts.depth ? "" : ", stored as depth " + std::to_string(facts.header.depth);
    return std::string(" (") + layout + stored + ")";
}

void PrintText(const std::string& file, const TFileFacts& facts) {
    std::printf("file:     %s\n", file.c_str());
    std::printf("format:   %s\n", FormatName(facts.header));
    std::printf("size:     %d x %d, %d bits per pixel%s\n", facts.width, facts.height, facts.depth,
                PixelLayout(facts).c_str());
    std::printf("speed:    %d ms per frame\n", facts.delayMs);
    std::printf("frames:   %s, %s\n", Counted(facts.frames, "frame").c_str(),
                facts.ring ? "with a ring frame" : "no ring frame");
    std::printf("duration: %s\n", Duration(facts).c_str());
    std::printf("bytes:    %lld\n", static_cast<long long>(facts.bytes));
    std::printf("oframe1:  %u\noframe2:  %u\n", facts.header.oframe1, facts.header.oframe2);
    std::printf("chunks:\n");
    // Types without a name still show their number, so two unknown types stay apart in the list.
    for (const auto& [type, count] : facts.chunks) std::printf("  %3d %-10s %d\n", type, ChunkName(type), count);
}

// Starts with a comma because PrintJson appends it after the chunks object; an undamaged file adds
// nothing, so the key is then absent rather than null.
std::string JsonDamage(const TFileFacts& facts) {
    if (!facts.damage.Refused()) return "";
    return ", \"damaged\": {\"reason\": " + JsonString(facts.damage.Reason) +
           ", \"record\": " + std::to_string(facts.damage.Record) + ", \"offset\": " +
           std::to_string(facts.damage.Offset) + ", \"good_frames\": " + std::to_string(facts.goodFrames) + "}";
}

void PrintJson(const std::string& file, const TFileFacts& facts) {
    // The object and its chunks are left open here and closed by the last printf. The file name
    // may hold quotes or control bytes and needs JsonString; the format is one of three fixed
    // words and does not.
    std::printf("{\"file\": %s, \"width\": %d, \"height\": %d, \"depth\": %d, \"speed\": %d, \"frames\": %d, "
                "\"duration_ms\": %lld, \"bytes\": %lld, \"format\": \"%s\", \"ring\": %s, \"oframe1\": %u, "
                "\"oframe2\": %u, \"chunks\": {",
                JsonString(file).c_str(), facts.width, facts.height, facts.depth, facts.delayMs, facts.frames,
                static_cast<long long>(facts.frames) * facts.delayMs, static_cast<long long>(facts.bytes),
                FormatName(facts.header), facts.ring ? "true" : "false", facts.header.oframe1,
                facts.header.oframe2);
    // Empty before the first entry and a comma from then on, so an empty map leaves a valid {}.
    const char* separator = "";
    for (const auto& [type, count] : facts.chunks) {
        std::printf("%s\"%d\": %d", separator, type, count);
        separator = ", ";
    }
    // The first brace closes chunks and the last one the whole object, with the damage between
    // them at the top level.
    std::printf("}%s}\n", JsonDamage(facts).c_str());
}

int PrintRefusal(const std::string& file, const std::string& reason, bool json) {
    // The JSON goes to stdout and the failure line to stderr in either mode, so a script reading
    // stdout still gets one object for a refused file.
    if (json) std::printf("{\"file\": %s, \"reason\": %s}\n", JsonString(file).c_str(), JsonString(reason).c_str());
    ReportFailure("info", file, reason);
    return 1;
}

// What the source says when the file cannot be opened ("No such file or directory").
std::optional<TFileSource> OpenSource(const std::string& path, std::string& reason) {
    try {
        // Built in place inside the optional, so the source is neither copied nor moved. Only
        // EByteSourceError becomes a reason; any other exception passes through.
        return std::optional<TFileSource>(std::in_place, path);
    } catch (const EByteSourceError& e) {
        reason = e.what();
        return std::nullopt;
    }
}

// `file` is the name shown and `path` the one opened; they differ for standard input. The result
// is the exit code: 0 only for a file without damage.
int Describe(const std::string& file, const std::string& path, bool json) {
    std::string reason;
    std::optional<TFileSource> source = OpenSource(path, reason);
    if (!source) return PrintRefusal(file, reason, json);
    TFileFacts facts;
    try {
        // All facts are gathered before anything is printed, so an exception here leads to a
        // refusal alone and never to half a description.
        facts = FactsOf(*source);
    } catch (const std::runtime_error& e) {
        return PrintRefusal(file, e.what(), json);
    }
    // Damaged before any good frame: nothing of it can be shown.
    if (facts.damage.Refused() && facts.goodFrames == 0) return PrintRefusal(file, facts.damage.Text(), json);
    if (json)
        PrintJson(file, facts);
    else
        PrintText(file, facts);
    // A partly good file has been described on stdout by now; the damage line and exit code 1 come
    // on top, as in "damaged after 4 good frames: " and the reason.
    if (!facts.damage.Refused()) return 0;
    ReportFailure("info", file, "damaged after " + Counted(facts.goodFrames, "good frame") + ": " + facts.damage.Text());
    return 1;
}

}  // namespace

int RunInfo(const Args& args) {
    const std::vector<OptionSpec> specs = {{"json", "", "print one JSON object instead of text"}};
    const ParsedOptions options = ParseOptions(args, specs);
    // Help is answered before the arguments are counted, so it works without a FILE.
    if (HelpPrinted(options, "zoetrel info [--json] FILE", kDescription, specs)) return 0;
    ExpectPositional(options, {"FILE"}, 1);
    const std::string file = options.positional[0];
    if (!IsStandardInput(file)) return Describe(file, file, options.Has("json"));
    // A named local, so that it lives until Describe has finished with the path it supplies. The
    // output still shows the argument as typed.
    const TStandardInput input;
    return Describe(file, input.Path(), options.Has("json"));
}

}  // namespace zoetrel::cli
