#include "Tracer.h"

#include <brenlox2/stream.h>
#include <glog/logging.h>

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
    proto::CProtoReqWriteLog request;
    request.set_sql(sql);
    brenlox2::Stream frame;
    if (!HallMessage::Build(frame, proto::ReqWriteLog, HallMessage::LoggerHead(), &request)) {
        LOG(ERROR) << "(ERROR) WriteLog|statement too large for one frame, not sent, length:=" << sql.size()
                   << ", sql:=" << StatementHead(sql);
        return;
    }
    if (GwConnector::getInstance()->SendToOneGateway(frame) != 0) {
        LOG(ERROR) << "(ERROR) WriteLog|no gateway link is up, statement not sent, sql:="
                   << StatementHead(sql);
    }
}

void Tracer::SendMsgToLogger(int cmd, const google::protobuf::Message* msg) {
    brenlox2::Stream frame;
    if (!HallMessage::Build(frame, cmd, HallMessage::LoggerHead(), msg)) return;
    if (GwConnector::getInstance()->SendToOneGateway(frame) != 0) {
        LOG(ERROR) << "(ERROR) SendMsgToLogger|no gateway link is up, message not sent, cmd:=" << cmd
                   << ", message:=" << (msg != nullptr ? msg->ShortDebugString() : std::string("(none)"));
    }
}
