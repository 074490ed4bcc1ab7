// BYTE_RUN, DELTA_FLI and DELTA_FLC payloads and their colour forms DTA_BRUN
// and DTA_LC, each line's packets chosen by dynamic programming over the
// line: the cheapest way to reach every column, with sliding-window minima so
// a line costs time in proportion to its width. A line is planned over its
// pixels: bytes as they stand, or colours loaded as values; a column costs
// its pixel's bytes.
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "codec/Encoder.h"

namespace zoetrel::encode {
namespace {

using Cost = std::int64_t;
constexpr Cost kUnreachable = std::numeric_limits<Cost>::max() / 4;

// Cost of one byte and of one packet. Bytes first with fewer packets as the
// tie-break, unless a line must fit in fewer packets.
struct Weights {
    Cost byte, packet;
};
constexpr Cost kByteWeight = Cost{1} << 20;
constexpr Weights kFewestBytes{kByteWeight, 1};

constexpr int kMaxSkip = 255;
// BYTE_RUN and DELTA_FLI count a line's packets in one byte (GIMP follows
// that count), so a line holds at most 255.
constexpr std::size_t kMaxCountedPackets = 255;


// Minimum of the keys of a window of indices that only moves forward.
class WindowMin {
public:
    explicit WindowMin(std::size_t capacity) : index_(capacity), key_(capacity) {}
    void Clear() { head_ = tail_ = 0; }
    void Push(int index, Cost key) {
        while (tail_ > head_ && key_[tail_ - 1] >= key) --tail_;
        index_[tail_] = index;
        key_[tail_] = key;
        ++tail_;
    }
    // Drops the indices below lowest; false when the window is empty.
    bool Keep(int lowest) {
        while (head_ < tail_ && index_[head_] < lowest) ++head_;
        return head_ < tail_;
    }
    int Index() const { return index_[head_]; }
    Cost Key() const { return key_[head_]; }

private:
    std::vector<int> index_;
    std::vector<Cost> key_;
    std::size_t head_ = 0, tail_ = 0;
};

enum class Op : std::uint8_t { None, Skip, Literal, Fill };

// One packet: `skip` unchanged pixels, then `length` units (bytes, or words
// for DELTA_FLC) from pixel `start`, copied or (fill) repeated.
struct Packet {
    int skip = 0;
    int start = 0;
    int length = 0;
    bool fill = false;
};

// Per-column tables of one line, reused from line to line.
struct LinePlan {
    explicit LinePlan(int width)
        : reach(width + 1), start(width + 1), op(width + 1), from(width + 1), startFrom(width + 1),
          literal{WindowMin(width + 1), WindowMin(width + 1)}, fill{WindowMin(width + 1), WindowMin(width + 1)},
          skip(width + 1) {}

