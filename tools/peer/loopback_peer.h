#pragma once
// A TCP peer on 127.0.0.1 for tests and tools: it accepts connections, cuts
// the "QS" frames it receives and records them, and sends frames or raw bytes,
// closes connections, and stops and restarts listening on demand. It runs its
// own I/O service on its own thread; every public call is thread-safe, and
// every wait is bounded by its timeout.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "brenlox2/NativeStream.h"
#include "io_runner.h"

class LoopbackPeer {
public:
    // Addresses every open connection in Send, SendFrame and CloseConnection.
    static constexpr int kAll = 0;

    struct Frame {
        int connection;     // id of the connection it came on, from 1
        int16_t cmd;        // command id of its header
        std::string bytes;  // the whole frame, header included
    };

    // Listens on 127.0.0.1 at once; port 0 lets the system choose one.
    // Throws std::runtime_error when the port cannot be bound.
    explicit LoopbackPeer(uint16_t port = 0);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // The port listened on; it stays the same across restarts.
    uint16_t port() const { return port_; }

    // Stops accepting; new connects are refused. Open connections are closed
    // too unless keep_connections is set.
    void StopListening(bool keep_connections = false);
    // Listens again on the same port; false when it cannot be bound.
    bool StartListening();
    // StopListening, then StartListening: a peer restart as a client sees it.
    bool Restart();

    // Bytes sent to each new connection as soon as it is accepted.
    void SetGreeting(const std::string& bytes);
    // While off, received bytes stay in the kernel, so a sender's writes back up.
    void SetReading(bool on);

    // Queues bytes to one connection (or kAll); false when there is no such
    // open connection. Bytes go out in call order.
    bool Send(int connection, const std::string& bytes);
    bool SendFrame(int connection, const brenlox2::NativeStream& frame);
    // Closes one connection (or kAll) once the bytes queued to it are written;
    // with reset, the close is abortive (the client reads a reset).
    void CloseConnection(int connection, bool reset = false);

    // Connections accepted since construction; the id of the newest (0: none).
    int Accepted() const;
    int LastConnection() const;
    std::vector<int> OpenConnections() const;
    bool WaitForConnections(int count, std::chrono::milliseconds timeout) const;
    // Waits until the connection has ended, by either side.
    bool WaitForClosed(int connection, std::chrono::milliseconds timeout) const;

    // Frames received so far, in arrival order, over all connections or one.
    std::vector<Frame> Frames() const;
    std::vector<Frame> FramesOf(int connection) const;
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForFramesOf(int connection, std::size_t count, std::chrono::milliseconds timeout) const;
    // Every byte received on a connection, frames or not.
    std::string ReceivedBytes(int connection) const;
    bool WaitForBytes(int connection, std::size_t count, std::chrono::milliseconds timeout) const;
    void ClearFrames();

    // A whole "QS" frame with this command id and data area.
    static std::string MakeFrame(int16_t cmd, const std::string& data);

private:
    struct Connection;

    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;
    bool Listen();
    void StopAccepting();
    void DoAccept();
    void OnAccepted(const std::shared_ptr<Connection>& connection);
    void DoRead(const std::shared_ptr<Connection>& connection);
    void DoWrite(const std::shared_ptr<Connection>& connection);
    void QueueBytes(const std::shared_ptr<Connection>& connection, const std::string& bytes);
    void RequestClose(const std::shared_ptr<Connection>& connection, bool reset);
    void Finish(const std::shared_ptr<Connection>& connection);
    std::vector<std::shared_ptr<Connection> > Targets(int connection);

    // The peer's thread; public calls run their work there through Call.
    standin::IoRunner runner_;
    boost::asio::ip::tcp::acceptor acceptor_;
    uint16_t port_;

    // Peer thread only.
    std::map<int, std::shared_ptr<Connection> > connections_;
    std::string greeting_;
    bool reading_;
    int next_id_;

    // Shared with the callers, under mu_.
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    int accepted_;
    std::set<int> open_;
    std::vector<Frame> frames_;
    std::map<int, std::string> received_;
};
