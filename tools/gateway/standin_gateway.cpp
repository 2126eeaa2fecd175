/*
 * Carries frames between two listening sides, servers and players, choosing the receivers from the
 * destination in each frame's head. A server must register and a player must log in before its
 * frames are passed on; closing a logged-in player's connection is reported to the halls. The
 * routing maps have no lock: the callbacks change them on the runner's loop, and other threads
 * reach them through runner_.Call. Recorded and timed frames are guarded by frames_mu_ instead.
 * Start listens, runs the loop and then publishes the gateway in Redis, where a separate thread
 * keeps the entry alive; Stop undoes this in reverse.
 */
#include "standin_gateway.h"

#include <glog/logging.h>
#include <json/json.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <chrono>
#include <climits>
#include <memory>

#include "HallMessage.h"
#include "RedisClient.h"
#include "brenlox2/stream.h"
#include "game_client.pb.h"

namespace standin {

namespace {

const char kListKey[] = "using_server_list";
const char kChannel[] = "gateway";
// Joining and leaving publish this same word, so the notice alone does not tell a listener which
// of the two happened.
const char kNewGateway[] = "new_gateway";

// The cast brings the id into 0 to 65535, so -1 would become 65535. FramesFor depends on this,
// because it takes a negative cmd to mean every command.
int CmdOf(const brenlox2::NativeStream& frame) {
    return static_cast<uint16_t>(brenlox2::BasicStream::GetCmd(frame.GetData()));
}

// False for an empty list, so RouteToServers has to treat "no ids given" as a case of its own
// before asking.
bool Contains(const common::head::dst_type& dst, int32_t id) {
    for (int i = 0; i < dst.id_size(); ++i) {
        if (dst.id(i) == id) return true;
    }
    return false;
}

}  // namespace

StandinGateway::StandinGateway(const GatewayOptions& options) : options_(options) {}

StandinGateway::~StandinGateway() { Stop(true); }

// This exact text is the member of the Redis set: Unpublish removes the entry only if it builds
// the same bytes that Publish added. It must therefore be called after Start has filled in the
// real ports, and the options behind it must not change while the gateway is up.
std::string StandinGateway::ListMember() const {
    Json::Value member;
    member["listen_server_ip"] = options_.listen_ip;
    member["listen_server_port"] = server_port_;
    member["listen_client_port"] = client_port_;
    member["gateway_id"] = options_.id;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, member);
}

// Calling it on a running gateway changes nothing and returns true. On failure everything already
// begun is taken down again, so Start may be tried once more.
bool StandinGateway::Start(std::string* why) {
    if (started_) return true;
    servers_ = std::make_unique<FrameServer>(
        runner_.io(), nullptr,
        [this](int connection, const boost::shared_ptr<brenlox2::NativeStream>& frame) {
            OnServerFrame(connection, frame);
        },
        [this](int connection, brenlox2::ErrorCode error) { OnServerClose(connection, error); });
    players_ = std::make_unique<FrameServer>(
        runner_.io(), nullptr,
        [this](int connection, const boost::shared_ptr<brenlox2::NativeStream>& frame) {
            OnPlayerFrame(connection, frame);
        },
        [this](int connection, brenlox2::ErrorCode error) { OnPlayerClose(connection, error); });
    // The settings are made before Listen, so no connection is accepted without them.
    servers_->SetSendQueueLimit(options_.send_queue_limit);
    servers_->SetReadGap(std::chrono::milliseconds(options_.server_read_gap_ms));
    servers_->SetReceiveBufferSize(options_.server_receive_buffer);
    players_->SetSendQueueLimit(options_.send_queue_limit);
    players_->SetIoThreads(options_.player_threads);
    // One failed side gives up both. Stop would return early here, since started_ is still false,
    // so the servers are dropped directly; the loop is not running yet.
    if (!servers_->Listen(options_.listen_ip, options_.server_port, why) ||
        !players_->Listen(options_.listen_ip, options_.client_port, why)) {
        servers_.reset();
        players_.reset();
        return false;
    }
    // Port 0 in the options lets the system choose, so the true ports are read back here, before
    // ListMember writes them into the published entry.
    server_port_ = servers_->port();
    client_port_ = players_->port();
    runner_.Start();
    // Must be set before publishing: if Publish fails, Stop does its work only when it finds
    // started_ true.
    started_ = true;
    if (!options_.redis.host_.empty()) {
        if (!Publish(true, why)) {
            Stop(false);
            return false;
        }
        // Clears the mark left by an earlier Stop, without which the new thread would end at once.
        // No lock is needed because that thread does not exist yet.
        stopping_ = false;
        refresher_ = std::thread([this]() { RefreshLoop(); });
    }
    LOG(INFO) << "StandinGateway " << options_.id << " up, servers on " << options_.listen_ip << ":"
              << server_port_ << ", players on " << options_.listen_ip << ":" << client_port_;
    return true;
}

