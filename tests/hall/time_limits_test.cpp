// Money moves that the database cannot finish in time: a row locked
// elsewhere, or a statement that runs too long, makes the server end the
// move, rolled back, before the hall stops waiting for it. The hall answers a
// failure, nothing moves afterwards, and the same move succeeds once the row
// is free. Both limits are set on every connection the hall opens; the
// statement limit is lifted for the hall's own work and back for requests.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "boost_md5.h"
#include "brenlox2/database.h"
#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const char kApiKey[] = "TestOnlyKey00000";  // web/api_key of the test configuration
// DB/read_timeout_s of the test configuration, in milliseconds.
const long kReadTimeoutMs = 2000;

std::string Md5Hex(const std::string& text) {
    boost::md5 md5;
    md5.update(text.data(), static_cast<uint32_t>(text.size()));
    return md5.digest().hex_str_value();
}

// A signed fund payment (type 3) of the back end: amount to mid's club fund.
proto::CProtoNotifyAddCardCount FundPayment(int mid, int amount, int club_id, const std::string& order) {
    proto::CProtoNotifyAddCardCount n;
    n.set_type(3);
    n.set_mid(mid);
    n.set_price(6);
    n.set_diamond(amount);
    n.set_level(0);
    n.set_club_id(club_id);
    n.set_order_id(order);
    n.set_sign(Md5Hex("3-" + std::to_string(mid) + "-6-" + std::to_string(amount) + "-0-" +
                      std::to_string(club_id) + "-" + order + "-3-" + kApiKey));
    return n;
}