    std::vector<std::uint32_t> previous, next;  // a colour line's pixels before and after, as values
    std::vector<Cost> reach;      // cursor at column c, every change before it written
    std::vector<Cost> start;      // a packet's data may start at column p
    std::vector<Op> op;           // how reach[c] is got
    std::vector<int> from;        // where that step starts
    std::vector<int> startFrom;   // the cursor that start[p] skips from
    WindowMin literal[2], fill[2];  // by column parity (words keep theirs)
    WindowMin skip;
};

struct Candidate {
    Cost cost = kUnreachable;
    Op op = Op::None;
    int from = 0;
    void Offer(Cost c, Op o, int f) {
        if (c < cost) cost = c, op = o, from = f;
    }
};

struct DeltaPlan {
    std::vector<Packet> packets;
    bool lastPixelWord = false;  // DELTA_FLC: the line's last pixel set by its own word
    // DELTA_FLC without that word cannot end an odd line whose changes leave
    // no unchanged pixel to skip onto the odd column.
    bool possible = true;
};

// The line planned bytes first; where that needs more than 255 packets, at
// rising prices per packet until it fits (at the highest price a packet
// outweighs every byte of a line, and the fewest packets always fit).
template <typename Plan>
DeltaPlan WithCountedPackets(Plan plan) {
    DeltaPlan planned = plan(kFewestBytes);
    for (Cost price = 4; planned.packets.size() > kMaxCountedPackets && price <= (Cost{1} << 40); price *= 4)
        planned = plan(Weights{kByteWeight, price});
    if (planned.packets.size() > kMaxCountedPackets) throw std::length_error("a DELTA_FLI line needs more than 255 packets");
    return planned;
}

// ---- BYTE_RUN -----------------------------------------------------------

// Literals of 1..128 pixels cost 1 + n pixels' bytes, fills of 1..127 cost
// 1 + one pixel's bytes; a line is covered exactly, never past its end.
template <typename Pixel>
std::vector<Packet> ByteRunPackets(const Pixel* line, int width, int pixelBytes, LinePlan& plan) {
    const Weights w = kFewestBytes;
    const Cost pixel = pixelBytes * w.byte;
    plan.reach[0] = 0;
    plan.literal[0].Clear();
    plan.fill[0].Clear();
    for (int e = 1; e <= width; ++e) {
        Candidate best;
        plan.literal[0].Push(e - 1, plan.reach[e - 1] - (e - 1) * pixel);
        plan.literal[0].Keep(e - 128);
        best.Offer(plan.literal[0].Key() + w.byte + e * pixel + w.packet, Op::Literal, plan.literal[0].Index());
        if (e == 1 || line[e - 1] != line[e - 2]) plan.fill[0].Clear();
        plan.fill[0].Push(e - 1, plan.reach[e - 1]);
        plan.fill[0].Keep(e - 127);
        best.Offer(plan.fill[0].Key() + w.byte + pixel + w.packet, Op::Fill, plan.fill[0].Index());
        plan.reach[e] = best.cost;
        plan.op[e] = best.op;
        plan.from[e] = best.from;
    }
    std::vector<Packet> packets;
    for (int c = width; c > 0; c = plan.from[c])
        packets.push_back({0, plan.from[c], c - plan.from[c], plan.op[c] == Op::Fill});
    std::reverse(packets.begin(), packets.end());
    return packets;
}

std::size_t ByteRunCost(const Packet& p, std::size_t pixelBytes) {
    return 1 + (p.fill ? 1 : static_cast<std::size_t>(p.length)) * pixelBytes;
}

// One pass over a line of too many packets: each run of neighbours that fits
// one literal becomes one, where it costs at most `price` bytes per packet
// saved, until the line fits. Linear in the packets.
void MergeIntoLiterals(std::vector<Packet>& packets, std::size_t price, std::size_t pixelBytes) {
    constexpr int kMaxLiteral = 128;
    std::vector<Packet> merged;
    std::size_t excess = packets.size() - kMaxCountedPackets;
    for (std::size_t i = 0; i < packets.size();) {
        std::size_t end = i, cost = 0;
        int length = 0;
        while (end < packets.size() && end - i <= excess && length + packets[end].length <= kMaxLiteral) {
            length += packets[end].length;
            cost += ByteRunCost(packets[end++], pixelBytes);
        }
        const std::size_t saved = end - i - 1;
        if (saved > 0 && 1 + static_cast<std::size_t>(length) * pixelBytes - cost <= price * saved) {
            merged.push_back({0, packets[i].start, length, false});
            excess -= saved;
            i = end;
        } else {
            merged.push_back(packets[i++]);
        }
    }
    packets = std::move(merged);
}

// GIMP follows the count byte: a line keeps at most 255 packets, cheap
// merges first (the highest price per pixel byte takes any merge).
template <typename Pixel>
std::vector<Packet> CountedByteRunPackets(const Pixel* line, int width, int pixelBytes, LinePlan& plan) {
    std::vector<Packet> packets = ByteRunPackets(line, width, pixelBytes, plan);
    const auto bytes = static_cast<std::size_t>(pixelBytes);
    for (std::size_t price : {3 * bytes, 129 * bytes})
        if (packets.size() > kMaxCountedPackets) MergeIntoLiterals(packets, price, bytes);
    return packets;
}

// Pixel p of a line of pixelBytes-byte pixels.
const std::uint8_t* PixelAt(const std::uint8_t* line, int p, int pixelBytes) {
    return line + static_cast<std::size_t>(p) * static_cast<std::size_t>(pixelBytes);
}

// `pixels` is the line as planned, `line` its bytes.
template <typename Pixel>
void PutByteRunLine(Bytes& out, const Pixel* pixels, const std::uint8_t* line, int width, int pixelBytes, LinePlan& plan) {
    const std::vector<Packet> packets = CountedByteRunPackets(pixels, width, pixelBytes, plan);
    out.push_back(static_cast<std::uint8_t>(packets.size()));
    for (const Packet& p : packets) {
        const std::uint8_t* data = PixelAt(line, p.start, pixelBytes);
        if (p.fill) {
            out.push_back(static_cast<std::uint8_t>(p.length));
            for (int b = 0; b < pixelBytes; ++b) out.push_back(data[b]);  // cheaper than an insert of so few
        } else {
            out.push_back(static_cast<std::uint8_t>(-p.length));
            out.insert(out.end(), data, PixelAt(data, p.length, pixelBytes));
        }
    }
}

// ---- deltas ---------------------------------------------------------------

// Delta packets count bytes (DELTA_FLI) or words (DELTA_FLC): a positive
// count copies up to 127 of them, a negative one repeats one up to 128 times.
constexpr int kFliUnit = 1, kFlcUnit = 2;
constexpr int kMaxDeltaLiteral = 127, kMaxDeltaFill = 128;

template <typename Pixel>
struct DeltaLine {
    const Pixel* previous;
    const Pixel* next;
    int width;
    bool Changed(int x) const { return previous[x] != next[x]; }
    bool SameUnit(int a, int b, int unit) const { return std::equal(next + a, next + a + unit, next + b); }
};

// Packets of (skip 0..255, then a literal or a fill), over columns: reach[c]
// has the cursor at c with every changed pixel before c written; start[p]
// lets a packet's data begin at p, skipping unchanged pixels from a cursor
// at most 255 before. Data may rewrite unchanged pixels when that is cheaper.
// A packet of no data moves the cursor by its skip alone.
// With `lastPixelWord`, the line's last pixel may instead come from the
// DELTA_FLC word that sets it (2 bytes).
template <typename Pixel>
DeltaPlan PlanDeltaLine(const DeltaLine<Pixel>& line, int unit, int pixelBytes, Weights w, bool lastPixelWord, LinePlan& plan) {
    const int width = line.width;
    const Cost pixel = pixelBytes * w.byte;
    for (WindowMin& window : plan.literal) window.Clear();
    for (WindowMin& window : plan.fill) window.Clear();
    plan.skip.Clear();
    plan.reach[0] = plan.start[0] = 0;
    plan.startFrom[0] = 0;
    plan.skip.Push(0, 0);
    int tailFrom = 0, tailBeforeLast = 0;  // cheapest cursor after the last change (ignoring the last pixel)
    for (int e = 1; e <= width; ++e) {
        Candidate best;
        if (e >= unit) {
            const int p = e - unit;
            const int parity = e % unit;
            WindowMin& literal = plan.literal[parity];
            literal.Push(p, plan.start[p] - p * pixel);
            literal.Keep(e - unit * kMaxDeltaLiteral);
            best.Offer(literal.Key() + 2 * w.byte + e * pixel + w.packet, Op::Literal, literal.Index());
            WindowMin& fill = plan.fill[parity];
            if (p < unit || !line.SameUnit(p, p - unit, unit)) fill.Clear();
            fill.Push(p, plan.start[p]);
            fill.Keep(e - unit * kMaxDeltaFill);
            best.Offer(fill.Key() + 2 * w.byte + unit * pixel + w.packet, Op::Fill, fill.Index());
        }
        if (line.Changed(e - 1)) {
            plan.skip.Clear();
        } else if (plan.skip.Keep(e - kMaxSkip)) {
            best.Offer(plan.skip.Key() + 2 * w.byte + w.packet, Op::Skip, plan.skip.Index());
        }
        plan.reach[e] = best.cost;
        plan.op[e] = best.op;
        plan.from[e] = best.from;
        plan.skip.Push(e, best.cost);
        plan.skip.Keep(e - kMaxSkip);
        plan.start[e] = plan.skip.Key();
        plan.startFrom[e] = plan.skip.Index();
        if (e == width) tailBeforeLast = tailFrom;
        if (line.Changed(e - 1) || best.cost < plan.reach[tailFrom]) tailFrom = e;
    }
    DeltaPlan result;
    int cursor = tailFrom;
    if (plan.reach[cursor] >= kUnreachable && !lastPixelWord) {
        result.possible = false;
        return result;
    }
    if (lastPixelWord && line.Changed(width - 1)) {
        const int other = plan.reach[width] < plan.reach[tailBeforeLast] ? width : tailBeforeLast;
        if (2 * w.byte + plan.reach[other] < plan.reach[tailFrom]) {
            cursor = other;
            result.lastPixelWord = true;
        }
    }
    while (cursor > 0) {
        const int from = plan.from[cursor];
        if (plan.op[cursor] == Op::Skip) {
            result.packets.push_back({cursor - from, cursor, 0, false});
            cursor = from;
        } else {
            const int skipFrom = plan.startFrom[from];
            result.packets.push_back({from - skipFrom, from, (cursor - from) / unit, plan.op[cursor] == Op::Fill});
            cursor = skipFrom;
        }
    }
    std::reverse(result.packets.begin(), result.packets.end());
    return result;
}

// skip, signed count (literal positive, fill negative), data; a count
// counts units of `unit` pixels.
void PutDeltaPackets(Bytes& out, const std::vector<Packet>& packets, const std::uint8_t* next, int unit, int pixelBytes) {
    for (const Packet& p : packets) {
        const std::uint8_t* data = PixelAt(next, p.start, pixelBytes);
        out.push_back(static_cast<std::uint8_t>(p.skip));
        out.push_back(static_cast<std::uint8_t>(p.fill ? -p.length : p.length));
        out.insert(out.end(), data, PixelAt(data, (p.fill ? 1 : p.length) * unit, pixelBytes));
    }
}

// A picture of width pixels of pixelBytes bytes a row.
struct Rows {
    int width, height, pixelBytes;
    std::size_t Bytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(pixelBytes); }
    const std::uint8_t* Row(const std::uint8_t* picture, int y) const { return picture + static_cast<std::size_t>(y) * Bytes(); }
    bool Changed(const std::uint8_t* previous, const std::uint8_t* next, int y) const {
        return !std::equal(Row(previous, y), Row(previous, y) + Bytes(), Row(next, y));
    }
    // The row's pixels to plan over: its bytes (Pixel std::uint8_t, one byte
    // a pixel), or its pixels as little-endian values, in `values`.
    template <typename Pixel>
    const Pixel* Pixels(const std::uint8_t* picture, int y, std::vector<std::uint32_t>& values) const {
        if constexpr (std::is_same_v<Pixel, std::uint8_t>) {
            return Row(picture, y);
        } else {
            Load(Row(picture, y), values);
            return values.data();
        }
    }

private:
    void Load(const std::uint8_t* row, std::vector<std::uint32_t>& values) const {
        const auto n = static_cast<std::size_t>(width);
        values.resize(n);
        if (pixelBytes == 2) {
            for (std::size_t x = 0; x < n; ++x) values[x] = row[2 * x] | static_cast<std::uint32_t>(row[2 * x + 1]) << 8;
        } else {
            for (std::size_t x = 0; x < n; ++x)
                values[x] = row[3 * x] | static_cast<std::uint32_t>(row[3 * x + 1]) << 8 | static_cast<std::uint32_t>(row[3 * x + 2]) << 16;
        }
    }
};

void CheckPictureSize(int width, int height) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("a picture needs at least one pixel");
}

