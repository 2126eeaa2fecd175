// Club funds through the running hall: fund transfers of GMs and agents in
// the official club (1129 with gold type 2), their gold_log and transfer
// rows and pushes (14), a member's fund (1500) and the transfer logs (1112,
// 1114, 1116).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brenlox2/database.h"
#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// Drives a running hall through gateway clients and compares its replies with the member rows, log
// tables and pushes that club fund requests leave behind. The fixture seeds users and clubs first,
// a test then adds its own configuration, triggers or log rows, and only after that does Start
// launch the hall and let players log in. SendFundTransfer and Ask turn a request into an error
// code or reply body, while Fund reads the stored balance past the hall. Two tests hold a member
// row from a second database connection to force waits and lost links. The concurrency test at the
// end works without a hall and calls the stored procedure directly.
class HallClubFunds : public ::testing::Test {
protected:
    // Runs before the hall exists, so its rows are in place at the first login. The fatal
    // assertions keep a test body from running on half-seeded tables, where a wrong fund would
    // look like an error of the hall.
    void SetUp() override {
        // 200 and 220 are agents; 201, 210 and 211 are bound to 200, 221 to 220.
        ASSERT_GE(
            run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`bind_agent`,`parent_country`) VALUES"
                          "(100,'common',0,0,''),(200,'agent',1,0,'Malaysia'),(201,'bound',0,200,'HS'),"
                          "(202,'super',2,0,''),(203,'servermgr',3,0,''),(204,'gm',4,0,''),"
                          "(208,'operator',8,0,''),(210,'bound2',0,200,''),(211,'unlisted',0,200,''),"
                          "(220,'agent2',1,0,''),(221,'other',0,220,''),(230,'president',0,0,''),"
                          "(231,'member',0,0,''),(300,'target',0,0,'HS'),(9998,'outsider',0,0,'')"),
            1)
            << run_.dbs.LastError();
        // Players 100, 203, 204 and 208 get no row in club 1001: their login adds one with fund
        // 0.0, which the cases below expect. 211 and 9998 have none either and do not log in, so
        // they stand for targets outside the club. In club 1002, position 2 marks 230 as the
        // president and 231 is a plain member.
        ASSERT_GE(run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                                "(1001,'Official',999999,1),(1002,'Friends',230,0);"
                                "INSERT INTO `club_members`(`club_id`,`mid`,`position`,`club_fund`) VALUES"
                                "(1001,200,0,1.5),(1001,201,0,0.0),(1001,202,0,50.0),(1001,210,0,0.0),"
                                "(1001,220,0,100.0),(1001,221,0,5.0),(1001,300,0,3.0),"
                                "(1002,230,2,0.0),(1002,231,0,7.5)"),
                  1)
            << run_.dbs.LastError();
    }

    // Kept apart from SetUp so that a test can first write configuration, Redis values, triggers
    // or old log rows. It waits for the logger as well as the hall, because the tests count rows
    // in the log tables after their transfers.
    void Start() {
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        ASSERT_TRUE(run_.WaitLoggerRegistered());
    }

    std::string Fund(int mid, int club_id = 1001) {
        return run_.GameCell("SELECT `club_fund` FROM `club_members` WHERE `club_id` = " +
                             std::to_string(club_id) + " AND `mid` = " + std::to_string(mid));
    }

    // The test framework builds a fresh fixture object for each test, so a trigger, a changed fund
    // or a configuration set by one test does not reach the next.
    HallRun run_;
};

// Filled by position in the case tables, so the order of the fields matters: {201, "1.0", 1, 2, 3}
// gives 1.0 to player 201 with op_user 2 and gm_type 3.
struct FundTransfer {
    int target;
    // Decimal text, as sent. One decimal is kept: "12.34" moves 12.3.
    std::string count;
    // Seen from the sender: 1 gives to the target, 2 takes back from him.
    int opt_type;
    int op_user;  // 0: absent
    // Carried into the target's gold_log row; the sending agent's own row gets 0 instead.
    int gm_type;
};

// Sends one request with gold type 2, which selects the club fund, and blocks until its reply is
// there. By the time it returns the transfer has been decided, so the caller may read Fund at
// once. A test that must act between request and reply builds the message by hand instead.
int SendFundTransfer(GatewayClient& sender, const FundTransfer& t) {
    proto::CProtoReqTransferCard req;
    req.set_target(t.target);
    req.set_count(t.count);
    req.set_opt_type(t.opt_type);
    req.set_gold_type(2);
    req.set_gm_type(t.gm_type);
    // Left unset for 0, so that "absent" can be tested apart from a wrong value; for an agent both
    // 0 and 1 end in -87.
    if (t.op_user != 0) req.set_op_user(t.op_user);
    proto::CProtoRspTransferCard rsp;
    EXPECT_TRUE(sender.SendToHall(proto::ReqTransferCard, &req));
    EXPECT_TRUE(sender.ReceiveMessage(proto::RspTransferCard, &rsp));
    EXPECT_EQ(2, rsp.gold_type());
    return rsp.error();
}

