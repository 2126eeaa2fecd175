#include "loopback_peer.h"

#include <glog/logging.h>

#include <boost/asio/write.hpp>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "brenlox2/parser.h"
#include "brenlox2/stream.h"
#include "frame_server.h"

using boost::asio::ip::tcp;

// The pending handlers each hold a shared_ptr to the connection, so it outlives its removal from
// connections_ until the last of them has run.
struct LoopbackPeer::Connection {
    explicit Connection(boost::asio::io_context& io)
        : socket(io), parser(brenlox2::ProtocolParserInterface::CreateObject(brenlox2::BIN_FORMAT_PARSER)) {}

    int id = 0;
    tcp::socket socket;
    // One for each connection, so that the partial frames of two connections do not mix.
    std::unique_ptr<brenlox2::ProtocolParserInterface> parser;
    char buffer[brenlox2::NativeStream::PACKET_BUFFER_SIZE];
    // A deque because push_back leaves the existing elements where they are: the write in progress
    // points into the front string.
    std::deque<std::string> outgoing;
    bool writing = false;
    bool reading = false;
    bool closing = false;  // close once the outgoing bytes are written
    bool reset = false;
    bool finished = false;
};

LoopbackPeer::LoopbackPeer(uint16_t port)
    : acceptor_(runner_.io()), port_(port), reading_(true), next_id_(1), accepted_(0) {
    // Listen runs here on the constructing thread, which is fine only because the runner has not
    // started yet.
    if (!Listen()) {
        throw std::runtime_error("LoopbackPeer cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    runner_.Start();
}

LoopbackPeer::~LoopbackPeer() {
    // The sockets are closed on the thread that uses them, and the runner is stopped before the
    // members its handlers refer to are destroyed.
    runner_.Call([this]() {
        StopAccepting();
        for (auto& entry : connections_) {
            boost::system::error_code ignored;
            entry.second->socket.close(ignored);
        }
        connections_.clear();
    });
    runner_.Stop();
}

// The predicate runs with mu_ held, so it must read the guarded fields directly; calling
// Accepted() or Frames() from it would lock mu_ a second time. On a timeout the result is whatever
// the predicate says at that moment.
bool LoopbackPeer::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, done);
}

bool LoopbackPeer::Listen() {
    // Address reuse is on: restarts take the port back while old connections
    // linger in TIME_WAIT.
    std::string why;
    if (!standin::OpenListener(acceptor_, "127.0.0.1", port_, &why)) {
        LOG(ERROR) << "LoopbackPeer " << why;
        return false;
    }
    // With port 0 the system picks a port. Storing it makes a later Listen bind the same one, so
    // clients can reconnect after Restart.
    port_ = acceptor_.local_endpoint().port();
    DoAccept();
    return true;
}

void LoopbackPeer::StopAccepting() {
    boost::system::error_code ignored;
    if (acceptor_.is_open()) acceptor_.close(ignored);
}

// The socket has to exist before the accept fills it. The next accept is armed only after
// OnAccepted, so ids follow the order of acceptance; after an error the chain ends until Listen
// starts a new one.
void LoopbackPeer::DoAccept() {
    auto connection = std::make_shared<Connection>(runner_.io());
    acceptor_.async_accept(connection->socket, [this, connection](const boost::system::error_code& ec) {
        if (ec) return;  // the acceptor was closed
        OnAccepted(connection);
        DoAccept();
    });
}

void LoopbackPeer::OnAccepted(const std::shared_ptr<Connection>& connection) {
    // Ids are not reused, not even after Restart, so the records of an old connection stay
    // distinct from those of a new one.
    connection->id = next_id_++;
    connections_[connection->id] = connection;
    {
        std::lock_guard<std::mutex> lock(mu_);
        ++accepted_;
        open_.insert(connection->id);
        // Creates an empty entry, so that WaitForBytes with a count of 0 holds as soon as the
        // connection is accepted.
        received_[connection->id];
    }
    cv_.notify_all();
    // The queue is still empty here, so the greeting goes out ahead of anything Send adds later.
    if (!greeting_.empty()) QueueBytes(connection, greeting_);
    if (reading_) DoRead(connection);
}

