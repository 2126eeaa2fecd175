// The shield list through the running hall: the Redis set loaded at login and
// dropped at logout, the test (1157) and the changes (1258) with their codes,
// MySQL and Redis kept alike when either fails; and the test other callers
// (club chat) make in the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ShieldSets.h"
#include "game_client.pb.h"
#include "hall_process.h"
#include "test_env.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

std::string Key(int mid) { return "PLAYER_SHIELD_LIST:" + std::to_string(mid); }

class HallShield : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(run_.GameExec("INSERT INTO `user`(`Id`,`Nike`) VALUES(100,'owner'),(101,'plain'),"
                                "(102,'stale'),(300,'a'),(301,'b'),(302,'c')"),
                  1)
            << run_.dbs.LastError();
        // 100 shields 300, 301 and -7, and shielded 302 once; 101 lifted all
        // his shields; 102 shields 300.
        ASSERT_GE(run_.GameExec("INSERT INTO `shield_list`(`mid`,`shield_mid`,`status`) VALUES"
                                "(100,300,1),(100,301,1),(100,302,0),(100,-7,1),(101,300,0),(101,301,0),"
                                "(102,300,1)"),
                  1)
            << run_.dbs.LastError();
    }

    void Start() {
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    }

    // The members of the player's set, sorted; empty without the key.
    std::vector<std::string> Members(int mid) {
        std::vector<std::string> members;
        run_.redis_client.smembers(Key(mid), members);
        std::sort(members.begin(), members.end());
        return members;
    }
    bool KeyExists(int mid) {
        bool exists = false;
        run_.redis_client.exists({Key(mid)}, exists);
        return exists;
    }
    std::string Row(int mid, int target) {
        return run_.GameCell("SELECT `status` FROM `shield_list` WHERE `mid` = " + std::to_string(mid) +
                             " AND `shield_mid` = " + std::to_string(target));
    }

    // 1157: the status the hall reports.
    int Shielded(GatewayClient& player, int target) {
        proto::CProtoReqUserShieldInfo req;
        req.set_target_mid(target);
        EXPECT_TRUE(player.SendToHall(proto::ReqUserShieldInfo, &req));
        proto::CProtoRspUserShieldInfo rsp;
        EXPECT_TRUE(player.ReceiveMessage(proto::RspUserShieldInfo, &rsp));
        EXPECT_EQ(target, rsp.target_mid());
        return rsp.status();
    }
    // 1258: the reply's err, its echoes checked.
    int Shield(GatewayClient& player, int target, int status) {
        proto::CProtoReqShieldUser req;
        req.set_target_mid(target);
        req.set_status(status);
        EXPECT_TRUE(player.SendToHall(proto::ReqShieldUser, &req));
        proto::CProtoRspShieldUser rsp;
        EXPECT_TRUE(player.ReceiveMessage(proto::RspShieldUser, &rsp));
        EXPECT_EQ(target, rsp.target_mid());
        EXPECT_EQ(status, rsp.status());
        return rsp.has_err() ? rsp.err() : 12345;
    }

    HallRun run_;
};

typedef std::vector<std::string> Texts;

TEST_F(HallShield, TheSetLivesFromLoginToLogout) {
    // A set left by a hall that stopped while 102 was online.
    bool added = false;
    ASSERT_EQ(0, run_.redis_client.sadd(Key(102), std::string("999"), added));
    Start();

    std::unique_ptr<GatewayClient> owner = run_.Player(100);
    EXPECT_TRUE(halltest::WaitFor(
        [&]() {
            return Members(100) == Texts{"-7", "300", "301"};
        },
        milliseconds(5000)))
        << ::testing::PrintToString(Members(100));
    std::unique_ptr<GatewayClient> plain = run_.Player(101);
    std::unique_ptr<GatewayClient> stale = run_.Player(102);
    // Each answer comes after that player's login steps.
    EXPECT_EQ(0, Shielded(*plain, 300));
    EXPECT_FALSE(KeyExists(101)) << "only lifted rows: no set";
    EXPECT_EQ(1, Shielded(*stale, 999));
    EXPECT_EQ((Texts{"300", "999"}), Members(102)) << "the login adds to what is there";

    owner->Close();
    EXPECT_TRUE(halltest::WaitFor([&]() { return !KeyExists(100); }, milliseconds(5000)));
    stale->Close();
    EXPECT_TRUE(halltest::WaitFor([&]() { return !KeyExists(102); }, milliseconds(5000)));
    // Dropped by name: KEYS, which walks the whole server, is never sent.
    RedisReply stats;
    ASSERT_EQ(0, run_.redis_client.GetRedisClient()->Command({"INFO", "commandstats"}, stats));
    EXPECT_EQ(std::string::npos, stats.as_string().find("cmdstat_keys")) << stats.as_string();
    EXPECT_NE(std::string::npos, stats.as_string().find("cmdstat_del")) << stats.as_string();

    // Back online, the set is loaded again from the rows.
    owner = run_.Player(100);
    EXPECT_EQ(1, Shielded(*owner, -7));
    EXPECT_EQ((Texts{"-7", "300", "301"}), Members(100));
}

