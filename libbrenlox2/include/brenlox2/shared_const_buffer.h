#pragma once
// One chunk of a connection's send queue. Small frames are appended to the
// last chunk so that many of them leave in one system call.
#include <cstddef>

namespace brenlox2 {

class Buffer {
public:
    static constexpr std::size_t DEFAULT_BUFFER_SIZE = 16384;

    // Copies the bytes; a count above DEFAULT_BUFFER_SIZE is cut to it, so
    // callers split longer runs themselves.
    Buffer(const char* data, std::size_t count);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Appends the bytes when they all fit; otherwise false and nothing changes.
    bool Write(const char* data, std::size_t count);
    // Marks count more bytes as sent (at most the unsent ones).
    void Read(std::size_t count);

    // First unsent byte, and the count of unsent bytes.
    const char* data() const { return buffer_ + read_pos_; }
    std::size_t size() const { return write_pos_ - read_pos_; }
    // Room left behind the filled bytes.
    std::size_t space() const { return DEFAULT_BUFFER_SIZE - write_pos_; }

private:
    std::size_t read_pos_;
    std::size_t write_pos_;
    char buffer_[DEFAULT_BUFFER_SIZE];
};

}  // namespace brenlox2