void LoopbackPeer::DoRead(const std::shared_ptr<Connection>& connection) {
    // SetReading(true) may come while a read is pending; a second one would fill the same buffer
    // at the same time.
    if (connection->reading || connection->finished) return;
    connection->reading = true;
    connection->socket.async_read_some(
        boost::asio::buffer(connection->buffer, sizeof(connection->buffer)),
        [this, connection](const boost::system::error_code& ec, std::size_t bytes) {
            connection->reading = false;
            if (connection->finished) return;
            // The other side closing its end arrives here as an error too, and bytes still queued
            // for it are then given up.
            if (ec) {
                Finish(connection);
                return;
            }
            brenlox2::Streams streams;
            connection->parser->ReadStream(connection->buffer, bytes, streams);
            {
                std::lock_guard<std::mutex> lock(mu_);
                // The raw bytes are kept on every read, the frames only when the parser hands some
                // out, so received_ can grow while frames_ does not.
                received_[connection->id].append(connection->buffer, bytes);
                for (const auto& frame : streams) {
                    frames_.push_back(Frame{connection->id, brenlox2::BasicStream::GetCmd(frame->GetData()),
                                            std::string(frame->GetData(), frame->GetSize())});
                }
            }
            cv_.notify_all();
            if (reading_) DoRead(connection);
        });
}

void LoopbackPeer::QueueBytes(const std::shared_ptr<Connection>& connection, const std::string& bytes) {
    if (connection->finished || connection->closing) return;
    connection->outgoing.push_back(bytes);
    // A socket may have only one async_write in progress, or the bytes of two could interleave. A
    // running write picks up the new entry when it completes.
    if (!connection->writing) DoWrite(connection);
}

void LoopbackPeer::DoWrite(const std::shared_ptr<Connection>& connection) {
    if (connection->outgoing.empty()) {
        // A requested close takes effect here, once the queue has drained.
        if (connection->closing) Finish(connection);
        return;
    }
    connection->writing = true;
    // The buffer only points at the front string, so that is popped in the completion handler and
    // not before.
    boost::asio::async_write(connection->socket, boost::asio::buffer(connection->outgoing.front()),
                             [this, connection](const boost::system::error_code& ec, std::size_t) {
                                 connection->writing = false;
                                 if (connection->finished) return;
                                 if (ec) {
                                     Finish(connection);
                                     return;
                                 }
                                 connection->outgoing.pop_front();
                                 DoWrite(connection);
                             });
}

void LoopbackPeer::RequestClose(const std::shared_ptr<Connection>& connection, bool reset) {
    if (connection->finished) return;
    connection->closing = true;
    connection->reset = reset;
    // With a write in progress nothing more is needed: its completion goes on through the queue
    // and finishes at the end. With none, the queue is empty and DoWrite finishes at once.
    if (!connection->writing) DoWrite(connection);
}

void LoopbackPeer::Finish(const std::shared_ptr<Connection>& connection) {
    if (connection->finished) return;
    connection->finished = true;
    boost::system::error_code ignored;
    if (connection->reset) {
        // Lingering with a timeout of zero makes close send a reset instead of the normal end of
        // stream, so the other side sees an error.
        connection->socket.set_option(tcp::socket::linger(true, 0), ignored);
    } else {
        connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
    }
    // Outgoing bytes stay with the connection object: a cancelled write may
    // still hold them until its completion runs.
    connection->socket.close(ignored);
    connections_.erase(connection->id);
    {
        std::lock_guard<std::mutex> lock(mu_);
        open_.erase(connection->id);
    }
    cv_.notify_all();
}

// The result is a copy because callers close while they loop: RequestClose can reach Finish, which
// erases from connections_ and would invalidate an iterator over the map.
std::vector<std::shared_ptr<LoopbackPeer::Connection> > LoopbackPeer::Targets(int connection) {
    std::vector<std::shared_ptr<Connection> > targets;
    for (auto& entry : connections_) {
        if (connection == kAll || entry.first == connection) targets.push_back(entry.second);
    }
    return targets;
}

void LoopbackPeer::StopListening(bool keep_connections) {
    runner_.Call([this, keep_connections]() {
        StopAccepting();
        if (keep_connections) return;
        // Connections with queued bytes close later, when these are written, so the call may
        // return while some are still open; WaitForClosed tells when one is gone.
        for (const auto& connection : Targets(kAll)) RequestClose(connection, false);
    });
}

bool LoopbackPeer::StartListening() {
    bool ok = false;
    // A listener that is already open counts as success and is left alone.
    runner_.Call([this, &ok]() { ok = acceptor_.is_open() || Listen(); });
    return ok;
}

bool LoopbackPeer::Restart() {
    StopListening();
    return StartListening();
}

