#include "Tracer.h"

#include <brenlox2/stream.h>
#include <glog/logging.h>

#include <memory>

#include "GwConnector.h"
#include "HallMessage.h"
#include "game_client.pb.h"

namespace {

// The beginning of a statement on one log line.
std::string StatementHead(const std::string& sql) {
    std::string head = sql.substr(0, Tracer::kLoggedHeadBytes);
    for (char& c : head) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    if (sql.size() > head.size()) head += "...";
    return head;
}

}  // namespace

void Tracer::WriteLog(const std::string& sql) {
    HeldSends& held = GwConnector::getInstance()->Held();
    if (held.Holding()) {
        held.Keep(sql.size(), [this, sql] { WriteLog(sql); });
        return;
    }
    proto::CProtoReqWriteLog request;
    request.set_sql(sql);
    brenlox2::Stream frame;
    if (!HallMessage::Build(frame, proto::ReqWriteLog, HallMessage::LoggerHead(), &request)) {
        LOG(ERROR) << "(ERROR) WriteLog|statement too large for one frame, not sent, length:=" << sql.size()
                   << ", sql:=" << StatementHead(sql);
        return;
    }
    SendOrHold(proto::ReqWriteLog, request.SerializeAsString(), "sql:=" + StatementHead(sql));
}

void Tracer::SendMsgToLogger(int cmd, const google::protobuf::Message* msg) {
    HeldSends& held = GwConnector::getInstance()->Held();
    if (held.Holding()) {
        // A copy: the caller's message may be gone by the end of the hold.
        std::shared_ptr<google::protobuf::Message> copy;
        if (msg != nullptr) {
            copy.reset(msg->New());
            copy->CopyFrom(*msg);
        }
        held.Keep(copy ? copy->ByteSizeLong() : 0, [this, cmd, copy] { SendMsgToLogger(cmd, copy.get()); });
        return;
    }
    brenlox2::Stream frame;
    if (!HallMessage::Build(frame, cmd, HallMessage::LoggerHead(), msg)) return;
    SendOrHold(cmd, msg != nullptr ? msg->SerializeAsString() : std::string(),
               "cmd:=" + std::to_string(cmd) +
                   ", message:=" + (msg != nullptr ? msg->ShortDebugString() : std::string("(none)")));
}

bool Tracer::Send(int cmd, const std::string& body) {
    brenlox2::Stream frame;
    return HallMessage::Build(frame, cmd, HallMessage::LoggerHead(), body) &&
           GwConnector::getInstance()->SendToOneGateway(frame) == 0;
}

void Tracer::SendOrHold(int cmd, const std::string& body, const std::string& what) {
    // Behind what is held, so that the logger runs the statements in order.
    if (!held_.empty()) SendHeld();
    if (held_.empty() && Send(cmd, body)) {
        if (dropped_ > 0) SendHeld();  // tells the run of drops that ended
        return;
    }
    if (held_bytes_ + body.size() > hold_limit_) {
        // The held ones stay a run without gaps from the first frame not
        // sent; the newer ones are the ones lost, each run told once.
        if (dropped_++ == 0) {
            LOG(ERROR) << "(ERROR) Tracer|no gateway link is up and " << held_.size() << " frames ("
                       << held_bytes_ << " bytes) are held, newer ones are dropped until a link is up, first "
                       << what;
        }
        return;
    }
    if (held_.empty()) {
        LOG(WARNING) << "(WARNING) Tracer|no gateway link is up, holding frames for the logger, first "
                     << what;
    }
    held_bytes_ += body.size();
    held_.push_back(Held{cmd, body});
}

void Tracer::SendHeld() {
    // While the connector keeps sends back, what is held here stays: a send
    // kept there would count as taken.
    if (GwConnector::getInstance()->Held().Holding()) return;
    std::size_t sent = 0;
    while (!held_.empty() && Send(held_.front().cmd, held_.front().body)) {
        held_bytes_ -= held_.front().body.size();
        held_.pop_front();
        ++sent;
    }
    if (sent > 0)
        LOG(INFO) << "(INFO) Tracer|" << sent << " held frames sent, " << held_.size() << " still held";
    if (dropped_ > 0 && held_.empty()) {
        LOG(ERROR) << "(ERROR) Tracer|" << dropped_
                   << " frames for the logger were dropped while no gateway link was up";
        dropped_ = 0;
    }
}
