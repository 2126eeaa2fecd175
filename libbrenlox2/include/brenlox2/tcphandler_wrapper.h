#pragma once
// A client connection that keeps itself connected: whenever its connection
// closes it waits a fixed delay and connects again, without limit. Frames,
// connects and closes are passed on to the owner's callbacks, on the thread
// that runs the I/O service.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "brenlox2/NativeStream.h"
#include "brenlox2/parser.h"
#include "brenlox2/tcp_base.h"
#include "brenlox2/tcp_handler.h"

namespace brenlox2 {

class TcpHanlderWrapper {
public:
    TcpHanlderWrapper(boost::asio::io_context& io_service, ParserType parser_type);
    // No callback runs and no connect starts after this.
    virtual ~TcpHanlderWrapper();
    TcpHanlderWrapper(const TcpHanlderWrapper&) = delete;
    TcpHanlderWrapper& operator=(const TcpHanlderWrapper&) = delete;

    // Seconds between a close and the next connect attempt (9 by default; 0
    // reconnects on the next turn of the I/O loop).
    void set_reconnect_time(int64_t seconds) { reconnect_delay_ = seconds; }
    // The connection's send queue limit (see TcpHandler::SetSendQueueLimit),
    // kept for every reconnect; a send past it closes the link, and the close
    // brings a reconnect like any other.
    void SetSendQueueLimit(std::size_t bytes);
    std::size_t GetSendQueueLimit() const { return send_queue_limit_; }
    // The stall limit and the ceiling of the queue (see TcpHandler), kept
    // for every reconnect like the limit.
    void SetSendStallLimit(std::chrono::milliseconds stall, std::size_t ceiling);

    // Frames of the connection go to this callback, also when it is registered
    // after the first connect.
    void RegisterMessageHandler(const MessageEventObserver& handler);
    void RegisterCloseHandler(const CloseEventObserver& handler) { closehandler_ = handler; }
    void RegisterConnectHandler(const ConnectEventObserver& handler) { connecthandler_ = handler; }

    // Remembers the numeric address and port and starts an asynchronous
    // connect; the result comes through the connect callback. A host that is
    // not a numeric address fails like a refused connect and is retried after
    // the delay. Undoes Stop.
    virtual void Connect(const std::string& host, uint16_t port);
    // Remembers host and port and connects while the calling thread waits: 0,
    // or the error value. Neither callback runs; a failure schedules no retry.
    virtual int AyncConnect(const std::string& host, uint16_t port);
    // 0 when the frame was queued; -1 when there is no established connection
    // (the frame is not kept).
    virtual int SendTo(const NativeStream& stream);
    // Closes the connection with the close reported; a reconnect follows
    // unless stopped.
    virtual void Close();

    TcpHandler* GetTcpHandler() const { return handler_.get(); }
    // Later closes schedule no reconnect, and a pending one is dropped.
    void Stop();
    // The connection's status; NORMAL before the first connect.
    SocketStatus get_status() const;

private:
    void NewTcpHanlder();
    void Connect_(const std::string& host, uint16_t port);
    int OnConnect(TcpHandler* handler, ErrorCode error);
    int OnClose(TcpHandler* handler, ErrorCode error);
    void OnAlarm(const boost::system::error_code& ec);
    // Forgets a reconnect that is waiting, even one whose timer already ran out.
    void CancelReconnect();

    boost::asio::io_context& io_service_;
    ParserType parser_type_;
    bool stoped_;
    std::string host_;
    uint16_t port_;
    std::unique_ptr<boost::asio::steady_timer> timer_;
    std::shared_ptr<TcpHandler> handler_;
    int64_t reconnect_delay_;
    std::size_t send_queue_limit_;
    std::chrono::milliseconds send_stall_limit_{0};
    std::size_t send_queue_ceiling_ = 0;
    MessageEventObserver message_handler_;
    CloseEventObserver closehandler_;
    ConnectEventObserver connecthandler_;
    // Numbers the reconnect waits; only the latest one may connect.
    uint64_t alarm_seq_;
    // Expires with the wrapper, so that queued timer completions and callbacks
    // that destroyed the wrapper stop touching it.
    std::shared_ptr<char> life_;
};

}  // namespace brenlox2
