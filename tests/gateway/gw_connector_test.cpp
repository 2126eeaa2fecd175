// The gateway connector against stand-in gateways over real TCP and a Redis
// server of the test's own.
#include <gtest/gtest.h>

#include <algorithm>

#include "gateway_client.h"
#include "gateway_test_util.h"
#include "log_capture.h"
#include "loopback_peer.h"

namespace {

using gwtest::Eventually;
using gwtest::Frame;
using gwtest::Hex;
using gwtest::PrivateRedis;
using gwtest::ServerSide;
using gwtest::StartGateway;
using std::chrono::milliseconds;

// Logs the player in as mid at the gateway; the hall's notice of it in *login.
void LogIn(standin::GatewayClient& player, standin::StandinGateway& gateway, ServerSide& hall, int mid,
           Frame* login) {
    // An ASSERT that fails here returns from this helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The last wait matters: once it passes, the hall has
    // seen the login, and a test may send to the player without racing the notice.
    std::string why;
    ASSERT_TRUE(player.Connect("127.0.0.1", gateway.client_port(), milliseconds(3000), &why)) << why;
    ASSERT_TRUE(player.Login(mid, milliseconds(3000), &why)) << why;
    ASSERT_TRUE(hall.inbox.WaitFor(proto::RspLogin, login)) << "the gateway tells the hall of the login";
}

// The registration of a hall with server id 1.
const char kRegistrationHex[] =
    "51 53 14 00 d1 07 0c 00 00 00 0a 04 08 03 10 01 12 04 08 64 18 00 00 00 00 00";

// The parameter is the password of the test's Redis, with the empty string for a server without
// one. The fixture holds no state, so each run builds its own Redis and gateways.
class TwoGateways : public ::testing::TestWithParam<const char*> {};

// Checks the start from three sides: the links the hall holds, the frames the gateways recorded,
// and the log. The whole body runs once per password.
TEST_P(TwoGateways, TheHallRegistersAtBothWithTheExactBytes) {
    PrivateRedis redis(GetParam());
    auto a = StartGateway(redis.Cfg(), 1);
    auto b = StartGateway(redis.Cfg(), 2);
    ASSERT_TRUE(a && b);

    // The log capture is set up before Init, because the lines checked at the end are written
    // while the hall reads the list and connects.
    ServerSide hall(true);
    testenv::LogCapture log;
    ASSERT_EQ(0, hall.Init(redis.Cfg(), common::emEpType_Hall, 1));
    // Read without a wait: both links exist as soon as Init returns. Being registered at the
    // gateways comes later, which is why the next check polls.
    EXPECT_EQ(2u, hall.Links().size());
    ASSERT_TRUE(Eventually([&]() { return a->Registrations() == 1 && b->Registrations() == 1; }));

    for (auto* gateway : {a.get(), b.get()}) {
        // The whole list is compared, so a second registration fails the test just as a changed
        // byte does.
        EXPECT_EQ(std::vector<std::string>{kRegistrationHex}, gwtest::ServerFramesHex(*gateway, 2001));
        ASSERT_EQ(1u, gateway->Servers().size());
        EXPECT_EQ(common::emEpType_Hall, gateway->Servers()[0].type);
        EXPECT_EQ(1, gateway->Servers()[0].id);
    }
    // Each gateway answers the registration; the answers reach the frame callback.
    Frame answer;
    // WaitFor takes the frame out of the inbox, so the two calls need two answers, one for each
    // gateway. The second overwrites the first in answer, and it is the second that is parsed
    // below.
    ASSERT_TRUE(hall.inbox.WaitFor(2008, &answer));
    ASSERT_TRUE(hall.inbox.WaitFor(2008, &answer));
    proto::CProtoRspServerRegist rsp;
    ASSERT_TRUE(rsp.ParseFromString(answer.body));
    EXPECT_EQ(proto::ERROR_OK, rsp.err());

    EXPECT_TRUE(log.Contains("(INFO) operator()|get using_server_list: "));
    EXPECT_TRUE(log.Contains("(INFO) OnConnect|127.0.0.1:" + std::to_string(a->server_port())));
    EXPECT_TRUE(log.Contains("(INFO) OnConnect|127.0.0.1:" + std::to_string(b->server_port())));
    // One line covers both parameters: with an empty password the left side is true and the log
    // must not have the authentication line; with a password the left side is false and the log
    // must have it.
    EXPECT_EQ(std::string(GetParam()).empty(), !log.Contains("(INFO) operator()|successful authentication"));
}

INSTANTIATE_TEST_SUITE_P(Redis, TwoGateways, ::testing::Values("", "gw-test-secret"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The password itself cannot name the case: googletest wants a
                             // non-empty name without hyphens, and the two values are "" and
                             // "gw-test-secret".
                             return std::string(info.param).empty() ? "WithoutPassword" : "WithPassword";
                         });

// The hall (links A then B), a game server at both gateways, a player at B.
TEST(GwConnector, RepliesGoThroughEveryLinkAndServerMessagesThroughTheFirstThatTakesThem) {
    PrivateRedis redis;
    auto a = StartGateway(redis.Cfg(), 1);
    ASSERT_TRUE(a);
    ServerSide hall(true);
    // The hall starts while A is the one gateway in the list, which makes A its first link. B is
    // started afterwards; with both there from the beginning the order of the links would not be
    // certain, and the checks on the first link rest on it.
    ASSERT_EQ(0, hall.Init(redis.Cfg(), common::emEpType_Hall, 1));
    ASSERT_EQ(1u, hall.Links().size());

    // "new_gateway" brings B in, as the second link.
    auto b = StartGateway(redis.Cfg(), 2);
    ASSERT_TRUE(b);
    // Both conditions are needed: the link being up on the hall's side does not yet mean that B
    // has handled the registration.
    ASSERT_TRUE(Eventually([&]() { return hall.ConnectedLinks() == 2 && b->Registrations() == 1; }));
    ASSERT_EQ(a->server_port(), hall.Links()[0].port);
    ASSERT_EQ(b->server_port(), hall.Links()[1].port);

    ServerSide game(false);
    ASSERT_EQ(0, game.Init(redis.Cfg(), common::emEpType_GameServer, 7));
    // Two servers at each gateway are the hall and the game server. Without this wait a message
    // for the game servers could reach a gateway that does not know one yet.
    ASSERT_TRUE(Eventually([&]() { return a->Servers().size() == 2 && b->Servers().size() == 2; }));

    standin::GatewayClient player;
    Frame login;
    // The player is at B, the second link, so a reply that used the first link alone would not
    // reach him.
    ASSERT_NO_FATAL_FAILURE(LogIn(player, *b, hall, 10001, &login));
    // The notice names the gateway type as its source, but carries the player's mid in the id
    // field.
    EXPECT_EQ(common::emEpType_GateWay, login.head.src().type());
    EXPECT_EQ(10001, login.head.src().id());

    // Empties both records, so that the exact lists compared below hold just the frames sent from
    // here on.
    a->ClearFrames();
    b->ClearFrames();
    const std::string reply_hex =
        "51 53 15 00 7b 04 0d 00 00 00 0a 04 08 03 10 01 12 05 08 01 18 91 4e 00 00 00 00";
    // A null message is allowed: a frame with the command still goes out, and the call returns 0.
    hall.OnIo([]() { EXPECT_EQ(0, GwConnector::getInstance()->SendToClient(10001, 1147, nullptr)); });
    standin::GatewayClient::Frame got;
    ASSERT_TRUE(player.Receive(&got, milliseconds(3000)));
    EXPECT_EQ(reply_hex, Hex(got.bytes));
    // The player's receipt proves that B handled its copy, but says nothing about A, so A's record
    // is polled while B's is read at once.
    ASSERT_TRUE(Eventually([&]() { return gwtest::ServerFramesHex(*a, 1147).size() == 1; }))
        << "the reply also went through the link of the gateway without the player";
    EXPECT_EQ(std::vector<std::string>{reply_hex}, gwtest::ServerFramesHex(*b, 1147));

    // A message for the game servers: only the first link carries it.
    const std::string broad_hex =
        "51 53 14 00 15 05 0c 00 00 00 0a 04 08 00 10 00 12 04 08 02 10 01 00 00 00 00";
    hall.OnIo([]() {
        GwConnector::getInstance()->BroadToServerByType(common::emEpType_GameServer, 1301, nullptr);
    });
    Frame to_game;
    // The game server is linked to both gateways, so its receipt alone does not tell which one
    // carried the message. The two records below do: one frame at A, none at B.
    ASSERT_TRUE(game.inbox.WaitFor(1301, &to_game));
    EXPECT_EQ(broad_hex, Hex(to_game.bytes));
    EXPECT_EQ(std::vector<std::string>{broad_hex}, gwtest::ServerFramesHex(*a, 1301));
    EXPECT_TRUE(gwtest::ServerFramesHex(*b, 1301).empty());

    // With the first gateway gone, the second one carries it.
    a->Stop(false);
    // The hall has to notice the loss first; a message sent earlier could still be handed to the
    // link that is going down.
    ASSERT_TRUE(Eventually([&]() { return hall.ConnectedLinks() == 1; }));
    hall.OnIo([]() {
        GwConnector::getInstance()->BroadToServerByType(common::emEpType_GameServer, 1301, nullptr);
    });
    ASSERT_TRUE(game.inbox.WaitFor(1301, &to_game));
    EXPECT_EQ(std::vector<std::string>{broad_hex}, gwtest::ServerFramesHex(*b, 1301));
    // Each of the two broadcasts was taken out by one WaitFor, so a frame left over here would be
    // a second copy of one of them.
    EXPECT_EQ(0, game.inbox.Count(1301)) << "exactly once";
}

// While the hold is on nothing leaves: the kept sends go out in their order
// when it is released, routed as they were when made (a reply to the
// requester of then through every link), and a dropped hold sends none.
TEST(GwConnector, HeldSendsLeaveInOrderOnReleaseAsWhenMadeAndNoneWhenDropped) {
    PrivateRedis redis;
    auto a = StartGateway(redis.Cfg(), 1);
    auto b = StartGateway(redis.Cfg(), 2);
    ASSERT_TRUE(a && b);
    ServerSide hall(true);
    ASSERT_EQ(0, hall.Init(redis.Cfg(), common::emEpType_Hall, 1));
    ASSERT_TRUE(Eventually([&]() { return hall.ConnectedLinks() == 2; }));
    ServerSide game(false);
    ASSERT_EQ(0, game.Init(redis.Cfg(), common::emEpType_GameServer, 7));
    // Everyone is registered before the hold begins, so a frame that fails to arrive during the
    // hold is missing because of the hold and not because of a late registration.
    ASSERT_TRUE(Eventually([&]() { return a->Servers().size() == 2 && b->Servers().size() == 2; }));
    standin::GatewayClient player;
    Frame login;
    ASSERT_NO_FATAL_FAILURE(LogIn(player, *b, hall, 10001, &login));
    a->ClearFrames();
    b->ClearFrames();

    // The two notices differ in their text alone, which is how the player's side tells the order
    // of arrival.
    proto::CProtoNotifyErrorCode first;
    first.set_err(1);
    first.set_err_msg("first");
    proto::CProtoNotifyErrorCode second = first;
    second.set_err_msg("second");
    std::vector<std::size_t> checked;
    hall.OnIo([&]() {
        GwConnector* gw = GwConnector::getInstance();
        // The callback is run at each send made under the hold and is given that send's size in
        // bytes. The three sends below therefore leave three entries in checked.
        gw->Held().Begin([&](std::size_t bytes) { checked.push_back(bytes); });
        // The requester is set for the sends and back to 0 before the release. If the route were
        // chosen at release time, the two notices would no longer count as replies to him; the
        // count of two at A further down shows that the route was kept with each send.
        gw->SetRequester(10001);
        gw->SendToClient(10001, proto::NotifyErrorCode, &first);
        gw->BroadToServerByType(common::emEpType_GameServer, 1301, nullptr);
        gw->SendToClients({10001}, proto::NotifyErrorCode, second);
        gw->SetRequester(0);
    });
    // An absence can be tested just by waiting: 300 ms is ample for a frame over loopback, so
    // silence for that long means the send was kept.
    EXPECT_FALSE(player.Expect(proto::NotifyErrorCode, milliseconds(300))) << "sent while held";
    EXPECT_EQ(0, game.inbox.Count(1301));
    ASSERT_EQ(3u, checked.size());
    std::size_t bytes = 0;
    // Bytes is read on the connector's own thread like every other call to it here. OnIo returns
    // after the lambda has run, so the local is set when the next line compares it.
    hall.OnIo([&]() { bytes = GwConnector::getInstance()->Held().Bytes(); });
    EXPECT_EQ(checked[0] + checked[1] + checked[2], bytes) << "each check sees the bytes of its send";
    EXPECT_GT(checked[0], 0u);

    hall.OnIo([]() { GwConnector::getInstance()->Held().Release(); });
    // The player reads the next notice each time, so getting "second" first would fail on the
    // text.
    for (const std::string& text : {"first", "second"}) {
        proto::CProtoNotifyErrorCode got;
        ASSERT_TRUE(player.ReceiveMessage(proto::NotifyErrorCode, &got, milliseconds(3000))) << text;
        EXPECT_EQ(text, got.err_msg());
    }
    Frame to_game;
    EXPECT_TRUE(game.inbox.WaitFor(1301, &to_game));
    // Made as a reply to the requester of then: through both links.
    ASSERT_TRUE(
        Eventually([&]() { return gwtest::ServerFramesHex(*a, proto::NotifyErrorCode).size() == 2; }));

    hall.OnIo([&]() {
        GwConnector* gw = GwConnector::getInstance();
        // A null callback is accepted: the hold then works without a check at each send.
        gw->Held().Begin(nullptr);
        gw->SendToClient(10001, proto::NotifyErrorCode, &first);
        // Drop discards the kept send and also ends the hold, so the send after it leaves at once
        // with no Release.
        gw->Held().Drop();
        gw->SendToClient(10001, proto::NotifyErrorCode, &second);
    });
    proto::CProtoNotifyErrorCode got;
    ASSERT_TRUE(player.ReceiveMessage(proto::NotifyErrorCode, &got, milliseconds(3000)));
    // Sends keep their order, so if the dropped one had gone out it would have been read here
    // ahead of "second". The wait that follows catches one that comes later.
    EXPECT_EQ("second", got.err_msg()) << "the dropped send went out";
    EXPECT_FALSE(player.Expect(proto::NotifyErrorCode, milliseconds(200)));
}

// Both ways a gateway can drop the hall: the link reconnects after about a
// second and registers again, without a new link.
TEST(GwConnector, ALostGatewayIsReconnectedAndRegisteredAgain) {
    // A case is a way to lose the gateway. The function gets the owning pointer by reference
    // because the restart replaces the object it points to.
    struct Case {
        const char* name;
        // Drops the hall; the registrations the gateway then counts.
        std::function<int(std::unique_ptr<standin::StandinGateway>&, const redis_cfg&)> drop;
    };
    // The expected counts differ since the counter belongs to the gateway object: after a closed
    // link the same object has counted 1 + 1 = 2, while a restarted gateway is a new object that
    // has counted 1.
    const std::vector<Case> cases = {
        {"the gateway closes the link",
         [](std::unique_ptr<standin::StandinGateway>& gw, const redis_cfg&) {
             gw->DropServers();
             return 2;
         }},
        {"the gateway restarts on the same ports",
         [](std::unique_ptr<standin::StandinGateway>& gw, const redis_cfg& cfg) {
             // The ports are copied before the object goes away. The new gateway must come up on
             // the same ones, because the hall's link calls the address it already has.
             const uint16_t server_port = gw->server_port(), client_port = gw->client_port();
             gw->Stop(false);
             // The old gateway is stopped and destroyed before the new one starts, so that the
             // ports are free to be bound again.
             gw.reset();
             gw = StartGateway(cfg, 1, 200, server_port, client_port);
             return 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateRedis redis;
        auto gw = StartGateway(redis.Cfg(), 1);
        ASSERT_TRUE(gw);
        ServerSide hall(true);
        testenv::LogCapture log;
        ASSERT_EQ(0, hall.Init(redis.Cfg(), common::emEpType_Hall, 1));
        // The first registration has to be counted before the drop; otherwise the count of 2 in
        // the first case would not mean a reconnection.
        ASSERT_TRUE(Eventually([&]() { return gw->Registrations() == 1; }));

        // The clock starts before the drop, so the 3000 ms cover the loss, the pause of about a
        // second and the new registration.
        const auto t0 = std::chrono::steady_clock::now();
        const int expected = c.drop(gw, redis.Cfg());
        // The restart case may have left a null pointer if the new gateway failed to start; the
        // checks below dereference it.
        ASSERT_TRUE(gw);
        ASSERT_TRUE(Eventually([&]() { return gw->Registrations() == expected; }));
        EXPECT_LT(gwtest::MsSince(t0), 3000);
        const auto registrations = gwtest::ServerFramesHex(*gw, 2001);
        ASSERT_FALSE(registrations.empty());
        // The last frame is the one sent after the reconnection in both cases: the second of two
        // when the link was closed, the single one after a restart.
        EXPECT_EQ(kRegistrationHex, registrations.back());
        EXPECT_EQ(1u, hall.Links().size()) << "the same link reconnected";
        EXPECT_TRUE(log.Contains("(ERROR) OnClose|127.0.0.1:" + std::to_string(gw->server_port()),
                                 google::GLOG_ERROR));
    }
}

// The list is filled by hand with members that must be refused and with members that name a
// gateway already listed. The links show what was accepted, the log what was refused.
TEST(GwConnector, BadListMembersAreSkippedAndSpellingsOfOneAddressAreOneGateway) {
    PrivateRedis redis;
    auto a = StartGateway(redis.Cfg(), 1);
    auto b = StartGateway(redis.Cfg(), 2);
    ASSERT_TRUE(a && b);
    const std::string pa = std::to_string(a->server_port());
    // Nothing listens on this port. A link is held for it all the same, so the folding of the two
    // IPv6 spellings can be checked without a gateway there.
    const int nowhere = testenv::FreePort();
    // Each member breaks one rule: it must be JSON, an object, with both fields, the address a
    // string holding a numeric IP, the port a number from 1 to 65535, and nothing after the
    // closing brace. Most use A's real port, so an accepted one would show up as a link or a
    // registration.
    const std::vector<std::string> bad = {
        "{not json",
        "[]",
        "\"text\"",
        "{\"listen_server_ip\":\"127.0.0.1\"}",
        "{\"listen_server_port\":" + pa + "}",
        "{\"listen_server_ip\":\"localhost\",\"listen_server_port\":" + pa + "}",
        "{\"listen_server_ip\":\"127.0.0.1\",\"listen_server_port\":\"" + pa + "\"}",
        "{\"listen_server_ip\":7,\"listen_server_port\":" + pa + "}",
        "{\"listen_server_ip\":\"127.0.0.1\",\"listen_server_port\":0}",
        "{\"listen_server_ip\":\"127.0.0.1\",\"listen_server_port\":70000}",
        "{\"listen_server_ip\":\"127.0.0.1\",\"listen_server_port\":" + pa + "} and more",
    };
    // Other spellings of A, and one address written twice.
    const std::vector<std::string> same = {
        "{\"listen_server_ip\":\"::ffff:127.0.0.1\",\"listen_server_port\":" + pa + "}",
        "{\"listen_server_port\":" + pa + ",\"listen_server_ip\":\"127.0.0.1\",\"other\":1}",
        "{\"listen_server_ip\":\"::1\",\"listen_server_port\":" + std::to_string(nowhere) + "}",
        "{\"listen_server_ip\":\"0:0:0:0:0:0:0:1\",\"listen_server_port\":" + std::to_string(nowhere) + "}",
    };
    // A Redis set drops equal strings but keeps different spellings apart, so the hall is the one
    // that has to see that they mean one address.
    for (const auto& m : bad) redis.Command({"SADD", GwConnector::kGatewayListKey, m});
    for (const auto& m : same) redis.Command({"SADD", GwConnector::kGatewayListKey, m});

    ServerSide hall(true);
    testenv::LogCapture log;
    // Init still returns 0: bad members do not fail the start.
    ASSERT_EQ(0, hall.Init(redis.Cfg(), common::emEpType_Hall, 1));
    std::vector<std::string> links;
    for (const auto& l : hall.Links()) links.push_back(l.host + ":" + std::to_string(l.port));
    // The members of a Redis set come in no fixed order, so both lists are sorted before they are
    // compared.
    std::sort(links.begin(), links.end());
    std::vector<std::string> expected = {"127.0.0.1:" + pa, "127.0.0.1:" + std::to_string(b->server_port()),
                                         "::1:" + std::to_string(nowhere)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, links);
    // A count of exactly 1 at A shows that its other spellings did not open further connections to
    // it.
    EXPECT_TRUE(Eventually([&]() { return a->Registrations() == 1 && b->Registrations() == 1; }));

    EXPECT_TRUE(log.Contains("(ERROR) operator()|parse failed", google::GLOG_ERROR));
    // Counts the lines that begin with the skip text. The total must equal the eleven bad members,
    // so a repeated spelling must not be logged as skipped.
    int skipped = 0;
    for (const auto& line : log.At(google::GLOG_ERROR)) {
        skipped += line.find("(ERROR) operator()|gateway entry skipped, ") == 0 ? 1 : 0;
    }
    EXPECT_EQ(static_cast<int>(bad.size()), skipped);
}

// Players are connected through a link: the list in Redis never closes one.
// A gateway that left the list keeps its link while it is up and is only not
// reconnected once it is down.
TEST(GwConnector, AGatewayThatLeftTheListKeepsItsLinkUntilItGoesDown) {
    PrivateRedis redis;
    auto a = StartGateway(redis.Cfg(), 1, 600000);
    // B does not put itself back while the test runs.
    auto b = StartGateway(redis.Cfg(), 2, 600000);
    ASSERT_TRUE(a && b);
    // Kept aside because the gateway object is destroyed before its port is used again.
    const uint16_t b_port = b->server_port();
    ServerSide hall(true);
    ASSERT_EQ(0, hall.Init(redis.Cfg(), common::emEpType_Hall, 1));
    ASSERT_TRUE(Eventually([&]() { return a->Servers().size() == 1 && b->Servers().size() == 1; }));

    // SREM needs the exact text of the member, hence ListMember. Removing it tells the hall
    // nothing; the publish after it is what makes the hall read the list.
    redis.Command({"SREM", GwConnector::kGatewayListKey, b->ListMember()});
    redis.Command({"PUBLISH", GwConnector::kGatewayChannel, "new_gateway"});
    // Waits until the hall has taken in the shorter list. Without this the next check could pass
    // merely because the read had not happened yet.
    ASSERT_TRUE(Eventually([&]() {
        std::size_t listed = 0;
        hall.OnIo([&]() { listed = GwConnector::getInstance()->GatewayList().size(); });
        return listed == 1;
    }));
    EXPECT_EQ(2, hall.ConnectedLinks()) << "the read closed no link";
    EXPECT_EQ(1u, b->Servers().size());

    // B goes down: its link is dropped, and B back on its port is not called.
    b.reset();
    // The link is removed altogether, not kept as a disconnected one waiting for its next try.
    ASSERT_TRUE(Eventually([&]() { return hall.Links().size() == 1; }));
    EXPECT_TRUE(hall.HasLinkTo(a->server_port(), true));
    // A plain listener takes over B's port and counts connections. The sleep of 1500 ms is longer
    // than the pause of about a second before a reconnection, so a try would have been counted.
    LoopbackPeer b_again(b_port);
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(0, b_again.Accepted());
    EXPECT_EQ(1, a->Registrations());
}

// An emptied list, and a Redis that comes back without its data, leave every
// link up.
TEST(GwConnector, AnEmptyListOrARedisWithoutItsDataClosesNoLink) {
    PrivateRedis redis;  // not persistent: a restart loses the list
    auto a = StartGateway(redis.Cfg(), 1, 600000);
    auto b = StartGateway(redis.Cfg(), 2, 600000);
    ASSERT_TRUE(a && b);
    ServerSide hall(true);
    ASSERT_EQ(0, hall.Init(redis.Cfg(), common::emEpType_Hall, 1));
    ASSERT_TRUE(Eventually([&]() { return hall.ConnectedLinks() == 2; }));

    // Started after Init, whose own read of the list logs the same text; the line awaited below
    // therefore comes from the announced read.
    testenv::LogCapture log;
    redis.Command({"DEL", GwConnector::kGatewayListKey});
    redis.Command({"PUBLISH", GwConnector::kGatewayChannel, "new_gateway"});
    ASSERT_TRUE(Eventually([&]() { return log.Contains("get using_server_list"); }));
    redis.Stop();
    ASSERT_TRUE(redis.Start());
    ASSERT_TRUE(Eventually([&]() { return log.Contains("subscribed again"); }, milliseconds(8000)));
    // Leaves time for a read of the now empty list after the resubscription, so that a link closed
    // by it would show in the counts below.
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(2, hall.ConnectedLinks());
    // A link that was cut and made again would look connected but would have raised the count to
    // 2.
    EXPECT_EQ(1, a->Registrations()) << "the link to A was never cut";
    EXPECT_EQ(1, b->Registrations());
    EXPECT_EQ(1u, a->Servers().size());
}

// A gateway that stops reading costs a bounded queue: past the bound its link
// is closed with a line saying why and connected again; the other links are
// served all along.
TEST(GwConnector, AGatewayThatStopsReadingHasItsLinkClosedAtTheQueueBound) {
    PrivateRedis redis;
    auto a = StartGateway(redis.Cfg(), 1, 600000);
    ASSERT_TRUE(a);
    // Accepts connections but is no gateway, so its reading can be switched off at will.
    LoopbackPeer hung;
    redis.Command(
        {"SADD", GwConnector::kGatewayListKey,
         "{\"listen_server_ip\":\"127.0.0.1\",\"listen_server_port\":" + std::to_string(hung.port()) + "}"});
    ServerSide hall(true);
    // Set before Init so that it holds from the first link on. 256 * 1024 is the 262144 named in
    // the log line checked below.
    hall.OnIo([]() { GwConnector::getInstance()->SetSendQueueLimit(256 * 1024); });
    ASSERT_EQ(0, hall.Init(redis.Cfg(), common::emEpType_Hall, 1));
    ASSERT_TRUE(Eventually([&]() { return hall.ConnectedLinks() == 2 && hung.Accepted() == 1; }));
    // Reading stops after the link is up, so the bound is met by a working link and not by one
    // still connecting.
    hung.SetReading(false);

    testenv::LogCapture log;
    proto::CProtoNotifyErrorCode notice;  // near the largest frame
    notice.set_err(0);
    notice.set_err_msg(std::string(15000, 'x'));
    // The socket buffers fill first, then the queue: 17 texts of 15000 bytes make 255000, the 18th
    // makes 270000 and passes 262144. The loop ends at the log line, and its limit of 2000 sends,
    // 30 million bytes of text, keeps a failure from running on forever.
    for (int i = 0; i < 2000 && !log.Contains("send queue limit"); ++i) {
        hall.OnIo([&]() { GwConnector::getInstance()->SendToClient(7, proto::NotifyErrorCode, &notice); });
    }
    EXPECT_TRUE(log.Contains("send queue limit of 262144 bytes", google::GLOG_ERROR));
    hung.SetReading(true);
    // The first connection counts as 1, so 2 means it was made again. More are allowed, since the
    // link may be closed and reconnected repeatedly while the peer is not reading.
    EXPECT_TRUE(Eventually([&]() { return hung.Accepted() >= 2; }, milliseconds(5000))) << "linked again";
    EXPECT_EQ(1, a->Registrations()) << "the link to A was never touched";
}

TEST(GwConnector, OtherMessagesOnTheChannelAreOnlyLogged) {
    PrivateRedis redis;
    auto a = StartGateway(redis.Cfg(), 1, 600000);
    ASSERT_TRUE(a);
    ServerSide hall(true);
    ASSERT_EQ(0, hall.Init(redis.Cfg(), common::emEpType_Hall, 1));
    // B is in the list, but not announced in a way that makes the hall read it.
    standin::GatewayOptions options;
    // Built directly and not through StartGateway, so that its entry in the list and any
    // announcement are left to the test.
    options.record_frames = true;
    standin::StandinGateway b(options);
    std::string why;
    ASSERT_TRUE(b.Start(&why)) << why;
    std::string member =
        "{\"listen_server_ip\":\"127.0.0.1\",\"listen_server_port\":" + std::to_string(b.server_port()) + "}";
    // Started after Init, because the check that the list was not read looks for a line that
    // Init's own read also writes.
    testenv::LogCapture log;
    redis.Command({"SADD", GwConnector::kGatewayListKey, member});
    // Near misses of the one text that counts: a trailing space, another case, nothing at all, and
    // a mere beginning. The comparison has to be exact.
    for (const char* message : {"new_gateway ", "NEW_GATEWAY", "", "new"}) {
        redis.Command({"PUBLISH", GwConnector::kGatewayChannel, message});
    }
    // Compares whole lines. A search for part of a line would find "MESSAGE gateway: new" inside
    // the line for "new_gateway " and the empty message's line inside all of them.
    auto has_line = [&](const std::string& text) {
        for (const auto& line : log.Lines()) {
            if (line.text == text) return true;
        }
        return false;
    };
    // Redis delivers the messages of a channel in order, so once the last one is logged the
    // earlier ones have been handled and need no wait.
    ASSERT_TRUE(Eventually([&]() { return has_line("(INFO) operator()|MESSAGE gateway: new"); }));
    EXPECT_TRUE(has_line("(INFO) operator()|MESSAGE gateway: new_gateway "));
    EXPECT_TRUE(has_line("(INFO) operator()|MESSAGE gateway: "));
    EXPECT_EQ(1u, hall.Links().size());
    EXPECT_FALSE(log.Contains("get using_server_list"));

    // The counterpart: the exact text brings B in, which shows that its entry was good and that
    // the earlier messages were what left it unread.
    redis.Command({"PUBLISH", GwConnector::kGatewayChannel, "new_gateway"});
    EXPECT_TRUE(Eventually([&]() { return b.Registrations() == 1; }));
}

// After a Redis restart the subscriber comes back and the list is read again:
// a gateway added while nothing was announced is found then.
TEST(GwConnector, ARedisRestartIsFollowedByResubscriptionAndAReadOfTheList) {
    // This Redis keeps its data over a restart; the entry added for B below has to survive for the
    // hall to find it.
    PrivateRedis redis("", true);
    auto a = StartGateway(redis.Cfg(), 1, 600000);
    ASSERT_TRUE(a);
    ServerSide hall(true);
    ASSERT_EQ(0, hall.Init(redis.Cfg(), common::emEpType_Hall, 1));

    standin::GatewayOptions options;
    options.record_frames = true;
    standin::StandinGateway b(options);  // publishes nothing itself
    std::string why;
    ASSERT_TRUE(b.Start(&why)) << why;
    // Added without a publish, so nothing but the read after the resubscription can bring B in.
    redis.Command({"SADD", GwConnector::kGatewayListKey,
                   "{\"listen_server_ip\":\"127.0.0.1\",\"listen_server_port\":" +
                       std::to_string(b.server_port()) + "}"});

    testenv::LogCapture log;
    redis.Stop();
    // The hall must have noticed the outage before the server returns, so that what follows is a
    // real resubscription.
    ASSERT_TRUE(Eventually(
        [&]() {
            return log.Contains("(ERROR) operator()|subscriber_ disconnected from 127.0.0.1:" +
                                std::to_string(redis.port()));
        },
        milliseconds(8000)));
    EXPECT_EQ(0, b.Registrations());
    ASSERT_TRUE(redis.Start());
    EXPECT_TRUE(Eventually([&]() { return b.Registrations() == 1; }, milliseconds(8000)));
    EXPECT_EQ(2u, hall.Links().size());
    EXPECT_EQ(1, a->Registrations()) << "the link to A was never touched";
}

// Every wait on Redis is bounded: a dead or hung Redis fails the start within
// the bound, and a read that runs out of time keeps the list and the links.
TEST(GwConnector, RedisFailuresAreBoundedAndKeepWhatWasThere) {
    // The configuration is built by a function, so each case makes its own when the loop calls it.
    struct Case {
        const char* name;
        std::function<redis_cfg()> cfg;
    };
    PrivateRedis with_password("gw-test-secret");
    const int dead_port = testenv::FreePort();
    auto silent = std::make_shared<LoopbackPeer>();  // accepts and never answers
    const std::vector<Case> cases = {
        {"nothing listens",
         [&]() {
             // Starts from a configuration that works and changes one field, so the failure comes
             // from that field alone.
             redis_cfg c = with_password.Cfg(500);
             c.port_ = dead_port;
             return c;
         }},
        {"the server never answers",
         [&]() {
             redis_cfg c = with_password.Cfg(500);
             c.port_ = silent->port();
             return c;
         }},
        {"the password is wrong",
         [&]() {
             redis_cfg c = with_password.Cfg(500);
             c.password_ = "wrong";
             return c;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerSide hall(true);
        testenv::LogCapture log;
        const auto t0 = std::chrono::steady_clock::now();
        // The three failures share one return value; the log is what a caller has to go by to tell
        // them apart.
        EXPECT_EQ(-24, hall.Init(c.cfg(), common::emEpType_Hall, 1));
        EXPECT_LT(gwtest::MsSince(t0), 2500);
        // A failed start leaves no link behind.
        EXPECT_TRUE(hall.Links().empty());
        EXPECT_TRUE(log.Contains("(ERROR) Init|", google::GLOG_ERROR));
    }

    // A hung server during a later read.
    PrivateRedis redis;
    auto a = StartGateway(redis.Cfg(), 1, 600000);
    ASSERT_TRUE(a);
    ServerSide hall(true);
    ASSERT_EQ(0, hall.Init(redis.Cfg(500), common::emEpType_Hall, 1));
    ASSERT_TRUE(Eventually([&]() { return hall.ConnectedLinks() == 1; }));
    redis.Pause();
    // Starts as true, so the check below passes only if the call itself returned false.
    bool read = true;
    const auto t0 = std::chrono::steady_clock::now();
    hall.OnIo([&]() { read = GwConnector::getInstance()->ReadGatewayCfg(); });
    // Resumed before the checks, so a failing one does not leave the server paused.
    redis.Resume();
    EXPECT_FALSE(read);
    EXPECT_LT(gwtest::MsSince(t0), 2000);
    // The list from the last good read is still there, and connecting from it neither closes the
    // link nor adds another.
    hall.OnIo([&]() {
        ASSERT_EQ(1u, GwConnector::getInstance()->GatewayList().size());
        GwConnector::getInstance()->ConnectAll();
    });
    EXPECT_EQ(1, hall.ConnectedLinks());
}

// Init is not called, so the connector has no Redis and no links. SendToClient still returns 0:
// the caller does not learn of the dropped frame from the result, and the log line is the one
// trace of it.
TEST(GwConnector, WithoutALinkFramesAreDroppedAndLogged) {
    ServerSide hall(true);
    testenv::LogCapture log;
    hall.OnIo([]() {
        EXPECT_EQ(0, GwConnector::getInstance()->SendToClient(10001, 1147, nullptr));
        GwConnector::getInstance()->BroadMsg(13, nullptr);
        GwConnector::getInstance()->BroadToServerByType(2, 1301, nullptr);
    });
    EXPECT_TRUE(
        log.Contains("(ERROR) SendToClient|no gateway link is up, frame dropped, mid:=10001, cmd:=1147",
                     google::GLOG_ERROR));
    EXPECT_TRUE(
        log.Contains("(ERROR) BroadMsg|no gateway link is up, frame dropped, cmd:=13", google::GLOG_ERROR));
    EXPECT_TRUE(log.Contains(
        "(ERROR) BroadToServerByType|no gateway link is up, frame dropped, server_type:=2, cmd:=1301",
        google::GLOG_ERROR));
}

}  // namespace
