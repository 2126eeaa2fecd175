/*
 * Holds one packet frame in a byte buffer, appending at its end while a cursor reads from the data
 * area behind the header. Small frames stay in an inline array and move to the heap as they grow,
 * up to PACKET_BUFFER_SIZE. Plain writes leave the size field in the header alone, so End() has to
 * run after the last of them, while Insert() runs it itself. The string layer puts a 32-bit length
 * before the bytes and relies on the same order when reading. Copying a stream duplicates its
 * frame, whereas building one from a shared pointer shares it.
 */
#include "brenlox2/streambase.h"

#include <glog/logging.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstring>

namespace brenlox2 {

// Delegates first because the assignment compares against capacity_ and copies through data_, so
// both must be set.
NativeStream::NativeStream(const NativeStream& other) : NativeStream() { *this = other; }

// A buffer that is already big enough is reused. Only the bytes within the size are copied, so
// header bytes written past it stay behind.
NativeStream& NativeStream::operator=(const NativeStream& other) {
    if (this != &other) {
        if (other.size_ > capacity_) {
            // Nothing held here is kept, so nothing is carried over.
            heap_.reset();
            // data_ must leave the freed block before Reserve(), which copies capacity_ bytes from
            // it; resetting the capacity keeps that copy inside the inline array.
            data_ = inline_;
            capacity_ = INLINE_SIZE;
            Reserve(other.size_);
        }
        size_ = other.size_;
        if (size_ > 0) std::memcpy(data_, other.data_, size_);
    }
    return *this;
}

NativeStream::NativeStream(const char* data, std::size_t size) : NativeStream() {
    if (size > PACKET_BUFFER_SIZE) {
        LOG(ERROR) << "NativeStream, FAILED. size:=" << size << " exceeds " << PACKET_BUFFER_SIZE
                   << ", bytes behind it dropped!";
        size = PACKET_BUFFER_SIZE;
    }
    SetSize(size);
    if (size > 0) std::memcpy(data_, data, size);
}

// Only ever grows, and leaves size_ alone. A request above the limit gets the limit, so callers
// check the room first. Pointers taken from GetData() before a growth are stale afterwards.
void NativeStream::Reserve(std::size_t count) {
    count = std::min(count, PACKET_BUFFER_SIZE);
    if (count <= capacity_) return;
    std::unique_ptr<char[]> bigger(new char[count]);
    // Header bytes may have been written past the size in use.
    std::memcpy(bigger.get(), data_, capacity_);
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = count;
}

// Growing the size does not clear the bytes it brings into use; callers fill them before or after.
void NativeStream::SetSize(std::size_t size) {
    size = std::min(size, PACKET_BUFFER_SIZE);
    Reserve(size);
    size_ = size;
}

namespace {

// Room for count bytes; doubling, so that a frame written piece by piece is
// moved only a few times on its way to the largest size.
void Grow(NativeStream& frame, std::size_t count) {
    // With a capacity of 1024, a need of 1100 reserves 2048, while a need of 5000 reserves 5000,
    // subject to the limit in Reserve().
    if (count > frame.GetCapacity()) frame.Reserve(std::max(count, 2 * frame.GetCapacity()));
}

}  // namespace

BasicStream::BasicStream() : data_(boost::make_shared<NativeStream>()), read_pos_(0) {}

// A null frame would crash every later access; an empty frame behaves sanely.
BasicStream::BasicStream(const boost::shared_ptr<NativeStream>& stream)
    : data_(stream ? stream : boost::make_shared<NativeStream>()), read_pos_(0) {}

BasicStream::BasicStream(const char* data, std::size_t size)
    : data_(boost::make_shared<NativeStream>(data, size)), read_pos_(0) {}

BasicStream::BasicStream(const BasicStream& other)
    : data_(boost::make_shared<NativeStream>(*other.data_)), read_pos_(other.read_pos_) {}

BasicStream& BasicStream::operator=(const BasicStream& other) {
    if (this != &other) {
        data_ = boost::make_shared<NativeStream>(*other.data_);
        read_pos_ = other.read_pos_;
    }
    return *this;
}

BasicStream::~BasicStream() {}

void BasicStream::End() {
    // Signed arithmetic, so a frame shorter than its header gives a negative size instead of a
    // huge one. A 20-byte frame with an 8-byte header would store 12.
    const long size = static_cast<long>(data_->GetSize()) - static_cast<long>(GetHeaderSize());
    const int16_t field = static_cast<int16_t>(size);
    WriteHeader(&field, sizeof(field), PACKET_SIZE_OFFSET);
}

int16_t BasicStream::GetCmd() const {
    int16_t cmd = 0;
    ReadHeader(&cmd, sizeof(cmd), PACKET_CMD_OFFSET);
    return cmd;
}

// Works on raw bytes, which must reach to the end of the field; memcpy is used because the pointer
// need not be aligned for an int16_t.
int16_t BasicStream::GetCmd(const char* header) {
    int16_t cmd;
    std::memcpy(&cmd, header + PACKET_CMD_OFFSET, sizeof(cmd));
    return cmd;
}

int16_t BasicStream::GetDataAreaSize() const {
    int16_t size = 0;
    ReadHeader(&size, sizeof(size), PACKET_SIZE_OFFSET);
    return size;
}

int16_t BasicStream::GetDataAreaSize(const char* header) {
    int16_t size;
    std::memcpy(&size, header + PACKET_SIZE_OFFSET, sizeof(size));
    return size;
}

// Keeps the header bytes and the capacity, so the next frame can be built without allocating
// again.
void BasicStream::Flush() {
    read_pos_ = 0;
    data_->SetSize(GetHeaderSize());
}

void BasicStream::Clear() {
    // Runs first, since it makes sure the buffer covers the whole header that is zeroed next.
    Flush();
    std::memset(data_->GetData(), 0, GetHeaderSize());
}

std::size_t BasicStream::GeHeadertRetentionSize() const {
    const std::size_t consumed = GetHeaderSize() + read_pos_;
    return data_->GetSize() > consumed ? data_->GetSize() - consumed : 0;
}

bool BasicStream::Read(void* buffer, std::size_t count) {
    if (count > GeHeadertRetentionSize()) return false;
    std::memcpy(buffer, data_->GetData() + GetHeaderSize() + read_pos_, count);
    read_pos_ += count;
    return true;
}

// Cuts the bytes out at the cursor, which stays put and then faces what followed them. With ABCDEF
// and the cursor at 2, taking two bytes returns CD and leaves ABEF.
bool BasicStream::ReadDel(void* buffer, std::size_t count) {
    if (count > GeHeadertRetentionSize()) return false;
    char* at = data_->GetData() + GetHeaderSize() + read_pos_;
    std::memcpy(buffer, at, count);
    const std::size_t behind = GeHeadertRetentionSize() - count;
    std::memmove(at, at + count, behind);
    data_->SetSize(data_->GetSize() - count);
    return true;
}

void BasicStream::LogFull() const {
    LOG(ERROR) << "BasicStream::Write, FAILED. cmd:=" << GetCmd() << ", buffer is full!";
}

bool BasicStream::HasRoom(std::size_t count) const {
    // The size never passes the limit, so this subtraction cannot wrap, whereas adding a huge
    // count to the size could.
    if (count <= NativeStream::PACKET_BUFFER_SIZE - data_->GetSize()) return true;
    LogFull();
    return false;
}

bool BasicStream::Write(const void* bytes, std::size_t count) {
    if (!HasRoom(count)) return false;
    const std::size_t size = data_->GetSize();
    Grow(*data_, size + count);
    if (count > 0) std::memcpy(data_->GetData() + size, bytes, count);
    data_->SetSize(size + count);
    return true;
}

bool BasicStream::Insert(const void* bytes, std::size_t count) {
    const std::size_t header = GetHeaderSize();
    const std::size_t used = data_->GetSize() > header ? data_->GetSize() - header : 0;
    if (count > NativeStream::PACKET_BUFFER_SIZE - header - used) {
        LogFull();
        return false;
    }
    Grow(*data_, header + used + count);
    char* area = data_->GetData() + header;
    // Source and target overlap whenever count is smaller than used, hence memmove.
    std::memmove(area + count, area, used);
    if (count > 0) std::memcpy(area, bytes, count);
    data_->SetSize(header + used + count);
    End();
    return true;
}

bool BasicStream::ReadHeader(void* buffer, std::size_t count, std::size_t offset) const {
    // Tested in two steps because offset + count could wrap. On failure the buffer is zeroed,
    // which is why GetCmd() returns 0 for a short frame.
    if (offset > data_->GetSize() || count > data_->GetSize() - offset) {
        std::memset(buffer, 0, count);
        return false;
    }
    std::memcpy(buffer, data_->GetData() + offset, count);
    return true;
}

// Does not raise the size, so header fields can be written before the frame covers them.
bool BasicStream::WriteHeader(const void* bytes, std::size_t count, std::size_t offset) {
    if (offset > NativeStream::PACKET_BUFFER_SIZE || count > NativeStream::PACKET_BUFFER_SIZE - offset) {
        return false;
    }
    Grow(*data_, offset + count);
    std::memcpy(data_->GetData() + offset, bytes, count);
    return true;
}

StreamFormat::~StreamFormat() {}

// A count above the limit is checked on its own, since adding four to a value near the top of
// size_t would wrap to a small need and pass.
void StreamFormat::WriteBinary(const void* bytes, std::size_t count) {
    // Check the length and the bytes together: a length without its bytes
    // would make the reader take the next field as this string.
    const std::size_t need = count > NativeStream::PACKET_BUFFER_SIZE ? count : sizeof(uint32_t) + count;
    if (!HasRoom(need)) return;
    const uint32_t length = static_cast<uint32_t>(count);
    BasicStream::Write(&length, sizeof(length));
    BasicStream::Write(bytes, count);
}

void StreamFormat::WriteBinary(const std::string& value) { WriteBinary(value.data(), value.size()); }

// Returns 0 and leaves value untouched when the length or the bytes are missing, and also when the
// stored length is 0.
uint32_t StreamFormat::ReadBinary(std::string& value) {
    uint32_t length = 0;
    if (!BasicStream::Read(&length, sizeof(length))) return 0;
    if (length == 0) return 0;
    // The cursor stays behind the length when the bytes are not all there.
    if (length > GeHeadertRetentionSize()) return 0;
    value.assign(data_->GetData() + GetHeaderSize() + read_pos_, length);
    read_pos_ += length;
    return length;
}

void StreamFormat::Write(const std::string& value) { WriteBinary(value); }

// Writes no length, so the reader has to know by other means how many bytes to take.
void StreamFormat::WriteBuffer(const std::string& value) { BasicStream::Write(value.data(), value.size()); }

bool StreamFormat::Read(std::string& value) { return ReadBinary(value) != 0; }

std::string StreamFormat::Read(identity<std::string>) {
    std::string value;
    ReadBinary(value);
    return value;
}

// A result of 0 can mean either a stored zero or too few bytes left.
int32_t StreamFormat::ReadIntDel() {
    int32_t value = 0;
    if (!ReadDel(&value, sizeof(value))) return 0;
    return value;
}

}  // namespace brenlox2
