// Diamonds through the running hall: the ChangeCard procedure behind every
// change, the card_log rows the logger writes, the balance pushed to the
// player (13), the diamond cost (1152), card transfers (1129) and the card
// log (1142).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "club.pb.h"
#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// The seeded rows are in the database before the hall runs, and each test calls Start itself, so
// it can first add triggers, replace the procedure or write its own config. The ids and balances
// given in SetUp are the starting point of the expected values in the case tables below; changing
// one means recomputing those.
class HallDiamonds : public ::testing::Test {
protected:
    // The ids are fixed, so the inserts rely on a database that does not hold these rows yet. A
    // failed insert ends the test here, before the hall is started.
    void SetUp() override {
        // 202 and 204 may transfer diamonds, 200 is an agent, 100 a player.
        ASSERT_GE(run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`NumsCard2`,`bind_agent`) VALUES"
                                "(7,'payer',0,100,0),(8,'poor',0,10,0),(100,'common',0,50,0),"
                                "(200,'agent',1,0,0),(201,'bound',0,3,200),(202,'super',2,0,0),"
                                "(204,'gm',4,0,0),(208,'operator',8,0,0),(300,'target',0,120,0),"
                                "(666,'refused',0,40,0)"),
                  1)
            << run_.dbs.LastError();
        // CardLog makes player 300 a member of this club, which is where the name shown in the
        // card log comes from.
        ASSERT_GE(run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) "
                                "VALUES(1001,'Official',999999,1)"),
                  1);
    }

    // Waits for two registrations: the hall's own, without which no player could reach it, and the
    // logger's, because the card_log and transfer rows the tests count are written by the logger
    // and not by the hall.
    void Start() {
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        ASSERT_TRUE(run_.WaitLoggerRegistered());
    }

    std::string Cards(int mid) {
        return run_.GameCell("SELECT `NumsCard2` FROM `user` WHERE `Id` = " + std::to_string(mid));
    }

    // GoogleTest builds a new fixture object for each test, so a run with its processes and
    // databases belongs to one test and ends with it.
    HallRun run_;
};

