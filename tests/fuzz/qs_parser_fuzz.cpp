// Arbitrary bytes into the "QS" parser, cut into chunks chosen by the input.
// The frames must be well formed and must not depend on the chunking.
#include <glog/logging.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/parser.h"
#include "brenlox2/stream.h"
#include "chunked_parse.h"

namespace {

using brenlox2::NativeStream;
using brenlox2::ProtocolParserInterface;
using fuzzparse::Check;

std::vector<std::string> Parse(const char* data, std::size_t size, uint64_t seed) {
    std::unique_ptr<ProtocolParserInterface> parser(
        ProtocolParserInterface::CreateObject(brenlox2::BIN_FORMAT_PARSER));
    auto frames =
        fuzzparse::ParseInChunks(*parser, data, size, seed, [](const boost::shared_ptr<NativeStream>& f) {
            const std::size_t fsize = f->GetSize();
            Check(fsize >= brenlox2::Stream::PACKET_HEADER_SIZE);
            Check(fsize <= NativeStream::PACKET_BUFFER_SIZE);
            Check(f->GetData()[0] == 'Q' && f->GetData()[1] == 'S');
            const int16_t field = brenlox2::BasicStream::GetDataAreaSize(f->GetData());
            Check(field >= 0 &&
                  fsize == brenlox2::Stream::PACKET_HEADER_SIZE + static_cast<std::size_t>(field));
        });
    parser->Clear();
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FLAGS_minloglevel = google::GLOG_FATAL;  // the parser logs every dropped header
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    uint64_t seed;
    std::memcpy(&seed, data, sizeof(seed));
    seed |= 1;
    const char* bytes = reinterpret_cast<const char*>(data + 8);
    const std::size_t n = size - 8;

    const auto whole = Parse(bytes, n, 0);
    const auto chunked = Parse(bytes, n, seed);
    Check(whole == chunked);

    // Every frame is a copy of bytes of the input, in order.
    const std::string input(bytes, n);
    std::size_t from = 0;
    for (const auto& f : whole) {
        const std::size_t at = input.find(f, from);
        Check(at != std::string::npos);
        from = at + f.size();
    }
    return 0;
}
