/*
 * Runs one TCP connection: incoming bytes go through the parser and reach the message observer as
 * frames, and outgoing bytes wait in a queue of chunks until the socket takes them. Connecting and
 * closing raise session_, and the handlers of reads, writes and timers compare it with the value
 * they captured, so leftovers of an earlier connection do nothing. Those handlers also hold a
 * shared_ptr, so the object must be owned by one before it is used. Closing work runs through
 * TurnGate, and close_() resets the state before it tells the close observer, which may therefore
 * connect again.
 */
#include "brenlox2/tcp_handler.h"

#include <glog/logging.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <vector>

#include "brenlox2/turn_gate.h"

namespace brenlox2 {

namespace {

// Connections are meant to live on one I/O thread, but tests and tools run
// several services at once; atomics keep the counters sound either way.
std::atomic<int32_t> g_guid_counter{0};

typedef boost::asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE> keep_idle;
typedef boost::asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL> keep_interval;
typedef boost::asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPCNT> keep_count;

// A silent peer is probed after 60 idle seconds and then every 30; after three unanswered probes
// the system gives the connection up, at about 60 + 3 * 30 = 150 seconds.
constexpr int kKeepIdleSeconds = 60;
constexpr int kKeepIntervalSeconds = 30;
constexpr int kKeepCount = 3;

// Returns 0 or an error number. Without force the buffer is never made smaller: asking for 65536
// when 131072 is set changes nothing and returns 0. If the current size can't be read, the new one
// is set anyway.
template <typename Option>
int SetBufferSize(boost::asio::ip::tcp::socket& socket, int32_t size, bool force) {
    if (!socket.is_open()) return boost::asio::error::bad_descriptor;
    boost::system::error_code ec;
    if (!force) {
        Option current;
        socket.get_option(current, ec);
        // The kernel reports twice the size it was given; the I/O library
        // already halves the value it reads back on this system.
        if (!ec && current.value() >= size) return 0;
    }
    socket.set_option(Option(size), ec);
    return ec ? ec.value() : 0;
}

// Connections alive.
std::atomic<int32_t> g_object_count{0};

}  // namespace

// Takes ownership of the parser, which the destructor or SetParser() deletes. The guid counter is
// raised before use, so the first handler gets 1.
TcpHandler::TcpHandler(boost::asio::io_context& ios, ProtocolParserInterface* parser)
    : ios_(ios),
      socket_(ios),
      parser_(parser),
      data_(nullptr),
      status_(NORMAL),
      unsent_(0),
      send_queue_limit_(0),
      stall_timer_(ios),
      read_timer_(ios),
      guid_(++g_guid_counter),
      dst_guid_(0),
      type_(0),
      uid_(0),
      server_stopped_(false),
      writecount_(0),
      session_(0) {
    ++g_object_count;
}

// The close observer is not told from here. Operations still pending hold a shared_ptr, so none of
// them is left when this runs.
TcpHandler::~TcpHandler() {
    const int32_t alive = --g_object_count;
    if (alive % 100 == 0) LOG(INFO) << "TcpHandler destruct g_object_count:" << alive;
    sendbuffers_.clear();
    delete parser_;
    boost::system::error_code ignored;
    if (socket_.is_open()) socket_.close(ignored);
}

bool TcpHandler::ResolveHost(const std::string& host, uint16_t port, const char* who,
                             boost::asio::ip::tcp::endpoint& endpoint) const {
    boost::system::error_code ec;
    // IPv6 text (with an optional "%" scope) or dotted IPv4; names are not looked up.
    boost::asio::ip::address address = boost::asio::ip::make_address(host, ec);
    if (ec) {
        LOG(ERROR) << who << ", host is not a numeric address: \"" << host << "\", port:" << port
                   << ", guid:" << guid_;
        return false;
    }
    endpoint = boost::asio::ip::tcp::endpoint(address, port);
    return true;
}

// Posts the result instead of calling OnConnect() directly, so the observer never runs inside
// Connect(). A close or a new attempt made before then raises session_ and the result is dropped.
void TcpHandler::PostConnectResult(const boost::system::error_code& ec) {
    std::shared_ptr<TcpHandler> self = shared_from_this();
    const uint64_t session = session_;
    boost::asio::post(ios_, TurnGate::Wrap([self, session, ec]() {
                          if (self->session_ != session) return;
                          self->OnConnect(ec);
                      }));
}

void TcpHandler::NotifyConnect(ErrorCode error) {
    // The local copy keeps the function alive if the observer registers another one, or none,
    // while it is running.
    std::shared_ptr<const ConnectEventObserver> observer = connect_observer_;
    if (observer) (*observer)(this, error);
}

// Success and failure both arrive through the connect observer, after this call has returned.
void TcpHandler::Connect(const std::string& host, uint16_t port) {
    if (socket_.is_open()) {
        // Connecting again would break the connection in use; the attempt fails instead.
        const boost::system::error_code ec = status_ == CONNECTING ? boost::asio::error::already_started
                                                                   : boost::asio::error::already_connected;
        LOG(ERROR) << "TcpHandler::Connect, " << host << ":" << port << " refused, guid:" << guid_
                   << " is in use, status:" << status_;
        std::shared_ptr<TcpHandler> self = shared_from_this();
        // No session check here: the refusal is reported even if the connection in use closes
        // meanwhile, and neither its status nor its socket is touched.
        boost::asio::post(ios_, TurnGate::Wrap([self, ec]() { self->NotifyConnect(ec.value()); }));
        return;
    }
    status_ = CONNECTING;
    // Makes whatever is still queued from an earlier attempt stale before this one starts.
    ++session_;
    boost::asio::ip::tcp::endpoint endpoint;
    if (!ResolveHost(host, port, "TcpHandler::Connect", endpoint)) {
        PostConnectResult(boost::asio::error::invalid_argument);
        return;
    }
    boost::system::error_code ec;
    socket_.open(endpoint.protocol(), ec);
    if (ec) {
        PostConnectResult(ec);
        return;
    }
    std::shared_ptr<TcpHandler> self = shared_from_this();
    const uint64_t session = session_;
    socket_.async_connect(endpoint, TurnGate::Wrap([self, session](const boost::system::error_code& result) {
                              if (self->session_ != session) return;
                              self->OnConnect(result);
                          }));
}

void TcpHandler::OnConnect(const boost::system::error_code& ec) {
    TURN_GATE_CHECK("a connect");
    if (!ec) {
        status_ = CONNECTED;
        const uint64_t session = session_;
        // The first read is started before the observer hears of the connection, the reverse of
        // Activate(). Frames still can't overtake the notice, because read handlers do not run
        // inside this call.
        Init();
        if (session_ == session) NotifyConnect(0);
        return;
    }
    // A socket whose connect failed cannot be connected again; the next
    // attempt opens a fresh one.
    boost::system::error_code ignored;
    if (socket_.is_open()) socket_.close(ignored);
    NotifyConnect(ec.value());
}

// Blocks until the connect has ended and reports only by return value, 0 for success; the connect
// observer is not called. Frames arrive later, when the I/O service runs.
ErrorCode TcpHandler::SyncConnect(const std::string& host, uint16_t port) {
    if (socket_.is_open()) {
        LOG(ERROR) << "TcpHandler::SyncConnect, " << host << ":" << port << " refused, guid:" << guid_
                   << " is in use, status:" << status_;
        return status_ == CONNECTING ? boost::asio::error::already_started
                                     : boost::asio::error::already_connected;
    }
    ++session_;
    boost::asio::ip::tcp::endpoint endpoint;
    if (!ResolveHost(host, port, "TcpHandler::SyncConnect", endpoint)) {
        status_ = NORMAL;
        return boost::asio::error::invalid_argument;
    }
    boost::system::error_code ec;
    socket_.open(endpoint.protocol(), ec);
    if (!ec) socket_.connect(endpoint, ec);
    if (ec) {
        boost::system::error_code ignored;
        if (socket_.is_open()) socket_.close(ignored);
        status_ = NORMAL;
        return ec.value();
    }
    status_ = CONNECTED;
    ToRead();
    return 0;
}

// For a socket that is connected already. The observer runs before the first read, so a parser or
// message observer it sets is in place for the first frame.
void TcpHandler::Activate() {
    ++session_;
    status_ = CONNECTED;
    const uint64_t session = session_;
    NotifyConnect(0);
    // The observer may have closed the connection already.
    if (session_ == session && status_ == CONNECTED) Init();
}

void TcpHandler::Init() {
    // Options are best effort: a connection without them still works.
    boost::system::error_code ignored;
    socket_.set_option(boost::asio::socket_base::keep_alive(true), ignored);
    socket_.set_option(keep_idle(kKeepIdleSeconds), ignored);
    socket_.set_option(keep_interval(kKeepIntervalSeconds), ignored);
    socket_.set_option(keep_count(kKeepCount), ignored);
    // Turns off the delay that gathers small writes, so short frames leave at once.
    socket_.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    ToRead();
}

void TcpHandler::ToRead() {
    if (!reading_) return;
    // buffer_ serves one read at a time. This flag stays set until the read is handled, which
    // stops SetReading() from starting a second one into the same memory.
    read_pending_ = true;
    std::shared_ptr<TcpHandler> self = shared_from_this();
    const uint64_t session = session_;
    socket_.async_read_some(boost::asio::buffer(buffer_, sizeof(buffer_)),
                            [self, session](const boost::system::error_code& ec, std::size_t bytes) {
                                if (self->session_ != session) return;
                                // Frames are read beside a waiting turn; a
                                // close waits for the turn, and meanwhile the
                                // link takes nothing more to send.
                                if (ec) {
                                    // While set, Send() returns -1, so nothing more is queued on a
                                    // link that is about to close.
                                    self->close_due_ = TurnGate::Beside();
                                    TurnGate::Run([self, session, ec] {
                                        if (self->session_ == session) self->OnRead(ec, 0);
                                    });
                                    return;
                                }
                                self->OnRead(ec, bytes);
                            });
}

void TcpHandler::OnRead(const boost::system::error_code& ec, std::size_t bytes) {
    read_pending_ = false;
    if (ec) {
        close_(ec.value());
        return;
    }
    // Taken before any observer runs, so that a close or a reconnect made by one of them shows as
    // a changed session below.
    const uint64_t session = session_;
    if (parser_ != nullptr && bytes > 0) {
        Streams streams;
        // A false result delivers no frames, and reading simply goes on.
        if (parser_->ReadStream(buffer_, bytes, streams)) {
            for (std::size_t i = 0; i < streams.size(); ++i) {
                // Fetched anew for each frame, so an observer replaced during one frame gets the
                // next.
                std::shared_ptr<const MessageEventObserver> observer = msg_observer_;
                if (!observer) {
                    LOG(ERROR) << "TcpHandler::OnRead, no frame observer, guid:" << guid_ << ", "
                               << streams.size() - i << " frame(s) dropped";
                    break;
                }
                (*observer)(this, streams[i]);
            }
        }
    }
    // An observer may have closed (and even reconnected) this connection.
    if (session_ == session && status_ != CLOSED) ReadAgain();
}

void TcpHandler::ReadAgain() {
    read_pending_ = false;
    if (read_gap_.count() <= 0) {
        ToRead();
        return;
    }
    // Marks the gap as a pending read, otherwise SetReading(true) would start one early and the
    // timer would then start another.
    read_pending_ = true;
    std::shared_ptr<TcpHandler> self = shared_from_this();
    const uint64_t session = session_;
    read_timer_.expires_after(read_gap_);
    // The error code can be ignored: close_() raises session_ before it cancels the timer, so a
    // cancelled wait stops at the session check.
    read_timer_.async_wait(TurnGate::Wrap([self, session](const boost::system::error_code&) {
        TURN_GATE_CHECK("a read gap's end");
        if (self->session_ != session) return;
        self->read_pending_ = false;
        if (self->status_ == CONNECTED) self->ToRead();
    }));
}

// Switching off does not cancel a read in flight; its frames are still delivered, and no new read
// follows until reading is switched on again.
void TcpHandler::SetReading(bool reading) {
    reading_ = reading;
    if (reading_ && status_ == CONNECTED && !read_pending_) ToRead();
}

int TcpHandler::Send(const NativeStream& stream) { return Send(stream.GetData(), stream.GetSize()); }

// Returns 0 once the bytes are copied into the queue, which does not mean they were sent, and -1
// when they are refused. A count of 0 succeeds on an open link even with a null pointer.
int TcpHandler::Send(const char* data, std::size_t count) {
    if (status_ != CONNECTED || close_due_) return -1;
    if (count == 0) return 0;
    if (data == nullptr) return -1;
    // Without a stall limit, send_queue_limit_ is a hard bound. With one, the queue may pass it as
    // long as the peer keeps taking bytes, and only send_queue_ceiling_ is hard.
    const bool stall_rule = send_stall_limit_.count() > 0;
    const auto now = std::chrono::steady_clock::now();
    // With a limit of 1000 and 900 bytes unsent, 200 more exceed the 100 left and close the link.
    // The min keeps the subtraction from wrapping when more than the limit is already queued.
    if (send_queue_limit_ > 0 && !stall_rule &&
        count > send_queue_limit_ - std::min(unsent_, send_queue_limit_)) {
        LOG(ERROR) << "TcpHandler::Send, guid:" << guid_ << ", " << unsent_ << " unsent bytes and " << count
                   << " more pass the send queue limit of " << send_queue_limit_
                   << " bytes: the peer does not read, connection closed";
        // The close observer may release the last owner.
        std::shared_ptr<TcpHandler> self = shared_from_this();
        CloseFromSend(boost::asio::error::no_buffer_space);
        return -1;
    }
    if (stall_rule && send_queue_ceiling_ > 0 &&
        count > send_queue_ceiling_ - std::min(unsent_, send_queue_ceiling_)) {
        LOG(ERROR) << "TcpHandler::Send, guid:" << guid_ << ", " << unsent_ << " unsent bytes and " << count
                   << " more pass the send queue ceiling of " << send_queue_ceiling_
                   << " bytes: the peer reads too slowly, connection closed";
        std::shared_ptr<TcpHandler> self = shared_from_this();
        CloseFromSend(boost::asio::error::no_buffer_space);
        return -1;
    }
    // Checked here as well as by the timer, so a send that comes before the timer's handler does
    // not add to a stalled queue.
    if (stall_rule && StalledAt(now)) {
        std::shared_ptr<TcpHandler> self = shared_from_this();
        CloseStalled(now);
        return -1;
    }
    // The wait for the peer starts with the first byte queued.
    if (unsent_ == 0) last_progress_ = now;
    if (count <= Buffer::DEFAULT_BUFFER_SIZE) {
        // A run that fits in one chunk is never split.
        if (sendbuffers_.empty() || !sendbuffers_.back()->Write(data, count)) {
            sendbuffers_.push_back(NewChunk(data, count));
        }
    } else {
        // A longer run fills the last chunk's room, then as many chunks as it needs.
        std::size_t offset = 0;
        if (!sendbuffers_.empty()) {
            // With 300 bytes free in the last chunk, a run of DEFAULT_BUFFER_SIZE + 500 puts 300
            // there, then fills one whole chunk and leaves 200 for another.
            offset = std::min(sendbuffers_.back()->space(), count);
            sendbuffers_.back()->Write(data, offset);
        }
        while (offset < count) {
            const std::size_t take = std::min(Buffer::DEFAULT_BUFFER_SIZE, count - offset);
            sendbuffers_.push_back(NewChunk(data + offset, take));
            offset += take;
        }
    }
    unsent_ += count;
    if (stall_rule && send_queue_limit_ > 0 && unsent_ > send_queue_limit_) {
        // Warns once per climb above the limit; OnWrite() clears the flag when the queue is back
        // at or below it.
        if (!above_limit_logged_) {
            above_limit_logged_ = true;
            LOG(WARNING) << "TcpHandler::Send, guid:" << guid_ << ", " << unsent_
                         << " unsent bytes, above the send queue limit of " << send_queue_limit_
                         << " bytes: kept while the peer reads";
        }
        WatchStall();
    }
    // One write is in flight at a time, which keeps the bytes in order. What is queued meanwhile
    // goes out from OnWrite().
    if (writecount_ == 0) ToWrite();
    return 0;
}

// Needs both a queue above the limit and no progress for the whole stall time. With a limit of
// 1000 and 5 seconds, 1500 bytes untouched for 5 seconds count as stalled, while 1000 bytes never
// do.
bool TcpHandler::StalledAt(std::chrono::steady_clock::time_point now) const {
    return send_queue_limit_ > 0 && unsent_ > send_queue_limit_ && now - last_progress_ >= send_stall_limit_;
}

void TcpHandler::CloseStalled(std::chrono::steady_clock::time_point now) {
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_progress_);
    LOG(ERROR) << "TcpHandler::Send, guid:" << guid_ << ", " << unsent_
               << " unsent bytes above the send queue limit of " << send_queue_limit_
               << " bytes and none taken for " << idle.count()
               << " ms: the peer does not read, connection closed";
    CloseFromSend(boost::asio::error::no_buffer_space);
}

