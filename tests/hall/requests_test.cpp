// The running hall answering through the stand-in gateway: the gateway's
// login and logout notices, user data, the administration requests and the
// frames that no handler takes.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// Runs a hall against databases filled with one player of each user type and lets logged-in
// clients talk to it. Results are read from the reply, from the user table or Redis, and from the
// hall's log. GoogleTest builds a new fixture object for every test, so each one has its own run_.
class HallRequests : public ::testing::Test {
protected:
    // The rows go in before the hall starts, and SetUp ends once the hall has registered, so a
    // test can send at once. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        // Players of every user type; 200 is an agent with 201 bound to it.
        ASSERT_GE(
            run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`NumsCard2`,`bind_agent`,"
                          "`parent_country`) VALUES"
                          "(100,'common',0,50,0,'Malaysia'),(200,'agent',1,0,0,''),(201,'bound',0,7,200,''),"
                          "(202,'super',2,0,0,''),(203,'servermgr',3,0,0,''),(204,'gm',4,0,0,''),"
                          "(205,'pagency',5,0,0,''),(206,'officialgm',6,0,0,''),(207,'official',7,0,0,''),"
                          "(208,'operator',8,0,0,''),(300,'target',0,120,0,'HS')"),
            1)
            << run_.dbs.LastError();
        // Player 300 is the one member of this club, with a fund of 35.5. The fund lookups rest on
        // that: a player outside the club, such as 100, is expected to have 0.0.
        ASSERT_GE(
            run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) "
                          "VALUES(1001,'Official',999999,1);"
                          "INSERT INTO `club_members`(`club_id`,`mid`,`club_fund`) VALUES(1001,300,35.5)"),
            1);
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    }

    // A client logged in as mid.
    std::unique_ptr<GatewayClient> Player(int mid) { return run_.Player(mid); }

    std::string User(int mid, const char* column) {
        return run_.GameCell(std::string("SELECT `") + column +
                             "` FROM `user` WHERE `Id` = " + std::to_string(mid));
    }

    std::string RedisCountry(int mid) {
        // The start value is one that no case expects, so it cannot be confused with the empty
        // country that is the right result for player 9999.
        std::string value = "<none>";
        run_.redis_client.hget("web_user_basic_info_" + std::to_string(mid), "parent_country", value);
        return value;
    }

    HallRun run_;
};

// Each case logs a player in, checks the online state and the country in Redis, then closes the
// connection and checks the logout. The notices bring no reply to wait for, so the effects are
// polled.
TEST_F(HallRequests, LoginAndLogoutNotices) {
    // Redis gets MySQL's country when they differ, an empty one included.
    run_.redis_client.hset("web_user_basic_info_300", "parent_country", "Australia");
    run_.redis_client.hset("web_user_basic_info_9999", "parent_country", "Australia");
    struct Case {
        int mid;
        std::string linestate_after_login;
        std::string country_after_login;
    } cases[] = {
        {100, "1", "Malaysia"},  // none in Redis
        {300, "1", "HS"},        // Redis differs
        {9999, "<none>", ""},    // no row: the empty country replaces Redis'
    };
    for (const Case& c : cases) {
        // Taken before the login, so it is a lower bound for the logout time further down.
        const time_t before = time(nullptr);
        std::unique_ptr<GatewayClient> player = Player(c.mid);
        EXPECT_EQ(c.linestate_after_login,
                  run_.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = " + std::to_string(c.mid),
                                    c.linestate_after_login))
            << c.mid;
        EXPECT_TRUE(halltest::WaitFor([&]() { return RedisCountry(c.mid) == c.country_after_login; },
                                      milliseconds(5000)))
            << c.mid << " country " << RedisCountry(c.mid);
        if (c.linestate_after_login != "1") continue;
        EXPECT_EQ("0", User(c.mid, "LastLogoutTime")) << "a login leaves the logout time";

        player->Close();
        EXPECT_EQ("0", run_.WaitGameCell(
                           "SELECT `linestate` FROM `user` WHERE `Id` = " + std::to_string(c.mid), "0"))
            << c.mid;
        // Read without another wait as soon as linestate is 0, so the logout time has to be stored
        // no later than the state.
        const long logout = std::stol(User(c.mid, "LastLogoutTime"));
        // One second of slack on either side allows for clocks that are cut to whole seconds.
        EXPECT_GE(logout, before - 1) << c.mid;
        EXPECT_LE(logout, time(nullptr) + 1) << c.mid;
    }
}

