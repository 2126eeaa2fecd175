// The stand-in gateway's routing, the client's text forms, and the stand-in
// programs run together with the hall's connector.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "Tracer.h"
#include "brenlox2/database.h"
#include "gateway_client.h"
#include "gateway_test_util.h"
#include "log_capture.h"
#include "proto_text.h"
#include "scratch_db.h"

namespace {

using gwtest::Eventually;
using gwtest::Frame;
using gwtest::PrivateRedis;
using gwtest::ServerSide;
using gwtest::StartGateway;
using standin::GatewayClient;
using std::chrono::milliseconds;

// Fields the caller leaves out stay unset rather than set to a default. With no ids and no broad
// flag, the destination is a bare type, which the tests use for "some server of that type".
common::head Head(int src_type, int src_id, int dst_type, const std::vector<int32_t>& ids,
                  bool broad = false) {
    common::head head;
    head.mutable_src()->set_type(src_type);
    head.mutable_src()->set_id(src_id);
    head.mutable_dst()->set_type(dst_type);
    if (broad) head.mutable_dst()->set_is_broad(true);
    for (int32_t id : ids) head.mutable_dst()->add_id(id);
    return head;
}

// Connects and logs in, waiting up to three seconds for each step. A function that returns a value
// can't use ASSERT, so a failed step is recorded with EXPECT and the player is returned all the
// same.
std::unique_ptr<GatewayClient> Player(uint16_t port, int32_t mid) {
    std::unique_ptr<GatewayClient> player(new GatewayClient());
    std::string why;
    EXPECT_TRUE(player->Connect("127.0.0.1", port, milliseconds(3000), &why)) << why;
    EXPECT_TRUE(player->Login(mid, milliseconds(3000), &why)) << why;
    return player;
}

// Frames a player gets within a short while.
std::vector<GatewayClient::Frame> Drain(GatewayClient& player, milliseconds wait = milliseconds(150)) {
    // Each Receive is given the whole wait again, so the loop ends at the first pause of that
    // length, not after that time in total.
    std::vector<GatewayClient::Frame> frames;
    GatewayClient::Frame f;
    while (player.Receive(&f, wait)) frames.push_back(f);
    return frames;
}

// One gateway; the hall, a logger and game servers 7 and 8 registered there;
// players 10001 and 10002. The players' sockets on the routing thread, or
// spread over threads of their own (the parameter: how many).
class GatewayRouting : public ::testing::TestWithParam<int> {
protected:
    // The order matters: the gateway needs the Redis server, the servers find the gateway through
    // it, and the players log in last so that the hall is already registered to hear of them.
    void SetUp() override {
        redis_ = std::make_unique<PrivateRedis>();
        gw_ = StartGateway(redis_->Cfg(), 1, 200, 0, 0, GetParam());
        ASSERT_TRUE(gw_);
        hall_ = std::make_unique<ServerSide>(true);
        ASSERT_EQ(0, hall_->Init(redis_->Cfg(), common::emEpType_Hall, 1));
        logger_ = std::make_unique<ServerSide>(false);
        ASSERT_EQ(0, logger_->Init(redis_->Cfg(), common::emEpType_Logger, 1));
        game7_ = std::make_unique<ServerSide>(false);
        ASSERT_EQ(0, game7_->Init(redis_->Cfg(), common::emEpType_GameServer, 7));
        // The wait fixes the order of registration. A frame for game servers that names no id goes
        // to the first one registered, and a case below expects that to be 7.
        ASSERT_TRUE(Eventually([&]() { return gw_->Servers().size() == 3; }));  // 7 registers before 8
        game8_ = std::make_unique<ServerSide>(false);
        ASSERT_EQ(0, game8_->Init(redis_->Cfg(), common::emEpType_GameServer, 8));
        ASSERT_TRUE(Eventually([&]() { return gw_->Servers().size() == 4; }));
        p1_ = Player(gw_->client_port(), 10001);
        p2_ = Player(gw_->client_port(), 10002);
        // Each of the two logins sends the hall a notice, and WaitFor takes the frame it finds out
        // of the inbox. Left there, these would be mistaken for the notice of a later login.
        ASSERT_TRUE(hall_->inbox.WaitFor(proto::RspLogin, nullptr));
        ASSERT_TRUE(hall_->inbox.WaitFor(proto::RspLogin, nullptr));
    }
    // The ends of the connections go before the gateway, and the gateway before the Redis server
    // it is listed in. googletest also calls this after a failed ASSERT in SetUp, and resetting a
    // pointer that is still empty does nothing.
    void TearDown() override {
        p1_.reset();
        p2_.reset();
        game8_.reset();
        game7_.reset();
        logger_.reset();
        hall_.reset();
        gw_.reset();
    }
    std::vector<ServerSide*> Servers() { return {hall_.get(), logger_.get(), game7_.get(), game8_.get()}; }

