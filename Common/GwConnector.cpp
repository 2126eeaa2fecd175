/*
 * Keeps TCP links to the gateways listed in a Redis set and sends frames to players and servers
 * over them. Init subscribes to a notice channel, reads the list and opens the links; later
 * notices arm a timer that reads the list again and brings the links in line with it. Outgoing
 * messages go at once, wait in held_ while it holds, or queue in fan_outs_ and leave in chunks
 * from the event loop. queued_ keeps a player's frames in order, and the gateways are not read
 * while too much is queued.
 */
#include "GwConnector.h"

#include <glog/logging.h>
#include <json/json.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <memory>

#include "HallMessage.h"
#include "RedisWrapper.h"
#include "brenlox2/turn_gate.h"

// Read with SMEMBERS, so the key has to hold a Redis set.
const char GwConnector::kGatewayListKey[] = "using_server_list";
const char GwConnector::kGatewayChannel[] = "gateway";
const char GwConnector::kNewGatewayMessage[] = "new_gateway";

namespace {

// The canonical text of a numeric address, so that two spellings of one
// address compare equal; an IPv4 address written as IPv4-mapped IPv6 becomes
// plain IPv4. False for anything that is not a numeric address.
bool CanonicalAddress(const std::string& text, std::string* out) {
    boost::system::error_code ec;
    // The overload with an error code reports a bad text through ec instead of throwing.
    boost::asio::ip::address address = boost::asio::ip::make_address(text, ec);
    if (ec) return false;
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    }
    *out = address.to_string();
    return true;
}

// One member of the gateway list: a JSON object with the string
// "listen_server_ip" (a numeric address) and the integer "listen_server_port".
// On failure why says what is wrong, and not_json tells a text that is not
// JSON at all.
bool ParseMember(const std::string& text, GwConnector::IpItem* item, bool* not_json, std::string* why) {
    *not_json = false;
    Json::CharReaderBuilder builder;
    // Without this the reader would accept a valid object followed by other text.
    builder["failIfExtra"] = true;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
        *not_json = true;
        *why = "not JSON";
        return false;
    }
    if (!root.isObject()) {
        *why = "not a JSON object";
        return false;
    }
    // A missing member comes back as a null value, which the type tests below turn down.
    const Json::Value& ip = root["listen_server_ip"];
    const Json::Value& port = root["listen_server_port"];
    if (!ip.isString()) {
        *why = "\"listen_server_ip\" missing or not a string";
        return false;
    }
    // isInt has to come first, because asInt throws for a value it cannot convert.
    if (!port.isInt() || port.asInt() <= 0 || port.asInt() > 65535) {
        *why = "\"listen_server_port\" missing or not a port number";
        return false;
    }
    // The canonical text is what gets stored, since the duplicate test in ReadGatewayCfg and the
    // matching in ConnectAll compare hosts as strings.
    if (!CanonicalAddress(ip.asString(), &item->host)) {
        *why = "\"listen_server_ip\" is not a numeric address";
        return false;
    }
    item->port = port.asInt();
    return true;
}

}  // namespace

// A frame for this mid goes through all links instead of the player's routed one. The value
// belongs to the thread, not to one connector, and Keep and Enqueue save it for frames that leave
// later.
thread_local int GwConnector::requester_ = 0;

// life_ carries no data. Callbacks hold a weak_ptr to it, and an expired one tells them that the
// connector is gone.
GwConnector::GwConnector() : life_(std::make_shared<char>(0)) {}

GwConnector::~GwConnector() {
    // Goes first, so that callbacks which test it, whether already posted or set off by the steps
    // below, return without using a half-destroyed object.
    life_.reset();
    subscriber_.Stop();
    timer_.reset();
    connectors_.clear();
}

// A client set on this connector takes precedence over the shared one.
CRedisWrapper* GwConnector::Redis() { return redis_ != nullptr ? redis_ : CRedisWrapper::getInstance(); }

