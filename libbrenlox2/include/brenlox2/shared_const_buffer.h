#pragma once
// One chunk of a connection's send queue. Small frames are appended to the
// last chunk so that many of them leave in one system call. A chunk has room
// for about the bytes put in it, not for the largest chunk, and an emptied
// chunk can be filled again, so that steady traffic allocates nothing.
#include <cstddef>
#include <memory>

namespace brenlox2 {

class Buffer {
public:
    static constexpr std::size_t DEFAULT_BUFFER_SIZE = 16384;

    // Copies the bytes into a chunk with room for capacity bytes, and at least
    // for the count; room and count are cut to DEFAULT_BUFFER_SIZE, so callers
    // split longer runs themselves.
    Buffer(const char* data, std::size_t count, std::size_t capacity = 0);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Appends the bytes when they all fit; otherwise false and nothing changes.
    bool Write(const char* data, std::size_t count);
    // Marks count more bytes as sent (at most the unsent ones).
    void Read(std::size_t count);
    // Empties the chunk and fills it with the bytes when they fit its room;
    // otherwise false and nothing changes.
    bool Refill(const char* data, std::size_t count);

    // First unsent byte, and the count of unsent bytes.
    const char* data() const { return buffer_.get() + read_pos_; }
    std::size_t size() const { return write_pos_ - read_pos_; }
    // Room left behind the filled bytes, and the whole room.
    std::size_t space() const { return capacity_ - write_pos_; }
    std::size_t capacity() const { return capacity_; }

private:
    std::size_t read_pos_;
    std::size_t write_pos_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace brenlox2
