#pragma once
// One TCP connection on an I/O service: connects or adopts a connected socket,
// reads continuously and cuts the bytes into frames with its parser, queues
// outgoing bytes and writes them in order, and reports connects, frames and
// closes to its observers.
//
// Everything runs on the one thread that runs the I/O service; nothing is
// locked. A TcpHandler must be owned by a std::shared_ptr before it connects,
// is activated or sends: every pending operation keeps it alive.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "brenlox2/NativeStream.h"
#include "brenlox2/parser.h"
#include "brenlox2/shared_const_buffer.h"
#include "brenlox2/tcp_base.h"

namespace brenlox2 {

class TcpHandler : public std::enable_shared_from_this<TcpHandler> {
public:
    static constexpr std::size_t READ_BUFFER_SIZE = 16384;

    // Takes ownership of the parser; without one, received bytes are dropped.
    TcpHandler(boost::asio::io_context& ios, ProtocolParserInterface* parser);
    virtual ~TcpHandler();
    TcpHandler(const TcpHandler&) = delete;
    TcpHandler& operator=(const TcpHandler&) = delete;

    // Starts an asynchronous connect to a numeric IPv4 or IPv6 address (an
    // IPv6 scope may follow a "%"). Every outcome is reported through the
    // connect observer, never from inside this call: a host that is not a
    // numeric address fails with the invalid-argument value (22) and an ERROR
    // line; a connection that is already connecting or connected is left as
    // it is and the attempt fails with 114 or 106.
    void Connect(const std::string& host, uint16_t port);
    // Connects while the calling thread waits; 0, or the error value (the
    // status is then NORMAL). The connect observer is not called.
    ErrorCode SyncConnect(const std::string& host, uint16_t port);
    // Takes a socket already connected by the owner (see socket()) into
    // service: connect observer with 0, socket options, reading.
    void Activate();

    // Queues the bytes behind those already queued; 0, or -1 when the
    // connection is not CONNECTED (nothing is queued). Without a stall limit,
    // bytes that would take the unsent bytes past the send queue limit are
    // not queued: the connection is closed with one ERROR line and the close
    // is reported with 105 (no buffer space); -1. With one, they are queued,
    // and the connection is closed the same way only once the peer has taken
    // nothing for the stall limit while the queue was above the limit, or
    // when the bytes would pass the ceiling.
    int Send(const char* data, std::size_t count);
    int Send(const NativeStream& stream);

    // The most bytes that may wait unsent, so that a peer that stops reading
    // cannot make the queue grow without bound; 0 (the default) sets no limit.
    void SetSendQueueLimit(std::size_t bytes) { send_queue_limit_ = bytes; }
    std::size_t GetSendQueueLimit() const { return send_queue_limit_; }
    // How long the queue may stay above the limit without a byte written
    // before the peer counts as not reading. 0 (the default): closed as soon
    // as a send would pass the limit, even while the peer reads.
    void SetSendStallLimit(std::chrono::milliseconds stall) { send_stall_limit_ = stall; }
    std::chrono::milliseconds GetSendStallLimit() const { return send_stall_limit_; }
    // With a stall limit, the unsent bytes past which the connection is closed
    // at once, however fast the peer reads; 0 (the default): none.
    void SetSendQueueCeiling(std::size_t bytes) { send_queue_ceiling_ = bytes; }
    std::size_t GetSendQueueCeiling() const { return send_queue_ceiling_; }
    // Bytes queued and not yet written to the socket.
    std::size_t GetSendQueueSize() const { return unsent_; }

    // For stand-ins that play a slow or hung peer: the pause after each read
    // before the next one (0, the default: none), and reading stopped and
    // taken up again.
    void SetReadGap(std::chrono::milliseconds gap) { read_gap_ = gap; }
    void SetReading(bool reading);

    // Closes the socket and reports the close with 0, unless the close
    // observer is detached first. Nothing happens once closed or closing.
    void Close(bool disconnect_close_observer);

    // Make the socket's kernel buffer at least size bytes (unless forced,
    // nothing is changed when it already is); 0, the error value, or 9 when
    // no socket is open.
    int SetSendBufferSize(int32_t size, bool force);
    int SetReceiveBufferSize(int32_t size, bool force);

    // The peer's numeric address ("0.0.0.0" when unknown) and port (0).
    std::string GetRomoteAddress() const;
    uint16_t GetRomotePort() const;

    boost::asio::ip::tcp::socket& socket() { return socket_; }
    // Deletes the current parser and takes ownership of this one.
    void SetParser(ProtocolParserInterface* parser);