int32_t GwConnector::Init(boost::asio::io_context* ios, const brenlox2::MessageEventObserver& msg_cb, int sid,
                          int stype, const redis_cfg& cfg) {
    if (initialised_) {
        LOG(ERROR) << "(ERROR) Init|the gateway connector is already initialised, call ignored";
        return -1;
    }
    // Set before the steps that can fail, and Init does not clear it on failure: a second call
    // gets -1 even after a failed first one.
    initialised_ = true;
    ios_ = ios;
    message_cb_ = msg_cb;
    server_id_ = sid;
    server_type_ = stype;
    redis_cfg_ = cfg;
    // Created before the subscription starts, because EnableAlarm ignores a notice while there is
    // no timer.
    timer_ = std::make_unique<boost::asio::steady_timer>(*ios_);

    // Subscribing comes before reading the list. The other way round, a gateway announced between
    // the two steps would be missed until the next notice.
    if (InitRedisSubscriber() != kRedisOk) {
        LOG(ERROR) << "(ERROR) Init|Redis " << redis_cfg_.host_ << ":" << redis_cfg_.port_
                   << " cannot be reached, no gateway link is opened";
        return kRedisError;
    }
    if (!ReadGatewayCfg()) {
        // Otherwise a later notice would open links for a connector whose Init has reported
        // failure.
        subscriber_.Stop();
        LOG(ERROR) << "(ERROR) Init|the gateway list cannot be read from Redis " << redis_cfg_.host_ << ":"
                   << redis_cfg_.port_ << ", no gateway link is opened";
        return kRedisError;
    }
    ConnectAll();
    return 0;
}

int32_t GwConnector::InitRedisSubscriber() {
    std::weak_ptr<char> alive = life_;
    int32_t rc = subscriber_.Start(
        *ios_, redis_cfg_, {kGatewayChannel},
        [this, alive](const std::string& channel, const std::string& message) {
            if (!alive.expired()) OnChannelMessage(channel, message);
        },
        [this, alive](RedisSubscriber::Event event, const std::string& host, int port) {
            if (!alive.expired()) OnSubscriberEvent(event, host, port);
        });
    if (rc != kRedisOk) return rc;
    // The list is read through this client and not through the subscriber, so it needs the same
    // settings.
    Redis()->Init(redis_cfg_);
    return kRedisOk;
}

void GwConnector::OnChannelMessage(const std::string& channel, const std::string& message) {
    TURN_GATE_CHECK("a gateway channel message");
    LOG(INFO) << "(INFO) operator()|MESSAGE " << channel << ": " << message;
    if (message == kNewGatewayMessage) EnableAlarm(kReReadDelayMicroseconds);
}

void GwConnector::OnSubscriberEvent(RedisSubscriber::Event event, const std::string& host, int port) {
    TURN_GATE_CHECK("a gateway subscriber event");
    // The links and the list stay as they are while the subscription is down; only the return of
    // the subscription leads to a new read.
    if (event == RedisSubscriber::Event::kDropped) {
        LOG(ERROR) << "(ERROR) operator()|subscriber_ disconnected from " << host << ":" << port;
        return;
    }
    // Notices published while the link was down are lost: read the list again.
    LOG(INFO) << "(INFO) operator()|subscriber_ subscribed again at " << host << ":" << port
              << ", reading the gateway list";
    EnableAlarm(kReReadDelayMicroseconds);
}

void GwConnector::EnableAlarm(long expires_from_now) {
    // Without a timer, as before Init, there is nothing to arm and the request is dropped.
    if (!timer_) return;
    // Setting the expiry cancels a pending wait: a burst of notices gives one read.
    timer_->expires_after(std::chrono::microseconds(expires_from_now));
    std::weak_ptr<char> alive = life_;
    // A wait cancelled by a later EnableAlarm still calls back, with an error, and OnAlarm returns
    // on it; only the last wait of a burst reads the list.
    timer_->async_wait(brenlox2::TurnGate::Wrap([this, alive](const boost::system::error_code& error) {
        if (!alive.expired()) OnAlarm(error);
    }));
}

int32_t GwConnector::OnAlarm(const boost::system::error_code& error) {
    TURN_GATE_CHECK("a gateway list refresh");
    if (error) return -1;
    // A failed read keeps the list, so ConnectAll then changes nothing; the
    // read is tried again, or a notice missed while Redis was down is lost.
    if (!ReadGatewayCfg()) EnableAlarm(kReReadRetryMicroseconds);
    ConnectAll();
    return 0;
}

