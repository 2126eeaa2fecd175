#pragma once
// The hall's links to the gateway servers. The gateways are found in the Redis
// set "using_server_list"; a "new_gateway" message on the channel "gateway"
// (and a resubscription after a lost Redis link) makes the connector read the
// set again. Every listed gateway gets one reconnecting link, and every
// established connection is followed by the server registration (2001).
//
// Sending: a frame for a player goes through the link his login came through
// while that link is up, and through every link when the hall does not know
// it (a login from before a restart) or the link is down; a reply to the
// sender of the request being handled goes through every link. A frame for
// all clients goes to every link, a frame for the servers of one type (and
// every logger frame) to the first link, in order of creation, whose
// established connection takes it.
//
// Everything runs on the one thread that runs the I/O service given to Init;
// the Redis subscriber's thread only posts its work there.
#include <brenlox2/singleton.h>
#include <brenlox2/stream.h>
#include <brenlox2/tcp_base.h>
#include <brenlox2/tcphandler_wrapper.h>
#include <google/protobuf/message.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "HeldSends.h"
#include "PlayerRoutes.h"
#include "RedisSubscriber.h"
#include "common.pb.h"
#include "game_client.pb.h"
#include "redis_cfg.h"

class CRedisWrapper;

class GwConnector : public Singleton<GwConnector, DefaultBuilder<GwConnector> > {
public:
    // One gateway of the list: a numeric address in its canonical text form
    // and a TCP port.
    struct IpItem {
        std::string host;
        int32_t port = 0;
        bool operator==(const IpItem& o) const { return host == o.host && port == o.port; }
    };
    // What a link looks like from outside.
    struct LinkState {
        std::string host;
        int32_t port = 0;
        bool connected = false;
    };
    // One link, owned by the connector.
    struct Item_t {
        std::string host;
        int32_t port = 0;
        std::unique_ptr<brenlox2::TcpHanlderWrapper> handler_;
        // In the gateway list last read; a link that is not is dropped once
        // it is down.
        bool listed = true;
        // "host:port"
        std::string name;
    };

    static const char kGatewayListKey[];     // "using_server_list"
    static const char kGatewayChannel[];     // "gateway"
    static const char kNewGatewayMessage[];  // "new_gateway"
    static const int32_t kSocketBufferSize = 262144;
    static const int64_t kReconnectSeconds = 1;
    // Delay between a notice and the re-read, in microseconds: notices that
    // come in a burst cause one read.
    static const long kReReadDelayMicroseconds = 100;
    // Delay before a failed read of the list is tried again, in microseconds.
    static const long kReReadRetryMicroseconds = 1000000;

    // Public for tools that run a connector of their own (the logger stand-in);
    // the hall uses getInstance().
    GwConnector();
    // Stops the subscriber and closes the links. Only with the I/O service
    // stopped, or on its thread.
    ~GwConnector();

    // Told when a link comes up (registration sent) or goes down, with the
    // link's name ("host:port").
    typedef std::function<void(const std::string& link, bool up)> LinkObserver;
    void SetLinkObserver(const LinkObserver& observer) { link_observer_ = observer; }
    // The name of the link that holds this connection; empty for none.
    std::string LinkOf(const brenlox2::TcpHandler* handler) const;

    // Bytes a link may hold unsent before it is closed and reconnected: one
    // hung gateway must not cost unbounded memory. 0: no bound. Call before Init.
    void SetSendQueueLimit(std::size_t bytes) { send_queue_limit_ = bytes; }
    // With a stall limit, a link above the bound is closed only when the
    // gateway has taken nothing for that long, or when its queue would pass
    // the ceiling (0: none); a gateway reading a burst keeps its link and
    // every frame. Call before Init.
    void SetSendStallLimit(std::chrono::milliseconds stall, std::size_t ceiling) {
        send_stall_limit_ = stall;
        send_queue_ceiling_ = ceiling;
    }

    // Frames queued by fan-outs past which the links are not read, until the
    // queue is back to a quarter of it: the requests of a flood of posts wait
    // in the gateways instead of queueing more fan-outs here. What a link
    // holds unsent is bounded by the send limits. 0: no bound.
    void SetQueuedFrameBound(std::size_t frames) { queued_frame_bound_ = frames; }
    // Stops or starts reading every link for the hall's own queue of requests
    // not yet run; reading goes on only when neither this nor the fan-outs
    // hold it.
    void HoldReadsForRequests(bool hold);

    // The players' logins and logouts as the hall has seen them; they choose
    // the link of a player's frames.
    PlayerRoutes& Routes() { return routes_; }
    // The sender of the request being handled (0: none): replies to him go
    // through every link.
    void SetRequester(int mid) { requester_ = mid; }
    int Requester() const { return requester_; }

    // The Redis command client to read the gateway list with; the process's
    // CRedisWrapper when none is set. Call before Init.
    void SetRedisWrapper(CRedisWrapper* redis) { redis_ = redis; }

    // Subscribes to the channel, connects the command client, reads the list
    // and opens a link to every gateway. 0, or -24 when Redis cannot be reached
    // or the list cannot be read (logged; nothing is opened and nothing is
    // retried: the start-up must stop). Runs once; -1 when called again.
    int32_t Init(boost::asio::io_context* ios, const brenlox2::MessageEventObserver& msg_cb, int sid,
                 int stype, const redis_cfg& cfg);

    // Opens a link to every listed gateway that has none. A gateway that left
    // the list keeps its link while it is up and is not reconnected once it
    // is down: no link is ever closed because of the list.
    void ConnectAll();