    // Declared first and so destroyed last, after the gateway and servers that use it.
    std::unique_ptr<PrivateRedis> redis_;
    std::unique_ptr<standin::StandinGateway> gw_;
    std::unique_ptr<ServerSide> hall_, logger_, game7_, game8_;
    std::unique_ptr<GatewayClient> p1_, p2_;
};

TEST_P(GatewayRouting, APlayerReachesServersOnlyAndAlwaysUnderItsOwnId) {
    // The head is what the player claims; the receivers are the servers that must get the frame,
    // once each. An empty list means that the gateway passes it to nobody.
    struct Case {
        const char* name;
        common::head head;
        std::vector<ServerSide*> receivers;
    };
    // The third argument of Head is the destination type: 1 for players, 2 for game servers, 3 for
    // the hall, 4 for the logger and 100 for the gateway. The first case claims to come from 3:99
    // and must still arrive as client 10001.
    const std::vector<Case> cases = {
        {"the hall, with a forged source", Head(3, 99, 3, {}), {hall_.get()}},
        {"one game server by id", Head(1, 10001, 2, {8}), {game8_.get()}},
        {"every game server", Head(1, 10001, 2, {}, true), {game7_.get(), game8_.get()}},
        {"some game server: the first registered", Head(1, 10001, 2, {}), {game7_.get()}},
        {"another player", Head(1, 10001, 1, {10002}), {}},
        {"every player", Head(1, 10001, 1, {}, true), {}},
        {"the logger", Head(1, 10001, 4, {}, true), {}},
        {"the gateway", Head(1, 10001, 100, {0}), {}},
    };
    // Each case has a command of its own, from 1501 on, so a frame that arrives late can't be
    // counted for the next case.
    int cmd = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++cmd;
        // The send succeeds even where nobody may get the frame: the gateway does the refusing,
        // and the player is not told here.
        ASSERT_TRUE(p1_->Send(cmd, c.head, "body"));
        for (ServerSide* server : c.receivers) {
            Frame got;
            ASSERT_TRUE(server->inbox.WaitFor(cmd, &got));
            EXPECT_EQ(common::emEpType_Client, got.head.src().type());
            EXPECT_EQ(10001, got.head.src().id());
            EXPECT_EQ("body", got.body);
            // Only the source is rewritten. The destination arrives byte for byte as the player
            // sent it.
            EXPECT_EQ(c.head.dst().SerializeAsString(), got.head.dst().SerializeAsString());
        }
        // Anything misrouted would have arrived by now.
        std::this_thread::sleep_for(milliseconds(100));
        // WaitFor has taken the expected copy out, so zero holds for the receivers too, and a
        // second copy delivered to one of them would show here.
        for (ServerSide* server : Servers()) EXPECT_EQ(0, server->inbox.Count(cmd));
        // A short wait is enough, because the pause above has already given a stray frame its
        // time.
        EXPECT_TRUE(Drain(*p2_, milliseconds(10)).empty());
    }
}