bool GwConnector::ReadGatewayCfg() {
    RedisReply reply;
    std::string why;
    int32_t rc = Redis()->GetRedisClient()->Command({"SMEMBERS", kGatewayListKey}, reply, &why);
    // An error or any other reply that is not an array counts as a failed read and keeps the list.
    // An empty set is a valid, empty array and does empty it.
    if (rc != kRedisOk || !reply.is_array()) {
        LOG(ERROR) << "(ERROR) ReadGatewayCfg|cannot read " << kGatewayListKey << ", "
                   << (why.empty() ? reply.Print() : why) << "; the gateway list stays as it was";
        return false;
    }
    LOG(INFO) << "(INFO) operator()|get using_server_list: " << reply.Print();

    std::vector<IpItem> list;
    for (const RedisReply& member : reply.as_array()) {
        IpItem item;
        bool not_json = false;
        std::string reason;
        // One unusable member is logged and passed over, so it does not cost the others their
        // links.
        if (!member.is_string()) {
            LOG(ERROR) << "(ERROR) operator()|gateway entry skipped, not a text: " << member.Print();
            continue;
        }
        if (!ParseMember(member.as_string(), &item, &not_json, &reason)) {
            if (not_json) {
                LOG(ERROR) << "(ERROR) operator()|parse failed";
            }
            LOG(ERROR) << "(ERROR) operator()|gateway entry skipped, " << reason << ": "
                       << member.as_string();
            continue;
        }
        // The set's members differ as texts but may still name one gateway, for instance with the
        // JSON fields in another order. A second entry would serve no purpose, as links are
        // matched by host and port.
        if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
    }
    gateway_cfg_.swap(list);
    return true;
}

void GwConnector::ConnectAll() {
    TURN_GATE_CHECK("opening gateway links");
    if (ios_ == nullptr) return;
    // A gateway that left the list (or a list that read empty, as from a
    // Redis that lost its data) keeps its players while its link is up; it is
    // only not reconnected.
    for (Item_t& link : connectors_) {
        IpItem key;
        key.host = link.host;
        key.port = link.port;
        link.listed = std::find(gateway_cfg_.begin(), gateway_cfg_.end(), key) != gateway_cfg_.end();
    }
    // Relies on the listed flags just set above, and runs before new links are added.
    DropDelistedDownLinks();
    for (const IpItem& gateway : gateway_cfg_) {
        bool linked = false;
        for (const Item_t& link : connectors_) {
            if (link.host == gateway.host && link.port == gateway.port) {
                linked = true;
                break;
            }
        }
        // A link counts here whether it is up or down: a listed one that is down is left to its
        // handler's own reconnecting, and a second link would duplicate it.
        if (linked) continue;
        Item_t item;
        item.host = gateway.host;
        item.port = gateway.port;
        item.handler_ = std::make_unique<brenlox2::TcpHanlderWrapper>(*ios_, brenlox2::BIN_FORMAT_PARSER);
        item.handler_->set_reconnect_time(kReconnectSeconds);
        item.name = gateway.host + ":" + std::to_string(gateway.port);
        item.handler_->SetSendQueueLimit(send_queue_limit_);
        item.handler_->SetSendStallLimit(send_stall_limit_, send_queue_ceiling_);
        // These callbacks use this without testing life_: the handlers belong to connectors_,
        // which the destructor clears.
        item.handler_->RegisterCloseHandler(
            [this](brenlox2::TcpHandler* handler, brenlox2::ErrorCode) { return OnClose(handler); });
        item.handler_->RegisterConnectHandler(
            [this](brenlox2::TcpHandler* handler, brenlox2::ErrorCode error) {
                return OnConnect(handler, error);
            });
        item.handler_->RegisterMessageHandler(message_cb_);
        LOG(INFO) << "(INFO) ConnectAll|new link to gateway " << gateway.host << ":" << gateway.port;
        // Taken before the move, which leaves item.handler_ null. The link joins connectors_
        // before Connect is called, so that OnConnect and LinkOf can already find it.
        brenlox2::TcpHanlderWrapper* wrapper = item.handler_.get();
        connectors_.push_back(std::move(item));
        wrapper->Connect(gateway.host, static_cast<uint16_t>(gateway.port));
        // A link opened during a pause has to start paused, as ApplyReading only reached the links
        // that existed when the pause began.
        if ((reads_held_ || requests_held_) && wrapper->GetTcpHandler() != nullptr)
            wrapper->GetTcpHandler()->SetReading(false);
    }
}