TEST_F(HallClubFunds, FundTransfers) {
    // 9998 does not log in, so no login would put his country into Redis. Logging him in is no way
    // out, as it would also make him a member and spoil the cases that need an outsider.
    run_.redis_client.hset("web_user_basic_info_9998", "parent_country", "Other");
    Start();
    // Players whose pushes are looked at; their logins copy their countries
    // to Redis. Every sender's login makes him a member of the official club.
    std::unique_ptr<GatewayClient> target = run_.Player(300);
    std::unique_ptr<GatewayClient> agent = run_.Player(200);
    std::unique_ptr<GatewayClient> bound = run_.Player(201);
    // Keyed by player id and used twice: to look for pushes, and to let 200 send over the
    // connection he already has instead of logging in a second time.
    std::map<int, GatewayClient*> watched = {{300, target.get()}, {200, agent.get()}, {201, bound.get()}};

    typedef std::vector<std::pair<int, std::string>> Pushes;  // player, fund pushed
    // One transfer and the state it must leave. The rows build on each other: 300 starts with 3.0,
    // has 13.5 after the first gift of 10.5 and 25.8 after 12.3 more, and later rows rely on that.
    // Inserting or moving a row changes the expected funds of those after it.
    struct Case {
        const char* what;
        int sender;
        FundTransfer transfer;
        // 0 is success. -251 means too little fund, also when the row to take from is missing;
        // -101 means that the fund to be credited has no row; -73 means that the target is not
        // bound to the agent; -87 means that the sender's role, his op_user or himself as target
        // is refused.
        int error;
        // A GM's gift is not paid from his own fund: 202 stays at 50.0 after giving 10.5. An agent
        // pays from his: 1.5 becomes 0.5 after giving 1.0.
        std::string sender_fund_after;
        std::string target_fund_after;
        // A GM's transfer pushes to the target alone, an agent's to both sides, and a refused one
        // to nobody. The order within the list is not checked, since the loop below looks entries
        // up by player.
        Pushes pushes;
    } cases[] = {
        {"a GM gives", 202, {300, "10.5", 1, 0, 7}, 0, "50.0", "13.5", {{300, "13.5"}}},
        {"a GM takes back more than held", 204, {300, "15", 2, 0, 0}, -251, "0.0", "13.5", {}},
        {"a GM gives to a player outside the club", 202, {9998, "5", 1, 0, 0}, -101, "50.0", "<none>", {}},
        // A missing row holds nothing: taking from it is too little fund.
        {"a GM takes from a player outside the club", 202, {9998, "5", 2, 0, 0}, -251, "50.0", "<none>", {}},
        {"the first decimal counts", 204, {300, "12.34", 1, 0, 0}, 0, "0.0", "25.8", {{300, "25.8"}}},
        {"an agent gives more than he holds", 200, {201, "2.0", 1, 2, 0}, -251, "1.5", "0.0", {}},
        {"an agent gives", 200, {201, "1.0", 1, 2, 3}, 0, "0.5", "1.0", {{201, "1.0"}, {200, "0.5"}}},
        {"an agent takes back", 200, {201, "1", 2, 2, 0}, 0, "1.5", "0.0", {{201, "0.0"}, {200, "1.5"}}},
        {"an agent takes back more than held", 200, {201, "0.1", 2, 2, 0}, -251, "1.5", "0.0", {}},
        {"an agent with op_user 1", 200, {201, "1.0", 1, 1, 0}, -87, "1.5", "0.0", {}},
        {"an agent without op_user", 200, {201, "1.0", 1, 0, 0}, -87, "1.5", "0.0", {}},
        {"an agent to himself", 200, {200, "1.0", 1, 2, 0}, -87, "1.5", "1.5", {}},
        {"an agent to another agent's player", 200, {221, "1.0", 1, 2, 0}, -73, "1.5", "5.0", {}},
        {"an agent to a player bound to nobody", 200, {300, "1.0", 1, 2, 0}, -73, "1.5", "25.8", {}},
        {"an agent to his player outside the club", 200, {211, "1.0", 1, 2, 0}, -101, "1.5", "<none>", {}},
        {"an agent takes back from his player outside the club",
         200,
         {211, "1.0", 2, 2, 0},
         -251,
         "1.5",
         "<none>",
         {}},
        {"a server manager", 203, {300, "1.0", 1, 2, 0}, -87, "0.0", "25.8", {}},
        {"an operator", 208, {300, "1.0", 1, 2, 0}, -87, "0.0", "25.8", {}},
        {"a player", 100, {300, "1.0", 1, 2, 0}, -87, "0.0", "25.8", {}},
    };
    // Runs the rows in order against one hall, without resetting funds between them.
    for (const Case& c : cases) {
        // Owns the connection of a sender who is not watched and closes it at the end of the
        // round. The raw pointer below would dangle if the client were a temporary.
        std::unique_ptr<GatewayClient> own;
        GatewayClient* sender =
            watched.count(c.sender) ? watched[c.sender] : (own = run_.Player(c.sender)).get();
        EXPECT_EQ(c.error, SendFundTransfer(*sender, c.transfer)) << c.what;
        EXPECT_EQ(c.sender_fund_after, Fund(c.sender)) << c.what;
        EXPECT_EQ(c.target_fund_after, Fund(c.transfer.target)) << c.what;
        for (const auto& w : watched) {
            // Stays empty when no push is due to this player. That is unambiguous, as a pushed
            // fund has at least the text "0.0".
            std::string expected;
            for (const auto& p : c.pushes) {
                if (p.first == w.first) expected = p.second;
            }
            proto::CProtoNotifyClubFund notify;
            // An expected push gets up to 5 seconds and returns as soon as it comes. Absence can
            // only be shown by waiting, so it costs the full 50 ms per watched player and is kept
            // short.
            const bool pushed = w.second->ReceiveMessage(proto::NotifyClubFund, &notify,
                                                         milliseconds(expected.empty() ? 50 : 5000));
            EXPECT_EQ(!expected.empty(), pushed) << c.what << ": push to " << w.first;
            if (pushed) EXPECT_EQ(expected, notify.m_clubfund()) << c.what << ": push to " << w.first;
        }
    }
    // The two transfers answered with -101 for lack of a member row each leave an error line with
    // the club, the player and the amount that could not be credited.
    EXPECT_TRUE(
        run_.HallLogged("(ERROR) TransferFund|UpdateClubFund failed,offi_club_id:1001,mid:9998,change:5.0"));
    EXPECT_TRUE(
        run_.HallLogged("(ERROR) TransferFund|UpdateClubFund failed,offi_club_id:1001,mid:211,change:1.0"));

    // Four transfers applied: their rows, one event id for all rows of one.
    EXPECT_EQ("4", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("transfer"), "4"));
    // Each GM transfer writes one row and each agent transfer two, one for either side: 1 + 1 + 2
    // + 2 = 6. The waits also make sure that the single reads below find the rows already written.
    EXPECT_EQ("6", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("gold_log"), "6"));
    // Joins the columns into one text so that a whole row is compared at once. CONCAT_WS skips
    // NULL but keeps empty strings, so a column that turns NULL shortens the text and fails the
    // comparison. The appended condition has to match a single row.
    const std::string gold =
        "CONCAT_WS(',',`club_id`,`mid`,`change`,`after_gold`,`type`,`game_id`,`param`,`gm_type`,`country`) "
        "FROM " +
        run_.LogTable("gold_log") + " WHERE ";
    // The param column names the other party, here GM 202, and the 7 is the request's gm_type.
    // Type 27 marks a fund received from a GM.
    EXPECT_EQ("1001,300,10.5,13.5,27,0,202,7,HS", run_.GameCell("SELECT " + gold + "`change` = 10.5"));
    EXPECT_EQ("1001,300,12.3,25.8,27,0,204,0,HS", run_.GameCell("SELECT " + gold + "`change` = 12.3"));
    // 201 has two rows, one per direction, so the sign of the change tells them apart. Between an
    // agent and his player, type 26 goes with the side that gains and 25 with the side that loses,
    // whoever asked for the transfer.
    EXPECT_EQ("1001,201,1.0,1.0,26,0,200,3,HS",
              run_.GameCell("SELECT " + gold + "`mid` = 201 AND `change` > 0"));
    // The agent's side of the same gift: param is now 201, the country is the agent's own, and
    // gm_type is 0 although the request carried 3.
    EXPECT_EQ("1001,200,-1.0,0.5,25,0,201,0,Malaysia",
              run_.GameCell("SELECT " + gold + "`mid` = 200 AND `change` < 0"));
    EXPECT_EQ("1001,201,-1.0,0.0,25,0,200,0,HS",
              run_.GameCell("SELECT " + gold + "`mid` = 201 AND `change` < 0"));
    EXPECT_EQ("1001,200,1.0,1.5,26,0,201,0,Malaysia",
              run_.GameCell("SELECT " + gold + "`mid` = 200 AND `change` > 0"));
    // Source and target stand in one row here, each with the fund he has left. src_type equals the
    // sender's user_type, for example 2 for player 202.
    const std::string transfer =
        "CONCAT_WS(',',`club_id`,`src_mid`,`src_type`,`transfer_count`,`src_remain`,`dst_mid`,`dst_remain`,"
        "`remake`,`opt_type`,`opt_sub_type`) FROM " +
        run_.LogTable("transfer") + " WHERE ";
    // The two commas after 13.5 enclose an empty remake column. The source's remainder is the GM's
    // untouched 50.0.
    EXPECT_EQ("1001,202,2,10.5,50.0,300,13.5,,1,2",
              run_.GameCell("SELECT " + transfer + "`transfer_count` = 10.5"));
    // The GM's own fund, which the transfer leaves alone (he joined at login).
    EXPECT_EQ("1001,204,4,12.3,0.0,300,25.8,,1,2",
              run_.GameCell("SELECT " + transfer + "`transfer_count` = 12.3"));
    EXPECT_EQ("1001,200,1,1.0,0.5,201,1.0,,1,2",
              run_.GameCell("SELECT " + transfer + "`transfer_count` = 1.0"));
    // Taking back keeps the agent as source and opt_type 1, although the request said 2; the
    // direction shows only in the negative count.
    EXPECT_EQ("1001,200,1,-1.0,1.5,201,0.0,,1,2",
              run_.GameCell("SELECT " + transfer + "`transfer_count` = -1.0"));
    // Ties both tables together: param2 in gold_log must repeat the transfer's event id, which has
    // the 36 characters of a UUID. An agent's transfer (src_type 1) needs two such rows, a GM's
    // one. A count of 4 means that this holds for all four transfers.
    EXPECT_EQ("4", run_.GameCell("SELECT COUNT(*) FROM " + run_.LogTable("transfer") +
                                 " AS t WHERE LENGTH(`event_id`) = 36 AND "
                                 "(SELECT COUNT(*) FROM " +
                                 run_.LogTable("gold_log") +
                                 " AS g WHERE g.`param2` = t.`event_id`) = "
                                 "IF(t.`src_type` = 1, 2, 1)"));
}

