// Arbitrary bytes into the extended-frame parser, and arbitrary data areas
// read back with StreamEx. Frames must carry a matching CRC-32, be well
// formed and not depend on the chunking; reads must stay in bounds.
#include <glog/logging.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/parser.h"
#include "brenlox2/stream2.h"
#include "chunked_parse.h"

namespace {

using brenlox2::NativeStream;
using brenlox2::ProtocolParserInterface;
using brenlox2::StreamEx;
using fuzzparse::Check;

// Reads the frame's data area as a run of byte strings and values.
void ReadAll(const boost::shared_ptr<NativeStream>& frame) {
    StreamEx in(frame);
    for (int i = 0; i < 64; ++i) {
        const std::size_t before = in.get_read_pos();
        std::string value;
        const uint32_t n = in.ReadBinary(value);
        Check(n == 0 || value.size() == n);
        Check(value.size() <= StreamEx::MAX_BINARY_SIZE);
        in.Read<uint16_t>();
        Check(in.get_read_pos() <= frame->GetSize() - StreamEx::PACKET_HEADER_SIZE);
        if (in.get_read_pos() == before) break;
    }
}

std::vector<std::string> Parse(const char* data, std::size_t size, uint64_t seed) {
    std::unique_ptr<ProtocolParserInterface> parser(
        ProtocolParserInterface::CreateObject(brenlox2::STREAMEX_PARSER));
    return fuzzparse::ParseInChunks(*parser, data, size, seed, [](const boost::shared_ptr<NativeStream>& f) {
        const std::size_t fsize = f->GetSize();
        Check(fsize >= StreamEx::PACKET_HEADER_SIZE && fsize <= NativeStream::PACKET_BUFFER_SIZE);
        Check(f->GetData()[0] == '\n' && f->GetData()[1] == '\r');
        const int16_t field = brenlox2::BasicStream::GetDataAreaSize(f->GetData());
        Check(field >= 0 && fsize == StreamEx::PACKET_HEADER_SIZE + static_cast<std::size_t>(field));
        boost::crc_32_type crc;
        crc.process_bytes(f->GetData() + StreamEx::PACKET_HEADER_SIZE, fsize - StreamEx::PACKET_HEADER_SIZE);
        uint32_t stored;
        std::memcpy(&stored, f->GetData() + StreamEx::PACKET_CHECKSUM_OFFSET, sizeof(stored));
        Check(crc.checksum() == stored);
        ReadAll(f);
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FLAGS_minloglevel = google::GLOG_FATAL;  // dropped frames and bad strings are logged
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    const uint8_t mode = data[0];
    uint64_t seed;
    std::memcpy(&seed, data + 1, sizeof(seed));
    seed |= 1;
    const char* bytes = reinterpret_cast<const char*>(data + 9);
    const std::size_t n = size - 9;

    if (mode & 1) {
        // The input as the data area of a well-made frame: the parser must
        // deliver it unchanged, and reading its strings must stay in bounds.
        StreamEx out(static_cast<int16_t>(seed));
        out.WriteBuffer(
            std::string(bytes, std::min(n, NativeStream::PACKET_BUFFER_SIZE - StreamEx::PACKET_HEADER_SIZE)));
        out.End();
        const auto& frame = out.GetNativeStream();
        const auto frames = Parse(frame->GetData(), frame->GetSize(), seed);
        Check(frames.size() == 1 && frames[0] == std::string(frame->GetData(), frame->GetSize()));
        return 0;
    }

    const auto whole = Parse(bytes, n, 0);
    const auto chunked = Parse(bytes, n, seed);
    Check(whole == chunked);
    return 0;
}
