/*
 * Builds frames whose header starts with the flag bytes and a command, and adds a checkable
 * trailer in the debug variant. StreamDebug::End appends a trace id and a CRC-32 behind the data
 * before the base End runs; the receiving side finds both by counting back from the end of the
 * frame.
 */
#include "brenlox2/stream.h"

#include <glog/logging.h>

#include <boost/crc.hpp>
#include <cstring>

namespace brenlox2 {

std::atomic<uint32_t> g_trace_id(0);

namespace {

constexpr std::size_t kTrailerSize = 2 * sizeof(uint32_t);

uint32_t Crc32(const char* bytes, std::size_t count) {
    boost::crc_32_type crc;
    crc.process_bytes(bytes, count);
    return crc.checksum();
}

}  // namespace

Stream::Stream() { Reset(0); }

Stream::Stream(int16_t cmd) { Reset(cmd); }

Stream::Stream(const boost::shared_ptr<NativeStream>& stream) : StreamFormat(stream) {}

Stream::Stream(const char* data, std::size_t size) : StreamFormat(data, size) {}

void Stream::Reset(int16_t cmd) {
    Flush();
    WriteHeader(PROTOCOL_HEAD_FLAG, 2, PACKET_FLAG_OFFSET);
    WriteHeader(&cmd, sizeof(cmd), PACKET_CMD_OFFSET);
}

void StreamDebug::End() {
    // Trace id and CRC go in together or not at all, so Checksum never reads
    // a half trailer.
    if (data_->GetSize() >= PACKET_HEADER_SIZE && HasRoom(kTrailerSize)) {
        const uint32_t id = ++g_trace_id;
        Write<uint32_t>(id);
        const char* area = data_->GetData() + PACKET_HEADER_SIZE;
        // Runs after the id is written, so the CRC covers data and id but not itself: 10 data
        // bytes give a CRC over 14 and a data area of 18. Checksum must cover the same range.
        const uint32_t crc = Crc32(area, data_->GetSize() - PACKET_HEADER_SIZE);
        Write<uint32_t>(crc);
        LOG(INFO) << "@StreamDebug checksum:=" << crc << ", id:=" << id;
    }
    Stream::End();
}

bool StreamDebug::Checksum() const {
    const std::size_t size = data_->GetSize();
    if (size < PACKET_HEADER_SIZE + kTrailerSize) return false;
    const char* buffer = data_->GetData();
    uint32_t id;
    uint32_t stored;
    std::memcpy(&id, buffer + size - kTrailerSize, sizeof(id));
    std::memcpy(&stored, buffer + size - sizeof(stored), sizeof(stored));
    const uint32_t crc = Crc32(buffer + PACKET_HEADER_SIZE, size - sizeof(stored) - PACKET_HEADER_SIZE);
    if (crc != stored) {
        LOG(INFO) << "@StreamDebug checksum:=" << crc << ",  crc32:=" << stored << ", id:=" << id;
        return false;
    }
    return true;
}

// Returns 0 when the frame is too short for a trailer. The CRC is not tested here, so the id means
// something only on a frame that End completed and Checksum accepts.
uint32_t StreamDebug::GetSessionID() const {
    const std::size_t size = data_->GetSize();
    if (size < PACKET_HEADER_SIZE + kTrailerSize) return 0;
    uint32_t id;
    std::memcpy(&id, data_->GetData() + size - kTrailerSize, sizeof(id));
    return id;
}

}  // namespace brenlox2