// The debit and the credit are one: when the second fails, the first is
// undone, nothing is logged and nothing pushed.
TEST_F(HallClubFunds, ATransferWhoseSecondStepFailsChangesNothing) {
    // Fires only when the fund of 210 really changes, so other updates of his row, and those of
    // other members, still pass. The raised SQL state makes the credit fail after the agent has
    // been found able to pay.
    ASSERT_EQ(0,
              run_.GameExec("CREATE TRIGGER `refuse_210` BEFORE UPDATE ON `club_members` FOR EACH ROW BEGIN "
                            "IF NEW.`mid` = 210 AND NEW.`club_fund` <> OLD.`club_fund` THEN "
                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; END IF; END"))
        << run_.dbs.LastError();
    Start();
    std::unique_ptr<GatewayClient> agent = run_.Player(200);
    std::unique_ptr<GatewayClient> bound = run_.Player(210);
    EXPECT_EQ(-101, SendFundTransfer(*agent, {210, "1.0", 1, 2, 0}));
    // Still the seeded 1.5: a debit left standing would show 0.5 here, with 1.0 gone from both
    // funds.
    EXPECT_EQ("1.5", Fund(200));
    EXPECT_EQ("0.0", Fund(210));
    EXPECT_FALSE(agent->Expect(proto::NotifyClubFund, milliseconds(50)));
    EXPECT_FALSE(bound->Expect(proto::NotifyClubFund, milliseconds(50)));
    // The hall's connection is left outside any transaction: its next
    // transfer is seen at once by everybody.
    EXPECT_EQ(0, SendFundTransfer(*agent, {201, "0.5", 1, 2, 0}));
    // Read over another connection than the hall's, so a transfer left in an open transaction
    // would still show 1.5 here.
    EXPECT_EQ("1.0", Fund(200));
    EXPECT_EQ("0.5", Fund(201));
    // One row, from the second transfer. The refused one would have made it two.
    EXPECT_EQ("1", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("transfer"), "1"));
    EXPECT_EQ("2", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("gold_log"), "2"));
    // Asked after the later transfer's rows have arrived, which gives a stray row of the earlier
    // one time to show up.
    EXPECT_EQ("0", run_.GameCell("SELECT COUNT(*) FROM " + run_.LogTable("gold_log") + " WHERE `mid` = 210"));
}

