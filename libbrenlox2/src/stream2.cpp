/*
 * Builds and reads extended frames, which carry a session id and a CRC-32 in the header and may
 * hold snappy-compressed strings. Reset starts a frame with a fresh session id, writes fill the
 * data area, and End must come last because it computes the checksum over that area.
 */
#include "brenlox2/stream2.h"

#include <glog/logging.h>
#include <snappy.h>

#include <boost/crc.hpp>
#include <cstring>

namespace brenlox2 {

std::atomic<uint32_t> g_session_id(0);

StreamEx::StreamEx() { Reset(0); }

StreamEx::StreamEx(int16_t cmd) { Reset(cmd); }

StreamEx::StreamEx(const boost::shared_ptr<NativeStream>& stream) : StreamFormat(stream) {}

StreamEx::StreamEx(const char* data, std::size_t size) : StreamFormat(data, size) {}

void StreamEx::Reset(int16_t cmd) {
    Flush();
    WriteHeader(PROTOCOL_HEAD_FLAG, 2, PACKET_FLAG_OFFSET);
    WriteHeader(&cmd, sizeof(cmd), PACKET_CMD_OFFSET);
    // The counter is shared by all streams and incremented atomically, so each Reset, on any
    // thread, takes the next number.
    SetSessionID(++g_session_id);
}

void StreamEx::End() {
    StreamFormat::End();
    const std::size_t size = data_->GetSize();
    boost::crc_32_type crc;
    if (size > PACKET_HEADER_SIZE)
        crc.process_bytes(data_->GetData() + PACKET_HEADER_SIZE, size - PACKET_HEADER_SIZE);
    const uint32_t checksum = crc.checksum();
    // The checksum sits in the header, outside the bytes it covers, so storing it does not
    // invalidate it. Session id and command are not covered either; an empty data area gives 0.
    WriteHeader(&checksum, sizeof(checksum), PACKET_CHECKSUM_OFFSET);
}

void StreamEx::WriteBinary(const void* bytes, std::size_t count) {
    // A longer string could not be inflated again by ReadBinary.
    if (count > MAX_BINARY_SIZE) {
        LOG(ERROR) << "StreamEx::WriteBinary, FAILED. cmd:=" << GetCmd() << ", size:=" << count << " exceeds "
                   << MAX_BINARY_SIZE << "!";
        return;
    }
    const char* payload = static_cast<const char*>(bytes);
    std::size_t length = count;
    int8_t method = BINARY_PLAIN;
    // Declared outside the branch because payload may point into it until the last write.
    std::string compressed;
    // A string of exactly COMPRESS_THRESHOLD bytes still goes plain.
    if (count > COMPRESS_THRESHOLD) {
        method = BINARY_SNAPPY;
        snappy::Compress(payload, count, &compressed);
        payload = compressed.data();
        length = compressed.size();
    }
    // Method, length and bytes go in together or not at all.
    if (!HasRoom(sizeof(method) + sizeof(uint32_t) + length)) return;
    // This is the stored length, after any compression: 20 stored bytes take 1 + 4 + 20 = 25 in
    // the frame.
    const uint32_t length32 = static_cast<uint32_t>(length);
    BasicStream::Write(&method, sizeof(method));
    BasicStream::Write(&length32, sizeof(length32));
    BasicStream::Write(payload, length);
}

void StreamEx::WriteBinary(const std::string& value) { WriteBinary(value.data(), value.size()); }

uint32_t StreamEx::ReadBinary(std::string& value) {
    int8_t method = BINARY_PLAIN;
    // With no method byte to read, the plain path is taken and the base ReadBinary deals with the
    // exhausted stream.
    if (!BasicStream::Read(&method, sizeof(method))) method = BINARY_PLAIN;
    if (method != BINARY_SNAPPY) return StreamFormat::ReadBinary(value);

    std::string compressed;
    if (StreamFormat::ReadBinary(compressed) == 0) return 0;
    // The claimed length is checked before snappy allocates room for it.
    std::size_t length = 0;
    if (!snappy::GetUncompressedLength(compressed.data(), compressed.size(), &length)) {
        LOG(ERROR) << "StreamEx::ReadBinary, FAILED. cmd:=" << GetCmd() << ", damaged compressed string";
        return 0;
    }
    if (length > MAX_BINARY_SIZE) {
        LOG(ERROR) << "StreamEx::ReadBinary, FAILED. cmd:=" << GetCmd() << ", uncompressed size:=" << length
                   << " exceeds " << MAX_BINARY_SIZE << "!";
        return 0;
    }
    std::string plain;
    // The length check above looked only at the prefix, so damage in the body shows up here.
    // Inflating into a temporary leaves value untouched on failure.
    if (!snappy::Uncompress(compressed.data(), compressed.size(), &plain)) {
        LOG(ERROR) << "StreamEx::ReadBinary, FAILED. cmd:=" << GetCmd() << ", damaged compressed string";
        return 0;
    }
    value.swap(plain);
    return static_cast<uint32_t>(value.size());
}

void StreamEx::SetSessionID(uint32_t session_id) {
    WriteHeader(&session_id, sizeof(session_id), PACKET_SESSION_OFFSET);
}

uint32_t StreamEx::GetSessionID() const {
    uint32_t session_id = 0;
    ReadHeader(&session_id, sizeof(session_id), PACKET_SESSION_OFFSET);
    return session_id;
}

// Works on raw header bytes without a stream; the caller must supply at least
// PACKET_SESSION_OFFSET + 4 of them. The copy avoids any alignment demand on header.
uint32_t StreamEx::GetSessionID(const char* header) {
    uint32_t session_id;
    std::memcpy(&session_id, header + PACKET_SESSION_OFFSET, sizeof(session_id));
    return session_id;
}

}  // namespace brenlox2