int32_t GwConnector::OnConnect(brenlox2::TcpHandler* handler, brenlox2::ErrorCode error) {
    TURN_GATE_CHECK("a gateway link's connect");
    // A failed attempt is only logged; the link stays in connectors_.
    if (error != 0) {
        for (const Item_t& link : connectors_) {
            if (link.handler_->GetTcpHandler() == handler) {
                LOG(INFO) << "(INFO) OnConnect|" << link.host << ":" << link.port
                          << " failed, err:=" << error;
            }
        }
        return 0;
    }
    LOG(INFO) << "(INFO) OnConnect|" << handler->GetRomoteAddress() << ":" << handler->GetRomotePort();
    // A refused buffer size is logged and the link is used all the same.
    int rc = handler->SetReceiveBufferSize(kSocketBufferSize, false);
    if (rc != 0) LOG(ERROR) << "(ERROR) OnConnect|SET RECV BUFFER FAILED, err:=" << rc;
    rc = handler->SetSendBufferSize(kSocketBufferSize, false);
    if (rc != 0) LOG(ERROR) << "(ERROR) OnConnect|SET SEND BUFFER FAILED, err:=" << rc;

    brenlox2::Stream frame;
    // Registration belongs to the connection, not to the link, so it is sent at each successful
    // connect, reconnects included.
    if (!HallMessage::Build(frame, proto::ReqServerRegist,
                            HallMessage::RegistrationHead(server_type_, server_id_), &proto_regist_)) {
        return 0;
    }
    if (handler->Send(*frame.GetNativeStream()) != 0) {
        LOG(ERROR) << "(ERROR) OnConnect|registration not sent to " << handler->GetRomoteAddress() << ":"
                   << handler->GetRomotePort() << ", the connection is not established";
        return 0;
    }
    // Told only after the registration has been handed over, so whatever the observer sends on
    // this link goes behind it.
    if (link_observer_) {
        const std::string link = LinkOf(handler);
        if (!link.empty()) link_observer_(link, true);
    }
    return 0;
}

std::string GwConnector::LinkOf(const brenlox2::TcpHandler* handler) const {
    if (handler == nullptr) return std::string();
    for (const Item_t& link : connectors_) {
        // Matches by handler address and returns the "host:port" name; a null or unknown handler
        // gives an empty text.
        if (link.handler_->GetTcpHandler() == handler) return link.name;
    }
    return std::string();
}

int32_t GwConnector::OnClose(brenlox2::TcpHandler* handler) {
    for (Item_t& link : connectors_) {
        if (link.handler_->GetTcpHandler() != handler) continue;
        LOG(ERROR) << "(ERROR) OnClose|" << link.host << ":" << link.port;
        // The name is passed here because a delisted link may be erased soon afterwards.
        if (link_observer_) link_observer_(link.name, false);
        if (!link.listed) {
            // Dropped once the close is done with, not from inside its callback.
            link.handler_->Stop();
            std::weak_ptr<char> alive = life_;
            boost::asio::post(*ios_, brenlox2::TurnGate::Wrap([this, alive]() {
                if (!alive.expired()) DropDelistedDownLinks();
            }));
        }
        break;
    }
    return 0;
}

void GwConnector::DropDelistedDownLinks() {
    TURN_GATE_CHECK("dropping gateway links");
    for (auto it = connectors_.begin(); it != connectors_.end();) {
        // Both conditions are needed to drop a link: it is off the list and not connected. A
        // listed link that is down stays.
        if (it->listed || it->handler_->get_status() == brenlox2::CONNECTED) {
            ++it;
            continue;
        }
        LOG(INFO) << "(INFO) ConnectAll|gateway " << it->host << ":" << it->port
                  << " left the list and its link is down, it is not reconnected";
        // Its destructor closes the connection without calling our callbacks.
        it = connectors_.erase(it);
    }
}

void GwConnector::Keep(std::size_t bytes, std::function<void()> send) {
    // Made later as now: a reply to the requester of now goes through every link.
    held_.Keep(bytes, [requester = requester_, send = std::move(send)] {
        // requester_ is swapped only around the call, so SendFrame decides as it would have at
        // first, and the work that releases the kept sends gets its own requester back.
        const int before = requester_;
        requester_ = requester;
        send();
        requester_ = before;
    });
}