class HallTimeLimits : public ::testing::Test {
protected:
    void SetUp() override {
        // 202 is a GM; 100 pays; 300 is the target of the transfers.
        ASSERT_GE(
            run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`NumsCard2`,`parent_country`) VALUES"
                          "(100,'payer',0,0,''),(202,'gm',2,0,''),(300,'target',0,0,'HS')"),
            1)
            << run_.dbs.LastError();
        ASSERT_GE(run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                                "(1001,'Official',999999,1);"
                                "INSERT INTO `club_members`(`club_id`,`mid`,`club_fund`) VALUES"
                                "(1001,100,0.0),(1001,202,50.0),(1001,300,0.0)"),
                  1)
            << run_.dbs.LastError();
    }

    void Start(const halltest::ConfigValues& config = halltest::ConfigValues()) {
        ASSERT_TRUE(run_.WaitLoggerRegistered());
        run_.WriteConfig(config);
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        gm_ = run_.Player(202);
        target_ = run_.Player(300);
        payer_ = run_.Player(100);
        web_ = run_.ServerLink(6, 1);
    }

    // 1129 from the GM to 300: diamonds (gold type 1) or fund (2). The error.
    int Transfer(int gold_type, const std::string& count) {
        proto::CProtoReqTransferCard req;
        req.set_target(300);
        req.set_count(count);
        req.set_opt_type(1);
        req.set_gold_type(gold_type);
        proto::CProtoRspTransferCard rsp;
        EXPECT_TRUE(gm_->SendToHall(proto::ReqTransferCard, &req));
        EXPECT_TRUE(gm_->ReceiveMessage(proto::RspTransferCard, &rsp));
        return rsp.error();
    }

    // 2005 as the gateway hands on the back end's; the error pushed to the payer.
    int Pay(const std::string& order) {
        EXPECT_TRUE(run_.SendFrom(*web_, common::emEpType_GateWay, 1, proto::NotifyAddCardCount,
                                  FundPayment(100, 4, 1001, order).SerializeAsString()));
        proto::CProtoNotifyPaymentNotice push;
        EXPECT_TRUE(payer_->ReceiveMessage(proto::NotifyPaymentNotice, &push));
        return push.err();
    }

    std::string Cell(const std::string& sql) { return run_.dbs.Cell("SELECT " + sql); }
    std::string Log(const std::string& table) { return run_.LogTable(table); }

    // What the moves below change, and the rows they make.
    std::string StateSql() {
        return "CONCAT_WS(',',(SELECT `club_fund` FROM `club_members` WHERE `mid` = 300),"
               "(SELECT `club_fund` FROM `club_members` WHERE `mid` = 100),"
               "(SELECT `NumsCard2` FROM `user` WHERE `Id` = 300),"
               "(SELECT COUNT(*) FROM `pay_order`),(SELECT COUNT(*) FROM " +
               Log("gold_log") + "),(SELECT COUNT(*) FROM " + Log("card_log") + "),(SELECT COUNT(*) FROM " +
               Log("transfer") + "))";
    }
    std::string State() { return Cell(StateSql()); }

    struct Move {
        const char* what;
        std::function<int()> run;
        std::string locked_row;  // the FROM and WHERE of the row another connection locks
        std::string after;       // State() after the move applied once
        int push;                // the command pushed to told when it applied
        GatewayClient* told;     // null: the reply tells
    };
    std::vector<Move> Moves() {
        return {
            {"a fund transfer", [this]() { return Transfer(2, "4.0"); },
             "`club_members` WHERE `club_id` = 1001 AND `mid` = 300", "4.0,0.0,0,0,1,0,1",
             proto::NotifyClubFund, target_.get()},
            {"a diamond transfer", [this]() { return Transfer(1, "7"); }, "`user` WHERE `Id` = 300",
             "4.0,0.0,7,0,1,1,2", proto::NotifyFortune, target_.get()},
            // The back end sends the notice again: the order was not taken.
            {"a fund payment", [this]() { return Pay("L1"); },
             "`club_members` WHERE `club_id` = 1001 AND `mid` = 100", "4.0,4.0,7,1,2,1,3", 0, nullptr},
        };
    }

    // Runs each move while another connection holds its row locked for longer
    // than the read time-out: a prompt failure, nothing moved even after the
    // lock is gone, then the same move applied once.
    void MovesFailPromptlyOnALockedRow() {
        for (const Move& m : Moves()) {
            SCOPED_TRACE(m.what);
            const std::string before = State();
            brenlox2::Database other;
            ASSERT_TRUE(other.Connect(halltest::MysqlConfig(run_.dbs.game)));
            ASSERT_GE(other.PExecute_("START TRANSACTION; SELECT * FROM " + m.locked_row + " FOR UPDATE"), 0)
                << other.GetLastError();
            const Clock::time_point start = Clock::now();
            EXPECT_EQ(-101, m.run());
            const long waited =
                static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
            EXPECT_LT(waited, kReadTimeoutMs - 200);
            // Past the read time-out, then the lock goes: the move stays undone.
            std::this_thread::sleep_for(milliseconds(kReadTimeoutMs + 500 - waited));
            ASSERT_GE(other.PExecute_("COMMIT"), 0) << other.GetLastError();
            std::this_thread::sleep_for(milliseconds(500));
            EXPECT_EQ(before, State());
            if (m.told != nullptr) EXPECT_FALSE(m.told->Expect(m.push, milliseconds(0)));

            EXPECT_EQ(0, m.run());
            EXPECT_EQ(m.after, run_.WaitGameCell("SELECT " + StateSql(), m.after));
            if (m.told != nullptr) EXPECT_TRUE(m.told->Expect(m.push, milliseconds(2000)));
        }
    }

    HallRun run_;
    std::unique_ptr<GatewayClient> gm_;
    std::unique_ptr<GatewayClient> target_;
    std::unique_ptr<GatewayClient> payer_;
    std::unique_ptr<GatewayClient> web_;
};

TEST_F(HallTimeLimits, AMoveOnALockedRowFailsBeforeTheReadTimeOutAndNeverAppliesLater) {
    Start();
    MovesFailPromptlyOnALockedRow();
}