// A failed or refused change is reported as such, logs nothing and pushes
// nothing; an applied one is logged with the balance after it and pushed.
TEST_F(HallDiamonds, DiamondCostGoesThroughTheProcedure) {
    // The procedure fails for 666 whenever his balance would change.
    ASSERT_EQ(0,
              run_.GameExec("CREATE TRIGGER `refuse_666` BEFORE UPDATE ON `user` FOR EACH ROW BEGIN "
                            "IF NEW.`Id` = 666 AND NEW.`NumsCard2` <> OLD.`NumsCard2` THEN "
                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; END IF; END"))
        << run_.dbs.LastError();
    Start();
    // The cases share one database and run in order. The four refusals for 100 leave him at 50
    // each time, while 7 goes from 100 to 70 and 8 from 10 to 0. INT32_MIN is there because a cost
    // is booked as its negative, and 2147483648 does not fit in 32 bits. A refusal, a missing row
    // and an SQL error raised by the trigger all reach the player as -1.
    struct Case {
        const char* what;
        int sender;
        int named_mid;  // the request's own mid, never read
        int cost;
        int err;
        std::string cards_after;
    } cases[] = {
        {"the sender pays, not the player named", 7, 9, 30, 0, "70"},
        {"all that is left", 8, 8, 10, 0, "0"},
        {"more than held", 100, 100, 51, -1, "50"},
        {"zero cost", 100, 100, 0, -1, "50"},
        {"negative cost", 100, 100, -5, -1, "50"},
        {"most negative cost", 100, 100, INT32_MIN, -1, "50"},
        {"no user row", 9999, 9999, 1, -1, "<none>"},
        {"the procedure fails", 666, 666, 5, -1, "40"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> player = run_.Player(c.sender);
        proto::CProtoReqGoldCost req;
        req.set_mid(c.named_mid);
        req.set_gold_cost(c.cost);
        // The request may name somebody else: in the first case it says 9, but the payer must be
        // 7, the player logged in on this link.
        ASSERT_TRUE(player->SendToHall(proto::ReqGoldCost, &req)) << c.what;
        proto::CProtoRspGoldCost rsp;
        ASSERT_TRUE(player->ReceiveMessage(proto::RspGoldCost, &rsp)) << c.what;
        EXPECT_EQ(c.err, rsp.err()) << c.what;
        // Read right after the reply without waiting, so the new balance has to be committed
        // before the hall answers.
        EXPECT_EQ(c.cards_after, Cards(c.sender)) << c.what;
        // The push goes out before the reply, so it would be queued by now.
        GatewayClient::Frame push;
        const bool pushed = player->Receive(proto::NotifyFortune, &push, milliseconds(50));
        EXPECT_EQ(c.err == 0, pushed) << c.what;
        if (pushed) {
            proto::CProtoNotifyFortune fortune;
            ASSERT_TRUE(fortune.ParseFromString(push.body)) << c.what;
            EXPECT_EQ(std::stoi(c.cards_after), fortune.m_card1()) << c.what;
            EXPECT_EQ(0, fortune.m_card2());
            EXPECT_EQ(0, fortune.m_card3());
            // Presence is checked apart from the value, because an unset field would read as its
            // default and could pass for a 0 that was sent.
            ASSERT_TRUE(fortune.has_m_diamondnum());
            EXPECT_EQ(0, fortune.m_diamondnum());
        }
    }
    // One row per applied change, in the logger's default database; the last
    // one landing means none of the others is still on its way.
    EXPECT_EQ("2", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("card_log"), "2"));
    // The change is logged signed, -30 for a cost of 30, next to the balance after it, 100 - 30 =
    // 70. CONCAT_WS leaves out NULL values, so a column left NULL would shorten the text and fail
    // the comparison.
    EXPECT_EQ("7,-30,70,12,0,36",
              run_.GameCell(
                  "SELECT CONCAT_WS(',',`mid`,`change`,`after_card`,`type`,`game_id`,LENGTH(`param`)) FROM " +
                  run_.LogTable("card_log") + " WHERE `mid` = 7"));
    EXPECT_EQ("8,-10,0,12", run_.GameCell("SELECT CONCAT_WS(',',`mid`,`change`,`after_card`,`type`) FROM " +
                                          run_.LogTable("card_log") + " WHERE `mid` = 8"));
    // Checks the form of param: 36 characters, each a lower-case hex digit or a dash.
    // CardTransfers shows the same column holding the event id that ties a card_log row to its
    // transfer row.
    EXPECT_EQ("1", run_.GameCell("SELECT COUNT(DISTINCT `param`) FROM " + run_.LogTable("card_log") +
                                 " WHERE `param` REGEXP '^[0-9a-f-]{36}$' AND `mid` = 7"));
}

// What the hall reads of the procedure's answer: err and card_count by name.
TEST_F(HallDiamonds, ARefusalKeepsTheReportedBalanceAndPushesNothing) {
    // A procedure that refuses with its own code and reports a balance.
    ASSERT_EQ(0, run_.GameExec("DROP PROCEDURE `ChangeCard`"));
    // This procedure touches no table, so the hall has just the returned row to go by. Its err of
    // 3 must reach the player as -1: the procedure's own code is not passed on.
    ASSERT_EQ(
        0,
        run_.GameExec(
            "CREATE PROCEDURE `ChangeCard`(IN p_event VARCHAR(64), IN p_kind INT, IN p_note VARBINARY(4096), "
            "IN p_mid INT, IN p_change INT) "
            "SELECT 7 AS `card_count`, 3 AS `err`"))
        << run_.dbs.LastError();
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(7);
    proto::CProtoReqGoldCost req;
    req.set_mid(7);
    req.set_gold_cost(5);
    ASSERT_TRUE(player->SendToHall(proto::ReqGoldCost, &req));
    proto::CProtoRspGoldCost rsp;
    ASSERT_TRUE(player->ReceiveMessage(proto::RspGoldCost, &rsp));
    EXPECT_EQ(-1, rsp.err());
    EXPECT_FALSE(player->Expect(proto::NotifyFortune, milliseconds(50)));

    // A procedure whose row lacks a column is a failure, and the hall goes on.
    ASSERT_EQ(0, run_.GameExec("DROP PROCEDURE `ChangeCard`"));
    // The procedure is replaced while the hall runs and the player stays connected. With err 0 but
    // no card_count the row looks like a success with no balance to report, and it must be treated
    // as a failure and not as a balance of 0.
    ASSERT_EQ(
        0,
        run_.GameExec(
            "CREATE PROCEDURE `ChangeCard`(IN p_event VARCHAR(64), IN p_kind INT, IN p_note VARBINARY(4096), "
            "IN p_mid INT, IN p_change INT) "
            "SELECT 0 AS `err`"));
    // The same request goes over the same link as before, so an answer also shows that the bad row
    // broke neither the hall nor the player's connection.
    ASSERT_TRUE(player->SendToHall(proto::ReqGoldCost, &req));
    ASSERT_TRUE(player->ReceiveMessage(proto::RspGoldCost, &rsp));
    EXPECT_EQ(-1, rsp.err());
    EXPECT_FALSE(player->Expect(proto::NotifyFortune, milliseconds(50)));
    EXPECT_TRUE(run_.WaitLogged("(ERROR) CallChangeCard|")) << run_.HallLog();

    // The balance pushed and logged is the one the procedure reports.
    ASSERT_EQ(0, run_.GameExec("DROP PROCEDURE `ChangeCard`"));
    // This one writes nothing either, so the user row still says 100. The 95 in the push and in
    // the log therefore cannot have been read back from the table.
    ASSERT_EQ(
        0,
        run_.GameExec(
            "CREATE PROCEDURE `ChangeCard`(IN p_event VARCHAR(64), IN p_kind INT, IN p_note VARBINARY(4096), "
            "IN p_mid INT, IN p_change INT) "
            "SELECT 0 AS `err`, 95 AS `card_count`"));
    ASSERT_TRUE(player->SendToHall(proto::ReqGoldCost, &req));
    ASSERT_TRUE(player->ReceiveMessage(proto::RspGoldCost, &rsp));
    EXPECT_EQ(0, rsp.err());
    proto::CProtoNotifyFortune fortune;
    ASSERT_TRUE(player->ReceiveMessage(proto::NotifyFortune, &fortune, milliseconds(1000)));
    EXPECT_EQ(95, fortune.m_card1());
    // The query has no WHERE because the two failed changes before this one must not have left a
    // row.
    EXPECT_EQ("7,-5,95,12",
              run_.WaitGameCell("SELECT CONCAT_WS(',',`mid`,`change`,`after_card`,`type`) FROM " +
                                    run_.LogTable("card_log"),
                                "7,-5,95,12"));
}

// Sends a transfer and gives its reply.
proto::CProtoRspTransferCard Transfer(GatewayClient& sender, int target, const std::string& count,
                                      int opt_type, int gold_type) {
    proto::CProtoReqTransferCard req;
    req.set_target(target);
    // The amount travels as text and is sent exactly as given, which lets the tests pass malformed
    // amounts such as "5x" or an empty string.
    req.set_count(count);
    req.set_opt_type(opt_type);
    req.set_gold_type(gold_type);
    proto::CProtoRspTransferCard rsp;
    // EXPECT and not ASSERT, since GoogleTest's fatal assertions need a function returning void.
    // If no reply comes, the failure is recorded with the amount and the caller gets an empty
    // reply.
    EXPECT_TRUE(sender.SendToHall(proto::ReqTransferCard, &req));
    EXPECT_TRUE(sender.ReceiveMessage(proto::RspTransferCard, &rsp)) << count;
    return rsp;
}

// The two receivers log in before the loop and stay connected, so that pushes caused by the
// senders have a link to arrive on. The cases build on each other's balances and cannot be
// reordered freely.
TEST_F(HallDiamonds, CardTransfers) {
    Start();
    std::unique_ptr<GatewayClient> target = run_.Player(300);
    std::unique_ptr<GatewayClient> bound = run_.Player(201);
    // Player 300 goes 120 + 5 = 125, 125 - 25 = 100, then 100 + 7 = 107, as "007" is read as 7.
    // Player 201 holds 3, so taking 5 is refused and taking 3 leaves 0. Giving 2147483647 on top
    // of 107 passes the amount check but overflows the balance column, so the procedure fails and
    // the answer is -101 instead of -1.
    struct Case {
        const char* what;
        int sender;
        int target;
        std::string count;
        int opt_type;
        int gold_type;
        int error;
        std::string target_cards_after;
    } cases[] = {
        {"a GM gives", 202, 300, "5", 1, 1, 0, "125"},
        {"any other opt_type takes back", 204, 300, "25", 2, 1, 0, "100"},
        {"an operator holds the right", 208, 300, "007", 1, 1, 0, "107"},
        {"taking more than held", 202, 201, "5", 2, 1, -1, "3"},
        {"taking all that is held", 202, 201, "3", 0, 1, 0, "0"},
        {"a player without the right", 100, 300, "5", 1, 1, -2, "107"},
        {"an agent without the right", 200, 300, "5", 1, 1, -2, "107"},
        {"a target without a row", 202, 9999, "5", 1, 1, -1, "<none>"},
        {"a balance beyond the column fails in the procedure", 202, 300, "2147483647", 1, 1, -101, "107"},
        {"another gold type changes nothing", 202, 300, "5", 1, 3, 0, "107"},
        {"no gold type changes nothing", 202, 300, "5", 1, 0, 0, "107"},
    };
    // Counts the cases that really move diamonds, four in this table, and is the expected number
    // of rows in both log tables afterwards.
    int applied = 0;
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> sender = run_.Player(c.sender);
        const proto::CProtoRspTransferCard rsp =
            Transfer(*sender, c.target, c.count, c.opt_type, c.gold_type);
        EXPECT_EQ(c.error, rsp.error()) << c.what;
        // The remaining cards are reported as 0 in successes and refusals alike, yet the field
        // must be present, as the next check asks.
        EXPECT_EQ(0, rsp.remain_card()) << c.what;
        ASSERT_TRUE(rsp.has_remain_card() && rsp.has_gold_type()) << c.what;
        EXPECT_EQ(c.gold_type, rsp.gold_type()) << c.what;
        EXPECT_EQ(c.target_cards_after, Cards(c.target)) << c.what;
        // Just 300 and 201 have an open link here. For 9999 there is nobody to push to, so the
        // loop skips the push check.
        GatewayClient* receiver = c.target == 300 ? target.get() : c.target == 201 ? bound.get() : nullptr;
        // An error of 0 alone does not mean a change: gold types 3 and 0 are answered with 0
        // although nothing moves, and then no push may come.
        const bool changed = c.error == 0 && c.gold_type == 1;
        applied += changed ? 1 : 0;
        if (receiver == nullptr) continue;
        proto::CProtoNotifyFortune fortune;
        // An expected push gets up to 5 seconds, an unwanted one 100 ms, since proving an absence
        // always costs the whole wait.
        EXPECT_EQ(changed, receiver->ReceiveMessage(proto::NotifyFortune, &fortune,
                                                    milliseconds(changed ? 5000 : 100)))
            << c.what;
        if (changed) EXPECT_EQ(std::stoi(c.target_cards_after), fortune.m_card1()) << c.what;
    }
    EXPECT_EQ("107", Cards(300));

    // Each applied transfer: one transfer row and the target's card_log row
    // with the same event id; nothing for the others.
    const std::string rows = std::to_string(applied);
    // The logger writes on its own time, so both counts are waited for first; the queries after
    // them can then read the rows without waiting.
    EXPECT_EQ(rows, run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("transfer"), rows));
    EXPECT_EQ(rows, run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("card_log"), rows));
    // The join keeps a pair only when event id, player, amount and balance after the change agree
    // in both tables. A count equal to the applied transfers thus shows that each has its matching
    // pair. Transfers are logged with type 2, while the diamond cost above is logged with 12.
    EXPECT_EQ(rows,
              run_.GameCell("SELECT COUNT(*) FROM " + run_.LogTable("transfer") + " AS t JOIN " +
                            run_.LogTable("card_log") +
                            " AS c ON c.`param` = t.`event_id` AND c.`mid` = t.`dst_mid` AND c.`change` = "
                            "t.`transfer_count` AND c.`after_card` = t.`dst_remain` AND c.`type` = 2 AND "
                            "LENGTH(t.`event_id`) = 36"));
    // 202 also has a row for 201, so the target is part of the condition. The amounts print with
    // one decimal, 5 as 5.0. The gap between two commas is remake: an empty text is kept by
    // CONCAT_WS, whereas a NULL would be dropped and shift the rest.
    EXPECT_EQ(
        "202,2,5.0,0.0,300,125.0,,1,1,0",
        run_.GameCell(
            "SELECT CONCAT_WS(',',`src_mid`,`src_type`,`transfer_count`,`src_remain`,`dst_mid`,`dst_remain`,"
            "`remake`,`opt_type`,`opt_sub_type`,`club_id`) FROM " +
            run_.LogTable("transfer") + " WHERE `src_mid` = 202 AND `dst_mid` = 300"));
    // Taking back is stored as a negative amount, -25.0, under the same src_mid, and src_type
    // equals the user_type of 204, which is 4.
    EXPECT_EQ("204,4,-25.0,100.0",
              run_.GameCell("SELECT CONCAT_WS(',',`src_mid`,`src_type`,`transfer_count`,`dst_remain`) "
                            "FROM " +
                            run_.LogTable("transfer") + " WHERE `src_mid` = 204"));
}

