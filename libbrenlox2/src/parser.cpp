#include "brenlox2/parser.h"

#include <glog/logging.h>

#include <algorithm>
#include <boost/crc.hpp>
#include <boost/make_shared.hpp>
#include <cstring>
#include <string>

#include "brenlox2/log_throttle.h"
#include "brenlox2/stream.h"
#include "brenlox2/stream2.h"

namespace brenlox2 {

namespace {

// The tail of a throttled line: how many like it went unlogged before it.
std::string Suppressed(int64_t count) {
    return count > 0 ? " (" + std::to_string(count) + " more like it not logged)" : std::string();
}

}  // namespace

enum ParserStatus : int32_t {
    STATE_PARSER_HEAD_AREA = 0,  // collecting the header
    STATE_PARSER_DATA_AREA = 1,  // collecting the data area
};

// Cuts frames of one header layout out of a byte stream. Layout gives the
// header size, the two flag bytes, the largest data area, the parser's name
// for the log and Accept, the test a complete frame must pass.
//
// Each frame is assembled directly in the NativeStream that is handed out, so
// its bytes are copied once; only the header is looked at byte by byte, and
// garbage is skipped with memchr up to the next first flag byte.
template <class Layout>
class FrameParser : public ProtocolParserInterface {
public:
    static constexpr int32_t ERROR_FORMAT_INVALID = -1;
    static constexpr int32_t ERROR_PACKET_IMPERFECT = -2;

    void Clear() override {
        if (writepos_ > 0 || skipped_ > 0) {
            LOG(ERROR) << Layout::kName << "::Clear, dropped " << writepos_
                       << " bytes of an incomplete frame and " << skipped_ << " bytes outside any frame";
        }
        Restart();
        skipped_ = 0;
    }

    bool ReadStream(const char* data, std::size_t size, Streams& streams) override {
        std::size_t pos = 0;
        while (pos < size) {
            if (status_ == STATE_PARSER_HEAD_AREA) {
                const int32_t result = ReadHeaderArea(data, size, pos);
                if (result == ERROR_PACKET_IMPERFECT) break;
                if (result == ERROR_FORMAT_INVALID) continue;
            }
            // A frame with an empty data area completes here even when the
            // chunk ended with its header.
            if (!ReadDataArea(data, size, pos)) break;
            frame_->SetSize(writepos_);
            if (Layout::Accept(frame_->GetData(), writepos_)) {
                streams.push_back(std::move(frame_));
            }
            Restart();
        }
        return !streams.empty();
    }

private:
    static constexpr std::size_t kHeaderSize = Layout::kHeaderSize;

    // 0 when a header was accepted, ERROR_PACKET_IMPERFECT when the chunk ran
    // out first, ERROR_FORMAT_INVALID when the header's size is out of range.
    int32_t ReadHeaderArea(const char* data, std::size_t size, std::size_t& pos) {
        while (writepos_ < kHeaderSize) {
            if (pos >= size) return ERROR_PACKET_IMPERFECT;
            if (writepos_ == 0) {
                const char* from = data + pos;
                const void* hit = std::memchr(from, Layout::kFlag0, size - pos);
                if (hit == nullptr) {
                    skipped_ += size - pos;
                    pos = size;
                    return ERROR_PACKET_IMPERFECT;
                }
                const std::size_t skip = static_cast<std::size_t>(static_cast<const char*>(hit) - from);
                skipped_ += skip;
                pos += skip + 1;
                header_[writepos_++] = Layout::kFlag0;
            } else if (writepos_ == 1) {
                // A wrong second byte drops both and is not tried as a first.
                const char c = data[pos++];
                if (c != Layout::kFlag1) {
                    skipped_ += 2;
                    writepos_ = 0;
                    continue;
                }
                header_[writepos_++] = c;
            } else {
                const std::size_t n = std::min(kHeaderSize - writepos_, size - pos);
                std::memcpy(header_ + writepos_, data + pos, n);
                writepos_ += n;
                pos += n;
            }
        }
        const int16_t data_size = BasicStream::GetDataAreaSize(header_);
        if (data_size < 0 || static_cast<std::size_t>(data_size) > Layout::kMaxDataSize) {
            int64_t suppressed = 0;
            if (bad_header_log_.Allow(&suppressed)) {
                LOG(ERROR) << Layout::kName << "::ReadStream, FAILED. data size:=" << data_size
                           << " out of range, header dropped" << Suppressed(suppressed);
            }
            writepos_ = 0;
            return ERROR_FORMAT_INVALID;
        }
        if (skipped_ > 0) {
            int64_t suppressed = 0;
            if (garbage_log_.Allow(&suppressed)) {
                LOG(ERROR) << Layout::kName << "::ReadStream, dropped " << skipped_ << " bytes before a frame"
                           << Suppressed(suppressed);
            }
            skipped_ = 0;
        }
        data_area_size_ = static_cast<std::size_t>(data_size);
        status_ = STATE_PARSER_DATA_AREA;
        // Room for exactly this frame, so its bytes are copied once, in place.
        frame_ = boost::make_shared<NativeStream>();
        frame_->Reserve(kHeaderSize + data_area_size_);
        std::memcpy(frame_->GetData(), header_, kHeaderSize);
        return 0;
    }

