#pragma once
// One frame in memory: its bytes and the count in use. A small frame keeps its
// bytes inside the object; a larger one takes a heap block of about its size,
// grown as the frame is written and never past PACKET_BUFFER_SIZE. Frames are
// always held by shared pointers so a received frame travels from the parser
// to its handler without a copy.
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <memory>
#include <vector>

namespace brenlox2 {

class NativeStream {
public:
    static constexpr std::size_t PACKET_BUFFER_SIZE = 16384;
    // Bytes held inside the object: most frames fit, so building or receiving
    // one takes a single small allocation.
    static constexpr std::size_t INLINE_SIZE = 224;

    // Size 0. The bytes are deliberately left uninitialised: frames are made
    // for every message and clearing them would cost more than the message.
    NativeStream() : size_(0), capacity_(INLINE_SIZE), data_(inline_) {}
    // Copies only the bytes in use.
    NativeStream(const NativeStream& other);
    NativeStream& operator=(const NativeStream& other);
    // Copies the bytes; more than PACKET_BUFFER_SIZE bytes are cut to that
    // size with an ERROR line.
    NativeStream(const char* data, std::size_t size);

    char* GetData() { return data_; }
    const char* GetData() const { return data_; }
    std::size_t GetSize() const { return size_; }
    // Bytes the frame holds room for; at least INLINE_SIZE.
    std::size_t GetCapacity() const { return capacity_; }

    // Room for count bytes (PACKET_BUFFER_SIZE at most), keeping every byte
    // held so far, also those past the size in use.
    void Reserve(std::size_t count);
    // Bytes in use, header included: at most PACKET_BUFFER_SIZE; grows the
    // room when needed (the new bytes are not initialised).
    void SetSize(std::size_t size);

private:
    // Bytes in use, header included; never more than PACKET_BUFFER_SIZE.
    std::size_t size_;
    std::size_t capacity_;
    // inline_, or heap_ once the frame outgrew it.
    char* data_;
    std::unique_ptr<char[]> heap_;
    char inline_[INLINE_SIZE];
};

typedef boost::shared_ptr<NativeStream> NativeStreamPtr;

// Frames cut out of received bytes, in the order they arrived.
typedef std::vector<boost::shared_ptr<NativeStream> > Streams;

}  // namespace brenlox2