template <typename Pixel>
Bytes ByteRunOf(const std::uint8_t* picture, const Rows& rows) {
    CheckPictureSize(rows.width, rows.height);
    LinePlan plan(rows.width);
    Bytes out;
    for (int y = 0; y < rows.height; ++y)
        PutByteRunLine(out, rows.Pixels<Pixel>(picture, y, plan.next), rows.Row(picture, y), rows.width, rows.pixelBytes, plan);
    return out;
}

// DELTA_FLC's lines: a line count, skip words before each changed line, then
// its packet count and packets as `plan` makes them (nullopt: it cannot).
// Empty when nothing changed.
template <typename Pixel, typename PlanLine>
std::optional<Bytes> LineDeltas(const std::uint8_t* previous, const std::uint8_t* next, const Rows& rows, PlanLine planLine) {
    CheckPictureSize(rows.width, rows.height);
    constexpr int kMaxLineSkip = 16384;   // 0xC000, the most one skip word holds
    constexpr std::size_t kMaxPackets = 0x3FFF;  // a packet count keeps bits 14 and 15 clear
    Bytes out(2, 0);
    int lineCount = 0, unchanged = 0;
    LinePlan plan(rows.width);
    for (int y = 0; y < rows.height; ++y) {
        if (!rows.Changed(previous, next, y)) {
            ++unchanged;
            continue;
        }
        for (; unchanged > 0; unchanged -= std::min(unchanged, kMaxLineSkip))
            PutU16(out, static_cast<std::uint16_t>(-std::min(unchanged, kMaxLineSkip)));
        const DeltaLine<Pixel> pixels{rows.Pixels<Pixel>(previous, y, plan.previous), rows.Pixels<Pixel>(next, y, plan.next), rows.width};
        const DeltaPlan packets = planLine(pixels, plan);
        if (!packets.possible) return std::nullopt;
        if (packets.packets.size() > kMaxPackets) throw std::length_error("a DELTA_FLC line needs too many packets");
        const std::uint8_t* line = rows.Row(next, y);
        if (packets.lastPixelWord) PutU16(out, static_cast<std::uint16_t>(0x8000 | line[rows.width - 1]));
        PutU16(out, static_cast<std::uint16_t>(packets.packets.size()));
        PutDeltaPackets(out, packets.packets, line, rows.pixelBytes == 1 ? kFlcUnit : 1, rows.pixelBytes);
        ++lineCount;
    }
    if (lineCount == 0) return Bytes{};
    out[0] = static_cast<std::uint8_t>(lineCount);
    out[1] = static_cast<std::uint8_t>(lineCount >> 8);
    return out;
}

}  // namespace