// A transfer that waits for a change made elsewhere to the same fund sees
// that change: the fund is never taken below 0.
TEST_F(HallClubFunds, ATransferRacingAnotherChangeNeverOverdraws) {
    // Room for the wait on a loaded machine: the server's lock-wait limit
    // must not end it first.
    run_.WriteConfig({{"DB/read_timeout_s", "5"}, {"DB/lock_wait_timeout_s", "4"}});
    Start();
    std::unique_ptr<GatewayClient> agent = run_.Player(200);
    brenlox2::Database other;
    ASSERT_TRUE(other.Connect(halltest::MysqlConfig(run_.dbs.game)));
    // The open transaction holds the lock on the agent's row with 0.5 in it. Until the commit,
    // other connections still read the old 1.5.
    ASSERT_EQ(1,
              other.PExecute_("START TRANSACTION; UPDATE `club_members` SET `club_fund` = `club_fund` - 1.0 "
                              "WHERE `club_id` = 1001 AND `mid` = 200"))
        << other.GetLastError();
    // The hall's transfer of 1.0 waits for the row; the other change then commits.
    std::thread commit([&other]() {
        // Gives the hall time to receive the request and reach the locked row. It stays well below
        // the 4 second lock wait, so the transfer waits and does not time out.
        std::this_thread::sleep_for(milliseconds(500));
        other.PExecute_("COMMIT");
    });
    // Blocks for the reply while the other thread commits. Until the join, only that thread may
    // use the second connection.
    const int error = SendFundTransfer(*agent, {201, "1.0", 1, 2, 0});
    // Needed before the thread object goes out of scope, as destroying a joinable thread ends the
    // program.
    commit.join();
    // After the wait the fund is 0.5, too little for 1.0. A decision based on the 1.5 visible
    // before the wait would have taken it to -0.5.
    EXPECT_EQ(-251, error);
    EXPECT_EQ("0.5", Fund(200));
    EXPECT_EQ("0.0", Fund(201));
}