TEST_P(GatewayRouting, ServersReachPlayersByIdOrAll) {
    struct Case {
        const char* name;
        common::head head;
        std::vector<int32_t> receivers;
    };
    // The source is always game server 7. An id that no player here has is dropped without harm to
    // the next cases, and the broad flag reaches every player although the id list holds 0.
    const std::vector<Case> cases = {
        {"one player", Head(2, 7, 1, {10002}), {10002}},
        {"two players", Head(2, 7, 1, {10001, 10002}), {10001, 10002}},
        {"a player on no gateway here", Head(2, 7, 1, {555}), {}},
        {"every player", Head(2, 7, 1, {0}, true), {10001, 10002}},
    };
    int cmd = 1600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++cmd;
        // The connector is used on its own thread. OnIo returns when the function has run, so the
        // captured references stay valid; an ASSERT inside leaves only the lambda, not the test.
        game7_->OnIo([&]() {
            brenlox2::Stream frame;
            ASSERT_TRUE(HallMessage::Build(frame, cmd, c.head, std::string("x")));
            ASSERT_EQ(0, game7_->connector()->SendToOneGateway(frame));
        });
        for (GatewayClient* p : {p1_.get(), p2_.get()}) {
            // One pass serves both outcomes: a wanted player must get exactly one frame, any other
            // player none.
            const bool wanted =
                std::find(c.receivers.begin(), c.receivers.end(), p->mid()) != c.receivers.end();
            GatewayClient::Frame first;
            if (wanted) {
                ASSERT_TRUE(p->Receive(&first, milliseconds(3000))) << p->mid();
                EXPECT_EQ(cmd, first.cmd);
                // The whole head is compared, source included. Unlike a player's, a server's
                // source is not rewritten.
                EXPECT_EQ(c.head.SerializeAsString(), first.head.SerializeAsString())
                    << "passed on unchanged";
            }
            // After the expected frame 20 ms are enough to show a duplicate. A player who should
            // get nothing has no such mark to wait for and is given 100 ms.
            EXPECT_TRUE(Drain(*p, milliseconds(wanted ? 20 : 100)).empty()) << p->mid();
        }
    }
}

TEST_P(GatewayRouting, TheHallHearsOfLoginsAndClosedConnections) {
    // A second login of 10001 closes its older connection first.
    auto again = Player(gw_->client_port(), 10001);
    // The two notices are taken by command, so neither can stand in for the other.
    Frame closed, login;
    ASSERT_TRUE(hall_->inbox.WaitFor(proto::NotifyClientClosed, &closed));
    ASSERT_TRUE(hall_->inbox.WaitFor(proto::RspLogin, &login));
    // The head alone says who is meant: its source has the gateway's type but the player's id, and
    // the body is empty.
    for (const Frame* f : {&closed, &login}) {
        EXPECT_EQ(common::emEpType_GateWay, f->head.src().type());
        EXPECT_EQ(10001, f->head.src().id());
        EXPECT_EQ(common::emEpType_Hall, f->head.dst().type());
        EXPECT_TRUE(f->body.empty());
    }
    // The client notices that its socket was closed only when it is run, hence the Poll in each
    // try.
    EXPECT_TRUE(Eventually([&]() {
        p1_->Poll();
        return !p1_->Connected();
    })) << "the older connection is closed";

    p2_->Close();
    ASSERT_TRUE(hall_->inbox.WaitFor(proto::NotifyClientClosed, &closed));
    EXPECT_EQ(10002, closed.head.src().id());
    // 10001 is still listed because the second connection holds the id: closing the older one must
    // not remove the newer one's entry.
    EXPECT_EQ(std::vector<int32_t>{10001}, gw_->Players());

    // Nothing but a login is taken before a login.
    GatewayClient stranger;
    std::string why;
    ASSERT_TRUE(stranger.Connect("127.0.0.1", gw_->client_port(), milliseconds(3000), &why)) << why;
    // The connection is open, so the send itself succeeds. That the gateway dropped the frame
    // shows only in the hall's inbox, which stays without command 1146.
    ASSERT_TRUE(stranger.Send(1146, Head(1, 5, 3, {}), ""));
    EXPECT_FALSE(hall_->inbox.WaitFor(1146, nullptr, milliseconds(200)));
}

