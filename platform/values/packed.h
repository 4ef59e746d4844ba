// Records packed into bytes for a file that a later run reads back:
// little-endian integers and counted byte strings, written by appending
// and read by a cursor that refuses to step past its end.  The reader
// trusts nothing it reads: every count is checked against what is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace packed {

template <typename Int>
void put(std::string &out, Int value)
{
    const auto bits = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(Int); i++)
        out += static_cast<char>(bits >> (8 * i));
}

// A string of at most 2^32 - 1 bytes, after its count.
inline void put_bytes(std::string &out, std::string_view bytes)
{
    put(out, static_cast<uint32_t>(bytes.size()));
    out.append(bytes);
}

inline void put_bytes(std::string &out, std::span<const unsigned char> bytes)
{
    put_bytes(out, std::string_view(reinterpret_cast<const char *>(bytes.data()),
                                    bytes.size()));
}

class Reader {
public:
    explicit Reader(std::span<const unsigned char> bytes)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    explicit Reader(std::string_view bytes)
        : Reader(std::span(reinterpret_cast<const unsigned char *>(bytes.data()),
                           bytes.size())) {}

    template <typename Int>
    bool get(Int &value)
    {
        if (left() < sizeof(Int))
            return false;
        uint64_t bits = 0;
        for (size_t i = 0; i < sizeof(Int); i++)
            bits |= uint64_t{p_[i]} << (8 * i);
        value = static_cast<Int>(bits);
        p_ += sizeof(Int);
        return true;
    }

    bool get_bytes(std::string_view &bytes)
    {
        uint32_t count = 0;
        if (!get(count) || left() < count)
            return false;
        bytes = {reinterpret_cast<const char *>(p_), count};
        p_ += count;
        return true;
    }

    // What is left, taken whole.
    std::string_view rest()
    {
        std::string_view bytes(reinterpret_cast<const char *>(p_), left());
        p_ = end_;
        return bytes;
    }

    size_t left() const { return static_cast<size_t>(end_ - p_); }
    bool done() const { return p_ == end_; }

private:
    const unsigned char *p_;
    const unsigned char *end_;
};

} // namespace packed