// The order matters. The refresher is joined first, as it uses the same Redis connection without a
// lock and could put the entry back after it was withdrawn. Then the entry goes, and the sockets
// and maps last. Recorded frames are kept and can still be fetched through Frames afterwards.
void StandinGateway::Stop(bool unpublish) {
    if (!started_) return;
    started_ = false;
    if (refresher_.joinable()) {
        {
            // Setting the flag under the lock keeps the refresher from testing it, finding it
            // false and falling asleep just after the notification went out.
            std::lock_guard<std::mutex> lock(refresh_mu_);
            stopping_ = true;
        }
        refresh_cv_.notify_all();
        refresher_.join();
    }
    if (unpublish && !options_.redis.host_.empty()) Unpublish();
    // The servers and maps are torn down on the loop that runs their callbacks, so no frame is
    // being handled meanwhile. The loop must still be running for this, hence runner_.Stop comes
    // after.
    runner_.Call([this]() {
        servers_.reset();
        players_.reset();
        server_links_.clear();
        player_of_connection_.clear();
        connection_of_player_.clear();
    });
    runner_.Stop();
    LOG(INFO) << "StandinGateway " << options_.id << " stopped";
}

// Can be repeated at will: it connects only when there is no connection, and adding a member that
// is present changes nothing. SADD answers 1 for a new member and 0 for a known one, so a routine
// refresh stays silent, while one that finds the set emptied gets 1 and sends the notice. Start
// passes announce as true to send it in either case.
bool StandinGateway::Publish(bool announce, std::string* why) {
    std::string reason;
    RedisReply reply;
    if (!redis_.IsConnected() && redis_.Connect(options_.redis, false, &reason) != kRedisOk) {
        if (why != nullptr) *why = "cannot publish in Redis: " + reason;
        return false;
    }
    if (redis_.Command({"SADD", kListKey, ListMember()}, reply, &reason) != kRedisOk) {
        if (why != nullptr) *why = "cannot publish in Redis: " + reason;
        return false;
    }
    // A member that had gone missing (a Redis restart) is announced again.
    if (announce || reply.as_integer() == 1) {
        if (redis_.Command({"PUBLISH", kChannel, kNewGateway}, reply, &reason) != kRedisOk) {
            if (why != nullptr) *why = "cannot announce in Redis: " + reason;
            return false;
        }
        LOG(INFO) << "StandinGateway " << options_.id << " published " << ListMember();
    }
    return true;
}

// The chain connects if needed, removes the member and sends the notice, and ends at the first
// step that fails. A failure is only logged, so stopping goes on even when Redis is away.
void StandinGateway::Unpublish() {
    std::string reason;
    RedisReply reply;
    if ((!redis_.IsConnected() && redis_.Connect(options_.redis, false, &reason) != kRedisOk) ||
        redis_.Command({"SREM", kListKey, ListMember()}, reply, &reason) != kRedisOk ||
        redis_.Command({"PUBLISH", kChannel, kNewGateway}, reply, &reason) != kRedisOk) {
        LOG(ERROR) << "StandinGateway " << options_.id << " cannot withdraw from Redis: " << reason;
    }
}

// The wait returns false when refresh_ms has passed, which runs one check, and true once stopping_
// is set, which ends the loop.
void StandinGateway::RefreshLoop() {
    std::unique_lock<std::mutex> lock(refresh_mu_);
    bool failing = false;
    while (!refresh_cv_.wait_for(lock, std::chrono::milliseconds(options_.refresh_ms),
                                 [this]() { return stopping_; })) {
        // The lock is released during the Redis calls so that Stop can set its flag without
        // waiting for them. The flag is tested again before the next sleep, so a stop that arrives
        // meanwhile is not lost.
        lock.unlock();
        std::string why;
        bool ok = Publish(false, &why);
        // Only the first failure of a row is logged: ok, fail, fail, ok, fail writes two lines.
        if (!ok && !failing) LOG(ERROR) << "StandinGateway " << options_.id << ": " << why;
        failing = !ok;
        lock.lock();
    }
}