// Frames to single players and to all, interleaved, reach each player once
// and in the order the server sent them, wherever his socket is served.
TEST_P(GatewayRouting, EachPlayerGetsHisFramesOnceAndInOrder) {
    // Eight more players make ten, 10001 to 10010, one for each remainder of i % 10 below.
    std::vector<std::unique_ptr<GatewayClient> > more;
    for (int32_t mid = 10003; mid <= 10010; ++mid) {
        more.push_back(Player(gw_->client_port(), mid));
        // Taking each notice also makes sure that the login is complete before the next player
        // connects.
        ASSERT_TRUE(hall_->inbox.WaitFor(proto::RspLogin, nullptr));
    }
    // Plain pointers for looping over all ten; p1_, p2_ and more stay the owners.
    std::vector<GatewayClient*> players = {p1_.get(), p2_.get()};
    for (const auto& p : more) players.push_back(p.get());
    const int kFrames = 300;
    std::map<int32_t, std::vector<std::string> > wanted;
    // All frames go out in one run on the server's thread. The expected lists are filled in the
    // same loop, so they have the order of sending and are complete when OnIo returns.
    game7_->OnIo([&]() {
        for (int i = 0; i < kFrames; ++i) {
            const std::string body = std::to_string(i);
            // Every fifth to all, the others to one player in turn.
            const bool broad = i % 5 == 0;
            // Frame 7 goes to 10008 alone. The remainders 0 and 5 fall on broad frames only, so
            // 10001 and 10006 expect the 60 broad frames and each other player those and 30 of his
            // own, 90 in all.
            const int32_t mid = 10001 + i % 10;
            const common::head head = broad ? Head(2, 7, 1, {0}, true) : Head(2, 7, 1, {mid});
            brenlox2::Stream frame;
            ASSERT_TRUE(HallMessage::Build(frame, 1650, head, body));
            ASSERT_EQ(0, game7_->connector()->SendToOneGateway(frame));
            for (GatewayClient* p : players) {
                if (broad || p->mid() == mid) wanted[p->mid()].push_back(body);
            }
        }
    });
    for (GatewayClient* p : players) {
        SCOPED_TRACE(p->mid());
        std::vector<std::string> got;
        GatewayClient::Frame f;
        // Stops at the expected number, or after three seconds without a frame, so a lost frame
        // fails the comparison instead of hanging the test. The Drain below then finds any frame
        // too many.
        while (got.size() < wanted[p->mid()].size() && p->Receive(1650, &f, milliseconds(3000)))
            got.push_back(f.body);
        EXPECT_EQ(wanted[p->mid()], got);
        EXPECT_TRUE(Drain(*p, milliseconds(20)).empty());
    }
}

// Runs each GatewayRouting test twice, with the players' sockets on the routing thread and with
// three threads for them.
INSTANTIATE_TEST_SUITE_P(PlayerSockets, GatewayRouting, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // googletest allows only letters, digits and underscores in these
                             // names, and no two alike: OnTheRoutingThread and On3Threads.
                             return info.param == 0 ? std::string("OnTheRoutingThread")
                                                    : "On" + std::to_string(info.param) + "Threads";
                         });

