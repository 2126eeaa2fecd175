#pragma once
// Accessors over a shared NativeStream: a read cursor, header access, bounded
// raw writes (BasicStream) and typed writes and reads (StreamFormat). The
// header size belongs to the concrete frame layout.
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "brenlox2/NativeStream.h"

namespace brenlox2 {

// Empty tag that selects the typed read returning a value.
template <typename T>
struct identity {};

class BasicStream {
public:
    static constexpr std::size_t PACKET_FLAG_OFFSET = 0;
    static constexpr std::size_t PACKET_SIZE_OFFSET = 2;
    static constexpr std::size_t PACKET_CMD_OFFSET = 4;

    // A new empty frame (size 0), cursor 0.
    BasicStream();
    // Shares the given frame; nothing is copied.
    explicit BasicStream(const boost::shared_ptr<NativeStream>& stream);
    // A new frame holding a copy of the bytes, cursor 0.
    BasicStream(const char* data, std::size_t size);
    // A copy gets its own frame with the same bytes and cursor, so building on
    // the copy never changes the original.
    BasicStream(const BasicStream& other);
    BasicStream& operator=(const BasicStream& other);
    virtual ~BasicStream();

    virtual std::size_t GetHeaderSize() const = 0;
    // Writes the data size field (bytes in use minus the header size).
    virtual void End();

    std::size_t get_read_pos() const { return read_pos_; }
    const boost::shared_ptr<NativeStream>& GetNativeStream() const { return data_; }

    int16_t GetCmd() const;
    static int16_t GetCmd(const char* header);
    int16_t GetDataAreaSize() const;
    static int16_t GetDataAreaSize(const char* header);

    // Empties the data area and rewinds the cursor; the header bytes stay.
    void Flush();
    // As Flush, and the header bytes are zeroed too.
    void Clear();

protected:
    // Copies the next count bytes of the data area and advances the cursor;
    // false (cursor unmoved) when they are not all there.
    bool Read(void* buffer, std::size_t count);
    // As Read, and the bytes read are removed from the data area.
    bool ReadDel(void* buffer, std::size_t count);
    // Appends to the data area; refused with an ERROR line when the frame
    // would pass PACKET_BUFFER_SIZE.
    bool Write(const void* bytes, std::size_t count);
    // Puts bytes in front of the data area, then End.
    bool Insert(const void* bytes, std::size_t count);
    // Header bytes at a frame offset; false when outside the bytes in use
    // (the buffer is then zero-filled).
    bool ReadHeader(void* buffer, std::size_t count, std::size_t offset) const;
    // Overwrites bytes at a frame offset; the size in use does not change.
    bool WriteHeader(const void* bytes, std::size_t count, std::size_t offset);
    // Unread bytes of the data area behind the cursor.
    std::size_t GeHeadertRetentionSize() const;
    // True when count more bytes fit; otherwise writes the ERROR line of a
    // refused write. Used so that compound writes are all or nothing.
    bool HasRoom(std::size_t count) const;
    // The ERROR line of a refused write.
    void LogFull() const;

    boost::shared_ptr<NativeStream> data_;
    // Counted from the first byte of the data area.
    std::size_t read_pos_;
};

class StreamFormat : public BasicStream {
public:
    StreamFormat() = default;
    explicit StreamFormat(const boost::shared_ptr<NativeStream>& stream) : BasicStream(stream) {}
    StreamFormat(const char* data, std::size_t size) : BasicStream(data, size) {}
    StreamFormat(const StreamFormat&) = default;
    StreamFormat& operator=(const StreamFormat&) = default;
    ~StreamFormat() override;

    // Raw bytes of the value, host order (little-endian).
    template <typename T>
    void Write(const T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "only plain values go on the wire as raw bytes");
        BasicStream::Write(&value, sizeof(T));
    }

    template <typename T>
    T Read() {
        return Read(identity<T>());
    }

    // The next value, or a value-initialised T when its bytes are not all
    // there (the cursor then stays).
    template <typename T>
    T Read(identity<T>) {
        static_assert(std::is_trivially_copyable<T>::value,
                      "only plain values come off the wire as raw bytes");
        T value{};
        if (!BasicStream::Read(&value, sizeof(T))) return T{};
        return value;
    }

    // An unsigned 32-bit count and the bytes. All or nothing: when the two do
    // not fit together, nothing is written (ERROR line).
    void WriteBinary(const void* bytes, std::size_t count);
    void WriteBinary(const std::string& value);
    // Reads a byte string written by WriteBinary; its length, or 0 when there
    // is none (see the cursor rules in the source).
    uint32_t ReadBinary(std::string& value);

    // Same as WriteBinary of the string.
    void Write(const std::string& value);
    // The string's bytes without a length.
    void WriteBuffer(const std::string& value);
    // Same as ReadBinary; true when a non-empty string was read.
    bool Read(std::string& value);
    std::string Read(identity<std::string>);
    // Reads a signed 32-bit value and removes it from the data area; 0 when
    // it is not all there.
    int32_t ReadIntDel();

protected:
    using BasicStream::Read;
    using BasicStream::Write;
};

}  // namespace brenlox2