// Stores a copy of the bytes, as the frame itself may be gone when a caller looks. Both handlers
// call this before decoding, so unreadable frames are recorded too.
void StandinGateway::Record(bool from_player, int connection, const brenlox2::NativeStream& frame) {
    if (!options_.record_frames) return;
    std::lock_guard<std::mutex> lock(frames_mu_);
    frames_.push_back(
        Received{from_player, connection, CmdOf(frame), std::string(frame.GetData(), frame.GetSize())});
}

// The steps build on each other: decode, settle a registration, turn away unregistered senders,
// and only then route by destination type. Frames are forwarded exactly as they came.
void StandinGateway::OnServerFrame(int connection, const boost::shared_ptr<brenlox2::NativeStream>& frame) {
    // Only a gateway that times a player reads the clock for each frame.
    const bool timing = options_.timed_player != 0;
    // Taken before decoding, so the time marks the frame's entry into this handler and not the end
    // of the work on it.
    const auto read_at = timing ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    Record(false, connection, *frame);
    const int cmd = CmdOf(*frame);
    brenlox2::Stream stream(frame);
    common::head head;
    std::string body;
    if (!HallMessage::Read(stream, &head, &body)) {
        LOG(ERROR) << "StandinGateway, unreadable frame from server " << servers_->Peer(connection)
                   << ", cmd:" << cmd << ", dropped";
        return;
    }
    // The first readable frame of a connection creates its entry, still unregistered.
    // OnServerClose therefore finds nothing for a connection that sent no readable frame.
    ServerLink& link = server_links_[connection];
    if (cmd == proto::ReqServerRegist) {
        const int32_t type = head.src().type();
        // A server under either type could not be reached: frames for clients go to the players,
        // and frames for the gateway are dropped below.
        if (type == common::emEpType_Client || type == common::emEpType_GateWay) {
            LOG(ERROR) << "StandinGateway, registration as type " << type << " refused from "
                       << servers_->Peer(connection);
            // The link reference must not be used past this point, because closing leads to
            // OnServerClose, which erases the entry.
            servers_->Close(connection);
            return;
        }
        // A repeated registration keeps its place in the order but may change type and id, and it
        // counts again in registrations_. If A holds 1 and B holds 2, A stays ahead of B after
        // registering anew.
        if (!link.registered) link.order = next_order_++;
        link.registered = true;
        link.type = type;
        link.id = head.src().id();
        ++registrations_;
        LOG(INFO) << "StandinGateway " << options_.id << ", server registered: type " << link.type << ", id "
                  << link.id << ", from " << servers_->Peer(connection);
        proto::CProtoRspServerRegist reply;
        reply.set_err(proto::ERROR_OK);
        common::head reply_head;
        reply_head.mutable_src()->set_type(common::emEpType_GateWay);
        reply_head.mutable_src()->set_id(options_.id);
        reply_head.mutable_dst()->set_type(link.type);
        reply_head.mutable_dst()->add_id(link.id);
        brenlox2::Stream out;
        if (HallMessage::Build(out, proto::RspServerRegist, reply_head, &reply)) {
            servers_->Send(connection, *out.GetNativeStream());
        }
        return;
    }
    // The frame is dropped but the connection stays open, so the server can still register.
    if (!link.registered) {
        LOG(ERROR) << "StandinGateway, frame before registration from " << servers_->Peer(connection)
                   << ", cmd:" << cmd << ", dropped";
        return;
    }
    const int32_t dst = head.dst().type();
    if (dst == common::emEpType_Client) {
        // Counts what servers addressed, not what was delivered: an id counts even if that player
        // is not connected here. A frame with cmd 20 for ids 7 and 9 adds one to (7, 20) and one
        // to (9, 20); a broadcast that lists no ids adds nothing.
        for (int i = 0; i < head.dst().id_size(); ++i) {
            const int32_t mid = head.dst().id(i);
            ++frames_for_player_[std::make_pair(mid, cmd)];
            if (timing && mid == options_.timed_player) {
                std::lock_guard<std::mutex> lock(frames_mu_);
                timed_.push_back(TimedFrame{read_at, false, cmd});
            }
        }
        // A player on another gateway is no fault: the hall sends through every gateway.
        RouteToPlayers(head, *frame);
        return;
    }
    if (dst == common::emEpType_GateWay) {
        LOG(ERROR) << "StandinGateway, cmd " << cmd << " for the gateway itself is not handled, dropped";
        return;
    }
    // The sender's own connection is left out, so a server that broadcasts to its own type does
    // not get its frame back.
    if (RouteToServers(head, *frame, connection) == 0) {
        LOG(ERROR) << "StandinGateway " << options_.id << ", no server of type " << dst << " for cmd " << cmd
                   << " from server type " << link.type << ", dropped";
    }
}