int GwConnector::SendToAllGateway(brenlox2::Stream& ack) {
    const brenlox2::NativeStream& frame = *ack.GetNativeStream();
    if (held_.Holding()) {
        // The caller may reuse or destroy its stream before the frame leaves, so the bytes are
        // copied. Shared ownership keeps the closure copyable, as std::function requires.
        auto copy = std::make_shared<brenlox2::Stream>(frame.GetData(), frame.GetSize());
        Keep(frame.GetSize(), [this, copy] { SendToAllGateway(*copy); });
        // The outcome is not known yet, so this is the number of links, up or down, and not of
        // those that took the frame.
        return static_cast<int>(connectors_.size());
    }
    int taken = 0;
    for (Item_t& link : connectors_) {
        // SendTo returns 0 when the link takes the frame; a total of 0 tells callers that the
        // frame was lost.
        if (link.handler_->SendTo(frame) == 0) ++taken;
    }
    return taken;
}

int GwConnector::SendToOneGateway(brenlox2::Stream& ack) {
    const brenlox2::NativeStream& frame = *ack.GetNativeStream();
    if (held_.Holding()) {
        auto copy = std::make_shared<brenlox2::Stream>(frame.GetData(), frame.GetSize());
        Keep(frame.GetSize(), [this, copy] { SendToOneGateway(*copy); });
        // Here 0 means kept for later, not sent.
        return 0;
    }
    for (Item_t& link : connectors_) {
        // Stops at the first link that takes the frame, so it leaves once; -1 means that none did.
        if (link.handler_->SendTo(frame) == 0) return 0;
    }
    return -1;
}

int GwConnector::SendToClient(int mid, int cmd, const google::protobuf::Message* msg) {
    const common::head head = HallMessage::ClientHead(server_type_, server_id_, mid);
    // In both waiting cases the message is encoded now, because msg belongs to the caller and may
    // be gone when the frame leaves. SendBody then finds out again which of the two cases it is.
    if (held_.Holding() || queued_.count(mid) != 0) {
        SendBody(mid, cmd, HallMessage::BodyBytes(cmd, head, msg));
        return 0;
    }
    brenlox2::Stream frame;
    if (!HallMessage::Build(frame, cmd, head, msg)) return 0;
    SendFrame(frame, mid, cmd, mid == requester_);
    return 0;
}

void GwConnector::SendBody(int mid, int cmd, std::string body) {
    if (held_.Holding()) {
        // Read before body is moved into the closure; written as an argument of the same call, it
        // could be evaluated after the move and give the size of an emptied string.
        const std::size_t bytes = body.size();
        Keep(bytes,
             [this, mid, cmd, body = std::move(body)]() mutable { SendBody(mid, cmd, std::move(body)); });
        return;
    }
    // Tested again when a kept send is released: the player may have frames queued by then, and
    // this one must not overtake them.
    if (queued_.count(mid) != 0) {
        Enqueue({mid}, cmd, std::move(body));
        return;
    }
    brenlox2::Stream frame;
    if (HallMessage::Build(frame, cmd, HallMessage::ClientHead(server_type_, server_id_, mid), body))
        SendFrame(frame, mid, cmd, mid == requester_);
}

void GwConnector::SendFrame(brenlox2::Stream& frame, int mid, int cmd, bool every_link) {
    static const std::string kEveryLink;
    // An empty name means that no single link is chosen, either because the player is the
    // requester or because no route is known, and the frame goes to all links.
    const std::string& link = every_link ? kEveryLink : routes_.LinkOf(mid);
    if (!link.empty()) {
        for (Item_t& item : connectors_) {
            // A link that is down refuses it: every link then tries.
            if (item.name == link && item.handler_->SendTo(*frame.GetNativeStream()) == 0) return;
        }
    }
    // Reached without a route and also when the routed link refused: if player 7 is routed to a
    // link that is down, the frame is offered to all of them.
    if (SendToAllGateway(frame) == 0) {
        LOG(ERROR) << "(ERROR) SendToClient|no gateway link is up, frame dropped, mid:=" << mid
                   << ", cmd:=" << cmd;
    }
}

