/*
 * Packs a routing head and a protobuf body into one stream frame, and reads them back. The head
 * helpers fill in source and destination; Build serializes both parts, writes them in the order
 * head then body, ends the frame and checks that its size came out as expected. Read takes the
 * parts in the same order from the frame's read cursor and parses the head alone, leaving the body
 * as bytes for the caller, who knows its type from the command.
 */
#include "HallMessage.h"

#include <brenlox2/stream.h>
#include <glog/logging.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>

#include "brenlox2/log_throttle.h"

namespace {

// Text for log lines. Type 3 with ids 5 and 7, not broad, gives "dst_type:=3, is_broad:=0,
// dst_id:=[5,7]".
std::string DescribeDestination(const common::head& head) {
    std::ostringstream os;
    os << "dst_type:=" << head.dst().type() << ", is_broad:=" << (head.dst().is_broad() ? 1 : 0)
       << ", dst_id:=[";
    for (int i = 0; i < head.dst().id_size(); ++i) os << (i == 0 ? "" : ",") << head.dst().id(i);
    os << "]";
    return os.str();
}

// The destination id list is left empty here; a caller that needs an id, even 0, adds it.
common::head Head(int src_type, int src_id, int dst_type) {
    common::head head;
    head.mutable_src()->set_type(src_type);
    head.mutable_src()->set_id(src_id);
    head.mutable_dst()->set_type(dst_type);
    return head;
}

// A message with a required field unset does not parse at the other end.
// Bounded: a client can have one sent with every request it makes.
void CheckComplete(int cmd, const common::head& head, const google::protobuf::Message& body) {
    // The common case returns before any lock is taken, so complete bodies cost only this check.
    if (body.IsInitialized()) return;
    static std::mutex mutex;
    static brenlox2::LogThrottle throttle(10, std::chrono::seconds(10));
    int64_t suppressed = 0;
    {
        // The throttle is one object for all threads calling Build, hence the mutex. It is
        // released before the line is put together and written, so a slow log does not hold up
        // other builders.
        std::lock_guard<std::mutex> lock(mutex);
        if (!throttle.Allow(&suppressed)) return;
    }
    LOG(ERROR) << "(ERROR) Build|" << HallMessage::kIncompleteMark << ", cmd:=" << cmd
               << ", type:=" << body.GetTypeName() << ", missing:=" << body.InitializationErrorString()
               << ", " << DescribeDestination(head)
               << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more lines like it not logged)"
                                  : "");
}

}  // namespace

HallMessage::PartRead HallMessage::ReadPartChecked(brenlox2::Stream& frame, std::string* part) {
    const brenlox2::NativeStream& ns = *frame.GetNativeStream();
    std::size_t header = frame.GetHeaderSize();
    std::size_t pos = header + frame.get_read_pos();
    // The size is compared before the subtraction because these are unsigned: a cursor past the
    // end would otherwise wrap to a huge remainder.
    if (ns.GetSize() < pos || ns.GetSize() - pos < 4) return PartRead::kMissing;
    uint32_t length;
    std::memcpy(&length, ns.GetData() + pos, sizeof(length));
    // Compared by subtraction, so that a length near the 32-bit maximum cannot overflow a sum.
    // With 30 bytes in the frame and the cursor at 6, 20 bytes follow the length: 20 passes and 21
    // is an overrun.
    if (length > ns.GetSize() - pos - 4) return PartRead::kOverrun;
    part->clear();
    // A zero length moves the cursor past the length and reads nothing.
    return frame.ReadBinary(*part) == length ? PartRead::kOk : PartRead::kOverrun;
}

bool HallMessage::ReadPart(brenlox2::Stream& frame, std::string* part) {
    return ReadPartChecked(frame, part) == PartRead::kOk;
}

common::head HallMessage::ClientHead(int src_type, int src_id, int mid) {
    common::head head = Head(src_type, src_id, common::emEpType_Client);
    head.mutable_dst()->add_id(mid);
    return head;
}

common::head HallMessage::BroadClientHead(int src_type, int src_id) {
    common::head head = Head(src_type, src_id, common::emEpType_Client);
    head.mutable_dst()->set_is_broad(true);
    head.mutable_dst()->add_id(0);
    return head;
}

common::head HallMessage::ServerTypeHead(int server_type) {
    common::head head = Head(0, 0, server_type);
    head.mutable_dst()->set_is_broad(true);
    return head;
}

common::head HallMessage::RegistrationHead(int src_type, int src_id) {
    common::head head = Head(src_type, src_id, common::emEpType_GateWay);
    head.mutable_dst()->add_id(0);
    return head;
}

common::head HallMessage::LoggerHead() { return ServerTypeHead(common::emEpType_Logger); }

bool HallMessage::Build(brenlox2::Stream& frame, int cmd, const common::head& head,
                        const google::protobuf::Message* body) {
    return Build(frame, cmd, head, BodyBytes(cmd, head, body));
}

std::string HallMessage::BodyBytes(int cmd, const common::head& head, const google::protobuf::Message* body) {
    std::string body_bytes;
    if (body != nullptr) {
        CheckComplete(cmd, head, *body);
        // Sent all the same: a peer that reads partial messages still gets it,
        // and one that does not is no worse off than with no answer at all.
        body->SerializePartialToString(&body_bytes);
    }
    return body_bytes;
}

bool HallMessage::Build(brenlox2::Stream& frame, int cmd, const common::head& head, const std::string& body) {
    std::string head_bytes;
    head.SerializePartialToString(&head_bytes);

    // Going through uint16_t keeps the bit pattern of commands above 32767: 40000 becomes -25536,
    // which has the same 16 bits.
    frame.Reset(static_cast<int16_t>(static_cast<uint16_t>(cmd & 0xffff)));
    frame.WriteBinary(head_bytes);
    frame.WriteBinary(body);
    frame.End();

    // The 8 stands for the two 4-byte lengths. A head of 20 bytes and a body of 100 need 8 + 120
    // bytes plus the packet header; any other final size means that the parts did not go in whole.
    std::size_t needed = brenlox2::Stream::PACKET_HEADER_SIZE + 8 + head_bytes.size() + body.size();
    if (frame.GetNativeStream()->GetSize() != needed) {
        LOG(ERROR) << "(ERROR) Build|message too large for one frame, not sent, cmd:=" << cmd << ", "
                   << DescribeDestination(head) << ", size:=" << needed;
        return false;
    }
    return true;
}

// On false the outputs may be half filled: head is already parsed when it is the body that cannot
// be read.
bool HallMessage::Read(brenlox2::Stream& frame, common::head* head, std::string* body) {
    std::string head_bytes;
    if (!ReadPart(frame, &head_bytes)) return false;
    if (!head->ParseFromString(head_bytes)) return false;
    return ReadPart(frame, body);
}
