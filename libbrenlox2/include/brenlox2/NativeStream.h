#pragma once
// One frame in memory: a fixed buffer large enough for the largest frame and
// the count of bytes in use. Frames are always held by shared pointers so a
// received frame travels from the parser to its handler without a copy.
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <vector>

namespace brenlox2 {

class NativeStream {
public:
    static constexpr std::size_t PACKET_BUFFER_SIZE = 16384;

    // Size 0. The buffer is deliberately left uninitialised: frames are
    // allocated for every received message and clearing 16 KiB each time
    // would cost more than the message itself.
    NativeStream() : packetsize_(0) {}
    // Copies only the bytes in use.
    NativeStream(const NativeStream& other);
    NativeStream& operator=(const NativeStream& other);
    // Copies the bytes; more than PACKET_BUFFER_SIZE bytes are cut to that
    // size with an ERROR line.
    NativeStream(const char* data, std::size_t size);

    char* GetData() { return buffer_; }
    const char* GetData() const { return buffer_; }
    std::size_t GetSize() const { return packetsize_; }

    // Header and data area of one frame, from offset 0.
    char buffer_[PACKET_BUFFER_SIZE];
    // Bytes in use, header included; never more than PACKET_BUFFER_SIZE.
    std::size_t packetsize_;
};

typedef boost::shared_ptr<NativeStream> NativeStreamPtr;

// Frames cut out of received bytes, in the order they arrived.
typedef std::vector<boost::shared_ptr<NativeStream> > Streams;

}  // namespace brenlox2
