/*
 * Fixed-capacity byte buffer: writes append at one position, reads advance another, and a write
 * that does not fit changes nothing.
 */
#include "brenlox2/shared_const_buffer.h"

#include <algorithm>
#include <cstring>

namespace brenlox2 {

Buffer::Buffer(const char* data, std::size_t count, std::size_t capacity)
    : read_pos_(0),
      write_pos_(0),
      capacity_(std::min(std::max(count, capacity), DEFAULT_BUFFER_SIZE)),
      buffer_(new char[capacity_]) {
    // Input beyond DEFAULT_BUFFER_SIZE is cut off here, not refused.
    Write(data, std::min(count, DEFAULT_BUFFER_SIZE));
}

bool Buffer::Write(const char* data, std::size_t count) {
    if (count > space()) return false;
    if (count > 0) std::memcpy(buffer_.get() + write_pos_, data, count);
    write_pos_ += count;
    return true;
}

void Buffer::Read(std::size_t count) { read_pos_ += std::min(count, size()); }

bool Buffer::Refill(const char* data, std::size_t count) {
    // Tested before the rewind, so a refused refill keeps the old contents.
    if (count > capacity_) return false;
    read_pos_ = 0;
    write_pos_ = 0;
    return Write(data, count);
}

}  // namespace brenlox2
