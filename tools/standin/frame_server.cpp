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
    life_.reset();
    StopListening();
    for (auto& entry : connections_) {
        entry.second->DisconnectRecvObserver();
        entry.second->Close(true);
    }
    connections_.clear();
}

bool OpenListener(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address, uint16_t port,
                  std::string* why) {
    boost::system::error_code ec;
    boost::asio::ip::address ip = boost::asio::ip::make_address(address, ec);
    boost::asio::ip::tcp::endpoint endpoint(ip, port);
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
    port_ = acceptor_.local_endpoint().port();
    DoAccept();
    return true;
}

void FrameServer::StopListening() {
    boost::system::error_code ignored;
    if (acceptor_.is_open()) acceptor_.close(ignored);
}

void FrameServer::DoAccept() {
    auto handler = std::make_shared<brenlox2::TcpHandler>(
        io_, brenlox2::ProtocolParserInterface::CreateObject(brenlox2::BIN_FORMAT_PARSER));
    std::weak_ptr<char> alive = life_;
    acceptor_.async_accept(handler->socket(), [this, alive, handler](const boost::system::error_code& ec) {
        if (alive.expired() || ec == boost::asio::error::operation_aborted) return;
        if (ec) {
            LOG(ERROR) << "FrameServer, accept failed on port " << port_ << ": " << ec.message();
        } else {
            Accepted(handler);
        }
        if (acceptor_.is_open()) DoAccept();
    });
}

void FrameServer::Accepted(const std::shared_ptr<brenlox2::TcpHandler>& handler) {
    const int id = next_id_++;
    connections_[id] = handler;
    handler->SetSendQueueLimit(send_queue_limit_);
    if (receive_buffer_ > 0) handler->SetReceiveBufferSize(receive_buffer_, true);
    handler->SetReadGap(read_gap_);
    handler->SetReading(reading_);
    std::weak_ptr<char> alive = life_;
    handler->RegisterRecvObserver(
        [this, alive, id](brenlox2::TcpHandler*, const boost::shared_ptr<brenlox2::NativeStream>& frame) {
            if (!alive.expired() && on_frame_) on_frame_(id, frame);
            return 0;
        });
    handler->RegisterCloseObserver([this, alive, id](brenlox2::TcpHandler*, brenlox2::ErrorCode error) {
        if (!alive.expired()) Closed(id, error);
        return 0;
    });
    handler->Activate();
    if (on_open_ && connections_.count(id) != 0) on_open_(id);
}

void FrameServer::Closed(int connection, brenlox2::ErrorCode error) {
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    // The handler may be running the close on its own stack: release it later.
    std::shared_ptr<brenlox2::TcpHandler> handler = it->second;
    connections_.erase(it);
    boost::asio::post(io_, [handler]() {});
    if (on_close_) on_close_(connection, error);
}

void FrameServer::SetReadGap(std::chrono::milliseconds gap) {
    read_gap_ = gap;
    for (const auto& entry : connections_) entry.second->SetReadGap(gap);
}

void FrameServer::SetReading(bool reading) {
    reading_ = reading;
    for (const auto& entry : connections_) entry.second->SetReading(reading);
}

int FrameServer::Send(int connection, const brenlox2::NativeStream& frame) {
    return Send(connection, frame.GetData(), frame.GetSize());
}

int FrameServer::Send(int connection, const char* data, std::size_t size) {
    auto it = connections_.find(connection);
    if (it == connections_.end()) return -1;
    return it->second->Send(data, size);
}

void FrameServer::Close(int connection) {
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    std::shared_ptr<brenlox2::TcpHandler> handler = it->second;
    handler->Close(false);
    // A handler that was never activated reports no close.
    if (connections_.count(connection) != 0) Closed(connection, 0);
}

void FrameServer::CloseAll() {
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
    return it->second->GetRomoteAddress() + ":" + std::to_string(it->second->GetRomotePort());
}

}  // namespace standin
