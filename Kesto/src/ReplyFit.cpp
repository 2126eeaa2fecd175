/*
 * Measures replies to one player against the room a frame leaves beside the largest routing head,
 * and shortens the one list that makes a reply too large. The fit test and the cut share the same
 * limit. The cut works out from element sizes how many may stay before it removes any, so the
 * message as a whole is measured only once there.
 */
#include "ReplyFit.h"

#include <glog/logging.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>

#include <stdexcept>
#include <string>

#include "HallMessage.h"
#include "brenlox2/log_throttle.h"

// Worked out on the first call and kept, since the head is built from fixed numbers.
std::size_t ClientBodyLimit() {
    // Negative numbers take the longest varints.
    static const std::size_t limit =
        HallMessage::kMaxHeadAndBody - HallMessage::ClientHead(-1, -1, -1).ByteSizeLong();
    return limit;
}

bool FitsClientFrame(const google::protobuf::Message& msg) { return msg.ByteSizeLong() <= ClientBodyLimit(); }

bool CutToClientFrame(google::protobuf::Message* msg, const char* field, const char* op) {
    using google::protobuf::FieldDescriptor;
    using google::protobuf::io::CodedOutputStream;
    const std::size_t limit = ClientBodyLimit();
    std::size_t size = msg->ByteSizeLong();
    if (size <= limit) return true;

    // The field is checked only when a cut is needed: a wrong name throws at the first oversized
    // message, not before.
    const FieldDescriptor* fd = msg->GetDescriptor()->FindFieldByName(field);
    if (fd == nullptr || !fd->is_repeated() || fd->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
        throw std::logic_error(std::string("no repeated message field ") + field);
    const google::protobuf::Reflection* reflection = msg->GetReflection();
    const int count = reflection->FieldSize(*msg, fd);
    // A message element's tag: its number and wire type 2 (length-delimited).
    const std::size_t tag_size =
        CodedOutputStream::VarintSize32(static_cast<uint32_t>(fd->number()) << 3 | 2);
    // Each element takes its tag, its length and its bytes.
    int keep = count;
    while (size > limit && keep > 0) {
        const std::size_t bytes = reflection->GetRepeatedMessage(*msg, fd, keep - 1).ByteSizeLong();
        // Takes off exactly what the element adds: with field number 1, an element of 300 bytes
        // frees 1 + 2 + 300 = 303.
        size -= tag_size + CodedOutputStream::VarintSize64(bytes) + bytes;
        --keep;
    }
    for (int i = keep; i < count; ++i) reflection->RemoveLast(msg, fd);
    // The same stored rows give the same cut on every request for them.
    static brenlox2::LogThrottle throttle;
    int64_t suppressed = 0;
    if (throttle.Allow(&suppressed)) {
        LOG(ERROR) << "(ERROR) " << op << "|reply too large for a frame, " << field << " cut from " << count
                   << " to " << keep << " elements"
                   << (size > limit ? ", and the rest does not fit either" : "")
                   << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more cuts not logged)" : "");
    }
    return size <= limit;
}