    // A reply or notice to one player, through his login's link or every
    // link (see above). Always 0; a frame that no link takes is logged.
    int SendToClient(int mid, int cmd, const google::protobuf::Message* msg);
    // One notice to many players, in the order given, its body encoded once.
    // Up to kFanOutChunk frames go at once, the rest in chunks between the
    // I/O loop's other work, so that a large fan-out holds neither the loop
    // nor the answers to other players for its whole length. A player's
    // frames keep their order: one for a player with frames still queued
    // waits behind them, whatever the send path.
    void SendToClients(const std::vector<int>& mids, int cmd, const google::protobuf::Message& msg);
    static const std::size_t kFanOutChunk = 64;
    // Frames queued by SendToClients and not yet handed to a link.
    std::size_t QueuedFrames() const { return queued_frames_; }
    // A message for every client, through every link.
    void BroadMsg(int cmd, const google::protobuf::Message* msg);
    // A message for every server of a type, through the first link that takes it.
    void BroadToServerByType(int server_type, int cmd, const google::protobuf::Message* msg);

    // While its hold is on, every send above and below is kept, to be made
    // (or forgotten) when the hold ends; the logger client's sends too.
    HeldSends& Held() { return held_; }

    // Offers a finished frame to every link; the number of links that took it
    // (while held: kept, and the number of links).
    int SendToAllGateway(brenlox2::Stream& ack);
    // Offers a finished frame to the links in order until one takes it: 0, or
    // -1 when none did (the frame is not kept); while held: kept, and 0.
    int SendToOneGateway(brenlox2::Stream& ack);

    // Part of Init: subscribes to the channel. 0 or -24.
    int32_t InitRedisSubscriber();
    // Reads the gateway list, waiting (bounded) on this thread. Malformed
    // members are logged and skipped. On a failed read (error reply, time-out,
    // no link) the previous list is kept and false is returned.
    bool ReadGatewayCfg();

    // The list last read, and the links in order of creation.
    const std::vector<IpItem>& GatewayList() const { return gateway_cfg_; }
    std::vector<LinkState> Links() const;

private:
    void EnableAlarm(long expires_from_now);
    int32_t OnAlarm(const boost::system::error_code& error);
    int32_t OnConnect(brenlox2::TcpHandler* handler, brenlox2::ErrorCode error);
    int32_t OnClose(brenlox2::TcpHandler* handler);
    void DropDelistedDownLinks();
    void OnChannelMessage(const std::string& channel, const std::string& message);
    void OnSubscriberEvent(RedisSubscriber::Event event, const std::string& host, int port);
    CRedisWrapper* Redis();
    // Frames for players still queued: one body for a run of players.
    struct FanOut {
        int cmd = 0;
        std::string body;
        std::vector<int> mids;
        std::size_t next = 0;
        // The sender of the request that queued it: his frame goes through
        // every link, as a reply would.
        int requester = 0;
    };
    void Enqueue(std::vector<int> mids, int cmd, std::string body);
    // Hands up to kFanOutChunk queued frames to the links (all of them
    // without a loop); the rest wait for the loop's next turn.
    void SendQueued();
    void SendQueuedLater();
    // A built frame for a player, through his link or every link.
    void SendFrame(brenlox2::Stream& frame, int mid, int cmd, bool every_link);
    // A body for a player, behind his queued frames, or kept while held.
    void SendBody(int mid, int cmd, std::string body);
    // One body for many players (SendToClients), or kept while held.
    void SendBodyToClients(const std::vector<int>& mids, int cmd, std::string body);
    // The frame of msg under head, handed to deliver now or, while held, once
    // the hold is released.
    void SendBuilt(int cmd, const common::head& head, const google::protobuf::Message* msg,
                   const std::function<void(brenlox2::Stream&)>& deliver);
    // Keeps a send for the end of the hold, made then as the requester of now
    // would have made it.
    void Keep(std::size_t bytes, std::function<void()> send);
    // Stops or starts reading every link (see SetQueuedFrameBound).
    void HoldReads(bool hold);
    void ApplyReading();

    std::vector<IpItem> gateway_cfg_;
    std::vector<Item_t> connectors_;
    brenlox2::MessageEventObserver message_cb_;
    boost::asio::io_context* ios_ = nullptr;
    int32_t server_id_ = 0;
    int32_t server_type_ = 0;
    proto::CProtoReqServerRegist proto_regist_;
    redis_cfg redis_cfg_;
    RedisSubscriber subscriber_;
    std::unique_ptr<boost::asio::steady_timer> timer_;
    CRedisWrapper* redis_ = nullptr;
    LinkObserver link_observer_;
    std::size_t send_queue_limit_ = 0;
    std::chrono::milliseconds send_stall_limit_{0};
    std::size_t send_queue_ceiling_ = 0;
    PlayerRoutes routes_;
    // Of each thread: the standby's request and the loop thread's may be in
    // progress at once, one of them parked at a wait.
    static thread_local int requester_;
    HeldSends held_;
    std::deque<FanOut> fan_outs_;
    // Frames queued per player.
    std::unordered_map<int, int> queued_;
    std::size_t queued_frames_ = 0;
    std::size_t queued_frame_bound_ = 0;
    bool reads_held_ = false;
    bool requests_held_ = false;
    bool send_posted_ = false;
    bool initialised_ = false;
    // Expires with the connector, so that work posted by the subscriber's
    // thread never touches a destroyed connector.
    std::shared_ptr<char> life_;
};
