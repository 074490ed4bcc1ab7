/*
 * Turns the corpus's expected JSON files into sorted Expected records and supplies the hashing and
 * file helpers that tests use with them. LoadCorpus drives the work: it reads each JSON file
 * whole, parses it into a Json tree, copies the known fields over with ToExpected, then looks at
 * the corpus file's own header before keeping the record. CorpusParams filters that list for
 * parameterised tests. Bad JSON syntax or a file that cannot be opened throws, while a missing or
 * wrongly typed field falls back to a default. Sha256Hex stands apart from this path and keeps no
 * state between calls.
 */
#include <cctype>
#include "support/Corpus.h"

#include "png/RgbPng.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <variant>

namespace zoetrel::testing {
namespace {

// ---- a small JSON reader, enough for the expected files ---------------------

struct Json;
using JsonObject = std::map<std::string, Json>;
using JsonArray = std::vector<Json>;

// One parsed value, which owns everything nested below it. All numbers are held as double, so
// integers are converted back by IntValue.
struct Json {
    std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObject> value;

    // Null means either that this value is no object or that the key is absent. The pointer
    // reaches into this tree and dies with it.
    const Json* Find(const std::string& key) const {
        const auto* object = std::get_if<JsonObject>(&value);
        if (!object) return nullptr;
        auto it = object->find(key);
        return it == object->end() ? nullptr : &it->second;
    }
};

// Recursive descent over one text, with pos_ as the only cursor: each parse method starts at its
// value and leaves pos_ just past it.
class JsonParser {
public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    Json ParseDocument() {
        Json result = ParseValue();
        SkipSpace();
        // Without this check a text such as "{} x" would pass as an empty object.
        if (pos_ != text_.size()) Fail("trailing characters");
        return result;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(pos_));
    }
    void SkipSpace() {
        while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos) ++pos_;
    }
    // Moves pos_ past white space but not past the character returned, so callers can look first
    // and consume later.
    char Peek() {
        SkipSpace();
        if (pos_ == text_.size()) Fail("unexpected end");
        return text_[pos_];
    }
    void Expect(char c) {
        if (Peek() != c) Fail(std::string("expected '") + c + "'");
        ++pos_;
    }
    // Compares at pos_ exactly, without skipping space, so ParseValue has to call Peek first. A
    // failed match leaves pos_ alone, which lets the next word be tried.
    bool Accept(const char* word) {
        const std::size_t n = std::char_traits<char>::length(word);
        if (text_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }

    Json ParseValue() {
        const char c = Peek();
        if (c == '{') return {ParseObject()};
        if (c == '[') return {ParseArray()};
        if (c == '"') return {ParseString()};
        if (Accept("true")) return {true};
        if (Accept("false")) return {false};
        if (Accept("null")) return {nullptr};
        // Whatever matched nothing above lands here, so a misspelt word such as "nul" ends as
        // "unexpected character".
        return {ParseNumber()};
    }

    JsonObject ParseObject() {
        JsonObject object;
        Expect('{');
        // The empty object is handled before the loop, because the loop demands a key at once;
        // that also refuses a trailing comma, as in {"a":1,}.
        if (Peek() == '}') return ++pos_, object;
        do {
            Peek();
            std::string key = ParseString();
            Expect(':');
            // A repeated key overwrites the earlier value, so the last one wins.
            object[key] = ParseValue();
        } while (Peek() == ',' && ++pos_);
        Expect('}');
        return object;
    }

    JsonArray ParseArray() {
        JsonArray array;
        Expect('[');
        if (Peek() == ']') return ++pos_, array;
        do array.push_back(ParseValue());
        while (Peek() == ',' && ++pos_);
        Expect(']');
        return array;
    }

    // The expected files hold plain ASCII; escapes other than \" \\ \/ are refused.
    std::string ParseString() {
        Expect('"');
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c == '\\') {
                if (pos_ == text_.size() || std::string_view("\"\\/").find(text_[pos_]) == std::string_view::npos)
                    Fail("unsupported escape");
                c = text_[pos_++];
            }
            out += c;
        }
        // The loop stops at a quote or at the end of the text; in the second case Peek fails here
        // with "unexpected end".
        Expect('"');
        return out;
    }

    double ParseNumber() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::string_view("+-0123456789.eE").find(text_[pos_]) != std::string_view::npos) ++pos_;
        if (pos_ == start) Fail("unexpected character");
        return std::stod(text_.substr(start, pos_ - start));
    }

    // Held by reference, so the text must outlive the parser.
    const std::string& text_;
    std::size_t pos_ = 0;
};

// Null or a non-number gives 0, and a fraction is cut towards zero.
int IntValue(const Json* v) {
    const auto* d = v ? std::get_if<double>(&v->value) : nullptr;
    return d ? static_cast<int>(*d) : 0;
}

std::string StringValue(const Json& v) {
    const auto* s = std::get_if<std::string>(&v.value);
    return s ? *s : std::string();
}

int IntOf(const Json& object, const std::string& key) { return IntValue(object.Find(key)); }

std::string StringOf(const Json& object, const std::string& key) {
    const Json* v = object.Find(key);
    return v ? StringValue(*v) : std::string();
}

const JsonArray& ArrayOf(const Json& object, const std::string& key) {
    // Gives the missing or non-array case something to refer to after the return, so callers can
    // loop without a check.
    static const JsonArray none;
    const Json* v = object.Find(key);
    const auto* a = v ? std::get_if<JsonArray>(&v->value) : nullptr;
    return a ? *a : none;
}