// A connection that stops reading is closed once the bytes waiting for it pass
// the gateway's bound, whether a player's or a server's, so that a flood takes
// no more than that; the other connections go on.
TEST(GatewayBound, AConnectionThatDoesNotReadIsClosedAtTheBound) {
    // 262144 bytes, which about 17 of the 16000-byte bodies exceed. The socket buffers fill before
    // the gateway's queue grows, so more frames than that are sent before the bound is reached.
    const std::size_t kBound = 256 * 1024;
    const std::string body(16000, 'f');
    // The victim is the side that never reads. With a server as the victim the flood comes from
    // player 10001, otherwise from the server.
    struct Case {
        const char* name;
        bool victim_is_player;
        int player_threads;
    };
    for (const Case& c : {Case{"a player does not read", true, 0},
                          Case{"a player on a thread of players' sockets does not read", true, 2},
                          Case{"a server does not read", false, 0}}) {
        SCOPED_TRACE(c.name);
        const bool victim_is_player = c.victim_is_player;
        testenv::LogCapture log;
        standin::GatewayOptions options;  // no Redis: nothing published
        options.send_queue_limit = kBound;
        options.player_threads = c.player_threads;
        standin::StandinGateway gw(options);
        std::string why;
        ASSERT_TRUE(gw.Start(&why)) << why;
        // With no Redis the gateway is not published, so a plain client plays game server 7: it
        // connects to the server port and registers by hand.
        GatewayClient server;
        ASSERT_TRUE(server.Connect("127.0.0.1", gw.server_port(), milliseconds(3000), &why)) << why;
        ASSERT_TRUE(server.Send(proto::ReqServerRegist, Head(2, 7, 100, {0}), ""));
        // The registration must be confirmed before the flood, or there would be no server 7 to
        // send to yet.
        ASSERT_TRUE(server.Expect(proto::RspServerRegist, milliseconds(3000)));
        auto p1 = Player(gw.client_port(), 10001);
        auto p2 = Player(gw.client_port(), 10002);

        // The flooder sends without end; the victim's client is never run, so
        // its socket fills and the gateway's queue for it grows.
        GatewayClient& flooder = victim_is_player ? server : *p1;
        const common::head to_victim = victim_is_player ? Head(2, 7, 1, {10001}) : Head(1, 10001, 2, {7});
        // Asks the gateway's own lists. The victim's client is not run and would not notice that
        // it was closed.
        auto victim_gone = [&]() {
            if (!victim_is_player) return gw.Servers().empty();
            const std::vector<int32_t> players = gw.Players();
            return std::find(players.begin(), players.end(), 10001) == players.end();
        };
        // Declared outside the loop because the failure message below reports it.
        int sent = 0;
        // At most 64 MB, far more than the socket buffers and the bound hold.
        for (; sent < 4000 && flooder.Connected(); ++sent) {
            // 4000 frames of 16000 bytes are the 64 MB at most. The loop normally ends much
            // earlier, at the check made after every fiftieth frame.
            ASSERT_TRUE(flooder.Send(1700, to_victim, body));
            if (sent % 50 == 49 && victim_gone()) break;
        }
        // The frames may all be sent before the gateway has worked through them, so it gets more
        // time to close the victim.
        EXPECT_TRUE(Eventually(victim_gone)) << "still connected after " << sent << " frames";
        // The line names the connection and the bound that was passed, here 262144 bytes.
        const std::string line = std::string(victim_is_player ? "player 10001" : "server type 2, id 7") +
                                 " closed: it does not read, more than " + std::to_string(kBound) +
                                 " bytes waited for it";
        EXPECT_TRUE(log.Contains(line, google::GLOG_ERROR)) << line;

        // The others are served as before.
        if (victim_is_player) {
            ASSERT_TRUE(server.Send(1701, Head(2, 7, 1, {10002}), "still here"));
            // The server's own client still holds flood frames before it:
            // run it too until they are out.
            GatewayClient::Frame got;
            bool arrived = false;
            // At most 200 rounds of 25 ms, five seconds. Each round moves the server's remaining
            // flood on a little and then looks for the frame behind it.
            for (int i = 0; i < 200 && !arrived; ++i) {
                server.Poll();
                arrived = p2->Receive(1701, &got, milliseconds(25));
            }
            ASSERT_TRUE(arrived);
            EXPECT_EQ("still here", got.body);
        } else {
            // The flooding player stays connected too: the connection that doesn't read is closed,
            // not the one that sends to it.
            EXPECT_EQ((std::vector<int32_t>{10001, 10002}), gw.Players());
            EXPECT_TRUE(p1->Connected());
        }
    }
}

