/*
 * Sends messages, error codes and text notices to a player through GwConnector, and keeps replies
 * that list rows within one frame. ClientBodyLimit sets the limit, and it is applied in two ways:
 * RowsThatFit measures a reply while its rows are being added, and CutToFit shortens one already
 * built. Both keep a running size, so a long list is not measured again as a whole for each row. A
 * cut is reported through LogCutReply.
 */
#include "Replies.h"

#include <glog/logging.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "GwConnector.h"
#include "HallMessage.h"
#include "LoopBaton.h"
#include "brenlox2/log_throttle.h"
#include "game_client.pb.h"
#include "helper.h"

// The gateway call takes the player before the command, the reverse of the order here. Both are
// ints, so a swapped pair would still compile.
void Replies::SendToClient(int cmd, int client_id, google::protobuf::Message* ack) {
    GwConnector::getInstance()->SendToClient(client_id, cmd, ack);
}

void Replies::SendErrorToClient(int mid, int err, const std::string& err_msg) {
    proto::CProtoNotifyErrorCode notify;
    notify.set_err(err);
    notify.set_err_msg(err_msg);
    GwConnector::getInstance()->SendToClient(mid, proto::NotifyErrorCode, &notify);
}

void Replies::SendNotice(int mid, int type, const std::string& text, bool transcode) {
    proto::CProtoNotifyNotice notice;
    notice.set_type(type);
    notice.set_msg(transcode ? GBKToUTF8(text) : text);
    SendToClient(proto::NotifyNotice, mid, &notice);
}

// The limit is worked out on the first call and then kept. A negative int32 takes ten bytes as a
// varint, a positive one at most five, which is why the ids are given as -1.
std::size_t Replies::ClientBodyLimit() {
    // The largest head a reply to a player can have: every id at its widest.
    static const std::size_t kBodyLimit =
        HallMessage::kMaxHeadAndBody - HallMessage::ClientHead(common::emEpType_Hall, -1, -1).ByteSizeLong();
    return kBodyLimit;
}

bool Replies::FitsClientFrame(const google::protobuf::Message& reply) {
    return reply.ByteSizeLong() <= ClientBodyLimit();
}

// Must be built before the first item is added, since size_ is the base that later items are
// counted on. The reply is held by reference and has to outlive this object.
Replies::RowsThatFit::RowsThatFit(const google::protobuf::Message& reply)
    : reply_(reply), size_(reply.ByteSizeLong()) {}

bool Replies::RowsThatFit::Fits(const google::protobuf::Message& item) {
    LoopBaton::Step();
    const std::size_t item_size = item.ByteSizeLong();
    const std::size_t framed =
        google::protobuf::io::CodedOutputStream::VarintSize64(item_size) + item_size;
    // Needs exactly one new item in the reply. With 100 bytes before and a first item of 20,
    // framed is 21; if the reply now measures 122, the tag takes 122 - 100 - 21 = 1 byte.
    if (first_) {
        // The field's tag, from the reply as it is now: once.
        tag_ = reply_.ByteSizeLong() - size_ - framed;
        first_ = false;
    }
    // A refused item is not counted in size_, so the caller has to take it out of the reply again.
    if (size_ + tag_ + framed > ClientBodyLimit()) return false;
    size_ += tag_ + framed;
    return true;
}

bool Replies::CutToFit(google::protobuf::Message* reply, const char* field, const char* handler, int mid) {
    return CutToFit(reply, field, 0, std::numeric_limits<int>::max(), handler, mid);
}

bool Replies::CutToFit(google::protobuf::Message* reply, const char* field, int from, int to,
                       const char* handler, int mid) {
    using google::protobuf::FieldDescriptor;
    using google::protobuf::io::CodedOutputStream;
    const std::size_t limit = ClientBodyLimit();
    std::size_t size = reply->ByteSizeLong();
    if (size <= limit) return true;

    const FieldDescriptor* fd = reply->GetDescriptor()->FindFieldByName(field);
    // Reached only by a reply over the limit: a wrong field name goes unnoticed while replies are
    // small, then throws.
    if (fd == nullptr || !fd->is_repeated() || fd->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
        throw std::logic_error(std::string("no repeated message field ") + field);
    const google::protobuf::Reflection* reflection = reply->GetReflection();
    const int count = reflection->FieldSize(*reply, fd);
    // Clamping makes 0 <= from <= to <= count, so a range past the end or a reversed one drops
    // nothing.
    from = std::max(0, std::min(from, count));
    to = std::max(from, std::min(to, count));
    // Each element takes its tag (its number and wire type 2), its length and
    // its bytes; the sizes are summed rather than measured again per drop.
    const std::size_t tag_size =
        CodedOutputStream::VarintSize32(static_cast<uint32_t>(fd->number()) << 3 | 2);
    int keep = to;
    while (size > limit && keep > from) {
        const std::size_t bytes = reflection->GetRepeatedMessage(*reply, fd, keep - 1).ByteSizeLong();
        size -= tag_size + CodedOutputStream::VarintSize64(bytes) + bytes;
        --keep;
    }
    // The elements after the range move down over the dropped ones, whose
    // places at the end then go.
    const int dropped = to - keep;
    // With 10 elements, the range [2, 6) and 2 dropped, elements 6 to 9 swap into places 4 to 7.
    // The dropped ones end up at 8 and 9, where RemoveLast takes them, and the order of the rest
    // is kept.
    for (int i = to; i < count; ++i) reflection->SwapElements(reply, fd, i - dropped, i);
    for (int i = 0; i < dropped; ++i) reflection->RemoveLast(reply, fd);
    LogCutReply(handler, mid, static_cast<std::size_t>(count - dropped), static_cast<std::size_t>(count));
    return size <= limit;
}

void Replies::LogCutReply(const char* handler, int mid, std::size_t kept, std::size_t rows) {
    // One throttle serves every handler and player, so the suppressed count may include cuts of
    // other handlers.
    static brenlox2::LogThrottle throttle;
    int64_t suppressed = 0;
    if (!throttle.Allow(&suppressed)) return;
    LOG(ERROR) << "(ERROR) " << handler << "|reply cut to fit one frame,mid:" << mid << ",rows sent:" << kept
               << " of " << rows
               << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more cuts not logged)"
                                  : std::string());
}