// A transfer whose link was lost after it was sent is answered once its move
// has been looked up, and once: cut while it waited for a row (the hall's
// connection killed) it applied nothing and fails; held past the read
// time-out after it was journalled, it applied and succeeds with its rows and
// pushes.
TEST_F(HallClubFunds, ATransferWhoseOutcomeIsUnknownIsLookedUpBeforeItIsAnswered) {
    // No server-side statement limit: a statement can outlast the read
    // time-out, as on a server that hangs.
    run_.WriteConfig(
        {{"DB/read_timeout_s", "5"}, {"DB/lock_wait_timeout_s", "4"}, {"DB/statement_timeout_ms", "0"}});
    Start();
    std::unique_ptr<GatewayClient> agent = run_.Player(200);
    std::unique_ptr<GatewayClient> bound = run_.Player(201);
    // Built by hand because the test has to act while the hall is still busy with it. The same
    // message is sent twice, once for each kind of lost link.
    proto::CProtoReqTransferCard req;
    req.set_target(201);
    req.set_count("1.0");
    req.set_opt_type(1);
    req.set_gold_type(2);
    req.set_gm_type(0);
    req.set_op_user(2);
    // The hall's statement while it waits for the row; only in this test's
    // database, for tests running beside it share the server.
    const std::string waiting =
        "FROM information_schema.PROCESSLIST WHERE `ID` <> CONNECTION_ID() AND `COMMAND` = 'Query' AND `DB` "
        "= '" +
        run_.dbs.game + "' AND (`INFO` LIKE '%MoveMemberFund%' OR `INFO` LIKE '%FOR UPDATE%')";

    // Cut: the agent's row is held elsewhere, and the hall's connection is
    // killed while its statement waits for it.
    brenlox2::Database other;
    ASSERT_TRUE(other.Connect(halltest::MysqlConfig(run_.dbs.game)));
    // Sets the fund to itself: the row is locked but its value stays, so a later difference can
    // only come from the hall. The server may count no changed row, hence the check for 0 or more.
    ASSERT_GE(other.PExecute_("START TRANSACTION; UPDATE `club_members` SET `club_fund` = `club_fund` "
                              "WHERE `club_id` = 1001 AND `mid` = 200"),
              0)
        << other.GetLastError();
    ASSERT_TRUE(agent->SendToHall(proto::ReqTransferCard, &req));
    // Killing too early would hit a connection that is not yet waiting. Exactly one match is
    // required, since the next line builds its KILL from the same condition. That condition leaves
    // out the connection that asks, whose own text contains the searched words.
    ASSERT_EQ("1", run_.WaitGameCell("SELECT COUNT(*) " + waiting, "1"));
    ASSERT_EQ(0, run_.GameExec("KILL " + run_.GameCell("SELECT `ID` " + waiting)));
    proto::CProtoRspTransferCard rsp;
    // Longer than the usual wait, because the hall has to notice the dead link and look the move
    // up before it can answer.
    ASSERT_TRUE(agent->ReceiveMessage(proto::RspTransferCard, &rsp, milliseconds(10000)));
    EXPECT_EQ(-101, rsp.error());
    // Frees the agent's row only after the answer, so the first transfer met the lock for its
    // whole life and the second one does not.
    other.PExecute_("ROLLBACK");
    EXPECT_TRUE(run_.WaitLogged("(INFO) MoneyMoves|outcome looked up, state:3"));
    EXPECT_EQ("1.5", Fund(200));
    EXPECT_EQ("0.0", Fund(201));
    EXPECT_FALSE(agent->Expect(proto::RspTransferCard, milliseconds(300))) << "answered once";

    // Held past the read time-out before it commits.
    ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `hold` AFTER INSERT ON `money_move` FOR EACH ROW "
                               "SET @held = IF(NEW.`state` = 1, SLEEP(7), 0)"))
        << run_.dbs.LastError();
    // The trigger now holds the journal row of an applied move for 7 seconds, beyond the 5 second
    // read time-out. The hall gives up waiting while the server carries on and commits, so success
    // can only be learned by asking again.
    ASSERT_TRUE(agent->SendToHall(proto::ReqTransferCard, &req));
    // Has to outlast the 7 second hold plus the look-up that follows it.
    ASSERT_TRUE(agent->ReceiveMessage(proto::RspTransferCard, &rsp, milliseconds(15000)));
    EXPECT_EQ(0, rsp.error());
    EXPECT_TRUE(run_.HallLogged("(INFO) MoneyMoves|outcome unknown, kept until the database answers"))
        << "answered after the look-up";
    ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `hold`"));
    EXPECT_EQ("0.5", Fund(200));
    EXPECT_EQ("1.0", Fund(201));
    proto::CProtoNotifyClubFund pushed;
    // The pushes come although the original statement brought no result: the look-up has to supply
    // what a normal answer would have, down to the new funds of both players.
    ASSERT_TRUE(bound->ReceiveMessage(proto::NotifyClubFund, &pushed));
    EXPECT_EQ("1.0", pushed.m_clubfund());
    ASSERT_TRUE(agent->ReceiveMessage(proto::NotifyClubFund, &pushed));
    EXPECT_EQ("0.5", pushed.m_clubfund());
    // The cut transfer has left no row, so these belong to the held one: one transfer with the two
    // sides of an agent's gift.
    EXPECT_EQ("1", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("transfer"), "1"));
    EXPECT_EQ("2", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("gold_log"), "2"));
    // State 1 goes with the move that applied. One settled row shows that the look-up closed it
    // and that the cut attempt was not entered as applied.
    EXPECT_EQ("1", run_.GameCell("SELECT COUNT(*) FROM `money_move` WHERE `state` = 1 AND `settled` = 1"));
    EXPECT_FALSE(agent->Expect(proto::RspTransferCard, milliseconds(300))) << "answered once";
}

// The reply to a request, or the error notice (325) that refused it: the
// reply's body, or "err:<code>".
std::string Ask(GatewayClient& sender, int cmd, const google::protobuf::Message& req, int reply_cmd) {
    EXPECT_TRUE(sender.SendToHall(cmd, &req));
    // Bounds the loop when unrelated frames, such as pushes, keep coming; they are read and
    // dropped.
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(5000);
    GatewayClient::Frame frame;
    while (std::chrono::steady_clock::now() < deadline && sender.Receive(&frame, milliseconds(5000))) {
        // An empty body is a valid answer: a protobuf message with no field set is zero bytes
        // long, as an empty list may be.
        if (frame.cmd == reply_cmd) return frame.body;
        // The notice is taken to refuse the request just sent, without comparing anything else.
        // Callers therefore keep one request open at a time on a connection.
        if (frame.cmd == proto::NotifyErrorCode) {
            proto::CProtoNotifyErrorCode err;
            EXPECT_TRUE(err.ParseFromString(frame.body));
            return "err:" + std::to_string(err.err());
        }
    }
    return "<no answer>";
}