// Closes without logging the unsent bytes again, since the callers have just logged them. Callers
// hold a shared_ptr across the call and must not touch the queue afterwards.
void TcpHandler::CloseFromSend(ErrorCode error) {
    if (!TurnGate::Beside()) {
        close_(error, false);
        return;
    }
    // A request served beside a waiting turn filled the link up: it takes
    // nothing more, and closes once the turn is done.
    if (close_due_) return;
    close_due_ = true;
    std::shared_ptr<TcpHandler> self = shared_from_this();
    const uint64_t session = session_;
    TurnGate::Run([self, session, error] {
        // The connection may have been closed, or even replaced, while this waited; the session
        // check keeps the new one open.
        if (self->session_ == session) self->close_(error, false);
    });
}

// Keeps one timer and does not move it on progress. With a 10 second limit and progress at 0, it
// fires at 10; if bytes were taken at 7, it finds no stall and sets itself to 17.
void TcpHandler::WatchStall() {
    if (stall_watched_) return;
    stall_watched_ = true;
    std::shared_ptr<TcpHandler> self = shared_from_this();
    const uint64_t session = session_;
    stall_timer_.expires_at(last_progress_ + send_stall_limit_);
    stall_timer_.async_wait(TurnGate::Wrap([self, session](const boost::system::error_code&) {
        TURN_GATE_CHECK("a send stall check");
        if (self->session_ != session) return;
        self->stall_watched_ = false;
        // Back at or below the limit the watch ends; the next Send() that passes the limit starts
        // it again.
        if (self->status_ != CONNECTED || self->send_queue_limit_ == 0 ||
            self->unsent_ <= self->send_queue_limit_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (self->StalledAt(now)) {
            self->CloseStalled(now);
            return;
        }
        self->WatchStall();
    }));
}

std::shared_ptr<Buffer> TcpHandler::NewChunk(const char* data, std::size_t count) {
    // The move leaves spare_ null, so the same chunk can't be handed out twice.
    if (spare_ && spare_->Refill(data, count)) return std::move(spare_);
    constexpr std::size_t kFirstChunk = 1024;
    // Each new chunk asks for twice the room of the last one, so a growing backlog goes 1024,
    // 2048, 4096, while an idle link holds little memory.
    const std::size_t room =
        sendbuffers_.empty() ? kFirstChunk : std::max(kFirstChunk, 2 * sendbuffers_.back()->capacity());
    return std::make_shared<Buffer>(data, count, room);
}

void TcpHandler::ToWrite() {
    // Every queued chunk in one write, up to the buffers one system call
    // takes: a backlog leaves in few writes, and the peer is woken once for
    // them.
    constexpr std::size_t kMaxChunks = 64;
    std::vector<std::shared_ptr<Buffer> > chunks;
    std::vector<boost::asio::const_buffer> buffers;
    chunks.reserve(std::min(kMaxChunks, sendbuffers_.size()));
    buffers.reserve(chunks.capacity());
    for (const std::shared_ptr<Buffer>& chunk : sendbuffers_) {
        if (chunks.size() == kMaxChunks) break;
        // The handler holds these references, so the memory stays valid for the write even if
        // close_() empties the queue before it completes.
        chunks.push_back(chunk);
        buffers.emplace_back(chunk->data(), chunk->size());
    }
    std::shared_ptr<TcpHandler> self = shared_from_this();
    const uint64_t session = session_;
    ++writecount_;
    // The socket may take only part of what is offered; OnWrite() removes that part and starts
    // another write for the rest.
    socket_.async_write_some(buffers, [self, session, chunks = std::move(chunks)](
                                          const boost::system::error_code& ec, std::size_t bytes) mutable {
        // Let go first, so that an emptied chunk can be kept for reuse.
        chunks.clear();
        if (self->session_ != session) return;
        // Writes complete beside a waiting turn; a close waits for it.
        if (ec) {
            self->close_due_ = TurnGate::Beside();
            TurnGate::Run([self, session, ec] {
                if (self->session_ == session) self->OnWrite(ec, 0);
            });
            return;
        }
        self->OnWrite(ec, bytes);
    });
}

void TcpHandler::OnWrite(const boost::system::error_code& ec, std::size_t bytes) {
    // Only a write of the current session gets here. close_() has already set the count to 0 for
    // older ones, so counting them too would take it below zero.
    --writecount_;
    if (ec) {
        close_(ec.value());
        return;
    }
    // The bytes written run over the front chunks in order; the last of
    // them may have been taken in part.
    for (std::size_t left = bytes; left > 0 && !sendbuffers_.empty();) {
        Buffer& front = *sendbuffers_.front();
        const std::size_t taken = std::min(left, front.size());
        front.Read(taken);
        unsent_ -= taken;
        left -= taken;
        if (front.size() != 0) break;
        // The larger of two emptied chunks is the one kept.
        if (!spare_ || spare_->capacity() < front.capacity()) spare_ = sendbuffers_.front();
        sendbuffers_.pop_front();
    }
    // Any byte taken counts as progress and restarts the stall time, however slowly the peer
    // reads.
    if (bytes > 0) last_progress_ = std::chrono::steady_clock::now();
    if (unsent_ <= send_queue_limit_) above_limit_logged_ = false;
    if (!sendbuffers_.empty() && writecount_ == 0) ToWrite();
}

// Runs once per connection, since a second call returns at the status check. A log_unsent of false
// is for callers that have reported the loss already.
void TcpHandler::close_(ErrorCode error, bool log_unsent) {
    if (status_ == CLOSED) return;
    TURN_GATE_CHECK("a close");
    // Status and session change before the socket is closed, so the aborted reads and writes find
    // a stale session and a nested close returns at once.
    status_ = CLOSED;
    close_due_ = false;
    ++session_;
    boost::system::error_code ignored;
    if (socket_.is_open()) socket_.close(ignored);
    if (unsent_ > 0 && log_unsent) {
        // A write in flight may already have passed part of them to the system.
        LOG(ERROR) << "TcpHandler::close_, guid:" << guid_ << ", error:" << error << ", dropped up to "
                   << unsent_ << " unsent bytes";
    }
    sendbuffers_.clear();
    unsent_ = 0;
    writecount_ = 0;
    stall_timer_.cancel();
    stall_watched_ = false;
    above_limit_logged_ = false;
    read_timer_.cancel();
    read_pending_ = false;
    // Drops what the parser holds from this connection, so it is not joined to the first bytes of
    // the next one.
    if (parser_ != nullptr) parser_->Clear();
    // Called last, when the socket is closed and the queue, timers and flags are reset, so the
    // observer can call Connect() right away.
    std::shared_ptr<const CloseEventObserver> observer = close_observer_;
    if (observer) (*observer)(this, error);
}

// With true, the observer is dropped before closing and hears nothing; otherwise it gets error 0,
// which marks a close asked for on this side.
void TcpHandler::Close(bool disconnect_close_observer) {
    if (disconnect_close_observer) close_observer_.reset();
    if (Death()) return;
    close_(0);
}

// Stops both directions but leaves the socket open. Send() refuses from here on, and a read in
// flight ends with an error that leads to close_().
void TcpHandler::Shutdown() {
    status_ = DELAY_CLOSE;
    boost::system::error_code ignored;
    if (socket_.is_open()) socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
}

int TcpHandler::SetSendBufferSize(int32_t size, bool force) {
    return SetBufferSize<boost::asio::socket_base::send_buffer_size>(socket_, size, force);
}

int TcpHandler::SetReceiveBufferSize(int32_t size, bool force) {
    return SetBufferSize<boost::asio::socket_base::receive_buffer_size>(socket_, size, force);
}

std::string TcpHandler::GetRomoteAddress() const {
    boost::system::error_code ec;
    boost::asio::ip::tcp::endpoint peer = socket_.remote_endpoint(ec);
    if (ec) return "0.0.0.0";
    return peer.address().to_string();
}

uint16_t TcpHandler::GetRomotePort() const {
    boost::system::error_code ec;
    boost::asio::ip::tcp::endpoint peer = socket_.remote_endpoint(ec);
    if (ec) return 0;
    return peer.port();
}

// Owns the new parser from here on. Passing the current one must do nothing, or it would be
// deleted and kept. With null, incoming bytes are read and dropped.
void TcpHandler::SetParser(ProtocolParserInterface* parser) {
    if (parser == parser_) return;
    delete parser_;
    parser_ = parser;
}

// Each registration makes a new object, so a call in progress keeps the function it started with.
// An empty function is stored as null, which callers test for before calling.
void TcpHandler::RegisterRecvObserver(const MessageEventObserver& observer) {
    msg_observer_ = observer ? std::make_shared<const MessageEventObserver>(observer) : nullptr;
}

void TcpHandler::RegisterConnectObserver(const ConnectEventObserver& observer) {
    connect_observer_ = observer ? std::make_shared<const ConnectEventObserver>(observer) : nullptr;
}

void TcpHandler::RegisterCloseObserver(const CloseEventObserver& observer) {
    close_observer_ = observer ? std::make_shared<const CloseEventObserver>(observer) : nullptr;
}

}  // namespace brenlox2
