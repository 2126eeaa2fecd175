#include "brenlox2/shared_const_buffer.h"

#include <algorithm>
#include <cstring>

namespace brenlox2 {

Buffer::Buffer(const char* data, std::size_t count) : read_pos_(0), write_pos_(0) {
    count = std::min(count, DEFAULT_BUFFER_SIZE);
    if (count > 0) std::memcpy(buffer_, data, count);
    write_pos_ = count;
}

bool Buffer::Write(const char* data, std::size_t count) {
    if (count > space()) return false;
    if (count > 0) std::memcpy(buffer_ + write_pos_, data, count);
    write_pos_ += count;
    return true;
}

void Buffer::Read(std::size_t count) { read_pos_ += std::min(count, size()); }

}  // namespace brenlox2
