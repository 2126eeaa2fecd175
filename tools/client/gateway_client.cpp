/*
 * Lets a caller use an asynchronous TCP connection as if it were blocking. Observers set up in
 * Connect record the connection's result, its closing and its frames in members, while the waiting
 * methods run io_ on the calling thread until what they look for has come or the time is up.
 * Connect comes first, then Login, which also sets the player id that later messages carry as
 * their source. Frames wait in one queue in order of arrival, and closing does not empty it.
 */
#include "gateway_client.h"

#include <google/protobuf/message.h>

#include <cstdio>
#include <exception>
#include <thread>

#include "HallMessage.h"
#include "brenlox2/parser.h"
#include "brenlox2/stream.h"
#include "game_client.pb.h"

namespace standin {

std::string LoginBody(int32_t mid, const std::string& platform) {
    proto::CProtoReqLogin login;
    login.set_mid(mid);
    login.set_token("");
    login.set_time(0);
    login.mutable_m_clientversion()->set_update_ver("");
    login.mutable_m_clientversion()->set_app_ver("");
    login.mutable_m_clientversion()->set_platform(platform);
    return login.SerializePartialAsString();
}

GatewayClient::GatewayClient() {}

GatewayClient::~GatewayClient() {
    // A handler that throws while the last operations finish must not end
    // the program from a destructor; its word is kept.
    try {
        Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "closing the gateway client: %s\n", e.what());
    }
}

bool GatewayClient::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so something already there succeeds even with a
    // timeout of 0.
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // An io_context that ran out of work stays stopped and would return at once from each
        // later run; restart() clears that.
        io_.restart();
        // At most one handler runs per turn, so done() is asked again after each event. The added
        // millisecond makes up for the cast's rounding down: 0.4 ms left would become a wait of 0.
        if (io_.run_one_for(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                            std::chrono::milliseconds(1)) == 0) {
            // Nothing left to wait for (no connection): do not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

bool GatewayClient::Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout,
                            std::string* why) {
    // Ends any earlier connection. It must come before the flags are reset, because Close sets
    // closed_.
    Close();
    closed_ = false;
    connect_done_ = false;
    handler_ = std::make_shared<brenlox2::TcpHandler>(
        io_, brenlox2::ProtocolParserInterface::CreateObject(brenlox2::BIN_FORMAT_PARSER));
    handler_->RegisterConnectObserver([this](brenlox2::TcpHandler*, brenlox2::ErrorCode error) {
        connect_done_ = true;
        connect_error_ = error;
        return 0;
    });
    handler_->RegisterCloseObserver([this](brenlox2::TcpHandler*, brenlox2::ErrorCode) {
        closed_ = true;
        return 0;
    });
    handler_->RegisterRecvObserver(
        [this](brenlox2::TcpHandler*, const boost::shared_ptr<brenlox2::NativeStream>& native) {
            Frame frame;
            // The command and the raw bytes come straight from the native stream, so a frame whose
            // head or body cannot be read is still queued, with readable false.
            frame.cmd = static_cast<uint16_t>(brenlox2::BasicStream::GetCmd(native->GetData()));
            frame.bytes.assign(native->GetData(), native->GetSize());
            brenlox2::Stream stream(native);
            frame.readable = HallMessage::Read(stream, &frame.head, &frame.body);
            received_.push_back(std::move(frame));
            return 0;
        });
    handler_->Connect(host, port);
    // True only means that the attempt has ended; connect_error_ then tells whether it succeeded.
    if (!RunUntil([this]() { return connect_done_; }, timeout)) {
        if (why != nullptr)
            *why = "no connection to " + host + ":" + std::to_string(port) + " within the time";
        Close();
        return false;
    }
    if (connect_error_ != 0) {
        if (why != nullptr) {
            *why = "cannot connect to " + host + ":" + std::to_string(port) + ", error " +
                   std::to_string(connect_error_);
        }
        Close();
        return false;
    }
    return true;
}

