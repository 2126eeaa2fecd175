#pragma once
// The extended frame: a 14-byte header (flag "\n\r", signed 16-bit data size,
// signed 16-bit command id, unsigned 32-bit session id, CRC-32 of the data
// area) and a data area of at most 16370 bytes. Long byte strings travel
// compressed with snappy.
#include <atomic>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "brenlox2/NativeStream.h"
#include "brenlox2/streambase.h"

namespace brenlox2 {

// Process-wide session counter; each Reset takes the next value.
extern std::atomic<uint32_t> g_session_id;

class StreamEx : public StreamFormat {
public:
    static constexpr std::size_t PACKET_HEADER_SIZE = 14;
    static constexpr std::size_t PACKET_SESSION_OFFSET = 6;
    static constexpr std::size_t PACKET_CHECKSUM_OFFSET = 10;
    static constexpr char PROTOCOL_HEAD_FLAG[3] = "\n\r";
    // Byte strings longer than this are compressed.
    static constexpr std::size_t COMPRESS_THRESHOLD = 512;
    // Longest byte string (before compression) that WriteBinary accepts and
    // ReadBinary will inflate: no more than a whole frame.
    static constexpr std::size_t MAX_BINARY_SIZE = NativeStream::PACKET_BUFFER_SIZE;

    enum BinaryMethod : int8_t { BINARY_PLAIN = 0, BINARY_SNAPPY = 1 };

    // An empty frame with command id 0 and a new session id.
    StreamEx();
    explicit StreamEx(int16_t cmd);
    // Reads a received frame in place, cursor 0.
    explicit StreamEx(const boost::shared_ptr<NativeStream>& stream);
    // A frame holding a copy of the bytes (a whole frame, header included).
    StreamEx(const char* data, std::size_t size);
    StreamEx(const StreamEx&) = default;
    StreamEx& operator=(const StreamEx&) = default;

    // Cursor 0, size 14, flag, command id and the next session id.
    void Reset(int16_t cmd);
    std::size_t GetHeaderSize() const override { return PACKET_HEADER_SIZE; }
    // Writes the data size and the CRC-32 of the data area.
    void End() override;

    // Method byte, unsigned 32-bit length and the bytes, compressed when
    // longer than COMPRESS_THRESHOLD. All or nothing (ERROR line).
    void WriteBinary(const void* bytes, std::size_t count);
    void WriteBinary(const std::string& value);
    // The count of bytes placed in the string, or 0.
    uint32_t ReadBinary(std::string& value);

    void SetSessionID(uint32_t session_id);
    uint32_t GetSessionID() const;
    static uint32_t GetSessionID(const char* header);
};

}  // namespace brenlox2