    // True when the frame is complete.
    bool ReadDataArea(const char* data, std::size_t size, std::size_t& pos) {
        const std::size_t need = kHeaderSize + data_area_size_ - writepos_;
        const std::size_t n = std::min(need, size - pos);
        if (n > 0) {
            std::memcpy(frame_->GetData() + writepos_, data + pos, n);
            writepos_ += n;
            pos += n;
        }
        return n == need;
    }

    // Waits for a new header.
    void Restart() {
        status_ = STATE_PARSER_HEAD_AREA;
        writepos_ = 0;
        data_area_size_ = 0;
        frame_.reset();
    }

    ParserStatus status_ = STATE_PARSER_HEAD_AREA;
    // Bytes of the current frame collected so far, header included.
    std::size_t writepos_ = 0;
    std::size_t data_area_size_ = 0;
    char header_[kHeaderSize];
    // The frame being assembled once its header is accepted.
    boost::shared_ptr<NativeStream> frame_;
    // Bytes dropped while looking for a header, reported with the next frame.
    std::size_t skipped_ = 0;
    LogThrottle bad_header_log_;
    LogThrottle garbage_log_;
};

// "QS" frames.
struct QsLayout {
    static constexpr const char* kName = "ProtocolParser";
    static constexpr std::size_t kHeaderSize = Stream::PACKET_HEADER_SIZE;
    static constexpr char kFlag0 = Stream::PROTOCOL_HEAD_FLAG[0];
    static constexpr char kFlag1 = Stream::PROTOCOL_HEAD_FLAG[1];
    static constexpr std::size_t kMaxDataSize = NativeStream::PACKET_BUFFER_SIZE - kHeaderSize;

    static bool Accept(const char*, std::size_t) { return true; }
};

// Extended frames; a frame whose CRC-32 does not match is dropped.
struct ExLayout {
    static constexpr const char* kName = "ProtocolParserEx";
    static constexpr std::size_t kHeaderSize = StreamEx::PACKET_HEADER_SIZE;
    static constexpr char kFlag0 = StreamEx::PROTOCOL_HEAD_FLAG[0];
    static constexpr char kFlag1 = StreamEx::PROTOCOL_HEAD_FLAG[1];
    static constexpr std::size_t kMaxDataSize = NativeStream::PACKET_BUFFER_SIZE - kHeaderSize;

    static bool Accept(const char* bytes, std::size_t count) {
        if (count < kHeaderSize) return false;
        uint32_t stored;
        std::memcpy(&stored, bytes + StreamEx::PACKET_CHECKSUM_OFFSET, sizeof(stored));
        boost::crc_32_type crc;
        crc.process_bytes(bytes + kHeaderSize, count - kHeaderSize);
        const uint32_t check = crc.checksum();
        if (check == stored) return true;
        // A damaged frame is lost data: ERROR, so that it is not missed.
        LOG(ERROR) << "CRCCheck, FAILED. checksum:=" << stored << ", check:=" << check;
        return false;
    }
};

class ProtocolParser final : public FrameParser<QsLayout> {};

class ProtocolParserEx final : public FrameParser<ExLayout> {
public:
    // The checksum test of a complete frame; true on a match.
    bool CRCCheck(const char* bytes, std::size_t count) const { return ExLayout::Accept(bytes, count); }
};

// Hands the bytes on unexamined, in pieces that fit a frame buffer.
class NullParser final : public ProtocolParserInterface {
public:
    void Clear() override {}

    bool ReadStream(const char* data, std::size_t size, Streams& streams) override {
        for (std::size_t pos = 0; pos < size;) {
            const std::size_t n = std::min(NativeStream::PACKET_BUFFER_SIZE, size - pos);
            streams.push_back(boost::make_shared<NativeStream>(data + pos, n));
            pos += n;
        }
        return !streams.empty();
    }
};

ProtocolParserInterface::~ProtocolParserInterface() {}

ProtocolParserInterface* ProtocolParserInterface::CreateObject(ParserType type) {
    switch (type) {
        case BIN_FORMAT_PARSER:
            return new ProtocolParser();
        case STREAMEX_PARSER:
            return new ProtocolParserEx();
        case NULL_PARSER:
            return new NullParser();
    }
    return nullptr;
}

}  // namespace brenlox2