bool GatewayClient::Login(int32_t mid, std::chrono::milliseconds timeout, std::string* why) {
    // Set before sending, since Send copies it into the head's source. It stays set if the login
    // fails.
    mid_ = mid;
    if (!Send(proto::ReqLogin, common::emEpType_GateWay, {0}, LoginBody(mid, "kesto-client"))) {
        if (why != nullptr) *why = "not connected";
        return false;
    }
    // Kept between calls of the condition, so each queued frame is looked at once. With two pushes
    // ahead of the answer it stops at 2, and erasing that entry leaves both pushes for Receive.
    std::size_t seen = 0;
    bool answered = false;
    bool ok = RunUntil(
        [this, &seen, &answered]() {
            for (; seen < received_.size(); ++seen) {
                if (received_[seen].cmd == proto::RspLogin) {
                    answered = true;
                    return true;
                }
            }
            return closed_;
        },
        timeout);
    // A closed connection also ends the wait with true, so only answered proves that the reply
    // came.
    if (!ok || !answered) {
        if (why != nullptr) *why = closed_ ? "the gateway closed the connection" : "no answer to the login";
        return false;
    }
    proto::CProtoRspLogin reply;
    const bool parsed = received_[seen].readable && reply.ParsePartialFromString(received_[seen].body);
    // Erased only after parsing, because the body is read from the queue entry itself.
    received_.erase(received_.begin() + static_cast<std::ptrdiff_t>(seen));
    if (!parsed || reply.m_errorcode() != 0) {
        if (why != nullptr) *why = "login refused, error " + std::to_string(reply.m_errorcode());
        return false;
    }
    return true;
}

bool GatewayClient::Send(int cmd, int32_t dst_type, const std::vector<int32_t>& dst_ids,
                         const std::string& body) {
    common::head head;
    head.mutable_src()->set_type(common::emEpType_Client);
    head.mutable_src()->set_id(mid_);
    head.mutable_dst()->set_type(dst_type);
    for (int32_t id : dst_ids) head.mutable_dst()->add_id(id);
    return Send(cmd, head, body);
}

bool GatewayClient::Send(int cmd, const common::head& head, const std::string& body) {
    if (!Connected()) return false;
    brenlox2::Stream frame;
    if (!HallMessage::Build(frame, cmd, head, body)) return false;
    if (handler_->Send(*frame.GetNativeStream()) != 0) return false;
    // Runs whatever is ready, without waiting. A true result means the handler accepted the frame,
    // not that the gateway has received it.
    Poll();
    return true;
}

bool GatewayClient::Send(int cmd, int32_t dst_type, const std::vector<int32_t>& dst_ids,
                         const google::protobuf::Message* msg) {
    std::string body;
    // A null msg is allowed and sends an empty body.
    if (msg != nullptr) msg->SerializePartialToString(&body);
    return Send(cmd, dst_type, dst_ids, body);
}

bool GatewayClient::Receive(Frame* frame, std::chrono::milliseconds timeout) {
    // Frames that arrived before the connection closed are still handed out; false comes once the
    // queue is empty and the connection closed or the time passed.
    if (!RunUntil([this]() { return !received_.empty() || closed_; }, timeout) || received_.empty()) {
        return false;
    }
    *frame = std::move(received_.front());
    received_.pop_front();
    return true;
}

bool GatewayClient::Receive(int cmd, Frame* frame, std::chrono::milliseconds timeout) {
    std::size_t seen = 0;
    bool found = false;
    // The result is ignored because a close ends the wait with true as well; found decides. The
    // queue is searched before closed_ is looked at, so a matching frame that came just before the
    // close is not missed.
    RunUntil(
        [this, cmd, &seen, &found]() {
            for (; seen < received_.size(); ++seen) {
                if (received_[seen].cmd == cmd) {
                    found = true;
                    return true;
                }
            }
            return closed_;
        },
        timeout);
    if (!found) return false;
    *frame = std::move(received_[seen]);
    received_.erase(received_.begin() + static_cast<std::ptrdiff_t>(seen));
    return true;
}

bool GatewayClient::ReceiveMessage(int cmd, google::protobuf::Message* msg,
                                   std::chrono::milliseconds timeout) {
    Frame frame;
    // The frame has left the queue by the time it is parsed, so one that cannot be read is gone
    // and a repeated call waits for the next.
    return Receive(cmd, &frame, timeout) && frame.readable && msg->ParsePartialFromString(frame.body);
}

void GatewayClient::Poll() {
    io_.restart();
    io_.poll();
}

bool GatewayClient::Connected() const {
    // closed_ starts out false, so the handler test is what covers a client that never connected.
    return handler_ && !closed_ && handler_->get_status() == brenlox2::CONNECTED;
}

void GatewayClient::Close() {
    if (handler_) {
        handler_->DisconnectRecvObserver();
        handler_->Close(true);
        handler_.reset();
        // Let the cancelled operations finish, so nothing refers to the handler afterwards.
        io_.restart();
        io_.poll();
    }
    // Set even when there was no handler, so that a later wait for a frame ends at once instead of
    // using up its timeout.
    closed_ = true;
}

}  // namespace standin