void LoopbackPeer::SetGreeting(const std::string& bytes) {
    // Takes effect for connections accepted from now on; an empty greeting sends nothing.
    runner_.Call([this, bytes]() { greeting_ = bytes; });
}

// Turning it off does not cancel a pending read, so one more chunk may still be recorded for each
// connection. After that the data stays in the kernel, and a sender that goes on is eventually
// held back by TCP flow control.
void LoopbackPeer::SetReading(bool on) {
    runner_.Call([this, on]() {
        reading_ = on;
        if (!on) return;
        for (const auto& connection : Targets(kAll)) DoRead(connection);
    });
}

// True means that the bytes were queued for at least one connection, not that they were written.
// An unknown id, or a connection about to close, gives false.
bool LoopbackPeer::Send(int connection, const std::string& bytes) {
    bool sent = false;
    runner_.Call([this, connection, &bytes, &sent]() {
        for (const auto& target : Targets(connection)) {
            if (target->closing) continue;
            QueueBytes(target, bytes);
            sent = true;
        }
    });
    return sent;
}

bool LoopbackPeer::SendFrame(int connection, const brenlox2::NativeStream& frame) {
    return Send(connection, std::string(frame.GetData(), frame.GetSize()));
}

void LoopbackPeer::CloseConnection(int connection, bool reset) {
    runner_.Call([this, connection, reset]() {
        for (const auto& target : Targets(connection)) RequestClose(target, reset);
    });
}

int LoopbackPeer::Accepted() const {
    std::lock_guard<std::mutex> lock(mu_);
    return accepted_;
}

int LoopbackPeer::LastConnection() const {
    std::lock_guard<std::mutex> lock(mu_);
    return accepted_;  // ids are given out in accept order from 1
}

std::vector<int> LoopbackPeer::OpenConnections() const {
    std::lock_guard<std::mutex> lock(mu_);
    return std::vector<int>(open_.begin(), open_.end());
}

bool LoopbackPeer::WaitForConnections(int count, std::chrono::milliseconds timeout) const {
    return WaitUntil([this, count]() { return accepted_ >= count; }, timeout);
}

bool LoopbackPeer::WaitForClosed(int connection, std::chrono::milliseconds timeout) const {
    // The first test tells a connection that closed from one yet to come: with 2 accepted, id 3 is
    // not in open_ either, but does not count as closed.
    return WaitUntil([this, connection]() { return connection <= accepted_ && open_.count(connection) == 0; },
                     timeout);
}

std::vector<LoopbackPeer::Frame> LoopbackPeer::Frames() const {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
}

std::vector<LoopbackPeer::Frame> LoopbackPeer::FramesOf(int connection) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Frame> result;
    for (const Frame& frame : frames_) {
        if (frame.connection == connection) result.push_back(frame);
    }
    return result;
}

bool LoopbackPeer::WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
    return WaitUntil([this, count]() { return frames_.size() >= count; }, timeout);
}

bool LoopbackPeer::WaitForFramesOf(int connection, std::size_t count,
                                   std::chrono::milliseconds timeout) const {
    return WaitUntil(
        [this, connection, count]() {
            std::size_t n = 0;
            // Counted anew at each wake-up, so after ClearFrames only newer frames count.
            for (const Frame& frame : frames_) n += frame.connection == connection ? 1 : 0;
            return n >= count;
        },
        timeout);
}

std::string LoopbackPeer::ReceivedBytes(int connection) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = received_.find(connection);
    return it == received_.end() ? std::string() : it->second;
}

bool LoopbackPeer::WaitForBytes(int connection, std::size_t count, std::chrono::milliseconds timeout) const {
    return WaitUntil(
        [this, connection, count]() {
            auto it = received_.find(connection);
            return it != received_.end() && it->second.size() >= count;
        },
        timeout);
}

// Only the frames go; received_ stays, so WaitForBytes keeps counting from the start of the
// connection.
void LoopbackPeer::ClearFrames() {
    std::lock_guard<std::mutex> lock(mu_);
    frames_.clear();
}

// End comes after the body is written and before the bytes are copied out. The copy is made by
// length, so zero bytes within the frame are kept.
std::string LoopbackPeer::MakeFrame(int16_t cmd, const std::string& data) {
    brenlox2::Stream stream(cmd);
    stream.WriteBuffer(data);
    stream.End();
    const auto& native = stream.GetNativeStream();
    return std::string(native->GetData(), native->GetSize());
}