void StandinGateway::OnServerClose(int connection, brenlox2::ErrorCode error) {
    auto it = server_links_.find(connection);
    if (it == server_links_.end()) return;
    // This error code is read as the send queue having passed its limit, which deserves a louder
    // line than an ordinary departure.
    if (error == boost::asio::error::no_buffer_space) {
        LOG(ERROR) << "StandinGateway " << options_.id << ", server type " << it->second.type << ", id "
                   << it->second.id << " closed: it does not read, more than " << options_.send_queue_limit
                   << " bytes waited for it";
    }
    if (it->second.registered) {
        LOG(INFO) << "StandinGateway " << options_.id << ", server gone: type " << it->second.type << ", id "
                  << it->second.id;
    }
    server_links_.erase(it);
}

// Has three ways to choose among the registered servers of the type: a broadcast takes them all, a
// list of ids takes those listed, and neither takes the one registered earliest. With A (id 5)
// registered before B (id 6), a broadcast reaches both, ids {6} reach B, and no ids reach A.
// Returns how many sends were accepted; callers with no sender to leave out pass 0.
int StandinGateway::RouteToServers(const common::head& head, const brenlox2::NativeStream& frame,
                                   int except_connection) {
    const common::head::dst_type& dst = head.dst();
    // Servers of the type in registration order.
    std::vector<std::pair<uint64_t, int> > targets;
    for (const auto& entry : server_links_) {
        const ServerLink& s = entry.second;
        if (!s.registered || s.type != dst.type() || entry.first == except_connection) continue;
        // A broadcast overrides any ids given with it.
        if (!dst.is_broad() && dst.id_size() > 0 && !Contains(dst, s.id)) continue;
        // The targets are collected before anything is sent, because a send may close a connection
        // and so remove its entry from the map being walked.
        targets.emplace_back(s.order, entry.first);
    }
    std::sort(targets.begin(), targets.end());
    // Correct only after the sort, which puts the earliest registration in front.
    if (!dst.is_broad() && dst.id_size() == 0 && targets.size() > 1) targets.resize(1);
    int reached = 0;
    for (const auto& t : targets) {
        if (servers_->Send(t.second, frame) == 0) ++reached;
    }
    return reached;
}

// Unlike RouteToServers, a head with neither a broadcast nor ids reaches nobody. Ids of players
// who are not connected here are passed over, and an id listed twice is sent to twice.
int StandinGateway::RouteToPlayers(const common::head& head, const brenlox2::NativeStream& frame) {
    int reached = 0;
    if (head.dst().is_broad()) {
        // A send may close a player that does not read, which leaves the map.
        std::vector<int> connections;
        for (const auto& entry : player_of_connection_) connections.push_back(entry.first);
        for (int connection : connections) {
            if (players_->Send(connection, frame) == 0) ++reached;
        }
        return reached;
    }
    for (int i = 0; i < head.dst().id_size(); ++i) {
        // Each id is looked up afresh, since the send before it may have closed a player and
        // changed the map.
        auto it = connection_of_player_.find(head.dst().id(i));
        if (it != connection_of_player_.end() && players_->Send(it->second, frame) == 0) ++reached;
    }
    return reached;
}