TEST_F(HallClubFunds, MemberFund) {
    Start();
    // Who may read whose fund: one's own, any as GM or server manager, and a president's members
    // within his own club. An agent is refused even for a player bound to him, though he may
    // transfer to him.
    struct Case {
        const char* what;
        int sender;
        int mid;
        int club_id;
        std::string answer;  // the fund, or the refusal
    } cases[] = {
        {"one's own", 300, 300, 1001, "3.0"},
        {"a GM asks", 202, 300, 1001, "3.0"},
        {"a server manager asks", 203, 200, 1001, "1.5"},
        {"a president asks about his member", 230, 231, 1002, "7.5"},
        {"a member asks about his president", 231, 230, 1002, "err:-87"},
        {"a president asks about another club", 230, 300, 1001, "err:-87"},
        {"a player asks about another", 100, 300, 1001, "err:-87"},
        {"an agent asks about his player", 200, 201, 1001, "err:-87"},
        {"a GM asks about no member", 202, 9998, 1001, "0.0"},
        {"a GM asks about no club", 202, 300, 4242, "0.0"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> sender = run_.Player(c.sender);
        proto::CProtoReqPlayerClubFund req;
        req.set_mid(c.mid);
        req.set_club_id(c.club_id);
        const std::string body = Ask(*sender, proto::ReqPlayerClubFund, req, proto::RspPlayerClubFund);
        // Refusals and silence are plain text made by Ask, not a message, so they are compared as
        // they stand before anything is parsed.
        if (body.compare(0, 4, "err:") == 0 || body == "<no answer>") {
            EXPECT_EQ(c.answer, body) << c.what;
            continue;
        }
        proto::CProtoRspPlayerClubFund rsp;
        ASSERT_TRUE(rsp.ParseFromString(body)) << c.what;
        EXPECT_EQ(c.answer, rsp.cur_fund()) << c.what;
        // The reply must name the player and club that were asked about, also where no row exists
        // and the fund is given as 0.0.
        EXPECT_EQ(c.mid, rsp.mid()) << c.what;
        EXPECT_EQ(c.club_id, rsp.club_id()) << c.what;
    }
    // A missing member row is answered like an empty fund, so this log line is what tells the two
    // apart.
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnReqPlayerClubFund|PlayerClubFund is null"));
}

// Writes rows straight into the transfer table, which allows chosen times that transfers made
// through the hall could not have. Funds and gold_log are not touched by them.
class HallTransferLogs : public HallClubFunds {
protected:
    // Transfers of 202 at given times: "dst_mid,count,time" each.
    void AddTransfers(int src_mid, const std::vector<std::string>& rows) {
        std::string values;
        for (const std::string& r : rows) {
            // Cuts at the first two commas. For "300,12.5,2024-01-01 00:00:00" a is 3 and b is 8,
            // which gives 300, 12.5 and the rest as the time.
            const std::size_t a = r.find(','), b = r.find(',', a + 1);
            values += std::string(values.empty() ? "" : ",") + "(" + std::to_string(src_mid) + "," +
                      r.substr(0, a) + "," + r.substr(a + 1, b - a - 1) + ",'" + r.substr(b + 1) + "',1,2)";
        }
        // The affected-row count must equal the number of texts, so a partly refused insert stops
        // the test data here.
        ASSERT_EQ(static_cast<int>(rows.size()),
                  run_.dbs.Exec("INSERT INTO " + run_.LogTable("transfer") +
                                "(`src_mid`,`dst_mid`,`transfer_count`,`log_time`,`opt_type`,`opt_sub_type`) "
                                "VALUES" +
                                values))
            << run_.dbs.LastError();
    }
};

TEST_F(HallTransferLogs, LogsOfOutgoingTransfers) {
    // Inserted out of order, so newest-first can only come from sorting. The times sit on both
    // edges of January: one second before it begins, its first second, its last, the midnight
    // after it and one second later. 777 and 0 have no user row.
    AddTransfers(202,
                 {"300,12.5,2024-01-01 00:00:00", "201,-3.0,2024-01-31 23:59:59", "300,7,2024-02-01 00:00:00",
                  "300,1.5,2024-02-01 00:00:01", "300,2,2023-12-31 23:59:59", "777,4,2024-01-15 12:00:00",
                  "0,9.5,2024-01-16 08:00:00"});
    // Another sender's transfer inside the same period; it must stay out of the lists of 202.
    AddTransfers(204, {"300,99,2024-01-10 00:00:00"});
    Start();
    std::unique_ptr<GatewayClient> gm = run_.Player(202);

    // All of them, newest first; a target without a user row has no name.
    proto::CProtoReqTransferLog all;
    all.set_mid(202);
    proto::CProtoRspTransferLog log;
    ASSERT_TRUE(log.ParseFromString(Ask(*gm, proto::ReqTransferLog, all, proto::RspTransferLog)));
    std::vector<std::string> items;
    // This reply carries the count as a whole number and drops the fraction: 12.5 arrives as 12
    // and 1.5 as 1. The two other replies send text with one decimal.
    for (const auto& i : log.items())
        items.push_back(i.name() + "/" + std::to_string(i.mid()) + "/" + std::to_string(i.transfer_count()) +
                        "/" + i.time());
    EXPECT_EQ(
        (std::vector<std::string>{"target/300/1/2024-02-01 00:00:01", "target/300/7/2024-02-01 00:00:00",
                                  "bound/201/-3/2024-01-31 23:59:59", "/0/9/2024-01-16 08:00:00",
                                  "/777/4/2024-01-15 12:00:00", "target/300/12/2024-01-01 00:00:00",
                                  "target/300/2/2023-12-31 23:59:59"}),
        items);

    // Between two days: the first from its midnight, the last up to the
    // next midnight; only targets with a user row.
    struct Case {
        std::string start, end;
        // The end day reaches to the following midnight inclusive: 20240131 takes in 2024-02-01
        // 00:00:00 but not 00:00:01. A transfer at midnight therefore belongs to two neighbouring
        // days, as the row of 2024-01-01 00:00:00 shows for 20231231. Reversed or malformed days
        // give an empty list.
        std::vector<std::string> expected;
    } cases[] = {
        {"20240101",
         "20240131",
         {"300/target/7.0/2024-02-01 00:00:00", "201/bound/-3.0/2024-01-31 23:59:59",
          "300/target/12.5/2024-01-01 00:00:00"}},
        {"20231231",
         "20231231",
         {"300/target/12.5/2024-01-01 00:00:00", "300/target/2.0/2023-12-31 23:59:59"}},
        {"20240201", "20240101", {}},
        {"20241340", "20241341", {}},  // no such days
        {"2024011", "20240131", {}},
        {"20240101' OR '1'='1", "20240131", {}},
    };
    for (const Case& c : cases) {
        proto::CProtoReqTransferLogByTime req;
        req.set_mid(202);
        req.set_start(c.start);
        req.set_end(c.end);
        proto::CProtoRspTransferLogByTime rsp;
        ASSERT_TRUE(
            rsp.ParseFromString(Ask(*gm, proto::ReqTransferLogByTime, req, proto::RspTransferLogByTime)))
            << c.start;
        std::vector<std::string> got;
        for (const auto& i : rsp.items())
            got.push_back(std::to_string(i.mid()) + "/" + i.name() + "/" + i.transfer_count() + "/" +
                          i.log_time());
        // Comparing the vectors checks order, names and number format together with the choice of
        // rows.
        EXPECT_EQ(c.expected, got) << c.start << ".." << c.end;
    }

    // To one player.
    proto::CProtoReqTransferLogByMid one;
    one.set_mid(202);
    one.set_dst_mid(201);
    proto::CProtoRspTransferLogByMid to_one;
    ASSERT_TRUE(
        to_one.ParseFromString(Ask(*gm, proto::ReqTransferLogByMid, one, proto::RspTransferLogByMid)));
    // Of the seven rows of 202 just one goes to 201, so a filter that ignored the target would
    // return more.
    ASSERT_EQ(1, to_one.items_size());
    EXPECT_EQ("-3.0", to_one.items(0).transfer_count());
    EXPECT_EQ("2024-01-31 23:59:59", to_one.items(0).log_time());
}

TEST_F(HallTransferLogs, WhoMayReadTheLogs) {
    AddTransfers(204, {"300,99,2024-01-10 00:00:00"});
    Start();
    // Reading is decided by who asks, not by who took part: the target of the transfer is refused,
    // and so is an agent. The three kinds of log must agree on it.
    struct Case {
        const char* what;
        int sender;
        bool allowed;
    } cases[] = {
        {"the sender of the transfers", 204, true},
        {"a GM", 202, true},
        {"an operator", 208, true},
        {"a server manager", 203, true},
        {"a player", 100, false},
        {"an agent", 200, false},
        {"the target", 300, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> sender = run_.Player(c.sender);
        proto::CProtoReqTransferLog all;
        all.set_mid(204);
        proto::CProtoReqTransferLogByTime by_time;
        by_time.set_mid(204);
        by_time.set_start("20240101");
        by_time.set_end("20240131");
        proto::CProtoReqTransferLogByMid by_mid;
        by_mid.set_mid(204);
        by_mid.set_dst_mid(300);
        // A braced list is evaluated from left to right, so each request is answered before the
        // next one goes out on the same connection.
        const std::string answers[] = {
            Ask(*sender, proto::ReqTransferLog, all, proto::RspTransferLog),
            Ask(*sender, proto::ReqTransferLogByTime, by_time, proto::RspTransferLogByTime),
            Ask(*sender, proto::ReqTransferLogByMid, by_mid, proto::RspTransferLogByMid),
        };
        for (const std::string& answer : answers) {
            if (!c.allowed) {
                EXPECT_EQ("err:-87", answer) << c.what;
                continue;
            }
            // Each of the three replies holds the one row in its first item.
            EXPECT_NE(answer.find("2024-01-10 00:00:00"), std::string::npos) << c.what;
        }
    }
}

// Lists longer than a frame can carry: the newest rows that fit, whole,
// and an ERROR line.
TEST_F(HallTransferLogs, LongListsAreCutAtAWholeRow) {
    // Makes the rows large, so that 600 of them exceed a frame.
    const std::string long_name(60, 'n');
    ASSERT_EQ(1, run_.GameExec("UPDATE `user` SET `Nike` = '" + long_name + "' WHERE `Id` = 300"));
    std::vector<std::string> rows;
    for (int i = 0; i < 600; ++i) {
        char time[32];
        // Gives rising times within January. For i = 125 it is day 3, hour 2, minute 5:
        // "2024-01-03 02:05:00". No two rows share a time, so the newest-first order is unique.
        std::snprintf(time, sizeof(time), "2024-01-%02d %02d:%02d:00", 1 + i / 60, i / 60 % 24, i % 60);
        // The count is i + 1, so item i of a newest-first list must hold 600 - i. The checks below
        // use that to find a gap or a wrong start.
        rows.push_back("300," + std::to_string(i + 1) + "," + time);
    }
    AddTransfers(202, rows);
    // The card log reads the same rows as diamonds of the last days.
    ASSERT_EQ(600, run_.dbs.Exec("UPDATE " + run_.LogTable("transfer") + " SET `opt_sub_type` = 1"));
    Start();
    std::unique_ptr<GatewayClient> target = run_.Player(300);  // joins the official club with his name
    std::unique_ptr<GatewayClient> gm = run_.Player(202);

    proto::CProtoReqTransferLog all;
    all.set_mid(202);
    proto::CProtoRspTransferLog log;
    ASSERT_TRUE(log.ParseFromString(Ask(*gm, proto::ReqTransferLog, all, proto::RspTransferLog)));
    // The bounds prove that a cut took place and that a good part of the list still fits, without
    // fixing the exact number, which depends on the row size.
    ASSERT_GT(log.items_size(), 100);
    ASSERT_LT(log.items_size(), 600);
    for (int i = 0; i < log.items_size(); ++i) EXPECT_EQ(600 - i, log.items(i).transfer_count()) << i;

    proto::CProtoReqTransferLogByTime by_time;
    by_time.set_mid(202);
    by_time.set_start("20240101");
    by_time.set_end("20240131");
    proto::CProtoRspTransferLogByTime timed;
    ASSERT_TRUE(
        timed.ParseFromString(Ask(*gm, proto::ReqTransferLogByTime, by_time, proto::RspTransferLogByTime)));
    ASSERT_GT(timed.items_size(), 50);
    ASSERT_LT(timed.items_size(), 600);
    for (int i = 0; i < timed.items_size(); ++i) {
        EXPECT_EQ(std::to_string(600 - i) + ".0", timed.items(i).transfer_count()) << i;
        // The full name shows that a row is left out whole and not shortened to fit.
        EXPECT_EQ(long_name, timed.items(i).name());
    }

    proto::CProtoReqCardLog card_log;
    card_log.set_m_userid(0);
    card_log.set_type(1);
    card_log.set_gold_type(1);
    // The days are written with dashes here, unlike the plain digits of the request by time.
    card_log.set_m_begin_date("2024-01-01");
    card_log.set_m_end_date("2024-01-31");
    proto::CProtoRsqCardLog cards;
    ASSERT_TRUE(cards.ParseFromString(Ask(*gm, proto::ReqCardLog, card_log, proto::RsqCardLog)));
    ASSERT_GT(cards.m_data_size(), 50);
    ASSERT_LT(cards.m_data_size(), 300);
    for (int i = 0; i < cards.m_data_size(); ++i) {
        // The same numbering again, but this reply gives the count as text without a decimal.
        EXPECT_EQ(std::to_string(600 - i), cards.m_data(i).m_change()) << i;
        EXPECT_EQ(long_name, cards.m_data(i).m_info().m_nickname());
    }

    // Each of the three replies has to report its own cut, with the player who asked.
    for (const char* handler : {"OnGetTransferLog", "OnReqTransferLogByTime", "OnReqCardLog"})
        EXPECT_TRUE(
            run_.HallLogged(std::string("(ERROR) ") + handler + "|reply cut to fit one frame,mid:202"))
            << handler;
    // The same connection has carried three cut replies and must still be open.
    EXPECT_TRUE(gm->Connected());
}

// Many transfers on one agent's fund at once, from several connections: the
// fund goes exactly to 0 and what left it arrived.
TEST(ClubFundProcedure, ConcurrentTransfersNeitherOverdrawNorLose) {
    halltest::HallDatabases dbs;
    const brenlox2::DBConfig_type config = halltest::MysqlConfig(dbs.game);
    brenlox2::Database admin;
    ASSERT_TRUE(admin.Connect(config));
    // Fund 5.0 against 24 calls for 1.0 each leaves room for exactly five.
    ASSERT_GE(admin.PExecute_("INSERT INTO `club_members`(`club_id`,`mid`,`club_fund`) VALUES"
                              "(1,10,5.0),(1,11,0.0),(1,12,0.0)"),
              3);
    const int kThreads = 4;
    const int kCalls = 6;
    // Counted in atomics and checked after the join, so the threads themselves make no assertions.
    std::atomic<int> applied{0};
    std::atomic<int> refused{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t]() {
            // A connection per thread, as only separate sessions can compete for the agent's row.
            brenlox2::Database db;
            if (!db.Connect(config)) {
                // Counts its planned calls as failed, so the three counters still add up to 24.
                failed += kCalls;
                return;
            }
            // Half of them to a target whose id sorts below the agent's.
            const std::string call = t % 2 == 0 ? "CALL `TransferClubFund`(UUID(),4,'',1,10,11,1.0)"
                                                : "CALL `TransferClubFund`(UUID(),4,'',1,10,12,1.0)";
            for (int i = 0; i < kCalls; ++i) {
                std::unique_ptr<brenlox2::IQueryResult> r(db.PQuery(call));
                // No result at all is a failed call, for instance one ended by a deadlock, while a
                // non-zero err is an orderly refusal. Keeping them apart lets the test demand that
                // none failed.
                if (!r || r->RowCount() == 0) {
                    ++failed;
                } else if (r->GetItemLong(0, "err") == 0) {
                    ++applied;
                } else {
                    ++refused;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, failed.load());
    EXPECT_EQ(5, applied.load());
    // 24 - 5 = 19 calls found the fund empty and were turned away.
    EXPECT_EQ(kThreads * kCalls - 5, refused.load());
    auto fund = [&](int mid) {
        std::unique_ptr<brenlox2::IQueryResult> r(admin.PQuery(
            "SELECT `club_fund` FROM `club_members` WHERE `club_id` = 1 AND `mid` = " + std::to_string(mid)));
        return r && r->RowCount() > 0 ? r->GetItemString(0, 0u) : std::string("<none>");
    };
    EXPECT_EQ("0.0", fund(10));
    // How the five transfers split between 11 and 12 depends on timing, so only the sum is fixed.
    // to_string gives "5.000000", of which the first three characters are compared.
    EXPECT_EQ("5.0", std::to_string(std::stod(fund(11)) + std::stod(fund(12))).substr(0, 3));
}

}  // namespace