// Amounts are taken only as plain decimal text within 32 bits: anything
// else is refused (-1), logged, and changes nothing.
TEST_F(HallDiamonds, TransferAmountsAreParsedStrictly) {
    Start();
    std::unique_ptr<GatewayClient> gm = run_.Player(202);
    // 2147483648 is one above the largest signed 32-bit value. Leading zeros as such are accepted,
    // as "007" in CardTransfers shows, so the long run of zeros stands for a zero amount in an
    // unusual length. Gold type 2 takes decimals, so its malformed texts are tried apart from
    // those of type 1.
    struct Case {
        std::string count;
        int gold_type;
    } cases[] = {
        {"0", 1},
        {"-5", 1},
        {"", 1},
        {"abc", 1},
        {"5x", 1},
        {" 5", 1},
        {"+5", 1},
        {"5.0", 1},
        {"1e3", 1},
        {"0x10", 1},
        {"2147483648", 1},
        {"99999999999", 1},
        {"nan", 1},
        {"inf", 1},
        {"0.05", 2},
        {"0.0", 2},
        {"-1.5", 2},
        {"nan", 2},
        {"inf", 2},
        {"1e3", 2},
        {".5", 2},
        {"5.", 2},
        {"2147483648.0", 2},
        {"1.2.3", 2},
        {"", 2},
        {"0", 2},
        {"12,5", 2},
        {"0000000000000", 1},
    };
    for (const Case& c : cases) {
        // All of these are gifts to 300 over one link, so an amount that slipped through would
        // show in his balance, which is compared with the seeded 120 after the loop.
        const proto::CProtoRspTransferCard rsp = Transfer(*gm, 300, c.count, 1, c.gold_type);
        EXPECT_EQ(-1, rsp.error()) << "'" << c.count << "' gold type " << c.gold_type;
        EXPECT_EQ(c.gold_type, rsp.gold_type());
    }
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnTransferCard|param error!"));
    EXPECT_EQ("120", Cards(300));
    // A good amount after them lands alone.
    EXPECT_EQ(0, Transfer(*gm, 300, "2147483527", 1, 1).error());
    // 120 + 2147483527 = 2147483647, exactly the top of the signed 32-bit range, so the largest
    // balance that fits is still accepted.
    EXPECT_EQ("2147483647", Cards(300));
    // A single row for the good amount also means that none of the refused ones before it was
    // logged as a transfer.
    EXPECT_EQ("1", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("transfer"), "1"));
    EXPECT_EQ("1", run_.GameCell("SELECT COUNT(*) FROM " + run_.LogTable("card_log")));
}