// A benchmark reads where one player's request spent its time: when his
// frames went on to the servers and when those for him came back, his only.
TEST(GatewayTiming, OnlyTheTimedPlayersFramesAreTimedInOrder) {
    using TimePoint = std::chrono::steady_clock::time_point;
    standin::GatewayOptions options;  // no Redis: nothing published
    options.timed_player = 10001;
    standin::StandinGateway gw(options);
    std::string why;
    ASSERT_TRUE(gw.Start(&why)) << why;
    // A plain client registered as hall 1, so that the test itself decides when each answer is
    // sent.
    GatewayClient hall;
    ASSERT_TRUE(hall.Connect("127.0.0.1", gw.server_port(), milliseconds(3000), &why)) << why;
    ASSERT_TRUE(hall.Send(proto::ReqServerRegist, Head(3, 1, 100, {0}), ""));
    ASSERT_TRUE(hall.Expect(proto::RspServerRegist, milliseconds(3000)));
    auto p1 = Player(gw.client_port(), 10001);
    auto p2 = Player(gw.client_port(), 10002);
    GatewayClient::Frame got;
    // Both login notices are in before the window opens at from, so the logins fall outside it.
    ASSERT_TRUE(hall.Receive(proto::RspLogin, &got, milliseconds(3000)));
    ASSERT_TRUE(hall.Receive(proto::RspLogin, &got, milliseconds(3000)));

    const TimePoint from = std::chrono::steady_clock::now();
    // A request of the other player inside the window; it must be missing from the timed frames.
    ASSERT_TRUE(p2->Send(1144, Head(1, 10002, 3, {}), ""));
    ASSERT_TRUE(hall.Receive(1144, &got, milliseconds(3000)));
    ASSERT_TRUE(p1->Send(1144, Head(1, 10001, 3, {}), ""));
    ASSERT_TRUE(hall.Receive(1144, &got, milliseconds(3000)));
    // Read after the hall has the request and before it answers, so this moment divides the
    // window: one frame before it, two after.
    const TimePoint asked = std::chrono::steady_clock::now();
    // The first answer is for 10002 alone and is not timed. The last names both players and counts
    // once, for 10001.
    ASSERT_TRUE(hall.Send(1145, Head(3, 1, 1, {10002}), "his"));
    ASSERT_TRUE(hall.Send(1145, Head(3, 1, 1, {10001}), "mine"));
    ASSERT_TRUE(hall.Send(1300, Head(3, 1, 1, {10002, 10001}), "ours"));
    // 1300 was sent last, so once it is here the gateway has handled the two answers before it,
    // and the window can close.
    ASSERT_TRUE(p1->Receive(1300, &got, milliseconds(3000)));
    const TimePoint to = std::chrono::steady_clock::now();

    const std::vector<standin::StandinGateway::TimedFrame> timed = gw.TimedFrames(from, to);
    ASSERT_EQ(3u, timed.size());
    // The flag is true for a frame from the player and false for one to him.
    const std::vector<std::pair<bool, int> > expected = {{true, 1144}, {false, 1145}, {false, 1300}};
    for (std::size_t i = 0; i < timed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].first, timed[i].from_player);
        EXPECT_EQ(expected[i].second, timed[i].cmd);
        if (i > 0) EXPECT_LE(timed[i - 1].at, timed[i].at);
    }
    // The request went on before the hall had it; the answers came after.
    EXPECT_LE(timed[0].at, asked);
    EXPECT_GE(timed[1].at, asked);
    // A window is taken as it is asked for.
    EXPECT_EQ(1u, gw.TimedFrames(from, asked).size());
    EXPECT_TRUE(gw.TimedFrames(to, std::chrono::steady_clock::now()).empty());
}

