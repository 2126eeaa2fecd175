#pragma once
// Feeding a parser of the base library in chunks, for the parser fuzz targets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "brenlox2/parser.h"

namespace fuzzparse {

inline void Check(bool ok) {
    if (!ok) std::abort();
}

// Feeds the bytes to the parser whole (seed 0) or in chunks whose lengths come
// from a small generator seeded by the input. Every frame it gives is handed
// to check_frame; their bytes, in order.
template <typename CheckFrame>
std::vector<std::string> ParseInChunks(brenlox2::ProtocolParserInterface& parser, const char* data,
                                       std::size_t size, uint64_t seed, CheckFrame check_frame) {
    std::vector<std::string> frames;
    std::size_t pos = 0;
    while (pos < size) {
        std::size_t n = size - pos;
        if (seed != 0) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            n = std::min<std::size_t>(n, 1 + seed % 97);
        }
        brenlox2::Streams list;
        const bool got = parser.ReadStream(data + pos, n, list);
        Check(got == !list.empty());
        for (const auto& f : list) {
            check_frame(f);
            frames.emplace_back(f->GetData(), f->GetSize());
        }
        pos += n;
    }
    return frames;
}

}  // namespace fuzzparse
