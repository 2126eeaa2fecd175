#pragma once
// Helpers for the frame tests: byte strings, hand-made frames and the ways a
// byte stream can be cut into chunks on its way through a socket.
#include <gtest/gtest.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "brenlox2/NativeStream.h"
#include "brenlox2/parser.h"

namespace frametest {

using Bytes = std::string;

inline Bytes FromHex(std::initializer_list<int> bytes) {
    Bytes out;
    for (int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

inline std::string Hex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

inline Bytes Le16(int v) {
    const uint16_t u = static_cast<uint16_t>(v);
    return Bytes{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

inline Bytes Le32(uint32_t v) {
    Bytes out(4, '\0');
    std::memcpy(&out[0], &v, 4);
    return out;
}

inline uint32_t Crc32(const Bytes& bytes) {
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

// A "QS" frame by hand; size_field overrides the data size written.
inline Bytes QsFrame(int cmd, const Bytes& data, int size_field = -100000) {
    const int size = size_field == -100000 ? static_cast<int>(data.size()) : size_field;
    return "QS" + Le16(size) + Le16(cmd) + data;
}

// An extended frame by hand, with a correct checksum unless one is given.
inline Bytes ExFrame(int cmd, uint32_t session, const Bytes& data, int size_field = -100000) {
    const int size = size_field == -100000 ? static_cast<int>(data.size()) : size_field;
    return "\n\r" + Le16(size) + Le16(cmd) + Le32(session) + Le32(Crc32(data)) + data;
}

// Deterministic filler that holds no flag bytes.
inline Bytes Filler(std::size_t n, unsigned seed) {
    Bytes out(n, '\0');
    std::mt19937 gen(seed);
    for (auto& c : out) {
        char v;
        do {
            v = static_cast<char>(gen() & 0xFF);
        } while (v == 'Q' || v == '\n');
        c = v;
    }
    return out;
}

inline Bytes Join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& p : parts) out += p;
    return out;
}

// One way of cutting a byte stream into the chunks a socket read returns.
struct Chunking {
    const char* name;
    std::function<std::vector<std::size_t>(std::size_t total)> sizes;
};

inline std::vector<Chunking> AllChunkings() {
    auto fixed = [](std::size_t step) {
        return [step](std::size_t total) {
            std::vector<std::size_t> out;
            for (std::size_t pos = 0; pos < total; pos += step) out.push_back(std::min(step, total - pos));
            return out;
        };
    };
    auto random = [](unsigned seed, std::size_t max_chunk) {
        return [seed, max_chunk](std::size_t total) {
            std::mt19937 gen(seed);
            std::uniform_int_distribution<std::size_t> dist(1, max_chunk);
            std::vector<std::size_t> out;
            for (std::size_t pos = 0; pos < total;) {
                const std::size_t n = std::min(dist(gen), total - pos);
                out.push_back(n);
                pos += n;
            }
            return out;
        };
    };
    return {
        {"whole", [](std::size_t total) { return std::vector<std::size_t>{total}; }},
        {"one_byte", fixed(1)},
        {"two_bytes", fixed(2)},
        {"seven_bytes", fixed(7)},
        {"socket_reads_16384", fixed(16384)},
        {"random_small_seed1", random(1, 16)},
        {"random_medium_seed2", random(2, 700)},
        {"random_large_seed3", random(3, 20000)},
    };
}

// Feeds the stream chunk by chunk, each time with a new empty list as the
// connection does, and collects the frames as byte strings.
inline std::vector<Bytes> Feed(brenlox2::ProtocolParserInterface& parser, const Bytes& stream,
                               const std::vector<std::size_t>& chunks) {
    std::vector<Bytes> frames;
    std::size_t pos = 0;
    for (std::size_t n : chunks) {
        brenlox2::Streams list;
        const bool got = parser.ReadStream(stream.data() + pos, n, list);
        EXPECT_EQ(got, !list.empty());
        for (const auto& f : list) frames.emplace_back(f->GetData(), f->GetSize());
        pos += n;
    }
    return frames;
}

}  // namespace frametest
