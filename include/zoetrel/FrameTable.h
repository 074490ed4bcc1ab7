// The frame table: FrameTableSize records, indexed like an array, of which
// only those written to take memory. An idle component holds one pointer
// per record; a record's storage comes with its first write and goes when
// it is released, so a streaming run holds one record at a time.
#pragma once

#include <memory>

#include "zoetrel/FlicRecords.h"

namespace zoetrel {

class TFrameTable {
public:
    // The record at `index` (below FrameTableSize), made empty on first use.
    TFrameRecord& operator[](int index) {
        std::unique_ptr<TFrameRecord>& slot = slots_[index];
        if (!slot) slot = std::make_unique<TFrameRecord>();
        return *slot;
    }
    // A record never written reads as an empty one.
    const TFrameRecord& operator[](int index) const {
        static const TFrameRecord empty{};
        const std::unique_ptr<TFrameRecord>& slot = slots_[index];
        return slot ? *slot : empty;
    }
    // Gives the record's storage back; its payloads must be released first.
    void Discard(int index) { slots_[index].reset(); }

private:
    std::unique_ptr<TFrameRecord> slots_[FrameTableSize];
};

}  // namespace zoetrel