TEST(ProtoText, RequestsAreReadAndRepliesPrintedInTextForm) {
    // One text to parse as the named type, with the command that the type's name leads to and the
    // outcome expected.
    struct Request {
        std::string type;
        std::string text;
        int cmd;            // -1: none named after it
        std::string error;  // part of the parser's complaint; empty: parses
    };
    const std::vector<Request> requests = {
        {"proto.CProtoReqPlayerStat", "mid: 10001 limit_day: 7", 1146, ""},
        {"proto.CProtoReqPlayerStat", "mid: 10001", 1146, ""},  // the hall checks required fields itself
        {"proto.CProtoReqWriteLog", "sql: \"SELECT 1\"", 3001, ""},
        {"proto.CProtoReqPlayerStat", "mid: \"x\"", 1146, "line 1, column 6"},
        {"proto.CProtoReqPlayerStat", "no_such_field: 1", 1146, "no_such_field"},
        {"proto.CProtoRspPlayerStat.CProtoItem", "win_count: 1", -1, ""},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.type + " " + r.text);
        const google::protobuf::Descriptor* type = standin::FindMessageType(r.type);
        ASSERT_NE(nullptr, type);
        // The nested item type has no command of its own, which gives -1, yet its text can still
        // be parsed.
        EXPECT_EQ(r.cmd, standin::CommandOf(type));
        std::string why;
        auto message = standin::ParseText(type, r.text, &why);
        // A message comes back exactly when no complaint is expected. For mid: "x" the complaint
        // points at column 6, where the quoted value starts.
        EXPECT_EQ(r.error.empty(), message != nullptr);
        if (!r.error.empty()) {
            EXPECT_NE(std::string::npos, why.find(r.error)) << why;
        }
    }
    EXPECT_EQ(nullptr, standin::FindMessageType("proto.NoSuchMessage"));

    // The nested item makes the two printed forms differ: braces on one line, or an indented block
    // over several.
    proto::CProtoRspPlayerStat reply;
    reply.set_room_count(3);
    reply.mutable_item()->set_aver_win("1.5");
    // Printed as src=3:1, the source's type and id; the destination is not printed.
    const common::head from_hall = Head(3, 1, 1, {10001});
    struct Printed {
        std::string package;
        int cmd;
        std::string body;
        bool multi_line;
        std::string text;
    };
    // An empty body is a valid message and prints as {}. If the command has no type in the
    // package, the type is ? and the body is given in hex. A body that can't be parsed, such as
    // the cut-off tag ff, is also given in hex, but keeps its type name.
    const std::vector<Printed> printed = {
        {"proto", 1147, reply.SerializeAsString(), false,
         "cmd=1147 type=proto.CProtoRspPlayerStat src=3:1 {room_count: 3 item { aver_win: \"1.5\" }}"},
        {"proto", 1147, reply.SerializeAsString(), true,
         "cmd=1147 type=proto.CProtoRspPlayerStat src=3:1\nroom_count: 3\nitem {\n  aver_win: \"1.5\"\n}\n"},
        {"proto", 1147, "", false, "cmd=1147 type=proto.CProtoRspPlayerStat src=3:1 {}"},
        {"proto", 59999, "\x08\x01", false, "cmd=59999 type=? src=3:1 hex: 08 01"},
        {"proto", 1147, "\xff", false, "cmd=1147 type=proto.CProtoRspPlayerStat src=3:1 hex: ff"},
        {"nopackage", 1147, "", false, "cmd=1147 type=? src=3:1 hex: "},
    };
    for (const Printed& p : printed) {
        EXPECT_EQ(p.text, standin::FormatFrame(p.package, p.cmd, from_hall, p.body, p.multi_line));
    }
}