void GwConnector::SendToClients(const std::vector<int>& mids, int cmd, const google::protobuf::Message& msg) {
    // The head below is built from the first target, so the list must have one.
    if (mids.empty()) return;
    // One head for every frame, only its target changed.
    const common::head head = HallMessage::ClientHead(server_type_, server_id_, mids.front());
    SendBodyToClients(mids, cmd, HallMessage::BodyBytes(cmd, head, &msg));
}

void GwConnector::SendBodyToClients(const std::vector<int>& mids, int cmd, std::string body) {
    if (held_.Holding()) {
        // The body is stored once but counted once per target, as that is what will be sent: 200
        // bytes for 50 players count as 10000.
        const std::size_t bytes = body.size() * mids.size();
        Keep(bytes, [this, mids, cmd, body = std::move(body)]() mutable {
            SendBodyToClients(mids, cmd, std::move(body));
        });
        return;
    }
    // Needs at least one target; SendToClients has already returned for an empty list.
    common::head head = HallMessage::ClientHead(server_type_, server_id_, mids.front());
    // The first frames go at once, up to a player with frames still queued:
    // his must wait behind those, and so, to keep it simple, the rest.
    brenlox2::Stream frame;
    std::size_t sent = 0;
    // With targets 4, 5, 6 and frames still queued for 5, only 4 is sent here; 5 and 6 go to
    // Enqueue. Without an event loop the chunk limit is lifted, as there is nothing to continue on
    // later.
    for (; sent < mids.size() && (sent < kFanOutChunk || ios_ == nullptr) && queued_.count(mids[sent]) == 0;
         ++sent) {
        const int mid = mids[sent];
        head.mutable_dst()->set_id(0, mid);
        if (HallMessage::Build(frame, cmd, head, body)) SendFrame(frame, mid, cmd, mid == requester_);
    }
    if (sent == mids.size()) return;
    Enqueue(std::vector<int>(mids.begin() + static_cast<std::ptrdiff_t>(sent), mids.end()), cmd,
            std::move(body));
}

void GwConnector::Enqueue(std::vector<int> mids, int cmd, std::string body) {
    // A count rather than a flag: a player in two waiting fan-outs has 2 and stays queued until
    // both frames have gone.
    for (int mid : mids) ++queued_[mid];
    // Has to stand before mids is moved into the fan-out below.
    queued_frames_ += mids.size();
    FanOut fan_out;
    fan_out.cmd = cmd;
    fan_out.body = std::move(body);
    fan_out.mids = std::move(mids);
    // SendQueued runs later, when requester_ may already name someone else.
    fan_out.requester = requester_;
    fan_outs_.push_back(std::move(fan_out));
    // A bound of 0 turns the pause off. The reads_held_ test keeps a pause that is already on from
    // being applied and logged again.
    if (queued_frame_bound_ > 0 && !reads_held_ && queued_frames_ > queued_frame_bound_) HoldReads(true);
    SendQueuedLater();
}

void GwConnector::ApplyReading() {
    // The two reasons for a pause are independent: ending one does not resume reading while the
    // other lasts.
    const bool read = !reads_held_ && !requests_held_;
    for (Item_t& link : connectors_) {
        if (brenlox2::TcpHandler* handler = link.handler_->GetTcpHandler()) handler->SetReading(read);
    }
}

void GwConnector::HoldReadsForRequests(bool hold) {
    // Repeated calls with the same value do nothing, so holds are not counted: one release ends
    // them.
    if (requests_held_ == hold) return;
    requests_held_ = hold;
    ApplyReading();
}

void GwConnector::HoldReads(bool hold) {
    // While a link is not read, TCP slows its gateway down, so requests that could queue still
    // more frames wait on the other side.
    reads_held_ = hold;
    ApplyReading();
    if (hold) {
        LOG(WARNING) << "(WARNING) SendToClients|" << queued_frames_ << " frames queued, above "
                     << queued_frame_bound_ << ": the gateways are not read until they go";
    } else {
        LOG(INFO) << "(INFO) SendToClients|" << queued_frames_
                  << " frames queued: the gateways are read again";
    }
}