// The list is read with the login's other statements; when it cannot be
// read the login still goes through, and the failure is logged.
TEST_F(HallShield, AListThatCannotBeReadLeavesTheRestOfTheLogin) {
    Start();
    ASSERT_EQ(0, run_.GameExec("RENAME TABLE `shield_list` TO `shield_list_away`")) << run_.dbs.LastError();
    std::unique_ptr<GatewayClient> owner = run_.Player(100);
    EXPECT_EQ("1", run_.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = 100", "1"));
    EXPECT_TRUE(run_.WaitLogged("(ERROR) InitPlayerBlackLlist|black_list not have any value")) << run_.HallLog();
    EXPECT_FALSE(KeyExists(100));
    ASSERT_EQ(0, run_.GameExec("RENAME TABLE `shield_list_away` TO `shield_list`"));

    owner->Close();
    EXPECT_EQ("0", run_.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = 100", "0"));
    owner = run_.Player(100);
    EXPECT_TRUE(halltest::WaitFor([&]() { return Members(100) == Texts{"-7", "300", "301"}; },
                                  milliseconds(5000)))
        << ::testing::PrintToString(Members(100));
}

TEST_F(HallShield, ShieldAndLiftAnswerTheirCodes) {
    Start();
    std::unique_ptr<GatewayClient> owner = run_.Player(100);
    struct Case {
        const char* what;
        int target;
        int status;  // of the request
        int err;
        int shielded_after;     // 1157 and the Redis set
        std::string row_after;  // the pair's row status
    } cases[] = {
        {"already shielded", 300, 1, -257, 1, "1"},
        {"lift one never shielded", 555, 0, -256, 0, "<none>"},
        {"lift one lifted before", 302, 0, -256, 0, "0"},
        {"shield again", 302, 1, 0, 1, "1"},
        {"lift", 300, 0, 0, 0, "0"},
        {"shield after a lift", 300, 1, 0, 1, "1"},
        {"status 2 changes nothing", 555, 2, 0, 0, "<none>"},
        {"status -1 changes nothing", 300, -1, 0, 1, "1"},
        {"oneself", 100, 1, 0, 1, "1"},
        {"no user row", 9999, 1, 0, 1, "1"},
        {"negative id", -5, 1, 0, 1, "1"},
        {"lift a negative id", -7, 0, 0, 0, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.err, Shield(*owner, c.target, c.status)) << c.what;
        EXPECT_EQ(c.shielded_after, Shielded(*owner, c.target)) << c.what;
        const std::vector<std::string> members = Members(100);
        const bool in_set =
            std::find(members.begin(), members.end(), std::to_string(c.target)) != members.end();
        EXPECT_EQ(c.shielded_after == 1, in_set) << c.what;
        EXPECT_EQ(c.row_after, Row(100, c.target)) << c.what;
    }
    // Whose set it is: the owner's, never the target's.
    std::unique_ptr<GatewayClient> target = run_.Player(300);
    EXPECT_EQ(0, Shielded(*target, 100));
    EXPECT_EQ(1, Shielded(*owner, 300));
}

TEST_F(HallShield, ARequestActsOnTheSendersOwnSet) {
    Start();
    std::unique_ptr<GatewayClient> sender = run_.Player(101);
    // A head that names another player as its source.
    common::head head;
    head.mutable_src()->set_type(common::emEpType_Client);
    head.mutable_src()->set_id(100);
    head.mutable_dst()->set_type(common::emEpType_Hall);
    proto::CProtoReqShieldUser req;
    req.set_target_mid(302);
    req.set_status(1);
    ASSERT_TRUE(sender->Send(proto::ReqShieldUser, head, req.SerializeAsString()));
    proto::CProtoRspShieldUser rsp;
    ASSERT_TRUE(sender->ReceiveMessage(proto::RspShieldUser, &rsp));
    EXPECT_EQ(0, rsp.err());
    EXPECT_EQ("1", Row(101, 302));
    EXPECT_EQ("0", Row(100, 302));
    EXPECT_EQ(Texts{"302"}, Members(101));
}

TEST_F(HallShield, AFailedWriteLeavesMysqlAndRedisAlike) {
    ASSERT_EQ(1, run_.GameExec("INSERT INTO `shield_list`(`mid`,`shield_mid`,`status`) VALUES(100,667,1)"));
    // MySQL refuses any write of the pairs with 666 and 667.
    ASSERT_EQ(0,
              run_.GameExec("CREATE TRIGGER `refuse_shield` BEFORE INSERT ON `shield_list` FOR EACH ROW "
                            "BEGIN IF NEW.`shield_mid` IN (666, 667) THEN "
                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; END IF; END"))
        << run_.dbs.LastError();
    Start();
    std::unique_ptr<GatewayClient> owner = run_.Player(100);
    ASSERT_EQ(1, Shielded(*owner, 667));

    EXPECT_EQ(-1, Shield(*owner, 666, 1));
    EXPECT_EQ(0, Shielded(*owner, 666)) << "Redis was put back";
    EXPECT_EQ("<none>", Row(100, 666));
    EXPECT_EQ(-1, Shield(*owner, 667, 0));
    EXPECT_EQ(1, Shielded(*owner, 667)) << "Redis was put back";
    EXPECT_EQ("1", Row(100, 667));

    // A set Redis cannot work on (a key of another type) fails both ways.
    std::unique_ptr<GatewayClient> plain = run_.Player(101);
    EXPECT_EQ(0, Shielded(*plain, 300));  // the login steps are done
    ASSERT_EQ(0, run_.redis_client.set_asyn(Key(101), "not a set"));
    EXPECT_EQ(-1, Shield(*plain, 302, 1));
    EXPECT_EQ("<none>", Row(101, 302));
    EXPECT_EQ(-1, Shield(*plain, 300, 0));
    EXPECT_EQ("0", Row(101, 300));
    EXPECT_EQ(0, Shielded(*plain, 300));

    // Redis gone: failures, MySQL untouched.
    run_.redis.Kill();
    EXPECT_EQ(-1, Shield(*owner, 302, 1));
    EXPECT_EQ("0", Row(100, 302));
    EXPECT_EQ(-1, Shield(*owner, 300, 0));
    EXPECT_EQ("1", Row(100, 300));
    EXPECT_EQ(0, Shielded(*owner, 300));
}

// The test as the club manager makes it: owner first, then the player looked
// for; a failure is never a shield.
TEST(ShieldTest, CheckPlayerinBlackListAsOtherCallersSeeIt) {
    redis_cfg cfg;
    cfg.host_ = testenv::RedisHost();
    cfg.port_ = testenv::RedisPort();
    cfg.timeout_ms_ = 2000;
    CRedisWrapper* redis = CRedisWrapper::getInstance();
    redis->Init(cfg);
    // Ids of this test's own on the shared server.
    const int owner = 2121001, other = 2121002, wrong_type = 2121003, offline = 2121004;
    bool done = false;
    redis->del({Key(owner), Key(wrong_type), Key(offline)}, done);
    ASSERT_EQ(0, redis->sadd(Key(owner), std::vector<std::string>{std::to_string(other), "-2121005"}, done));
    ASSERT_EQ(0, redis->set_asyn(Key(wrong_type), std::to_string(other)));
    struct Case {
        int mid;
        int target;
        bool shielded;
    } cases[] = {
        {owner, other, true},  {owner, -2121005, true}, {owner, 2121005, false},    {other, owner, false},
        {owner, owner, false}, {offline, other, false}, {wrong_type, other, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.shielded, ShieldSets::CheckPlayerinBlackList(c.mid, c.target))
            << c.mid << " " << c.target;
    }
    redis->del({Key(owner), Key(wrong_type)}, done);
}

}  // namespace