// Until the connection has an entry in player_of_connection_, the only frame accepted is a login.
// After that, the player's id comes from this map and not from what the frame claims.
void StandinGateway::OnPlayerFrame(int connection, const boost::shared_ptr<brenlox2::NativeStream>& frame) {
    Record(true, connection, *frame);
    const int cmd = CmdOf(*frame);
    brenlox2::Stream stream(frame);
    common::head head;
    std::string body;
    if (!HallMessage::Read(stream, &head, &body)) {
        LOG(ERROR) << "StandinGateway, unreadable frame from player connection " << players_->Peer(connection)
                   << ", cmd:" << cmd << ", dropped";
        return;
    }
    auto player = player_of_connection_.find(connection);
    if (player == player_of_connection_.end()) {
        proto::CProtoReqLogin login;
        // The partial parse accepts a login that lacks other required fields; only the id has to
        // be present and above 0.
        if (cmd != proto::ReqLogin || !login.ParsePartialFromString(body) || !login.has_mid() ||
            login.mid() <= 0) {
            LOG(ERROR) << "StandinGateway, cmd " << cmd << " before a login from "
                       << players_->Peer(connection) << ", dropped";
            return;
        }
        Login(connection, login.mid());
        return;
    }
    const int32_t mid = player->second;
    // A connection stays bound to the player it first logged in as; to change player, a new
    // connection is needed.
    if (cmd == proto::ReqLogin) {
        LOG(ERROR) << "StandinGateway, second login on the connection of player " << mid << ", ignored";
        return;
    }
    const int32_t dst = head.dst().type();
    if (dst != common::emEpType_GameServer && dst != common::emEpType_Hall &&
        dst != common::emEpType_Contest) {
        LOG(ERROR) << "StandinGateway, player " << mid << " may not address type " << dst << ", cmd " << cmd
                   << " dropped";
        return;
    }
    // The source is the gateway's to say: a player cannot pose as anyone else.
    head.mutable_src()->set_type(common::emEpType_Client);
    head.mutable_src()->set_id(mid);
    brenlox2::Stream out;
    // The frame has to be built anew because its head has changed; the command and the body bytes
    // stay as received.
    if (!HallMessage::Build(out, cmd, head, body)) return;
    // Accepted player ids are above 0, so a timed_player of 0 matches nobody and switches the
    // timing off.
    const bool timed = mid == options_.timed_player;
    // Read before the send but stored only if some server took the frame, so dropped frames leave
    // no time behind.
    const auto sent_at = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    if (RouteToServers(head, *out.GetNativeStream(), 0) == 0) {
        LOG(ERROR) << "StandinGateway " << options_.id << ", no server of type " << dst << " for cmd " << cmd
                   << " from player " << mid << ", dropped";
        return;
    }
    if (timed) {
        std::lock_guard<std::mutex> lock(frames_mu_);
        timed_.push_back(TimedFrame{sent_at, true, cmd});
    }
}

// Binds the connection and the player to each other in both maps. If player 7 is on connection 3
// and logs in on 5, then 3 is closed, the halls hear that 7 left, 7 is bound to 5, and the halls
// hear of the login. The iterator to the old entry is not valid after the close.
void StandinGateway::Login(int connection, int32_t mid) {
    auto old = connection_of_player_.find(mid);
    if (old != connection_of_player_.end()) {
        LOG(INFO) << "StandinGateway, player " << mid << " logs in again, the older connection is closed";
        players_->Close(old->second);  // announces its close first
    }
    player_of_connection_[connection] = mid;
    connection_of_player_[mid] = connection;

    proto::CProtoRspLogin reply;
    reply.set_m_errorcode(proto::ERROR_OK);
    reply.set_m_seed(0);
    reply.set_m_id(mid);
    reply.set_remain_game(false);
    common::head head;
    head.mutable_src()->set_type(common::emEpType_GateWay);
    head.mutable_src()->set_id(options_.id);
    head.mutable_dst()->set_type(common::emEpType_Client);
    head.mutable_dst()->add_id(mid);
    brenlox2::Stream out;
    if (HallMessage::Build(out, proto::RspLogin, head, &reply))
        players_->Send(connection, *out.GetNativeStream());
    // The halls get the same command id as the player's reply, but with an empty body; the player
    // is named in the head.
    NotifyHalls(proto::RspLogin, mid);
}

// A connection that did not log in has no entry here, so its end is not reported to the halls.
void StandinGateway::OnPlayerClose(int connection, brenlox2::ErrorCode error) {
    auto it = player_of_connection_.find(connection);
    if (it == player_of_connection_.end()) return;
    const int32_t mid = it->second;
    if (error == boost::asio::error::no_buffer_space) {
        LOG(ERROR) << "StandinGateway " << options_.id << ", player " << mid
                   << " closed: it does not read, more than " << options_.send_queue_limit
                   << " bytes waited for it";
    }
    player_of_connection_.erase(it);
    auto by_mid = connection_of_player_.find(mid);
    // The player may already be bound to a newer connection. Without this comparison, a late close
    // of connection 3 would cut off player 7, who is now on 5.
    if (by_mid != connection_of_player_.end() && by_mid->second == connection)
        connection_of_player_.erase(by_mid);
    NotifyHalls(proto::NotifyClientClosed, mid);
}

