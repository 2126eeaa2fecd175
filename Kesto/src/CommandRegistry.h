#pragma once
// Builds the command table. A topic registers each of its commands with the
// handler that takes it; the handler's own request type becomes the row's
// prototype, so a row whose prototype and handler disagree cannot be written,
// and the handler is reached on its owner without casts.
//
//   registry.Add(proto::ReqUserData, &HallEngine::OnGetUserData, kFromClients);
#include <google/protobuf/message.h>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "HallEngine.h"

// Where the engine finds the owner of a handler class's rows.
template <class Owner>
struct HandlerOwner;

template <>
struct HandlerOwner<HallEngine> {
    static constexpr int kKind = HallEngine::emMsgCb_GameMgr;
    static HallEngine* Get(const HallEngine::Owners& o) { return o.engine; }
};

template <>
struct HandlerOwner<ActivitiesMgr> {
    static constexpr int kKind = HallEngine::emMsgCb_ActivitiesMgr;
    static ActivitiesMgr* Get(const HallEngine::Owners& o) { return o.activities_mgr; }
};

template <>
struct HandlerOwner<ClubMgr> {
    static constexpr int kKind = HallEngine::emMsgCb_ClubMgr;
    static ClubMgr* Get(const HallEngine::Owners& o) { return o.club_mgr; }
};

// Who may send a command: the source types (common.end_point) of the routing
// head, or with all_but every type except those. Constant, so that tables
// built before main see them.
struct Sources {
    int types[4];
    int count;
    bool all_but = false;
    // The head's source id names the player the frame is about: it is kept
    // in order with his requests.
    bool about_player = false;
};
// Players' requests, acting on the sender's own id.
constexpr Sources kFromClients{{common::emEpType_Client}, 1};
// Notices the gateway itself originates.
constexpr Sources kFromGateway{{common::emEpType_GateWay}, 1};
// The gateway's notices about one of its players (his login, his closed
// connection), naming him as their source.
constexpr Sources kGatewayAboutPlayer{{common::emEpType_GateWay}, 1, false, true};
// Players, and the web back end through frames the gateway hands on as its own.
constexpr Sources kFromClientsAndGateway{{common::emEpType_Client, common::emEpType_GateWay}, 2};
// Events any of the service's peers may report (game and tournament servers,
// the web back end through the gateway), never a player.
constexpr Sources kFromAllButClients{{common::emEpType_Client}, 1, true};
// The service's servers: game servers, and the web back end, whose frames the
// gateway hands on as its own.
constexpr Sources kFromServers{{common::emEpType_GameServer, common::emEpType_GateWay}, 2};
// Players, and servers that act for a player named in the body.
constexpr Sources kFromClientsAndServers{
    {common::emEpType_Client, common::emEpType_GameServer, common::emEpType_GateWay}, 3};
// Whether a frame's source type is one of kFromServers.
constexpr bool IsServerSource(int src_type) {
    return src_type == common::emEpType_GameServer || src_type == common::emEpType_GateWay;
}

class CommandRegistry {
public:
    // A command whose body is a Req, handled by a member function of its owner.
    template <class Req, class Owner>
    void Add(int cmd, void (Owner::*handler)(int, Req*), const Sources& sources) {
        Insert(cmd, MemberRow(handler, sources));
    }
    // The same for a handler that only reads rows and answers its sender,
    // touching nothing the hall holds in memory and no Redis, nor its
    // request message: it may run while another request waits on a server,
    // and be cut short there to run again, on the same message, in its turn.
    template <class Req, class Owner>
    void AddReadOnly(int cmd, void (Owner::*handler)(int, Req*), const Sources& sources) {
        HallEngine::msg_cb_t row = MemberRow(handler, sources);
        row.read_only_ = true;
        Insert(cmd, std::move(row));
    }
    // The same, handled by a function that takes its owner.
    template <class Req, class Owner>
    void Add(int cmd, void (*handler)(Owner&, int, Req*), const Sources& sources) {
        static_assert(std::is_base_of<google::protobuf::Message, Req>::value, "a request is a message");
        Insert(cmd, Row<Owner>(
                        std::make_shared<Req>(),
                        [handler](Owner& owner, int mid, google::protobuf::Message* msg) {
                            handler(owner, mid, static_cast<Req*>(msg));
                        },
                        sources));
    }
    // The same for a handler that also takes the routing head's source type,
    // for commands whose meaning depends on who sent them.
    template <class Req, class Owner>
    void AddWithSource(int cmd, void (Owner::*handler)(int, int, Req*), const Sources& sources) {
        static_assert(std::is_base_of<google::protobuf::Message, Req>::value, "a request is a message");
        HallEngine::msg_cb_t row = Row<Owner>(
            std::make_shared<Req>(), [](Owner&, int, google::protobuf::Message*) {}, sources);
        row.cb_ = [handler](const HallEngine::Owners& owners, int mid, google::protobuf::Message* msg) {
            Owner* owner = HandlerOwner<Owner>::Get(owners);
            if (owner == nullptr) return false;
            (owner->*handler)(mid, owners.src_type, static_cast<Req*>(msg));
            return true;
        };
        Insert(cmd, std::move(row));
    }
    // A command that carries no body: its handler gets no message, and a body
    // that comes with it is not read.
    template <class Owner>
    void AddBodiless(int cmd, void (Owner::*handler)(int, google::protobuf::Message*),
                     const Sources& sources) {
        Insert(cmd, Row<Owner>(
                        nullptr,
                        [handler](Owner& owner, int mid, google::protobuf::Message*) {
                            (owner.*handler)(mid, nullptr);
                        },
                        sources));
    }

    // The table; an id registered twice keeps its first row.
    HallEngine::CommandTable Take() { return std::move(table_); }
    // The ids that were registered more than once, in the order seen.
    const std::vector<int>& Duplicates() const { return duplicates_; }

private:
    template <class Req, class Owner>
    static HallEngine::msg_cb_t MemberRow(void (Owner::*handler)(int, Req*), const Sources& sources) {
        static_assert(std::is_base_of<google::protobuf::Message, Req>::value, "a request is a message");
        return Row<Owner>(
            std::make_shared<Req>(),
            [handler](Owner& owner, int mid, google::protobuf::Message* msg) {
                (owner.*handler)(mid, static_cast<Req*>(msg));
            },
            sources);
    }
    template <class Owner, class Call>
    static HallEngine::msg_cb_t Row(std::shared_ptr<google::protobuf::Message> prototype, Call call,
                                    const Sources& sources) {
        HallEngine::msg_cb_t row;
        row.msg_ = std::move(prototype);
        row.cb_ = [call](const HallEngine::Owners& owners, int mid, google::protobuf::Message* msg) {
            Owner* owner = HandlerOwner<Owner>::Get(owners);
            if (owner == nullptr) return false;
            call(*owner, mid, msg);
            return true;
        };
        row.caller_type_ = HandlerOwner<Owner>::kKind;
        row.src_types_.assign(sources.types, sources.types + sources.count);
        row.src_all_but_ = sources.all_but;
        row.about_player_ = sources.about_player;
        return row;
    }
    void Insert(int cmd, HallEngine::msg_cb_t row);

    HallEngine::CommandTable table_;
    std::vector<int> duplicates_;
};
