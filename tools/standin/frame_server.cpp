/*
 * Accepts TCP connections, gives each a numeric id and reports its opening, frames and close
 * through three callbacks. Accepting, the callbacks and the connections_ map belong to the thread
 * of io_; no lock guards them, so the public methods must be called there. A connection's handler
 * runs on io_ or, after SetIoThreads, on one of the extra threads: work goes out to it through
 * OnConnectionThread or a post, and its events are posted back. Those events hold a weak reference
 * to life_, which tells them whether the server still exists.
 */
#include "frame_server.h"

#include <glog/logging.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include "brenlox2/parser.h"

namespace standin {

FrameServer::FrameServer(boost::asio::io_context& io, OpenCallback on_open, FrameCallback on_frame,
                         CloseCallback on_close)
    : io_(io),
      on_open_(std::move(on_open)),
      on_frame_(std::move(on_frame)),
      on_close_(std::move(on_close)),
      acceptor_(io),
      life_(std::make_shared<char>(0)) {}

FrameServer::~FrameServer() {
    // Expires the weak references first, so a close observer run by Close below does not enter
    // Closed, which would erase from connections_ during the loop and call on_close_.
    life_.reset();
    StopListening();
    // The connections' threads stop first: their handlers are then touched here only.
    for (auto& thread : io_threads_) thread->Stop();
    for (auto& entry : connections_) {
        entry.second.handler->DisconnectRecvObserver();
        entry.second.handler->Close(true);
    }
    connections_.clear();
}

void FrameServer::SetIoThreads(int threads) {
    // Only adds threads: a smaller count changes nothing, and connections already accepted stay on
    // their service.
    for (int i = static_cast<int>(io_threads_.size()); i < threads; ++i) {
        io_threads_.push_back(std::make_unique<IoRunner>());
        io_threads_.back()->Start();
    }
}

void FrameServer::OnConnectionThread(const Connection& c, std::function<void()> fn) {
    // Runs at once when the connection shares the server's service, otherwise later, so callers
    // must capture by value what fn needs.
    if (c.io == &io_) {
        fn();
    } else {
        boost::asio::post(*c.io, std::move(fn));
    }
}

bool OpenListener(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address, uint16_t port,
                  std::string* why) {
    boost::system::error_code ec;
    boost::asio::ip::address ip = boost::asio::ip::make_address(address, ec);
    boost::asio::ip::tcp::endpoint endpoint(ip, port);
    // Each step runs only if the ones before it succeeded, so ec keeps the first failure for the
    // message.
    if (!ec) acceptor.open(endpoint.protocol(), ec);
    // A restarted server takes its port back while old connections linger.
    if (!ec) acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (why != nullptr)
            *why = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
        boost::system::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    return true;
}

bool FrameServer::Listen(const std::string& address, uint16_t port, std::string* why) {
    if (!OpenListener(acceptor_, address, port, why)) return false;
    // Asked of the socket because port 0 makes the system choose.
    port_ = acceptor_.local_endpoint().port();
    DoAccept();
    return true;
}

void FrameServer::StopListening() {
    boost::system::error_code ignored;
    if (acceptor_.is_open()) acceptor_.close(ignored);
}

void FrameServer::DoAccept() {
    // Accepted into a plain socket of this service and handed to its
    // connection's service after: a handler waiting in the accept holds
    // timers of that service, which may be gone before this one's queue.
    auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
    std::weak_ptr<char> alive = life_;
    acceptor_.async_accept(*socket, [this, alive, socket](const boost::system::error_code& ec) {
        // alive is tested first, since the server may already be gone. An aborted accept, as after
        // StopListening, ends the chain without another DoAccept.
        if (alive.expired() || ec == boost::asio::error::operation_aborted) return;
        if (ec) {
            LOG(ERROR) << "FrameServer, accept failed on port " << port_ << ": " << ec.message();
        } else {
            boost::asio::io_context* io = &io_;
            // Round robin: with 3 threads, counter values 3, 4 and 5 pick threads 0, 1 and 2.
            if (!io_threads_.empty()) io = &io_threads_[next_thread_++ % io_threads_.size()]->io();
            auto handler = std::make_shared<brenlox2::TcpHandler>(
                *io, brenlox2::ProtocolParserInterface::CreateObject(brenlox2::BIN_FORMAT_PARSER));
            boost::system::error_code moved;
            const auto protocol = socket->local_endpoint(moved).protocol();
            // release gives up the descriptor without closing it, so that it can move to a socket
            // on another service.
            if (!moved) handler->socket().assign(protocol, socket->release(moved), moved);
            if (moved) {
                LOG(ERROR) << "FrameServer, accepted socket not taken on port " << port_ << ": "
                           << moved.message();
            } else {
                Accepted(handler, io);
            }
        }
        if (acceptor_.is_open()) DoAccept();
    });
}

void FrameServer::Accepted(const std::shared_ptr<brenlox2::TcpHandler>& handler,
                           boost::asio::io_context* io) {
    const int id = next_id_++;
    // Read while no other thread runs the socket yet.
    const std::string peer = handler->GetRomoteAddress() + ":" + std::to_string(handler->GetRomotePort());
    // Entered before the handler is activated, so its first frame or close finds the id in the
    // map.
    connections_[id] = Connection{handler, io, peer};
    // Its settings are copied here: with I/O threads it starts on its own thread.
    const std::size_t send_queue_limit = send_queue_limit_;
    const int32_t receive_buffer = receive_buffer_;
    const std::chrono::milliseconds read_gap = read_gap_;
    const bool reading = reading_;
    // Its events reach this server on the server's own thread, in order.
    std::weak_ptr<char> alive = life_;
    boost::asio::io_context* home = &io_;
    auto on_home = [home, io](std::function<void()> fn) {
        if (io == home) {
            fn();
        } else {
            boost::asio::post(*home, std::move(fn));
        }
    };
    OnConnectionThread(connections_[id], [this, handler, id, alive, on_home, send_queue_limit, receive_buffer,
                                          read_gap, reading]() {
        handler->SetSendQueueLimit(send_queue_limit);
        if (receive_buffer > 0) handler->SetReceiveBufferSize(receive_buffer, true);
        handler->SetReadGap(read_gap);
        handler->SetReading(reading);
        handler->RegisterRecvObserver(
            [this, alive, id, on_home](brenlox2::TcpHandler*,
                                       const boost::shared_ptr<brenlox2::NativeStream>& frame) {
                on_home([this, alive, id, frame]() {
                    // A frame that comes after a close asked for here is not passed on.
                    if (!alive.expired() && on_frame_ && connections_.count(id) != 0) on_frame_(id, frame);
                });
                return 0;
            });
        handler->RegisterCloseObserver(
            [this, alive, id, on_home](brenlox2::TcpHandler*, brenlox2::ErrorCode error) {
                on_home([this, alive, id, error]() {
                    if (!alive.expired()) Closed(id, error);
                });
                return 0;
            });
        // Comes last, once the settings and both observers are in place, so that no early frame or
        // close goes unreported.
        handler->Activate();
    });
    // Without I/O threads, Activate has already run above and may have reported a close, in which
    // case the id is gone and no open is reported.
    if (on_open_ && connections_.count(id) != 0) on_open_(id);
}

void FrameServer::Closed(int connection, brenlox2::ErrorCode error) {
    auto it = connections_.find(connection);
    // A connection closed through Close is already erased when its handler's own report arrives;
    // this return keeps on_close_ to one call per connection.
    if (it == connections_.end()) return;
    // The handler may be running the close on its own stack: release it later,
    // on its own thread.
    std::shared_ptr<brenlox2::TcpHandler> handler = it->second.handler;
    boost::asio::io_context* io = it->second.io;
    connections_.erase(it);
    // The empty function's copy of handler keeps it alive until the posted work runs.
    boost::asio::post(*io, [handler]() {});
    // Runs after the erase, so Send or Peer called from the callback no longer find the id.
    if (on_close_) on_close_(connection, error);
}

void FrameServer::SetReadGap(std::chrono::milliseconds gap) {
    // Kept for connections still to come; the loop passes it to the open ones.
    read_gap_ = gap;
    for (const auto& entry : connections_) {
        std::shared_ptr<brenlox2::TcpHandler> handler = entry.second.handler;
        OnConnectionThread(entry.second, [handler, gap]() { handler->SetReadGap(gap); });
    }
}

void FrameServer::SetReading(bool reading) {
    reading_ = reading;
    for (const auto& entry : connections_) {
        std::shared_ptr<brenlox2::TcpHandler> handler = entry.second.handler;
        OnConnectionThread(entry.second, [handler, reading]() { handler->SetReading(reading); });
    }
}

int FrameServer::Send(int connection, const brenlox2::NativeStream& frame) {
    return Send(connection, frame.GetData(), frame.GetSize());
}

int FrameServer::Send(int connection, const char* data, std::size_t size) {
    auto it = connections_.find(connection);
    if (it == connections_.end()) return -1;
    // The handler's own result is returned here; a posted send returns 0, which says only that it
    // was queued to the other thread.
    if (it->second.io == &io_) return it->second.handler->Send(data, size);
    std::shared_ptr<brenlox2::TcpHandler> handler = it->second.handler;
    // Copied because the caller's buffer may be gone when the posted send runs.
    auto bytes = std::make_shared<std::string>(data, size);
    boost::asio::post(*it->second.io, [handler, bytes]() { handler->Send(bytes->data(), bytes->size()); });
    return 0;
}

void FrameServer::Close(int connection) {
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    // Holds its own reference, because the handler's Close may run Closed at once and erase the
    // map entry.
    std::shared_ptr<brenlox2::TcpHandler> handler = it->second.handler;
    if (it->second.io == &io_) {
        handler->Close(false);
    } else {
        // Its own close report comes later and finds it gone.
        boost::asio::post(*it->second.io, [handler]() { handler->Close(false); });
    }
    // A handler that was never activated reports no close.
    if (connections_.count(connection) != 0) Closed(connection, 0);
}

void FrameServer::CloseAll() {
    // Connections returns a copy of the ids, so the erasing done by Close does not disturb the
    // loop.
    for (int id : Connections()) Close(id);
}

std::vector<int> FrameServer::Connections() const {
    std::vector<int> ids;
    for (const auto& entry : connections_) ids.push_back(entry.first);
    return ids;
}

std::string FrameServer::Peer(int connection) const {
    auto it = connections_.find(connection);
    if (it == connections_.end()) return "?";
    return it->second.peer;
}

}  // namespace standin