    void RegisterRecvObserver(const MessageEventObserver& observer);
    void RegisterConnectObserver(const ConnectEventObserver& observer);
    void RegisterCloseObserver(const CloseEventObserver& observer);
    void DisconnectRecvObserver() { msg_observer_.reset(); }
    void DisconnectConnectObserver() { connect_observer_.reset(); }
    void DisconnectCloseObserver() { close_observer_.reset(); }

    void* GetData() const { return data_; }
    void SetData(void* data) { data_ = data; }
    int32_t GetGuid() const { return guid_; }
    int32_t GetDstGuid() const { return dst_guid_; }
    void SetDstGuid(int32_t guid) { dst_guid_ = guid; }
    int32_t GetType() const { return type_; }
    void SetType(int32_t type) { type_ = type; }
    int32_t GetUID() const { return uid_; }
    void SetUID(int32_t uid) { uid_ = uid; }
    bool IsServerStopped() const { return server_stopped_; }
    void ServerStop() { server_stopped_ = true; }
    SocketStatus get_status() const { return status_; }

    // Completion handlers of the asynchronous operations of the current
    // connection; run by the I/O service only.
    void OnConnect(const boost::system::error_code& ec);
    void OnRead(const boost::system::error_code& ec, std::size_t bytes);
    void OnWrite(const boost::system::error_code& ec, std::size_t bytes);

private:
    void Init();
    void ToRead();
    // The next read, after the read gap when one is set.
    void ReadAgain();
    // Arms the check of a queue above the limit, unless it is armed.
    void WatchStall();
    // Whether the queue is above the limit with nothing taken for the stall limit.
    bool StalledAt(std::chrono::steady_clock::time_point now) const;
    void CloseStalled(std::chrono::steady_clock::time_point now);
    // A close that a send found due: at once, or, beside a waiting turn,
    // after it (meanwhile sends are refused).
    void CloseFromSend(ErrorCode error);
    void ToWrite();
    // A chunk holding the bytes: the spare one when they fit it, else a new
    // one whose room grows with the queue, so that a backlog still leaves in
    // chunks of up to the largest size.
    std::shared_ptr<Buffer> NewChunk(const char* data, std::size_t count);
    // Ends the connection: closes the socket, drops the unsent bytes and any
    // incomplete received frame, so that a later connect starts clean; then
    // reports the close with the given value. The dropped bytes are logged
    // unless the caller already said why they are dropped.
    void close_(ErrorCode error, bool log_unsent = true);
    void Shutdown();
    bool Death() const { return status_ == DELAY_CLOSE || status_ == CLOSED; }
    // Reports a connect result from the I/O loop, after the caller returned.
    void PostConnectResult(const boost::system::error_code& ec);
    void NotifyConnect(ErrorCode error);
    bool ResolveHost(const std::string& host, uint16_t port, const char* who,
                     boost::asio::ip::tcp::endpoint& endpoint) const;

    boost::asio::io_context& ios_;
    boost::asio::ip::tcp::socket socket_;
    ProtocolParserInterface* parser_;
    void* data_;
    char buffer_[READ_BUFFER_SIZE];
    SocketStatus status_;
    // Chunks are shared with the write in flight, so dropping the queue at a
    // close never frees bytes the system may still be reading.
    std::list<std::shared_ptr<Buffer> > sendbuffers_;
    // An emptied chunk kept to be filled again.
    std::shared_ptr<Buffer> spare_;
    // Bytes in sendbuffers_ not yet written.
    std::size_t unsent_;
    std::size_t send_queue_limit_;
    std::chrono::milliseconds send_stall_limit_{0};
    std::size_t send_queue_ceiling_ = 0;
    // When a write last took bytes, or the queue last started filling.
    std::chrono::steady_clock::time_point last_progress_;
    boost::asio::steady_timer stall_timer_;
    bool stall_watched_ = false;
    // A queue above the limit is logged once per rise above it.
    bool above_limit_logged_ = false;
    bool close_due_ = false;
    std::chrono::milliseconds read_gap_{0};
    bool reading_ = true;
    // A read is in flight or waiting for its gap.
    bool read_pending_ = false;
    boost::asio::steady_timer read_timer_;
    int32_t guid_;
    int32_t dst_guid_;
    int32_t type_;
    int32_t uid_;
    bool server_stopped_;
    int32_t writecount_;
    // Held through shared pointers so that an observer may replace or detach
    // itself (or the whole owner) while it runs.
    std::shared_ptr<const MessageEventObserver> msg_observer_;
    std::shared_ptr<const ConnectEventObserver> connect_observer_;
    std::shared_ptr<const CloseEventObserver> close_observer_;
    // Changes with every connect attempt and every close; completions of an
    // older connection carry an older value and are ignored.
    uint64_t session_;
};

}  // namespace brenlox2