// The notices count when they come from the gateway, not when a client sends the same command.
// Before each attempt linestate holds the value that an accepted notice would change: 1 before the
// logout, 0 before the login.
TEST_F(HallRequests, ClientCannotForgeTheGatewaysNotices) {
    std::unique_ptr<GatewayClient> player = Player(100);
    // The real login must have taken effect first. Otherwise its late update could hide what the
    // forged notice did.
    ASSERT_EQ("1", run_.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = 100", "1"));

    // A client's logout notice for itself changes nothing.
    ASSERT_TRUE(player->SendToHall(proto::NotifyClientClosed, nullptr));
    // The log line shows that the hall has dealt with the frame. Checking the row before that
    // would pass simply because nothing had happened yet.
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnMessage|source not admitted,src_type:1,src_id:100,cmd:2002"))
        << run_.HallLog();
    EXPECT_EQ("1", User(100, "linestate"));
    EXPECT_EQ("0", User(100, "LastLogoutTime"));

    // Nor does its login notice.
    ASSERT_EQ(1, run_.GameExec("UPDATE `user` SET `linestate` = 0 WHERE `Id` = 100"));
    ASSERT_TRUE(player->SendToHall(proto::RspLogin, nullptr));
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnMessage|source not admitted,src_type:1,src_id:100,cmd:2"))
        << run_.HallLog();
    EXPECT_EQ("0", User(100, "linestate"));
}

// A common player asks for his own data and for that of others, and the rights in the reply follow
// the type of the player asked about, not that of the sender.
TEST_F(HallRequests, UserDataCarriesTheTypesRights) {
    std::unique_ptr<GatewayClient> player = Player(100);
    struct Case {
        int asked;
        int user_type;
        std::vector<int> rights;
    } cases[] = {
        {100, 0, {}},  {200, 1, {8}}, {203, 3, {1, 2, 3, 4, 5, 6, 9}}, {208, 8, {0, 1, 2, 3, 4, 5, 9}},
        {9999, 0, {}},  // no row
    };
    for (const Case& c : cases) {
        proto::CProtoReqUserData req;
        req.set_m_id(c.asked);
        ASSERT_TRUE(player->SendToHall(proto::ReqUserData, &req));
        proto::CProtoRspUserData rsp;
        ASSERT_TRUE(player->ReceiveMessage(proto::RspUserData, &rsp)) << c.asked;
        // Zero is expected for 9999 as well: an id without a row is answered as type 0 with no
        // rights and not as an error.
        EXPECT_EQ(0, rsp.error_code());
        EXPECT_EQ(c.user_type, rsp.m_user_type()) << c.asked;
        // Comparing vectors makes the order of the rights count as well as their values.
        EXPECT_EQ(c.rights, std::vector<int>(rsp.m_rights().begin(), rsp.m_rights().end())) << c.asked;
    }

    // A body without its required field is answered with the error notice.
    ASSERT_TRUE(player->SendToHall(proto::ReqUserData, ""));
    proto::CProtoNotifyErrorCode err;
    ASSERT_TRUE(player->ReceiveMessage(proto::NotifyErrorCode, &err));
    EXPECT_EQ(-1, err.err());
    // The notice names the request that failed, so a client with several requests under way can
    // tell which one was refused.
    EXPECT_EQ("ReqUserData", err.err_msg());
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnMessage|parse failed,cmd:1144"));
    // The notice replaces the normal reply. The 300 ms give a wrongly sent second answer time to
    // arrive.
    EXPECT_FALSE(player->Expect(proto::RspUserData, milliseconds(300)));
}

TEST_F(HallRequests, FramesWithoutAHandler) {
    std::unique_ptr<GatewayClient> player = Player(100);
    // No row: only logged, nothing answered.
    ASSERT_TRUE(player->SendToHall(proto::ReqQueryRoom, "\x08\x01"));
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnMessage|unknown cmd,cmd:1138")) << run_.HallLog();
    // Ids above 32767 are read as negative ones.
    ASSERT_TRUE(player->SendToHall(static_cast<int16_t>(40000), ""));
    // A command is a signed 16-bit number: 40000 - 65536 = -25536, which is what the log shows.
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnMessage|unknown cmd,cmd:-25536")) << run_.HallLog();
    // An unknown command gets no error notice, unlike a known one whose body does not parse. One
    // wait covers both frames sent above.
    EXPECT_FALSE(player->Expect(proto::NotifyErrorCode, milliseconds(300)));

    // The hall goes on serving.
    proto::CProtoReqUserData data;
    data.set_m_id(100);
    ASSERT_TRUE(player->SendToHall(proto::ReqUserData, &data));
    EXPECT_TRUE(player->Expect(proto::RspUserData, milliseconds(5000)));
}

// The cases share one database and run in the order of the table, and several build on the one
// before: "type already stored" needs the 1 written by "type set", and "ban again" needs the 5 of
// "ban". Moving or removing a case changes what later ones find.
TEST_F(HallRequests, AdministrationRequests) {
    struct Case {
        const char* what;
        int sender;
        int cmd;
        std::function<void(google::protobuf::Message*)> fill;  // nullptr: none
        int reply_cmd;
        int expected_err;
        int target;
        const char* column;
        std::string value_after;
    };
    // The inner lambda captures by copy because mid and type are gone once set_type has returned.
    // Its cast is unchecked, so a row must pair it with the command whose request type it fills;
    // ban and mute work the same way.
    auto set_type = [](int mid, int type) {
        return [=](google::protobuf::Message* m) {
            auto* r = static_cast<proto::CProtoReqSetUserType*>(m);
            r->set_mid(mid);
            r->set_type(type);
        };
    };
    auto ban = [](int mid, int status) {
        return [=](google::protobuf::Message* m) {
            auto* r = static_cast<proto::CProtoReqFengUser*>(m);
            r->set_target_mid(mid);
            r->set_status(status);
        };
    };
    auto mute = [](int mid, int status) {
        return [=](google::protobuf::Message* m) {
            auto* r = static_cast<proto::CProtoReqMutedUser*>(m);
            r->set_target_mid(mid);
            r->set_status(status);
        };
    };
    const int T = proto::ReqSetUserType, B = proto::ReqFengUser, M = proto::ReqMutedUser;
    const int TR = proto::RspSetUserType, BR = proto::RspFengUser, MR = proto::RspMutedUser;
    // The codes differ between requests. For a type change -2 means no right, -3 a type that is
    // refused and -1 that no row changed; for ban and mute -1 means no right and -2 no change. The
    // right is checked before the type: type 2 gives -3 to sender 203, who has the right, but -2
    // to 205, who has not.
    const std::vector<Case> cases = {
        {"type, no right", 100, T, set_type(300, 1), TR, -2, 300, "user_type", "0"},
        {"type, no row of the sender", 9999, T, set_type(300, 1), TR, -2, 300, "user_type", "0"},
        {"type 2 refused after the right", 203, T, set_type(300, 2), TR, -3, 300, "user_type", "0"},
        {"type 2 without the right", 205, T, set_type(300, 2), TR, -2, 300, "user_type", "0"},
        {"negative type", 202, T, set_type(300, -1), TR, -3, 300, "user_type", "0"},
        {"type set", 204, T, set_type(300, 1), TR, 0, 300, "user_type", "1"},
        {"type already stored", 208, T, set_type(300, 1), TR, -1, 300, "user_type", "1"},
        {"type of nobody", 202, T, set_type(9999, 1), TR, -1, 9999, "user_type", "<none>"},
        {"type set back", 202, T, set_type(300, 0), TR, 0, 300, "user_type", "0"},
        {"ban by an agent", 200, B, ban(300, 1), BR, -1, 300, "status", "0"},
        {"ban by type 6", 206, B, ban(300, 1), BR, -1, 300, "status", "0"},
        {"ban by type 7", 207, B, ban(300, 1), BR, -1, 300, "status", "0"},
        {"ban", 203, B, ban(300, 5), BR, 0, 300, "status", "5"},
        {"ban again", 204, B, ban(300, 5), BR, -2, 300, "status", "5"},
        {"ban of an administrator", 208, B, ban(202, -3), BR, 0, 202, "status", "-3"},
        {"ban of nobody", 202, B, ban(9999, 1), BR, -2, 9999, "status", "<none>"},
        {"mute by a common player", 100, M, mute(300, 1), MR, -1, 300, "jinyan", "0"},
        {"mute by type 5", 205, M, mute(300, 1), MR, -1, 300, "jinyan", "0"},
        {"mute", 202, M, mute(300, 1), MR, 0, 300, "jinyan", "1"},
        {"mute again", 208, M, mute(300, 1), MR, -2, 300, "jinyan", "1"},
        {"mute of oneself", 204, M, mute(204, 2), MR, 0, 204, "jinyan", "2"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> player = Player(c.sender);
        std::unique_ptr<google::protobuf::Message> req;
        // The class made here must be the one that the row's fill casts to. Both follow from cmd,
        // so a new command needs a line here as well.
        if (c.cmd == T) req = std::make_unique<proto::CProtoReqSetUserType>();
        if (c.cmd == B) req = std::make_unique<proto::CProtoReqFengUser>();
        if (c.cmd == M) req = std::make_unique<proto::CProtoReqMutedUser>();
        c.fill(req.get());
        ASSERT_TRUE(player->SendToHall(c.cmd, req.get())) << c.what;
        GatewayClient::Frame reply;
        ASSERT_TRUE(player->Receive(c.reply_cmd, &reply)) << c.what;
        // Protobuf bytes do not name their message type, so one class can read all three replies
        // as long as the field has the same number and type in each.
        proto::CProtoRspSetUserType rsp;  // the three replies share their one field
        ASSERT_TRUE(rsp.ParseFromString(reply.body)) << c.what;
        EXPECT_EQ(c.expected_err, rsp.err()) << c.what;
        // The row is read right after the reply without waiting, so the change has to be stored
        // before the hall answers. For refused requests this checks that the old value stayed.
        EXPECT_EQ(c.value_after, User(c.target, c.column)) << c.what;
    }
    EXPECT_TRUE(run_.HallLogged("(INFO) SetUserType|mid:204,target_mid:300,user_type:1"));

    // A request without its second field is not run.
    std::unique_ptr<GatewayClient> gm = Player(202);
    // The request names a target but no status. The notice, with -1 and the name of the request,
    // comes in place of RspMutedUser.
    proto::CProtoReqMutedUser partial;
    partial.set_target_mid(300);
    ASSERT_TRUE(gm->SendToHall(M, &partial));
    proto::CProtoNotifyErrorCode err;
    ASSERT_TRUE(gm->ReceiveMessage(proto::NotifyErrorCode, &err));
    EXPECT_EQ(-1, err.err());
    EXPECT_EQ("ReqMutedUser", err.err_msg());
}

// Who may look at whom decides the answer. Senders 202, 203, 204 and 208 may see other players, an
// agent those bound to him, and the common player himself. A refused agent gets -73, and a common
// or type 5 player gets -87.
TEST_F(HallRequests, TargetInformation) {
    struct Case {
        const char* what;
        int sender;
        int target;
        int gold_type;
        int error;
        // Refusals leave mid out of the reply, while a permitted question about nobody (-81) still
        // returns it. A client can therefore not count on mid being set when there is an error.
        bool has_mid;
        // Gold type 1 reads the diamonds and 2 the fund in the official club. For other types the
        // request succeeds but the field stays unset, which is not the same as the "0.0" of a
        // player without a fund.
        std::string remain_gold;  // "<absent>" when not set
    } cases[] = {
        {"own diamonds", 100, 100, 1, 0, true, "50"},
        {"staff, diamonds", 202, 300, 1, 0, true, "120"},
        {"staff, official fund", 208, 300, 2, 0, true, "35.5"},
        {"staff, fund outside the club", 204, 100, 2, 0, true, "0.0"},
        {"staff, other gold type", 203, 300, 3, 0, true, "<absent>"},
        {"staff, gold type 0", 203, 300, 0, 0, true, "<absent>"},
        {"staff, nobody", 202, 9999, 1, -81, true, "<absent>"},
        {"agent, bound player", 200, 201, 1, 0, true, "7"},
        {"agent, other player", 200, 300, 1, -73, false, "<absent>"},
        {"common player, other player", 100, 300, 1, -87, false, "<absent>"},
        {"type 5, other player", 205, 300, 1, -87, false, "<absent>"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> player = Player(c.sender);
        proto::CProtoReqTargetInfo req;
        req.set_mid(c.target);
        req.set_gold_type(c.gold_type);
        ASSERT_TRUE(player->SendToHall(proto::ReqTargetInfo, &req)) << c.what;
        proto::CProtoRspTargetInfo rsp;
        ASSERT_TRUE(player->ReceiveMessage(proto::RspTargetInfo, &rsp)) << c.what;
        EXPECT_EQ(c.error, rsp.error()) << c.what;
        EXPECT_EQ(c.has_mid, rsp.has_mid()) << c.what;
        EXPECT_EQ(c.remain_gold, rsp.has_remain_gold() ? rsp.remain_gold() : "<absent>") << c.what;
        // Name, type and gold type are compared just for successful answers; for errors the checks
        // above are all that is expected.
        if (c.error == 0) {
            EXPECT_EQ(c.target, rsp.mid()) << c.what;
            EXPECT_EQ(c.gold_type, rsp.gold_type()) << c.what;
            EXPECT_EQ(User(c.target, "Nike"), rsp.name()) << c.what;
            EXPECT_EQ(User(c.target, "user_type"), std::to_string(rsp.user_type())) << c.what;
        }
    }
}

// A fund that cannot be read is answered as a failure, not as 0.0; the
// diamonds, which do not read it, still answer.
TEST_F(HallRequests, TargetInformationWithAnUnreadableFund) {
    // Renaming the table makes the fund query fail while the rows themselves survive. The expected
    // 0 is the number of rows affected, since a rename changes none.
    ASSERT_EQ(0, run_.GameExec("RENAME TABLE `club` TO `club_gone`")) << run_.dbs.LastError();
    struct Case {
        int gold_type;
        int error;
        std::string remain_gold;  // "<absent>" when not set
    } cases[] = {
        {2, -101, "<absent>"},
        {1, 0, "120"},
    };
    std::unique_ptr<GatewayClient> staff = Player(202);
    for (const Case& c : cases) {
        proto::CProtoReqTargetInfo req;
        req.set_mid(300);
        req.set_gold_type(c.gold_type);
        ASSERT_TRUE(staff->SendToHall(proto::ReqTargetInfo, &req)) << c.gold_type;
        proto::CProtoRspTargetInfo rsp;
        ASSERT_TRUE(staff->ReceiveMessage(proto::RspTargetInfo, &rsp)) << c.gold_type;
        EXPECT_EQ(c.error, rsp.error()) << c.gold_type;
        // Unlike the refusals for lack of rights, this failure still says which player was asked
        // about.
        EXPECT_EQ(300, rsp.mid()) << c.gold_type;
        EXPECT_EQ(c.remain_gold, rsp.has_remain_gold() ? rsp.remain_gold() : "<absent>") << c.gold_type;
    }
    ASSERT_EQ(0, run_.GameExec("RENAME TABLE `club_gone` TO `club`"));
}

}  // namespace

namespace {

// Texts with 4-byte characters travel whole from the database to the player.
TEST_F(HallRequests, AnEmojiNicknameIsReadBackWhole) {
    // The literal is split before the B because a \x escape takes in every hex digit that follows,
    // and B is one: "\x80B" would be read as a single escape. The two parts join into 10 bytes,
    // two letters and two characters of 4 bytes each.
    const std::string name =
        "A\xF0\x9F\x98\x80"
        "B\xF0\x9F\x8E\xB2";  // A😀B🎲
    ASSERT_EQ(1, run_.GameExec("INSERT INTO `user`(`Id`,`Nike`) VALUES(400,'" + name + "')"));
    std::unique_ptr<GatewayClient> staff = Player(202);
    proto::CProtoReqTargetInfo req;
    req.set_mid(400);
    req.set_gold_type(1);
    ASSERT_TRUE(staff->SendToHall(proto::ReqTargetInfo, &req));
    proto::CProtoRspTargetInfo rsp;
    ASSERT_TRUE(staff->ReceiveMessage(proto::RspTargetInfo, &rsp));
    EXPECT_EQ(0, rsp.error());
    // A byte-for-byte comparison of std::string. MySQL's three-byte utf8 cannot hold these
    // characters, so the columns and the connections on the way must use the four-byte form for
    // the name to come back unchanged.
    EXPECT_EQ(name, rsp.name());
}

}  // namespace