// The three programs as a run script starts them, with the hall's connector in
// this process: the client's request reaches the hall, the answer comes back
// in text form, and a statement reaches MariaDB through the logger.
TEST(StandinPrograms, RunTogetherWithTheHall) {
    const std::string secret = "gw-programs-secret";
    PrivateRedis redis(secret);
    const std::string dir = "/tmp/" + testenv::UniqueName("gwprog");
    ASSERT_EQ(0, ::mkdir(dir.c_str(), 0700));
    // The passwords reach the programs through files in a directory that only this user may open,
    // not on the command line.
    const std::string redis_secret = dir + "/redis.secret", db_secret = dir + "/db.secret";
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // program is started with it.
    std::ofstream(redis_secret) << secret << "\n";
    std::ofstream(db_secret) << testenv::MysqlPassword() << "\n";

    const brenlox2::DBConfig_type db = testenv::MysqlConfig();
    testenv::ScratchDatabases scratch;
    const std::string db_name = scratch.Create("gwprog");
    ASSERT_FALSE(db_name.empty()) << scratch.LastError();
    brenlox2::Database& admin = scratch.admin();
    // The table exists before the logger starts, so the insert below can fail only until the
    // logger is reachable.
    ASSERT_GE(admin.PExecute_("CREATE TABLE `" + db_name + "`.`t` (`id` INT)"), 0);

    gwtest::Child gateway({gwtest::ProgramPath("gateway/kesto-gateway"),
                           "--redis_port=" + std::to_string(redis.port()),
                           "--redis_password_file=" + redis_secret, "--refresh_ms=200"});
    std::string ports;
    // No port is given to the gateway, so this first line of its output is the only way to learn
    // which ones it uses.
    ASSERT_TRUE(gateway.ReadLine(&ports, milliseconds(10000)));
    unsigned server_port = 0, client_port = 0;
    ASSERT_EQ(2, std::sscanf(ports.c_str(), "server_port=%u client_port=%u", &server_port, &client_port))
        << ports;

    ServerSide hall(true);
    ASSERT_EQ(0, hall.Init(redis.Cfg(), common::emEpType_Hall, 1));
    // The hall must be linked before the client starts, or the client's request would find no hall
    // to go to.
    ASSERT_TRUE(Eventually([&]() { return hall.ConnectedLinks() == 1; }));

    gwtest::Child logger(
        {gwtest::ProgramPath("logger/kesto-logger"), "--redis_port=" + std::to_string(redis.port()),
         "--redis_password_file=" + redis_secret, "--db_host=" + db.host, "--db_port=" + db.port,
         "--db_user=" + db.user, "--db_password_file=" + db_secret, "--db_name=" + db_name});
    gwtest::Child client({gwtest::ProgramPath("client/kesto-client"),
                          "--gateway=127.0.0.1:" + std::to_string(client_port), "--mid=10001",
                          "--request=proto.CProtoReqPlayerStat", "--text=mid: 10001 limit_day: 7",
                          "--wait_ms=10000"});
    Frame request;
    // Ten seconds, because the client is a process that has yet to start, connect and log in.
    ASSERT_TRUE(hall.inbox.WaitFor(proto::ReqPlayerStat, &request, milliseconds(10000)));
    EXPECT_EQ(10001, request.head.src().id());
    proto::CProtoReqPlayerStat stat;
    ASSERT_TRUE(stat.ParseFromString(request.body));
    EXPECT_EQ(7, stat.limit_day());
    proto::CProtoRspPlayerStat reply;
    // The 7 from the request goes back as room_count, so the line the client prints shows that
    // this answer belongs to this request.
    reply.set_room_count(stat.limit_day());
    hall.OnIo([&]() { GwConnector::getInstance()->SendToClient(10001, proto::RspPlayerStat, &reply); });
    std::string line;
    ASSERT_TRUE(client.ReadLine(&line, milliseconds(10000)));
    EXPECT_EQ("cmd=1147 type=proto.CProtoRspPlayerStat src=3:1 {room_count: 7}", line);
    // The client ends by itself with status 0 once it has printed the answer.
    EXPECT_EQ(0, client.Wait(milliseconds(5000)));

    // The logger registers (type 4) once it has found the gateway.
    ASSERT_TRUE(Eventually(
        [&]() {
            // Each try writes the statement again, since one sent before the logger is registered
            // may find nobody. Several rows can result, so the check is for more than zero. The
            // table has no database name and is found through --db_name.
            hall.OnIo([]() { Tracer::getInstance()->WriteLog("INSERT INTO t VALUES (1)"); });
            std::unique_ptr<brenlox2::IQueryResult> rows(
                admin.PQuery("SELECT COUNT(*) AS n FROM `" + db_name + "`.`t`"));
            return rows && rows->GetItemLong(0, "n") > 0;
        },
        milliseconds(10000)));

    // A stopped gateway withdraws from the list, and the hall drops its link.
    gateway.Signal(SIGTERM);
    // On SIGTERM the program must end in an orderly way with status 0, not be killed by the
    // signal.
    EXPECT_EQ(0, gateway.Wait(milliseconds(5000)));
    // The link must be gone from the list, not just disconnected.
    EXPECT_TRUE(Eventually([&]() { return hall.Links().empty(); }));
    logger.Signal(SIGTERM);
    EXPECT_EQ(0, logger.Wait(milliseconds(5000)));

    // rmdir removes only an empty directory, so both files go first.
    std::remove(redis_secret.c_str());
    std::remove(db_secret.c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
