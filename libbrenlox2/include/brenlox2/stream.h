#pragma once
// The "QS" frame: a 6-byte header (flag "QS", signed 16-bit data size, signed
// 16-bit command id) and a data area of at most 16378 bytes.
#include <atomic>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>

#include "brenlox2/NativeStream.h"
#include "brenlox2/streambase.h"

namespace brenlox2 {

class Stream : public StreamFormat {
public:
    static constexpr std::size_t PACKET_HEADER_SIZE = 6;
    // Only the two flag bytes go on the wire.
    static constexpr char PROTOCOL_HEAD_FLAG[3] = "QS";

    // An empty frame with command id 0.
    Stream();
    // An empty frame with the flag and the command id; the size field is
    // written by End.
    explicit Stream(int16_t cmd);
    // Reads a received frame in place, cursor 0.
    explicit Stream(const boost::shared_ptr<NativeStream>& stream);
    // A frame holding a copy of the bytes (a whole frame, header included).
    Stream(const char* data, std::size_t size);
    Stream(const Stream&) = default;
    Stream& operator=(const Stream&) = default;

    // Flush, then the flag and the command id.
    void Reset(int16_t cmd);
    std::size_t GetHeaderSize() const override { return PACKET_HEADER_SIZE; }
};

// Process-wide counter of the debugging frames' trace ids.
extern std::atomic<uint32_t> g_trace_id;

// A "QS" frame whose End appends a trailer (trace id and CRC-32 of the data
// area up to it) and logs it, for following frames through the system.
class StreamDebug : public Stream {
public:
    StreamDebug() = default;
    explicit StreamDebug(int16_t cmd) : Stream(cmd) {}
    explicit StreamDebug(const boost::shared_ptr<NativeStream>& stream) : Stream(stream) {}
    StreamDebug(const char* data, std::size_t size) : Stream(data, size) {}
    StreamDebug(const StreamDebug&) = default;
    StreamDebug& operator=(const StreamDebug&) = default;

    // Appends a new trailer each time: call it once per frame.
    void End() override;
    // True when the trailer's CRC matches the data area before it.
    bool Checksum() const;
    // The trailer's trace id (0 when the frame has no trailer).
    uint32_t GetSessionID() const;
};

}  // namespace brenlox2