// The transfer table is filled directly with rows of several senders, kinds and dates, one more is
// made through the hall, and then the log is asked for with different filters.
TEST_F(HallDiamonds, CardLog) {
    // 300 and 301 are in the official club, whose names the log shows.
    ASSERT_GE(
        run_.GameExec("INSERT INTO `user`(`Id`,`Nike`) VALUES(301,'outsider');"
                      "INSERT INTO `club_members`(`club_id`,`mid`,`NikeName`) VALUES(1001,300,'target')"),
        1);
    // Earlier transfers of 202 (fund ones, an old one), of another GM and of
    // the agent 200.
    const std::string t = run_.LogTable("transfer");
    // The fund rows have opt_sub_type 2, the value a request selects with gold_type 2. They lie an
    // hour apart so that newest first has one possible order. The row for 301 falls on the last
    // second of 2024-01-31 to test that the end day counts in full. The rows of 204 and 200 must
    // stay out of what 202 sees.
    ASSERT_GE(run_.dbs.Exec("INSERT INTO " + t +
                            "(`src_mid`,`transfer_count`,`dst_mid`,`dst_remain`,`opt_type`,`opt_sub_type`,"
                            "`log_time`) VALUES"
                            "(202,12.5,300,30.0,1,2,NOW() - INTERVAL 1 HOUR),(202,-2.5,300,27.5,1,2,NOW()),"
                            "(202,100,301,250,1,1,'2024-01-31 23:59:59'),(204,9,300,9,1,1,NOW()),"
                            "(200,7,300,7,1,1,NOW()),(200,4,201,4,1,1,NOW())"),
              6);
    Start();
    std::unique_ptr<GatewayClient> gm = run_.Player(202);
    // This transfer takes 300 from 120 to 125, which the cases below expect as "5/125".
    ASSERT_EQ(0, Transfer(*gm, 300, "5", 1, 1).error());
    // The seeded rows do not set event_id, so this condition singles out the row of the live
    // transfer. Without the wait, a request could be answered before the logger has written it.
    ASSERT_EQ("1", run_.WaitGameCell(
                       "SELECT COUNT(*) FROM " + t + " WHERE `src_mid` = 202 AND `event_id` <> ''", "1"));

    auto ask = [](GatewayClient& sender, int user, int type, int gold_type, const std::string& begin,
                  const std::string& end) {
        proto::CProtoReqCardLog req;
        req.set_m_userid(user);
        req.set_type(type);
        req.set_gold_type(gold_type);
        // An empty argument leaves the date unset in the request, which differs from sending an
        // empty text.
        if (!begin.empty()) req.set_m_begin_date(begin);
        if (!end.empty()) req.set_m_end_date(end);
        proto::CProtoRsqCardLog rsp;
        EXPECT_TRUE(sender.SendToHall(proto::ReqCardLog, &req));
        EXPECT_TRUE(sender.ReceiveMessage(proto::RsqCardLog, &rsp));
        return rsp;
    };
    // Each row as "change/after/name/target".
    auto rows = [](const proto::CProtoRsqCardLog& rsp) {
        // Flattens the reply so that one comparison covers content, number and order of the rows,
        // and checks on the way what is the same for each row.
        std::vector<std::string> out;
        for (const auto& cell : rsp.m_data()) {
            out.push_back(cell.m_change() + "/" + cell.m_after_card() + "/" + cell.m_info().m_nickname() +
                          "/" + std::to_string(cell.m_info().m_userid()));
            EXPECT_EQ(2, cell.m_type());
            // The name must be set even when it is empty. It comes from the club membership and
            // not from the user row: 301 is called outsider there but is listed as "100/250//301".
            EXPECT_TRUE(cell.m_info().has_m_nickname());
            EXPECT_FALSE(cell.has_m_deskid());
        }
        return out;
    };
    // Taken from the database, whose NOW() dated the seeded rows, and not from the test's own
    // clock.
    const std::string today = run_.GameCell("SELECT CURDATE()");
    // Type 0 lists the sender's transfers to one player, type 1 those between two days whoever the
    // target is, and type 2 lists nothing. Agent 200 has a row for 300 and one for 201, but sees
    // just the one for 201, whose bind_agent is 200. The date with a quote must give the same two
    // rows as a plain 2024-01-01 would.
    struct Case {
        const char* what;
        int sender;
        int user;
        int type;
        int gold_type;
        std::string begin, end;
        std::vector<std::string> expected;
    } cases[] = {
        {"diamonds to one player", 202, 300, 0, 1, "", "", {"5/125/target/300"}},
        {"funds to one player, newest first",
         202,
         300,
         0,
         2,
         "",
         "",
         {"-2.5/27.5/target/300", "12.5/30.0/target/300"}},
        {"between two days", 202, 0, 1, 1, "2024-01-31", today, {"5/125/target/300", "100/250//301"}},
        {"the last day included, the day after not",
         202,
         0,
         1,
         1,
         "2024-01-01",
         "2024-01-31",
         {"100/250//301"}},
        {"before the first day", 202, 0, 1, 1, "2024-02-01", "2024-02-02", {}},
        {"a quote in a date stays in the text",
         202,
         0,
         1,
         1,
         "2024-01-01' OR '1'='1",
         today,
         {"5/125/target/300", "100/250//301"}},
        {"an agent for a player not bound to him", 200, 300, 0, 1, "", "", {}},
        {"an agent for his own player", 200, 201, 0, 1, "", "", {"4/4//201"}},
        {"another type lists nothing", 202, 300, 2, 1, "", "", {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> sender = run_.Player(c.sender);
        const proto::CProtoRsqCardLog rsp = ask(*sender, c.user, c.type, c.gold_type, c.begin, c.end);
        // Comparing vectors checks the order too, so rows in the wrong sequence fail as well as
        // missing ones.
        EXPECT_EQ(c.expected, rows(rsp)) << c.what;
        ASSERT_TRUE(rsp.has_gold_type() && rsp.has_type()) << c.what;
        EXPECT_EQ(c.gold_type, rsp.gold_type()) << c.what;
        EXPECT_EQ(c.type, rsp.type()) << c.what;
    }
    // The time is the row's log_time.
    gm = run_.Player(202);  // the last login of 202 took the link over
    const proto::CProtoRsqCardLog old = ask(*gm, 301, 0, 1, "", "");
    ASSERT_EQ(1, old.m_data_size());
    // The database converts the local time itself, so the expected value does not depend on the
    // time zone of the test process.
    EXPECT_EQ(run_.GameCell("SELECT UNIX_TIMESTAMP('2024-01-31 23:59:59')"),
              std::to_string(old.m_data(0).m_time()));
}

// How often the hall's log holds a text.
std::size_t Occurrences(const std::string& log, const std::string& text) {
    std::size_t count = 0;
    // The search goes on one character after the start of the last hit, and npos ends the loop, so
    // a text that is absent gives 0.
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

// A charge whose statement outlives the hall's read time-out: its caller
// answers nothing until the change has been looked up, then once. Held
// before the balance changes, the change is voided: the failure is answered
// and nothing else happens. Held after it is journalled, it applies: the
// success is answered with what follows it (the name written, the log row,
// the push).
TEST_F(HallDiamonds, ACallerOfAChargeWhoseOutcomeIsUnknownAnswersOnceItIsLookedUp) {
    // No server-side statement limit: a statement can outlast the read
    // time-out, as on a server that hangs.
    run_.WriteConfig({{"DB/read_timeout_s", "1"},
                      {"DB/statement_timeout_ms", "0"},
                      {"change_nickname/enable", "1"},
                      {"change_nickname/change_cost", "7"},
                      {"club_cfg/create_cost", "20"}});
    // 7 has changed his name once already: the next change is charged.
    ASSERT_EQ(1, run_.GameExec("UPDATE `user` SET `change_nike` = 1 WHERE `Id` = 7"));
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(7);
    // The login's own row writes must be done before a hold is set on them.
    ASSERT_TRUE(HallRun::LoginDone(*player, 7));
    // Held before the balance changes long enough for the look-up to come
    // first and void it, or after the move is journalled and before it commits.
    const std::string before = "BEFORE UPDATE ON `user` FOR EACH ROW SET @held = SLEEP(6)";
    // A trigger may not return a result set, so the value of SLEEP goes into a variable nobody
    // reads. Inserts with another state pass at once. Three seconds are well over the read
    // time-out of one second set above, so the hall gives up waiting while the change goes on to
    // commit.
    const std::string after =
        "AFTER INSERT ON `money_move` FOR EACH ROW SET @held = IF(NEW.`state` = 1, SLEEP(3), 0)";
    // Sending and awaiting the answer are separate for each kind of request, so that the loop can
    // look for the unknown outcome in the hall's log between the two.
    auto cost = [&](int amount) {
        proto::CProtoReqGoldCost req;
        req.set_mid(7);
        req.set_gold_cost(amount);
        EXPECT_TRUE(player->SendToHall(proto::ReqGoldCost, &req));
    };
    // The wait of 10 seconds is longer than the longest hold of 6, so a late answer is still
    // received.
    auto cost_answer = [&]() {
        proto::CProtoRspGoldCost rsp;
        EXPECT_TRUE(player->ReceiveMessage(proto::RspGoldCost, &rsp, milliseconds(10000)));
        return rsp.err();
    };
    auto rename = [&](const std::string& nick) {
        proto::CProtoReqPersonalNikeSetting req;
        req.set_nike(nick);
        EXPECT_TRUE(player->SendToHall(proto::ReqPersonalNikeSetting, &req));
    };
    auto rename_answer = [&]() {
        proto::CProtoRspPersonalNikeSetting rsp;
        EXPECT_TRUE(player->ReceiveMessage(proto::RspPersonalNikeSetting, &rsp, milliseconds(10000)));
        return rsp.err();
    };
    auto create = [&](const std::string& name) {
        pt_club::CProtoReqCreateClub req;
        req.set_name(name);
        req.set_address("MYS");
        req.set_img("7");
        EXPECT_TRUE(player->SendToHall(pt_club::ReqCreateClub, &req));
    };
    // The club's details must come with a success and be absent from a failure.
    auto create_answer = [&]() {
        pt_club::CProtoRspCreateClub rsp;
        EXPECT_TRUE(player->ReceiveMessage(pt_club::RspCreateClub, &rsp, milliseconds(10000)));
        EXPECT_EQ(rsp.err() == 0, rsp.has_club_info());
        return rsp.err();
    };
    // A share is answered only when it paid.
    auto share = [&]() { EXPECT_TRUE(player->SendToHall(proto::ReqSharedDiamond, std::string())); };
    // A share that does not pay gets no reply at all, so silence for the whole 8 seconds is turned
    // into -1 to fit the table.
    auto share_answer = [&]() {
        proto::CProtoRspSharedDiamond rsp;
        return player->ReceiveMessage(proto::RspSharedDiamond, &rsp, milliseconds(8000)) ? 0 : -1;
    };
    // The cases go in pairs, voided then applied, and carry their state forward: 100 - 10 = 90 for
    // the cost, 90 - 7 = 83 for the name, 83 - 20 = 63 for the club, and 63 + 5 = 68 for the
    // share. The prices 7 and 20 are those written to the config. Each caller reports a voided
    // charge in its own way: -1, -101, ERROR_GOLD_LACK or silence.
    struct Case {
        const char* what;
        std::string hold;
        std::function<void()> send;
        std::function<int()> answer;
        int answer_cmd;
        int err;
        std::string cards;
        std::string nick;
        std::string clubs;  // the names of the clubs 7 made
    } cases[] = {
        {"1152 held before it applies", before, [&]() { cost(10); }, cost_answer, proto::RspGoldCost, -1,
         "100", "payer", ""},
        {"1152 held before it commits", after, [&]() { cost(10); }, cost_answer, proto::RspGoldCost, 0, "90",
         "payer", ""},
        {"a nickname charge held before it applies", before, [&]() { rename("held"); }, rename_answer,
         proto::RspPersonalNikeSetting, -101, "90", "payer", ""},
        {"a nickname charge held before it commits", after, [&]() { rename("renamed"); }, rename_answer,
         proto::RspPersonalNikeSetting, 0, "83", "renamed", ""},
        {"a club charge held before it applies", before, [&]() { create("held club"); }, create_answer,
         pt_club::RspCreateClub, proto::ERROR_GOLD_LACK, "83", "renamed", ""},
        {"a club charge held before it commits", after, [&]() { create("paid club"); }, create_answer,
         pt_club::RspCreateClub, 0, "63", "renamed", "paid club"},
        {"a share held before it pays", before, share, share_answer, proto::RspSharedDiamond, -1, "63",
         "renamed", "paid club"},
        {"a share held before it commits", after, share, share_answer, proto::RspSharedDiamond, 0, "68",
         "renamed", "paid club"},
    };
    const std::string kept = "(INFO) MoneyMoves|outcome unknown, kept until the database answers";
    // The log keeps growing through the test, so the expected number of these lines is cumulative
    // and rises by one with each case.
    std::size_t unknown = 0;
    for (const Case& c : cases) {
        // The same trigger name serves each case, which is why the trigger has to be dropped
        // before the next round.
        ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `hold` " + c.hold)) << run_.dbs.LastError();
        const std::string log_rows = "SELECT COUNT(*) FROM " + run_.LogTable("card_log");
        // Taken before sending, so the check further down sees just what this case added.
        const int rows_before = std::stoi(run_.GameCell(log_rows));
        const auto sent = std::chrono::steady_clock::now();
        c.send();
        ++unknown;
        // Demands exactly one new line per case. It also proves that the hold worked: without a
        // time-out the case would pass through the ordinary path and test nothing of the look-up.
        EXPECT_TRUE(halltest::WaitFor([&]() { return Occurrences(run_.HallLog(), kept) == unknown; },
                                      milliseconds(5000)))
            << c.what;
        EXPECT_EQ(c.err, c.answer()) << c.what;
        // Whatever the held statement does once it resumes.
        std::this_thread::sleep_until(sent + milliseconds(4000));
        // The sleep before this outlasts the 3 second hold but not the 6 second one. Dropping a
        // trigger needs the table to itself, so it waits for a transaction still using the table,
        // and the checks below see the final state.
        ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `hold`"));
        EXPECT_EQ(c.cards, Cards(7)) << c.what;
        EXPECT_EQ(c.nick, run_.GameCell("SELECT `Nike` FROM `user` WHERE `Id` = 7")) << c.what;
        EXPECT_EQ(c.clubs, run_.GameCell("SELECT IFNULL(GROUP_CONCAT(`club_name`), '') FROM `club` WHERE "
                                         "`creater_mid` = 7"))
            << c.what;
        const bool applied = c.err == 0;
        const std::string rows = std::to_string(rows_before + (applied ? 1 : 0));
        // An applied charge adds one card_log row, which may take the logger a moment. For a
        // voided one the count must still be the old one.
        EXPECT_TRUE(halltest::WaitFor([&]() { return run_.GameCell(log_rows) == rows; }, milliseconds(3000)))
            << c.what;
        EXPECT_EQ(applied, player->Expect(proto::NotifyFortune, milliseconds(applied ? 3000 : 300)))
            << c.what;
        // The first answer has already been taken from the link, so a second frame with the same
        // command would be a repeated answer.
        EXPECT_FALSE(player->Expect(c.answer_cmd, milliseconds(300))) << c.what << ": told once";
    }
    // No move with state 1 may be left unsettled, which covers the applied half of the cases as
    // well as voided ones that took effect after all.
    EXPECT_EQ("0", run_.GameCell("SELECT COUNT(*) FROM `money_move` WHERE `settled` = 0 AND `state` = 1"));
}

}  // namespace