void GwConnector::SendQueuedLater() {
    if (ios_ == nullptr) {
        // No loop to come back on (a connector that never started).
        SendQueued();
        return;
    }
    // One posted call is enough however many fan-outs are added, since SendQueued asks for another
    // while frames remain.
    if (send_posted_) return;
    send_posted_ = true;
    std::weak_ptr<char> alive = life_;
    // Posting instead of looping lets other handlers run between two chunks.
    boost::asio::post(*ios_, brenlox2::TurnGate::Wrap([this, alive]() {
        if (alive.expired()) return;
        // Cleared before SendQueued, which may call SendQueuedLater again; were it still set, that
        // call would return at once and the rest would stay queued.
        send_posted_ = false;
        SendQueued();
    }));
}

void GwConnector::SendQueued() {
    TURN_GATE_CHECK("a fan-out's frames");
    brenlox2::Stream frame;
    common::head head = HallMessage::ClientHead(server_type_, server_id_, 0);
    // The front fan-out is finished before the next one starts, which keeps a player's frames in
    // the order they were queued.
    for (std::size_t sent = 0; !fan_outs_.empty() && (sent < kFanOutChunk || ios_ == nullptr); ++sent) {
        FanOut& front = fan_outs_.front();
        const int mid = front.mids[front.next++];
        auto count = queued_.find(mid);
        // At zero the entry is erased, so the player's next message can go directly again. Enqueue
        // has counted each target, so the lookup finds one.
        if (--count->second == 0) queued_.erase(count);
        --queued_frames_;
        head.mutable_dst()->set_id(0, mid);
        if (HallMessage::Build(frame, front.cmd, head, front.body))
            SendFrame(frame, mid, front.cmd, mid == front.requester);
        // front refers into the deque, so it is removed only after its last use in this round.
        if (front.next == front.mids.size()) fan_outs_.pop_front();
    }
    // Reading resumes well below the level that stopped it, so that it does not switch at every
    // frame: with a bound of 1000 it stops at 1001 and resumes at 250.
    if (reads_held_ && queued_frames_ <= queued_frame_bound_ / 4) HoldReads(false);
    if (!fan_outs_.empty()) SendQueuedLater();
}

void GwConnector::SendBuilt(int cmd, const common::head& head, const google::protobuf::Message* msg,
                            const std::function<void(brenlox2::Stream&)>& deliver) {
    if (held_.Holding()) {
        // While sends are held the message is encoded at once and only its bytes are kept; the
        // frame is built from them when its turn comes.
        std::string body = HallMessage::BodyBytes(cmd, head, msg);
        const std::size_t bytes = body.size();
        Keep(bytes, [cmd, head, body = std::move(body), deliver] {
            brenlox2::Stream frame;
            if (HallMessage::Build(frame, cmd, head, body)) deliver(frame);
        });
        return;
    }
    brenlox2::Stream frame;
    // A message that cannot be built is not delivered, so deliver does not see a partial frame.
    if (HallMessage::Build(frame, cmd, head, msg)) deliver(frame);
}

void GwConnector::BroadMsg(int cmd, const google::protobuf::Message* msg) {
    // The head addresses all clients and the frame goes over all links; one link that takes it is
    // enough to avoid the error line.
    SendBuilt(cmd, HallMessage::BroadClientHead(server_type_, server_id_), msg,
              [this, cmd](brenlox2::Stream& frame) {
                  if (SendToAllGateway(frame) == 0)
                      LOG(ERROR) << "(ERROR) BroadMsg|no gateway link is up, frame dropped, cmd:=" << cmd;
              });
}

void GwConnector::BroadToServerByType(int server_type, int cmd, const google::protobuf::Message* msg) {
    SendBuilt(cmd, HallMessage::ServerTypeHead(server_type), msg,
              [this, server_type, cmd](brenlox2::Stream& frame) {
                  // One link is enough for a message addressed to a server type; over all links it
                  // would leave once per gateway.
                  if (SendToOneGateway(frame) != 0) {
                      LOG(ERROR)
                          << "(ERROR) BroadToServerByType|no gateway link is up, frame dropped, server_type:="
                          << server_type << ", cmd:=" << cmd;
                  }
              });
}

// Returns copies, so the result stays usable when links change. Gateways that left the list are
// included while their links are kept.
std::vector<GwConnector::LinkState> GwConnector::Links() const {
    std::vector<LinkState> links;
    for (const Item_t& link : connectors_) {
        LinkState state;
        state.host = link.host;
        state.port = link.port;
        state.connected = link.handler_->get_status() == brenlox2::CONNECTED;
        links.push_back(state);
    }
    return links;
}