void PutU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes ByteRun(const std::uint8_t* picture, int width, int height) {
    return ByteRunOf<std::uint8_t>(picture, {width, height, 1});
}

Bytes ColourByteRun(const std::uint8_t* picture, int width, int height, int pixelBytes) {
    return ByteRunOf<std::uint32_t>(picture, {width, height, pixelBytes});
}

Bytes DeltaFLI(const std::uint8_t* previous, const std::uint8_t* next, int width, int height) {
    CheckPictureSize(width, height);
    const Rows rows{width, height, 1};
    int first = 0, last = height - 1;
    while (first < height && !rows.Changed(previous, next, first)) ++first;
    if (first == height) return {};
    while (!rows.Changed(previous, next, last)) --last;
    Bytes out;
    PutU16(out, static_cast<std::uint16_t>(first));
    PutU16(out, static_cast<std::uint16_t>(last - first + 1));
    LinePlan plan(width);
    for (int y = first; y <= last; ++y) {
        const DeltaLine<std::uint8_t> line{rows.Row(previous, y), rows.Row(next, y), width};
        const DeltaPlan packets =
            WithCountedPackets([&](Weights w) { return PlanDeltaLine(line, kFliUnit, 1, w, false, plan); });
        out.push_back(static_cast<std::uint8_t>(packets.packets.size()));
        PutDeltaPackets(out, packets.packets, rows.Row(next, y), kFliUnit, 1);
    }
    return out;
}

std::optional<Bytes> DeltaFLC(const std::uint8_t* previous, const std::uint8_t* next, int width, int height,
                              bool lastPixelWord) {
    return LineDeltas<std::uint8_t>(previous, next, {width, height, 1}, [&](const DeltaLine<std::uint8_t>& line, LinePlan& plan) {
        return PlanDeltaLine(line, kFlcUnit, 1, kFewestBytes, lastPixelWord, plan);
    });
}

// One pixel a column: every line can be written.
Bytes ColourDelta(const std::uint8_t* previous, const std::uint8_t* next, int width, int height, int pixelBytes) {
    return *LineDeltas<std::uint32_t>(previous, next, {width, height, pixelBytes}, [&](const DeltaLine<std::uint32_t>& line, LinePlan& plan) {
        return PlanDeltaLine(line, 1, pixelBytes, kFewestBytes, false, plan);
    });
}

}  // namespace zoetrel::encode