void StandinGateway::NotifyHalls(int cmd, int32_t mid) {
    // The gateway's own notice (type 100), about the player named by the id.
    common::head head;
    head.mutable_src()->set_type(common::emEpType_GateWay);
    // Here the source id is the player's, whereas the gateway's replies to a login or registration
    // carry the gateway's own id in that field.
    head.mutable_src()->set_id(mid);
    head.mutable_dst()->set_type(common::emEpType_Hall);
    head.mutable_dst()->set_is_broad(true);
    brenlox2::Stream out;
    if (!HallMessage::Build(out, cmd, head, std::string())) return;
    if (RouteToServers(head, *out.GetNativeStream(), 0) == 0) {
        LOG(ERROR) << "StandinGateway " << options_.id << ", no hall to tell of player " << mid << ", cmd "
                   << cmd;
    }
}

std::vector<StandinGateway::Server> StandinGateway::Servers() const {
    std::vector<Server> result;
    // The lambda fills a local by reference, so this relies on Call returning only after the
    // lambda has run. The other readers below do the same.
    runner_.Call([this, &result]() {
        std::vector<std::pair<uint64_t, Server> > ordered;
        for (const auto& entry : server_links_) {
            if (entry.second.registered) {
                ordered.emplace_back(entry.second.order,
                                     Server{entry.first, entry.second.type, entry.second.id});
            }
        }
        // Compares the registration order alone, so Server needs no ordering of its own.
        std::sort(ordered.begin(), ordered.end(),
                  [](const std::pair<uint64_t, Server>& a, const std::pair<uint64_t, Server>& b) {
                      return a.first < b.first;
                  });
        for (const auto& o : ordered) result.push_back(o.second);
    });
    return result;
}

std::vector<int32_t> StandinGateway::Players() const {
    std::vector<int32_t> result;
    runner_.Call([this, &result]() {
        for (const auto& entry : connection_of_player_) result.push_back(entry.first);
    });
    return result;
}

// Counts registrations, not servers: one that reconnects or registers twice is counted each time.
int StandinGateway::Registrations() const {
    int n = 0;
    runner_.Call([this, &n]() { n = registrations_; });
    return n;
}

// The pointer is null before Start and after Stop, in which case nothing happens; the two setters
// below follow the same rule.
void StandinGateway::DropServers() {
    runner_.Call([this]() {
        if (servers_) servers_->CloseAll();
    });
}

// Holds until the next Start, which applies the gap from the options again.
void StandinGateway::SetServerReadGap(std::chrono::milliseconds gap) {
    runner_.Call([this, gap]() {
        if (servers_) servers_->SetReadGap(gap);
    });
}

void StandinGateway::SetServerReading(bool reading) {
    runner_.Call([this, reading]() {
        if (servers_) servers_->SetReading(reading);
    });
}

// The keys are sorted by player and then by command, so one player's entries lie together,
// beginning at or after (mid, INT_MIN). With (7, 20) at 2, (7, 31) at 1 and (8, 20) at 5, player 7
// gives 3 for a negative cmd and 2 for cmd 20.
int StandinGateway::FramesFor(int32_t mid, int cmd) const {
    int n = 0;
    runner_.Call([this, mid, cmd, &n]() {
        for (auto it = frames_for_player_.lower_bound(std::make_pair(mid, INT_MIN));
             it != frames_for_player_.end() && it->first.first == mid; ++it) {
            if (cmd < 0 || it->first.second == cmd) n += it->second;
        }
    });
    return n;
}

// The span includes from and excludes to: with frames at 10, 20 and 30, asking for 10 to 30 gives
// the first two. The binary search needs timed_ in ascending time, which holds because the
// handlers append one after another. If to lies before from, the result is empty.
std::vector<StandinGateway::TimedFrame> StandinGateway::TimedFrames(
    std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) const {
    std::lock_guard<std::mutex> lock(frames_mu_);
    const auto by_time = [](const TimedFrame& f, std::chrono::steady_clock::time_point t) {
        return f.at < t;
    };
    const auto first = std::lower_bound(timed_.begin(), timed_.end(), from, by_time);
    const auto last = std::lower_bound(first, timed_.end(), to, by_time);
    return std::vector<TimedFrame>(first, last);
}

// Returns a copy made under the lock, so the caller can read it while new frames arrive.
std::vector<StandinGateway::Received> StandinGateway::Frames() const {
    std::lock_guard<std::mutex> lock(frames_mu_);
    return frames_;
}

// Empties only the recorded frames; the timed ones and the counts behind FramesFor remain.
void StandinGateway::ClearFrames() {
    std::lock_guard<std::mutex> lock(frames_mu_);
    frames_.clear();
}

}  // namespace standin
