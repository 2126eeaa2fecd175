/*
 * Keeps one TCP link going for its owner: the first connect creates a handler that is then reused,
 * each close arms a timer unless the wrapper is stopped, and the timer connects again to the host
 * and port last given. Stop turns reconnecting off and a new connect turns it on again. Two guards
 * cover late callbacks: life_ expires with the wrapper, and alarm_seq_ outdates alarms armed
 * earlier.
 */
#include "brenlox2/tcphandler_wrapper.h"

#include <glog/logging.h>

#include <chrono>

#include "brenlox2/turn_gate.h"

namespace brenlox2 {

// life_ carries no data: callbacks hold a weak_ptr to it and learn from its expiry that the
// wrapper is gone.
TcpHanlderWrapper::TcpHanlderWrapper(boost::asio::io_context& io_service, ParserType parser_type)
    : io_service_(io_service),
      parser_type_(parser_type),
      stoped_(false),
      port_(0),
      reconnect_delay_(9),
      send_queue_limit_(0),
      alarm_seq_(0),
      life_(std::make_shared<char>(0)) {}

TcpHanlderWrapper::~TcpHanlderWrapper() {
    // First of all, so that an alarm still queued finds it expired and touches no member.
    life_.reset();
    CancelReconnect();
    timer_.reset();
    if (handler_) {
        handler_->DisconnectConnectObserver();
        handler_->DisconnectRecvObserver();
        handler_->Close(true);
        handler_.reset();
    }
}

void TcpHanlderWrapper::RegisterMessageHandler(const MessageEventObserver& handler) {
    // Kept as well as passed on, so that NewTcpHanlder can give it to a handler created later.
    message_handler_ = handler;
    if (handler_) handler_->RegisterRecvObserver(message_handler_);
}

void TcpHanlderWrapper::NewTcpHanlder() {
    // The handler outlives a closed link, so its limits and observers hold for reconnects too.
    if (handler_) return;
    ProtocolParserInterface* parser = ProtocolParserInterface::CreateObject(parser_type_);
    if (parser == nullptr) {
        LOG(ERROR) << "TcpHanlderWrapper::NewTcpHanlder, unknown parser type:" << parser_type_
                   << ", received bytes will be dropped";
    }
    handler_ = std::make_shared<TcpHandler>(io_service_, parser);
    handler_->SetSendQueueLimit(send_queue_limit_);
    handler_->SetSendStallLimit(send_stall_limit_);
    handler_->SetSendQueueCeiling(send_queue_ceiling_);
    handler_->RegisterCloseObserver(
        [this](TcpHandler* handler, ErrorCode error) { return OnClose(handler, error); });
    handler_->RegisterConnectObserver(
        [this](TcpHandler* handler, ErrorCode error) { return OnConnect(handler, error); });
    handler_->RegisterRecvObserver(message_handler_);
}

void TcpHanlderWrapper::Connect(const std::string& host, uint16_t port) {
    host_ = host;
    port_ = port;
    stoped_ = false;
    // Without this, an alarm left from an earlier close could start a second attempt.
    CancelReconnect();
    Connect_(host_, port_);
}

void TcpHanlderWrapper::Connect_(const std::string& host, uint16_t port) {
    NewTcpHanlder();
    if (handler_->socket().is_open()) {
        // Already connecting or connected: leave that link alone; the host and
        // port remembered are used from the next reconnect on.
        LOG(ERROR) << "TcpHanlderWrapper::Connect, " << host << ":" << port
                   << " ignored, the link is in use, status:" << handler_->get_status();
        return;
    }
    handler_->Connect(host, port);
}

int TcpHanlderWrapper::AyncConnect(const std::string& host, uint16_t port) {
    host_ = host;
    port_ = port;
    stoped_ = false;
    CancelReconnect();
    NewTcpHanlder();
    if (!handler_) return -1;
    return handler_->SyncConnect(host_, port_);
}

void TcpHanlderWrapper::SetSendQueueLimit(std::size_t bytes) {
    send_queue_limit_ = bytes;
    if (handler_) handler_->SetSendQueueLimit(bytes);
}

void TcpHanlderWrapper::SetSendStallLimit(std::chrono::milliseconds stall, std::size_t ceiling) {
    send_stall_limit_ = stall;
    send_queue_ceiling_ = ceiling;
    if (handler_) {
        handler_->SetSendStallLimit(stall);
        handler_->SetSendQueueCeiling(ceiling);
    }
}

int TcpHanlderWrapper::SendTo(const NativeStream& stream) {
    if (!handler_) return -1;
    return handler_->Send(stream);
}

// Leaves stoped_ alone, so a close that the handler reports to OnClose still arms a reconnect;
// call Stop first to end the link for good.
void TcpHanlderWrapper::Close() {
    if (handler_) handler_->Close(false);
}

void TcpHanlderWrapper::Stop() {
    stoped_ = true;
    CancelReconnect();
}

SocketStatus TcpHanlderWrapper::get_status() const { return handler_ ? handler_->get_status() : NORMAL; }

int TcpHanlderWrapper::OnConnect(TcpHandler* handler, ErrorCode error) {
    std::weak_ptr<char> alive = life_;
    // A copy: the owner may replace its callback, or destroy this wrapper, from inside it.
    const ConnectEventObserver callback = connecthandler_;
    if (callback) callback(handler, error);
    // The owner may have destroyed this wrapper in its callback.
    if (alive.expired()) return 0;
    // No retry is scheduled here; that happens in OnClose, once the handler reports the close.
    if (error != 0 && handler_) handler_->Close(false);
    return 0;
}

int TcpHanlderWrapper::OnClose(TcpHandler* handler, ErrorCode error) {
    if (!stoped_) {
        if (!timer_) timer_ = std::make_unique<boost::asio::steady_timer>(io_service_);
        // Gives this alarm its own number: if it takes 5 and a Connect or Stop then raises the
        // counter to 6, alarm 5 does nothing when it fires.
        const uint64_t seq = ++alarm_seq_;
        timer_->expires_after(std::chrono::seconds(reconnect_delay_));
        std::weak_ptr<char> alive = life_;
        timer_->async_wait(TurnGate::Wrap([this, alive, seq](const boost::system::error_code& ec) {
            // The expiry test must come first, since alarm_seq_ is read through a this that may be
            // gone.
            if (alive.expired() || seq != alarm_seq_) return;
            OnAlarm(ec);
        }));
    }
    // Runs after the timer is armed, so the owner can call Stop or Connect in it and cancel the
    // reconnect; no member is used afterwards, as it may also destroy the wrapper.
    const CloseEventObserver callback = closehandler_;
    if (callback) callback(handler, error);
    return 0;
}

void TcpHanlderWrapper::OnAlarm(const boost::system::error_code& ec) {
    TURN_GATE_CHECK("a reconnect");
    if (ec || stoped_) return;
    Connect_(host_, port_);
}

void TcpHanlderWrapper::CancelReconnect() {
    ++alarm_seq_;
    // The sequence already makes a pending alarm a no-op, so a failed cancel
    // is ignored rather than thrown (this also runs in the destructor).
    boost::system::error_code ignored;
    if (timer_) timer_->cancel(ignored);
}

}  // namespace brenlox2
