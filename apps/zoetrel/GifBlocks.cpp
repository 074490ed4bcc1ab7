/*
 * Walks the blocks of a GIF held in memory and collects its layout, leaving the compressed pixels
 * unread. A bounds-checked cursor moves forward only; ReadGifLayout looks at each block's first
 * byte and hands the body to a helper. Control values wait in a pending picture until the next
 * picture block completes it and it joins the list. Every error is thrown, so a caller gets a
 * whole layout or none.
 */
#include "GifBlocks.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zoetrel::cli {
namespace {

constexpr std::uint8_t kExtension = 0x21, kPicture = 0x2C, kTrailer = 0x3B, kControlLabel = 0xF9;

class TCursor {
public:
    TCursor(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool AtEnd() const { return at_ == size_; }
    std::size_t Offset() const { return at_; }
    // Throws `ending` when fewer than `count` bytes are left.
    const std::uint8_t* Take(std::size_t count, const std::string& ending) {
        // Compared by subtraction: at_ never exceeds size_, so this cannot wrap, while at_ + count
        // could.
        if (count > size_ - at_) throw std::runtime_error(ending);
        const std::uint8_t* taken = bytes_ + at_;
        at_ += count;
        return taken;
    }
    std::uint8_t Byte(const std::string& ending) { return *Take(1, ending); }
    // Skips data sub-blocks up to their terminator; returns the data bytes.
    std::size_t SkipSubBlocks(const std::string& ending) {
        std::size_t total = 0;
        // Each sub-block is a length byte and that many data bytes, and a length of 0 ends the
        // chain. Lengths 3, 2, 0 return 5; the length bytes themselves are not counted.
        for (std::uint8_t length; (length = Byte(ending)) != 0; total += length) Take(length, ending);
        return total;
    }

private:
    const std::uint8_t* bytes_;
    std::size_t size_, at_ = 0;
};

// Low byte first: 0x40 0x01 gives 0x40 | 0x100 = 320.
int Word(const std::uint8_t* bytes) { return bytes[0] | bytes[1] << 8; }

std::vector<TRGB> ColourTable(TCursor& cursor, std::uint8_t flags, const std::string& ending) {
    if (!(flags & 0x80)) return {};
    // The low three bits give the table size as a power of two: 0 means 2 colours, 7 means 256,
    // which take 768 bytes.
    const int count = 2 << (flags & 7);
    const std::uint8_t* table = cursor.Take(3 * static_cast<std::size_t>(count), ending);
    std::vector<TRGB> colours(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) colours[static_cast<std::size_t>(i)] = {table[3 * i], table[3 * i + 1], table[3 * i + 2]};
    return colours;
}

// The control block that applies to the next picture.
void ReadExtension(TCursor& cursor, TGifPicture& next) {
    // The introducer byte is already taken, so this offset is that of the label.
    const std::string ending = "the file ends inside an extension block at offset " + std::to_string(cursor.Offset());
    const std::uint8_t label = cursor.Byte(ending);
    if (label == kControlLabel) {
        const std::uint8_t length = cursor.Byte(ending);
        const std::uint8_t* block = cursor.Take(length, ending);
        // The fields below reach block[3]; a shorter control block is passed over and changes
        // nothing in `next`.
        if (length >= 4) {
            // Bits 2 to 4 hold the disposal and bit 0 says whether the index counts: 0x09 gives
            // disposal 2 and a transparent index from block[3].
            next.disposal = (block[0] >> 2) & 7;
            next.delay = Word(block + 1);
            next.transparent = block[0] & 1 ? block[3] : -1;
        }
    }
    // For a control block only the terminator should be left here; any other extension is skipped
    // whole, from its first length byte.
    cursor.SkipSubBlocks(ending);
}

void ReadPicture(TCursor& cursor, TGifPicture& picture, std::size_t number) {
    const std::string ending = "the file ends inside picture " + std::to_string(number);
    const std::uint8_t* descriptor = cursor.Take(9, ending);
    picture.left = Word(descriptor);
    picture.top = Word(descriptor + 2);
    picture.width = Word(descriptor + 4);
    picture.height = Word(descriptor + 6);
    picture.interlaced = descriptor[8] & 0x40;
    picture.colours = ColourTable(cursor, descriptor[8], ending);
    if (picture.width == 0 || picture.height == 0)
        throw std::runtime_error("picture " + std::to_string(number) + " has " + std::to_string(picture.width) + " x " +
                                 std::to_string(picture.height) + " pixels");
    const std::uint8_t codeSize = cursor.Byte(ending);
    if (codeSize < 1 || codeSize > 11)
        throw std::runtime_error("picture " + std::to_string(number) + " has a code size of " + std::to_string(codeSize));
    picture.dataBytes = cursor.SkipSubBlocks(ending);
}

}  // namespace

bool LooksLikeGif(const std::uint8_t* bytes, std::size_t size) {
    return size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
}

TGifLayout ReadGifLayout(const std::uint8_t* bytes, std::size_t size, int maxPictures) {
    if (!LooksLikeGif(bytes, size)) throw std::runtime_error("not a GIF picture");
    TCursor cursor(bytes, size);
    // LooksLikeGif has proved that these six bytes exist, so the empty message cannot surface.
    cursor.Take(6, "");
    if (cursor.AtEnd()) throw std::runtime_error("not a GIF: the file ends after its header");
    const std::string ending = "not a GIF: the file ends inside its header";
    const std::uint8_t* screen = cursor.Take(7, ending);
    TGifLayout layout;
    layout.width = Word(screen);
    layout.height = Word(screen + 2);
    layout.colours = ColourTable(cursor, screen[4], ending);
    TGifPicture next;
    // The trailer or the end of the bytes ends the walk, so a file without a trailer is accepted
    // and bytes after one are ignored.
    while (!cursor.AtEnd()) {
        const std::size_t offset = cursor.Offset();
        const std::uint8_t block = cursor.Byte("");
        if (block == kTrailer) break;
        if (block == kExtension) {
            ReadExtension(cursor, next);
        } else if (block == kPicture) {
            // Checked before the picture is read: exactly maxPictures pass, and the next one
            // throws.
            if (layout.pictures.size() == static_cast<std::size_t>(maxPictures))
                throw std::runtime_error("more than " + std::to_string(maxPictures) + " pictures, the most the Zoetrel player reads");
            // The size before the push is the picture's number, so messages count from 0.
            ReadPicture(cursor, next, layout.pictures.size());
            layout.pictures.push_back(std::move(next));
            // Control values hold for one picture; without this reset the next would inherit its
            // delay and transparency.
            next = {};
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", block);
            throw std::runtime_error(std::string("unknown block ") + hex + " at offset " + std::to_string(offset));
        }
    }
    // 13 is the 6-byte signature plus the 7-byte screen descriptor. With 256 global colours,
    // offset 781 means that no block byte followed; a lone trailer makes it 782 and gets the other
    // message.
    if (layout.pictures.empty())
        throw std::runtime_error(cursor.Offset() == 13 + 3 * layout.colours.size()
                                     ? "not a GIF: the file ends after its header"
                                     : "the GIF holds no picture");
    return layout;
}

}  // namespace zoetrel::cli