// Limits written at or above the read time-out are held below it, and a
// connection the server closed is opened again with them.
TEST_F(HallTimeLimits, LimitsAtOrAboveTheReadTimeOutAreHeldBelowItOnEveryConnection) {
    Start({{"DB/lock_wait_timeout_s", "5"}, {"DB/statement_timeout_ms", "9000"}});
    EXPECT_TRUE(run_.HallLogged("DB/lock_wait_timeout_s:=5 is not below DB/read_timeout_s:=2, 1 is used"));
    EXPECT_TRUE(run_.HallLogged(
        "DB/statement_timeout_ms:=9000 leaves too little of DB/read_timeout_s:=2, 1500 is used"));
    // The hall's connections go; its next statement opens a new one.
    brenlox2::Database killer;
    ASSERT_TRUE(killer.Connect(halltest::MysqlConfig(run_.dbs.game)));
    std::unique_ptr<brenlox2::IQueryResult> ids(killer.PQuery(
        "SELECT `ID` FROM information_schema.PROCESSLIST WHERE `DB` = '" + run_.dbs.game +
        "' AND `ID` <> CONNECTION_ID() AND `ID` <> " + run_.dbs.Cell("SELECT CONNECTION_ID()")));
    ASSERT_TRUE(ids && ids->RowCount() >= 1) << killer.GetLastError();
    for (std::size_t i = 0; i < ids->RowCount(); ++i)
        killer.PExecute_("KILL CONNECTION " + ids->GetItemString(i, 0u));
    MovesFailPromptlyOnALockedRow();
    // Opened in line or in the background: either way with the limits above.
    EXPECT_TRUE(run_.HallLogged("a new one is open") || run_.HallLogged("answers again"));
}

// A move that runs longer than the statement limit (a slow trigger) is ended
// by the server and rolled back whole: the order taken before it is undone.
TEST_F(HallTimeLimits, AMoveThatRunsTooLongIsEndedAndRolledBackWhole) {
    ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `slow_100` BEFORE UPDATE ON `club_members` FOR EACH ROW BEGIN "
                               "IF NEW.`mid` = 100 THEN SET @slept = SLEEP(3); END IF; END"))
        << run_.dbs.LastError();
    Start();
    const std::string before = State();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(-101, Pay("S1"));
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count(), kReadTimeoutMs - 200);
    std::this_thread::sleep_for(milliseconds(3500));
    EXPECT_EQ(before, State());
    ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `slow_100`"));
    EXPECT_EQ(0, Pay("S1"));
    EXPECT_EQ("0.0,4.0,0,1,1,0,1", run_.WaitGameCell("SELECT " + StateSql(), "0.0,4.0,0,1,1,0,1"));
}

// The hall's own work runs without the statement limit and a request after
// it has the limit again: the settled mark of a journal row (the
// housekeeping's), slowed past the limit, is written; a payment slowed past
// it right after is ended and rolled back whole.
TEST_F(HallTimeLimits, OwnWorkRunsWithoutTheStatementLimitAndARequestAfterItHasIt) {
    ASSERT_EQ(1, run_.GameExec("INSERT INTO `money_move`(`event_id`,`kind`,`state`,`settled`,`mid`,`cards`,"
                               "`after_a`,`note`) VALUES('own-1',2,1,0,300,5,5,CONCAT('1',CHAR(31),'x'))"))
        << run_.dbs.LastError();
    ASSERT_EQ(
        0, run_.GameExec("CREATE TRIGGER `slow_settle` BEFORE UPDATE ON `money_move` FOR EACH ROW BEGIN "
                         "IF NEW.`settled` = 1 AND OLD.`settled` = 0 THEN SET @slept = SLEEP(0.6); END IF; "
                         "END;"
                         "CREATE TRIGGER `slow_100` BEFORE UPDATE ON `club_members` FOR EACH ROW BEGIN "
                         "IF NEW.`mid` = 100 THEN SET @slept = SLEEP(1); END IF; END"))
        << run_.dbs.LastError();
    Start({{"DB/statement_timeout_ms", "300"}});
    EXPECT_EQ("1", run_.WaitGameCell("SELECT `settled` FROM `money_move` WHERE `event_id` = 'own-1'", "1"))
        << run_.HallLog();
    EXPECT_FALSE(run_.HallLogged("settled mark not written")) << run_.HallLog();
    // Its card_log row, through the logger.
    ASSERT_EQ("1", run_.WaitGameCell("SELECT COUNT(*) FROM " + Log("card_log"), "1"));

    const std::string before = State();
    EXPECT_EQ(-101, Pay("R1"));
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(before, State());
    ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `slow_100`; DROP TRIGGER `slow_settle`"));
    EXPECT_EQ(0, Pay("R1"));
    EXPECT_EQ("0.0,4.0,0,1,1,1,1", run_.WaitGameCell("SELECT " + StateSql(), "0.0,4.0,0,1,1,1,1"));
}

}  // namespace