// Leaves file and path empty, since the JSON text does not supply them; LoadCorpus fills them in.
Expected ToExpected(const Json& json) {
    Expected e;
    e.open = StringOf(json, "open");
    e.width = IntOf(json, "width");
    e.height = IntOf(json, "height");
    e.speed = IntOf(json, "speed");
    e.frames = IntOf(json, "frames");
    e.format = StringOf(json, "format");
    if (const Json* ring = json.Find("ring"))
        if (const bool* b = std::get_if<bool>(&ring->value)) e.ring = *b;
    if (const Json* chunks = json.Find("chunks"))
        if (const auto* object = std::get_if<JsonObject>(&chunks->value))
            for (const auto& [type, count] : *object) e.chunks[type] = IntValue(&count);
    for (const Json& hash : ArrayOf(json, "frames_sha256")) e.framesSha256.push_back(StringValue(hash));
    for (const Json& record : ArrayOf(json, "loop_records")) e.loopRecords.push_back(IntValue(&record));
    for (const Json& hash : ArrayOf(json, "loop_sha256")) e.loopSha256.push_back(StringValue(hash));
    return e;
}

// ---- SHA-256 -------------------------------------------------------------

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie in 1 to 31, as a shift by 32 is undefined; the calls here use 2 to 25.
std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds exactly 64 bytes into state. Sums rely on unsigned 32-bit arithmetic wrapping round.
void CompressBlock(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
    std::uint32_t w[64];
    // Words are big-endian: bytes 61 62 63 80 become 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
               (std::uint32_t{block[4 * i + 2]} << 8) | block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // Plain auto makes a copy, so state still holds the old values when the results are added to
    // it at the end.
    auto [a, b, c, d, e, f, g, h] = state;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRoundConstants[i] + w[i];
        const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each variable takes its neighbour's value before that neighbour is
        // overwritten, and t1 and t2 were computed from the old set.
        h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    const std::uint32_t result[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i) state[i] += result[i];
}

}  // namespace

std::string CorpusDir() {
    const std::string dir = ZOETREL_CORPUS_DIR;
    std::error_code error;
    // The error_code overload reports a missing folder as false instead of throwing.
    return std::filesystem::is_directory(dir + "/expected", error) ? dir : std::string();
}

// The colour depth is judged now: a FLIC header that says other than 8 bits
// a pixel is refused before any record is read, whatever its records hold.
void RefuseOtherDepths(Expected& e) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(e.path);
    // The depth field ends at byte 13; a shorter file keeps the verdict from its JSON.
    if (bytes.size() < 14) return;
    // Fields are little-endian, so bytes 11 AF read as 0xAF11.
    const unsigned magic = bytes[4] | (bytes[5] << 8);
    const unsigned depth = bytes[12] | (bytes[13] << 8);
    // A depth of 0 is let through like 8, and other magics keep their JSON verdict.
    if ((magic == 0xAF11 || magic == 0xAF12) && depth != 0 && depth != 8) e.open = "refused";
}

std::vector<Expected> LoadCorpus() {
    std::vector<Expected> corpus;
    const std::string dir = CorpusDir();
    if (dir.empty()) return corpus;
    const std::string suffix = ".json";
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/expected")) {
        const std::string name = entry.path().filename().string();
        // For "ball.flc.json" the record is named "ball.flc". The length test comes first so that
        // the subtraction cannot wrap, and it also skips a file called just ".json".
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const std::vector<std::uint8_t> bytes = ReadFileBytes(entry.path().string());
        const std::string text(bytes.begin(), bytes.end());
        Expected e = ToExpected(JsonParser(text).ParseDocument());
        e.file = name.substr(0, name.size() - suffix.size());
        e.path = dir + "/" + e.file;
        // Needs e.path, and throws if the listed corpus file cannot be opened.
        RefuseOtherDepths(e);
        corpus.push_back(std::move(e));
    }
    // Directory iteration has no specified order; sorting keeps test order the same between runs.
    std::sort(corpus.begin(), corpus.end(), [](const Expected& a, const Expected& b) { return a.file < b.file; });
    return corpus;
}

std::string Sha256Hex(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // For 130 bytes, 128 are hashed straight from data and 2 go through the tail.
    std::size_t whole = size - size % 64;
    for (std::size_t at = 0; at < whole; at += 64) CompressBlock(state, data + at);
    // The tail, a 1 bit, zeros and the length in bits fill one or two blocks.
    std::uint8_t tail[128] = {};
    const std::size_t rest = size - whole;
    if (rest) std::copy(data + whole, data + size, tail);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8 length bytes need 9 places: 55 left-over bytes just fit in 64, while
    // 56 need a second block.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
    // Writes the length big-endian from the last byte backwards; for 3 bytes, bits is 24 and lands
    // in tail[63].
    for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64) CompressBlock(state, tail + at);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint32_t word : state)
        for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(word >> shift) & 0xF];
    return hex;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool WritePng(const std::string& path, const std::uint8_t* rgb, int width, int height) {
    return png::WriteRgbPng(path, rgb, width, height);
}

std::vector<Expected> CorpusParams(bool opens, int minFrames) {
    std::vector<Expected> files;
    if (!CorpusDir().empty())
        for (Expected& e : LoadCorpus())
            if ((e.open == "ok") == opens && e.frames >= minFrames) files.push_back(std::move(e));
    if (files.empty()) {
        Expected placeholder;
        placeholder.file = "no_corpus";
        files.push_back(placeholder);
    }
    return files;
}

std::string CorpusTestName(const ::testing::TestParamInfo<Expected>& info) {
    std::string name;
    // Googletest accepts only letters, digits and underscores here, so "ball-2.flc" becomes
    // "ball_2_flc". The cast is needed because isalnum is undefined for negative char values.
    for (char c : info.param.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

}  // namespace zoetrel::testing
