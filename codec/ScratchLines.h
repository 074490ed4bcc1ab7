// Two scratch lines taken in turn. A line is decoded into one, and copied
// into the picture only once the next line is decoded: by then its many
// small stores are done, so the copy's wide loads do not wait on them. The
// last line goes in when the pair is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zoetrel::decode {

template <std::size_t LineBytes>
class TScratchPair {
public:
    TScratchPair() = default;
    ~TScratchPair() { Flush(); }
    TScratchPair(const TScratchPair&) = delete;
    TScratchPair& operator=(const TScratchPair&) = delete;

    std::uint8_t* Take() {
        std::uint8_t* const line = lines_[next_];
        next_ ^= 1;
        return line;
    }

    // Copies the line before, then holds `bytes` of `from` (a line taken) for `to`.
    void Defer(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
        Flush();
        pending_ = {to, from, bytes};
    }

private:
    struct TPending {
        std::uint8_t* to = nullptr;
        const std::uint8_t* from = nullptr;
        std::size_t bytes = 0;
    };
    void Flush() {
        if (pending_.bytes) std::memcpy(pending_.to, pending_.from, pending_.bytes);
        pending_ = {};
    }

    std::uint8_t lines_[2][LineBytes];
    int next_ = 0;
    TPending pending_;
};

}  // namespace zoetrel::decode
