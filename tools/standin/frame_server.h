#pragma once
// The accepting side of "QS" frame links: listens on one address and port and
// takes every accepted socket into a brenlox2::TcpHandler, which cuts the
// frames. Connections are numbered from 1. Everything runs on the thread of
// the I/O service given; the callbacks run there too. With I/O threads of its
// own (SetIoThreads), the connections' reads and writes run on those, spread
// over them, and the callbacks still run on the given service's thread, in
// each connection's order.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/NativeStream.h"
#include "brenlox2/tcp_handler.h"
#include "io_runner.h"

namespace standin {

// Opens the acceptor on a numeric address and listens; port 0 lets the system
// choose. False with the reason in why ("cannot listen on <address>:<port>:
// <error>"), the acceptor closed again.
bool OpenListener(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address, uint16_t port,
                  std::string* why);

class FrameServer {
public:
    using OpenCallback = std::function<void(int connection)>;
    using FrameCallback =
        std::function<void(int connection, const boost::shared_ptr<brenlox2::NativeStream>& frame)>;
    // After the connection is gone; error 0 for a close asked for here.
    using CloseCallback = std::function<void(int connection, brenlox2::ErrorCode error)>;

    FrameServer(boost::asio::io_context& io, OpenCallback on_open, FrameCallback on_frame,
                CloseCallback on_close);
    // Closes everything without callbacks; on the service's thread or with the service stopped.
    ~FrameServer();
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;

    // Listens on a numeric address; port 0 lets the system choose. False with
    // the reason in why when the address cannot be bound.
    bool Listen(const std::string& address, uint16_t port, std::string* why);
    // Threads that carry the connections' socket work, each connection on
    // one of them, so that sends to many connections (a push to every
    // player) run side by side; 0, as by default, keeps all on the given
    // service's thread. Before Listen.
    void SetIoThreads(int threads);
    uint16_t port() const { return port_; }
    void StopListening();
    // Unsent bytes a connection may have queued (0: no limit), for the
    // connections accepted from now on; one past it is closed with 105.
    void SetSendQueueLimit(std::size_t bytes) { send_queue_limit_ = bytes; }
    // How every connection, open or accepted from now on, reads: with a pause
    // after each read (a slow peer), or not at all (a hung one).
    void SetReadGap(std::chrono::milliseconds gap);
    void SetReading(bool reading);
    // The socket receive buffer of the connections accepted from now on (0:
    // the system's, which grows with the traffic), so that a peer that does
    // not read holds a known amount in the kernel.
    void SetReceiveBufferSize(int32_t bytes) { receive_buffer_ = bytes; }

    // 0 when the bytes were queued (handed to the connection's thread, with
    // I/O threads), -1 when there is no such open connection.
    int Send(int connection, const brenlox2::NativeStream& frame);
    int Send(int connection, const char* data, std::size_t size);
    // Closes one connection; the close callback runs before this returns.
    void Close(int connection);
    void CloseAll();
    std::vector<int> Connections() const;
    // The peer's "address:port".
    std::string Peer(int connection) const;

private:
    struct Connection {
        std::shared_ptr<brenlox2::TcpHandler> handler;
        boost::asio::io_context* io;  // where its socket work runs
        std::string peer;
    };

    void DoAccept();
    void Accepted(const std::shared_ptr<brenlox2::TcpHandler>& handler, boost::asio::io_context* io);
    void Closed(int connection, brenlox2::ErrorCode error);
    // Runs fn where the connection's socket work runs: at once on this
    // thread, or posted to its I/O thread.
    void OnConnectionThread(const Connection& c, std::function<void()> fn);

    boost::asio::io_context& io_;
    OpenCallback on_open_;
    FrameCallback on_frame_;
    CloseCallback on_close_;
    boost::asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    int next_id_ = 1;
    std::size_t send_queue_limit_ = 0;
    std::chrono::milliseconds read_gap_{0};
    bool reading_ = true;
    int32_t receive_buffer_ = 0;
    // Declared before the connections: their sockets go before the threads' services.
    std::vector<std::unique_ptr<IoRunner> > io_threads_;
    std::size_t next_thread_ = 0;
    std::map<int, Connection> connections_;
    std::shared_ptr<char> life_;
};

}  // namespace standin
