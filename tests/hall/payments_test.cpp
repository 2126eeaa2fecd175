// Payments through the running hall: the web back end's signed payment notices
// (2005) with the push to the player (1388) and the relay to the game servers,
// each order applied once; agent binding (1390); the VIP levels (1386).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "boost_md5.h"
#include "club.pb.h"
#include "game_client.pb.h"
#include "hall_process.h"
#include "probe/probe_topic.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// Notice signs with this key by default, so it has to equal the key the hall is configured with,
// or the payments in these tests fail verification. The signature test also searches the hall's
// log for it.
const char kApiKey[] = "TestOnlyKey00000";  // web/api_key of the test configuration

// Returns the digest as hex text in the case the hall compares with. The signature test depends on
// that, since it turns the same digest into upper case and expects a refusal.
std::string Md5Hex(const std::string& text) {
    boost::md5 md5;
    md5.update(text.data(), static_cast<uint32_t>(text.size()));
    return md5.digest().hex_str_value();
}

// A payment as the back end reports it; pay_type 0 leaves the field out.
struct Pay {
    int type;
    int mid;
    int diamond;
    int level;
    int club_id;
    std::string order;
    int pay_type = 0;
};

// Builds the text that is signed, without the key. For diamonds {1, 100, 60, 0, 0, "D1"} it gives
// "1-100-6-60-0-0-D1-1-": the type stands at both ends, a dash closes the text, and the 6 is the
// price, which must stay equal to the one Notice sets. pay_type is not part of it, so changing
// that field does not change the signature.
std::string SignedFields(const Pay& p) {
    return std::to_string(p.type) + "-" + std::to_string(p.mid) + "-6-" + std::to_string(p.diamond) + "-" +
           std::to_string(p.level) + "-" + std::to_string(p.club_id) + "-" + p.order + "-" +
           std::to_string(p.type) + "-";
}

// The notice signed with the key (price 6).
proto::CProtoNotifyAddCardCount Notice(const Pay& p, const std::string& key = kApiKey) {
    proto::CProtoNotifyAddCardCount n;
    n.set_type(p.type);
    n.set_mid(p.mid);
    n.set_price(6);
    n.set_diamond(p.diamond);
    n.set_level(p.level);
    n.set_club_id(p.club_id);
    n.set_order_id(p.order);
    if (p.pay_type != 0) n.set_pay_type(p.pay_type);
    // The key follows the closing dash directly. The signature is taken from p, not from the
    // message, so a field changed on the returned notice no longer matches it; the signature test
    // uses this to send 6000 diamonds under a signature for 60.
    n.set_sign(Md5Hex(SignedFields(p) + key));
    return n;
}

// Gives each test its own servers, seeded rows and hall. SetUp only fills the databases; the test
// calls Start itself, so that it can first write a configuration or create a trigger. The links to
// the web back end and to the game servers are null until Start has run.
class HallPayments : public ::testing::Test {
protected:
    void SetUp() override {
        // 100 pays; 200 and 201 are agents, 200 with a country of its own.
        ASSERT_GE(run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`NumsCard2`,`bind_agent`,"
                                "`parent_country`) VALUES"
                                "(100,'payer',0,50,0,'Malaysia'),(101,'other',0,5,0,''),"
                                "(200,'agent',1,0,0,'HS'),(201,'plain agent',1,0,0,''),"
                                "(202,'new',0,3,0,'Malaysia'),(203,'newer',0,0,0,'HS'),"
                                "(204,'bound',0,0,201,''),(300,'not an agent',0,0,0,'')"),
                  1)
            << run_.dbs.LastError();
        // The payer is a member of 1001 with 50 in club_fund and of 1002 with 7.5 in agent_fund,
        // and of 1003 not at all, which the refusal cases need. Fund payments are expected in
        // club_fund for club 1001 and in agent_fund for 1002 and 1003.
        ASSERT_GE(run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                                "(1001,'Official',999999,1),(1002,'Private',200,0),(1003,'Other',200,0);"
                                "INSERT INTO `club_members`(`club_id`,`mid`,`club_fund`,`agent_fund`) VALUES"
                                "(1001,100,50,0),(1002,100,0,7.5)"),
                  1)
            << run_.dbs.LastError();
        // The doubled quote is SQL for the order number F'2. Player 101 has a row with the same
        // number as the payer's F1, so an update that matched on the order number alone would show
        // up in his row.
        ASSERT_GE(run_.dbs.Exec("INSERT INTO " + Office("paycard") +
                                "(`user_id`,`order_num`) VALUES(100,'F1'),(100,'F''2'),(101,'F1')"),
                  1)
            << run_.dbs.LastError();
    }

    // Brings the hall up in the order the tests need: logger, hall, then the links. Anything the
    // hall reads at its start, such as the configuration, must be written before this call. The
    // program can be replaced by the probe build, which serves extra test commands.
    void Start(const std::string& program = "Kesto/Kesto") {
        // Until then the gateway drops the rows the hall sends the logger.
        ASSERT_TRUE(run_.WaitLoggerRegistered());
        run_.StartHall(program);
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        web_ = ServerLink(6, 1);
        // Two game servers, so that a test can tell a relay to each of them from a relay to just
        // one.
        game_a_ = ServerLink(common::emEpType_GameServer, 11);
        game_b_ = ServerLink(common::emEpType_GameServer, 12);
    }

    std::unique_ptr<GatewayClient> ServerLink(int type, int id) { return run_.ServerLink(type, id); }

    // The notice as the gateway hands on the back end's: source type 100.
    void Send(const proto::CProtoNotifyAddCardCount& n) {
        ASSERT_TRUE(run_.SendFrom(*web_, common::emEpType_GateWay, 1, proto::NotifyAddCardCount,
                                  n.SerializeAsString()));
    }

    std::string Office(const std::string& table) { return "`" + run_.dbs.office + "`.`" + table + "`"; }
    std::string Log(const std::string& table) { return run_.LogTable(table); }
    // Reads once, without waiting. Rows that travel through the logger may not be there yet, so
    // use WaitCell for those, or read after something that proves the write is done.
    std::string Cell(const std::string& sql) { return run_.dbs.Cell("SELECT " + sql); }
    // Waits until the cell reads expected; the last value.
    std::string WaitCell(const std::string& sql, const std::string& expected) {
        return run_.WaitGameCell("SELECT " + sql, expected);
    }
    std::string Cards(int mid) { return Cell("`NumsCard2` FROM `user` WHERE `Id` = " + std::to_string(mid)); }

    // Declared first and therefore destroyed last: the links below close before the servers they
    // are connected to are taken down.
    HallRun run_;
    std::unique_ptr<GatewayClient> web_;
    std::unique_ptr<GatewayClient> game_a_;
    std::unique_ptr<GatewayClient> game_b_;
};

// Each type changes what it paid for, tells the payer, and writes its rows;
// only fund payments reach the game servers.
TEST_F(HallPayments, EachTypeAppliesAndTellsThePayer) {
    // The cases run one after the other on the same rows, and the checks after the loop read what
    // all five left behind. Adding or reordering a case therefore changes the expected row lists
    // further down.
    Start();
    std::unique_ptr<GatewayClient> payer = run_.Player(100);
    // The login copies MySQL's country to Redis; the fund rows take Redis'.
    ASSERT_TRUE(halltest::WaitFor(
        [&]() {
            // The wait matters for the write after it: if the login's copy came later, it would
            // replace the test value with Malaysia again.
            std::string country;
            run_.redis_client.hget("web_user_basic_info_100", "parent_country", country);
            return country == "Malaysia";
        },
        milliseconds(5000)));
    // A country that differs from MySQL's shows which store the fund rows take it from, and its
    // quote shows that the value reaches the SQL text properly escaped.
    run_.redis_client.hset("web_user_basic_info_100", "parent_country", "O'Higgins");
    std::unique_ptr<GatewayClient> other = run_.Player(101);
    struct Case {
        // param is what the push must carry: the diamonds for types 1 and 3, the level for types 2
        // and 4. changed is a query without its SELECT, as WaitCell expects, and after is the
        // value it must reach, for example 50 + 60 = 110 cards.
        const char* what;
        Pay pay;
        int param;
        std::string changed;  // a cell of what was paid for
        std::string after;
        bool relayed;
        std::string club_name;  // "<absent>" without a club
    } cases[] = {
        {"diamonds",
         {1, 100, 60, 0, 0, "D1"},
         60,
         "`NumsCard2` FROM `user` WHERE `Id` = 100",
         "110",
         false,
         "<absent>"},
        {"a VIP level",
         {2, 100, 0, 3, 0, "V1"},
         3,
         "CONCAT(`vip`, ',', DATEDIFF(`vip_time`, NOW())) FROM `user` WHERE `Id` = 100",
         "3,30",
         false,
         "<absent>"},
        {"the official club's fund",
         {3, 100, 100, 0, 1001, "F1"},
         100,
         "`club_fund` FROM `club_members` WHERE `club_id` = 1001 AND `mid` = 100",
         "150.0",
         true,
         "Official"},
        {"an agent fund, paid by a third party",
         {3, 100, 20, 0, 1002, "F'2", 2},
         20,
         "`agent_fund` FROM `club_members` WHERE `club_id` = 1002 AND `mid` = 100",
         "27.5",
         true,
         "Private"},
        {"a club level",
         {4, 100, 0, 2, 1002, "L1"},
         2,
         "CONCAT(`level`, ',', DATEDIFF(`level_time`, NOW())) FROM `club` WHERE `club_id` = 1002",
         "2,30",
         false,
         "Private"},
    };
    for (const Case& c : cases) {
        // Kept for the whole case, because the relay to the game servers is compared with these
        // exact bytes.
        const proto::CProtoNotifyAddCardCount notice = Notice(c.pay);
        Send(notice);
        proto::CProtoNotifyPaymentNotice push;
        ASSERT_TRUE(payer->ReceiveMessage(proto::NotifyPaymentNotice, &push)) << c.what;
        EXPECT_EQ(0, push.err()) << c.what;
        EXPECT_EQ(c.pay.type, push.type()) << c.what;
        EXPECT_EQ(100, push.mid()) << c.what;
        EXPECT_EQ("payer", push.nikename()) << c.what;
        EXPECT_EQ(c.param, push.param()) << c.what;
        EXPECT_EQ(c.club_name, push.has_club_name() ? push.club_name() : "<absent>") << c.what;
        EXPECT_EQ(c.pay.club_id > 0, push.has_club_id()) << c.what;
        // VIP and club levels are applied by the logger's procedure call.
        EXPECT_EQ(c.after, WaitCell(c.changed, c.after)) << c.what;
        // A case that must not be relayed looks only at what has already arrived and costs no
        // time. A stray relay that comes later would turn up as a wrong body in a following fund
        // case or in the game_a_ check after the loop.
        for (GatewayClient* game : {game_a_.get(), game_b_.get()}) {
            GatewayClient::Frame relay;
            const bool got =
                game->Receive(proto::NotifyAddCardCount, &relay, milliseconds(c.relayed ? 5000 : 0));
            EXPECT_EQ(c.relayed, got) << c.what;
            if (got) EXPECT_EQ(notice.SerializeAsString(), relay.body) << c.what;
        }
    }
    // The diamonds' balance push went to the payer alone; nothing else did.
    proto::CProtoNotifyFortune fortune;
    // No waiting is needed: the diamonds were the first case, and the answers to four later
    // payments have been read since. The balance is 50 + 60 = 110.
    ASSERT_TRUE(payer->ReceiveMessage(proto::NotifyFortune, &fortune, milliseconds(0)));
    EXPECT_EQ(110, fortune.m_card1());
    EXPECT_FALSE(payer->Expect(proto::NotifyFortune, milliseconds(100)));
    // The other player got only what his login sends him (its frames may
    // have come with the login's answer).
    EXPECT_FALSE(other->Expect(proto::NotifyPaymentNotice, milliseconds(100)));
    GatewayClient::Frame frame;
    // Empties the other player's queue and accepts only the two commands a login brings, so a push
    // of any other kind that went to the wrong player fails here.
    while (other->Receive(&frame, milliseconds(0)))
        EXPECT_TRUE(frame.cmd == pt_club::NotifyAuditApply || frame.cmd == proto::NotifyLotteryCfg) << frame.cmd;
    EXPECT_FALSE(web_->Expect(proto::NotifyAddCardCount, milliseconds(0)));
    EXPECT_FALSE(game_a_->Expect(proto::NotifyAddCardCount, milliseconds(300)));

    // The rows, the last one sent first awaited.
    EXPECT_EQ("0", WaitCell("SUM(`days`) FROM `club_level`", "0")) << "the paid days were used up";
    // The level itself stays on record in club_level and user_vip with no days left, while the 30
    // days checked in the loop now stand in the club's and the player's own expiry times.
    EXPECT_EQ("1002,2", Cell("CONCAT_WS(',',`club_id`,`level`) FROM `club_level`"));
    EXPECT_EQ("100,3,0", Cell("CONCAT_WS(',',`mid`,`vip`,`days`) FROM `user_vip`"));
    // These rows arrive through the logger, hence the wait. Sorted by id they follow the order of
    // the cases, and param holds the diamonds or the level just as in the push.
    EXPECT_EQ(
        "100,1,0,60|100,2,0,3|100,3,1001,100|100,3,1002,20|100,4,1002,2",
        WaitCell("GROUP_CONCAT(CONCAT_WS(',',`mid`,`type`,`club_id`,`param`) ORDER BY `id` SEPARATOR '|') "
                 "FROM " +
                     Log("pay_notice"),
                 "100,1,0,60|100,2,0,3|100,3,1001,100|100,3,1002,20|100,4,1002,2"));
    EXPECT_EQ("D1,1|F'2,1|F1,1|L1,1|V1,1",
              Cell("GROUP_CONCAT(CONCAT_WS(',',`order_id`,`state`) ORDER BY `order_id` SEPARATOR '|') FROM "
                   "`pay_order`"));
    // Each log row carries the event id its order was taken with.
    EXPECT_EQ(
        "100,60,110,1,0,1",
        Cell("CONCAT_WS(',',c.`mid`,c.`change`,c.`after_card`,c.`type`,c.`game_id`,c.`param`=o.`event_id`) "
             "FROM " +
             Log("card_log") + " c JOIN `pay_order` o ON o.`order_id` = 'D1'"));
    // Each transfer row leads back to its order through the event id. src_remain is the balance
    // after the payment: 50 + 100 = 150.0 in club 1001 and 7.5 + 20 = 27.5 in club 1002.
    EXPECT_EQ("1001,100,100.0,150.0,0,0.0,1,2,F1|1002,100,20.0,27.5,0,0.0,6,2,F'2",
              Cell("GROUP_CONCAT(CONCAT_WS(',',t.`club_id`,t.`src_mid`,t.`transfer_count`,t.`src_remain`,"
                   "t.`dst_mid`,t.`dst_remain`,t.`opt_type`,t.`opt_sub_type`,o.`order_id`) ORDER BY t.`id` "
                   "SEPARATOR '|') FROM " +
                   Log("transfer") + " t JOIN `pay_order` o ON o.`event_id` = t.`event_id`"));
    // The same two payments as seen by the gold log, which keeps the event id in param2. The
    // country is the one set in Redis above, not MySQL's Malaysia.
    EXPECT_EQ("1001,100,100.0,150.0,1,0,O'Higgins,F1|1002,100,20.0,27.5,6,0,O'Higgins,F'2",
              Cell("GROUP_CONCAT(CONCAT_WS(',',g.`club_id`,g.`mid`,g.`change`,g.`after_gold`,g.`type`,"
                   "g.`game_id`,g.`country`,o.`order_id`) ORDER BY g.`id` SEPARATOR '|') FROM " +
                   Log("gold_log") + " g JOIN `pay_order` o ON o.`event_id` = g.`param2`"));
    // fund_after is filled in by user and order number together: both of the payer's rows get
    // their new balance, while player 101's F1 stays at 0.0.
    EXPECT_EQ(
        "100,F1,150.0|100,F'2,27.5|101,F1,0.0",
        Cell("GROUP_CONCAT(CONCAT_WS(',',`user_id`,`order_num`,`fund_after`) ORDER BY `id` SEPARATOR '|') "
             "FROM " +
             Office("paycard")));
}

// A notice that cannot be applied is recorded, changes nothing, and the payer
// is told why.
TEST_F(HallPayments, AFailedPaymentIsToldAsAFailure) {
    Start();
    std::unique_ptr<GatewayClient> payer = run_.Player(100);
    // Nine of these cases share the error -1, so the push alone cannot tell which check refused
    // the notice. The expected log line names the check and the value it rejected.
    struct Case {
        const char* what;
        Pay pay;
        int err;
        std::string logged;
    } cases[] = {
        {"diamonds of 0", {1, 100, 0, 0, 0, "R1"}, -1, "(ERROR) OnAddCardCount|DIAMOND ERROR! diamond:0"},
        {"negative diamonds",
         {1, 100, -5, 0, 0, "R2"},
         -1,
         "(ERROR) OnAddCardCount|DIAMOND ERROR! diamond:-5"},
        {"VIP level 0", {2, 100, 0, 0, 0, "R3"}, -1, "(ERROR) OnAddCardCount|SET VIP ERROR! level:0"},
        {"a fund without a club",
         {3, 100, 10, 0, 0, "R4"},
         -1,
         "(ERROR) OnAddCardCount|CLUB FUND ERROR! club_id:0 diamond:10"},
        {"a fund of 0",
         {3, 100, 0, 0, 1001, "R5"},
         -1,
         "(ERROR) OnAddCardCount|CLUB FUND ERROR! club_id:1001 diamond:0"},
        {"club level 0",
         {4, 100, 0, 0, 1002, "R6"},
         -1,
         "(ERROR) OnAddCardCount|SET CLUB LEVEL ERROR! level:0 club_id:1002"},
        {"a club level without a club",
         {4, 100, 0, 2, -1, "R7"},
         -1,
         "(ERROR) OnAddCardCount|SET CLUB LEVEL ERROR! level:2 club_id:-1"},
        {"no order number",
         {1, 100, 5, 0, 0, ""},
         -1,
         "(ERROR) OnAddCardCount|ORDER ERROR! order_id bytes:0"},
        {"an order number beyond its column",
         {1, 100, 5, 0, 0, std::string(65, 'x')},
         -1,
         "(ERROR) OnAddCardCount|ORDER ERROR! order_id bytes:65"},
        {"a fund in a club the payer is not in",
         {3, 100, 10, 0, 1003, "R8"},
         -208,
         "(ERROR) OnAddCardCount|DB ERROR! no member row, nothing applied, order_id:R8"},
        {"a level of no club",
         {4, 100, 0, 2, 1009, "R9"},
         -204,
         "(ERROR) OnAddCardCount|DB ERROR! no club row, nothing applied, order_id:R9"},
        {"a VIP level of nobody",
         {2, 9999, 0, 3, 0, "R10"},
         -81,
         "(ERROR) OnAddCardCount|DB ERROR! no player row, nothing applied, order_id:R10"},
        {"diamonds of nobody",
         {1, 9998, 5, 0, 0, "R11"},
         -81,
         "(ERROR) OnAddCardCount|DB ERROR! no player row, nothing applied, order_id:R11"},
    };
    for (const Case& c : cases) {
        // A player id without a `user` row can still be connected, so the refusal is awaited on
        // that player's own link. nobody owns the link and has to live as long as told points to
        // it.
        std::unique_ptr<GatewayClient> nobody;
        GatewayClient* told = payer.get();
        if (c.pay.mid != 100) {
            nobody = run_.Player(c.pay.mid);
            told = nobody.get();
        }
        Send(Notice(c.pay));
        proto::CProtoNotifyPaymentNotice push;
        ASSERT_TRUE(told->ReceiveMessage(proto::NotifyPaymentNotice, &push)) << c.what;
        EXPECT_EQ(c.err, push.err()) << c.what;
        EXPECT_EQ(c.pay.type, push.type()) << c.what;
        EXPECT_TRUE(run_.WaitLogged(c.logged)) << c.what;
        EXPECT_FALSE(told->Expect(proto::NotifyFortune, milliseconds(0))) << c.what;
    }
    // A failure to take the order at all.
    ASSERT_EQ(0, run_.GameExec("DROP PROCEDURE `ApplyPayOrder`"));
    // All fields are valid and the payer is a member of club 1001, so the dropped procedure is the
    // only reason left for a refusal. It has to be the last notice of this test, as no order can
    // be taken after the drop.
    Send(Notice({3, 100, 10, 0, 1001, "R12"}));
    proto::CProtoNotifyPaymentNotice push;
    ASSERT_TRUE(payer->ReceiveMessage(proto::NotifyPaymentNotice, &push));
    EXPECT_EQ(-101, push.err());
    EXPECT_TRUE(
        run_.WaitLogged("(ERROR) OnAddCardCount|DB ERROR! order not taken, nothing applied, order_id:R12"));

    // Every notice is on record; nothing was applied or relayed.
    EXPECT_EQ("14", WaitCell("COUNT(*) FROM " + Log("pay_notice"), "14"));
    // Thirteen cases and R12 make 14 receipts, in the order sent. The second number is the level
    // for types 2 and 4 and the diamonds otherwise: R7 with level 2 gives "4,2", R4 with 10
    // diamonds gives "3,10".
    EXPECT_EQ("1,0|1,-5|2,0|3,10|3,0|4,0|4,2|1,5|1,5|3,10|4,2|2,3|1,5|3,10",
              Cell("GROUP_CONCAT(CONCAT_WS(',',`type`,`param`) ORDER BY `id` SEPARATOR '|') FROM " +
                   Log("pay_notice")));
    // A refused order is not used up: it can be sent again once mended.
    EXPECT_EQ("0", Cell("COUNT(*) FROM `pay_order`"));
    // The seeded balances, untouched: 50 cards here, and 50.0 and 7.5 in the two clubs below.
    EXPECT_EQ("50", Cards(100));
    EXPECT_EQ(
        "50.0,0.0|0.0,7.5",
        Cell("GROUP_CONCAT(CONCAT_WS(',',`club_fund`,`agent_fund`) ORDER BY `club_id` SEPARATOR '|') FROM "
             "`club_members` WHERE `mid` = 100"));
    EXPECT_EQ("0", Cell("COUNT(*) FROM `user_vip`"));
    EXPECT_EQ("0", Cell("COUNT(*) FROM `club_level`"));
    for (const char* table : {"card_log", "transfer", "gold_log"}) {
        EXPECT_EQ("0", Cell("COUNT(*) FROM " + Log(table))) << table;
    }
    EXPECT_FALSE(game_a_->Expect(proto::NotifyAddCardCount, milliseconds(100)));
}

// A notice sent again, even after a restart, credits nothing more: the payer
// is told it was a duplicate.
TEST_F(HallPayments, AReplayedNoticeAppliesOnce) {
    Start();
    std::unique_ptr<GatewayClient> payer = run_.Player(100);
    // The order number alone decides what a replay is: D1 is refused even when it comes back as a
    // fund payment. The last two cases need an exact comparison, because the usual MySQL
    // collations treat "d1" and "D1 " as equal to "D1" and would refuse two new orders.
    struct Case {
        const char* what;
        Pay pay;
        int err;
    } cases[] = {
        {"diamonds", {1, 100, 60, 0, 0, "D1"}, 0},
        {"the fund", {3, 100, 100, 0, 1001, "F1"}, 0},
        {"diamonds again", {1, 100, 60, 0, 0, "D1"}, -76},
        {"the fund again", {3, 100, 100, 0, 1001, "F1"}, -76},
        {"the order of the diamonds for a fund", {3, 100, 100, 0, 1001, "D1"}, -76},
        {"an order that differs in case", {1, 100, 1, 0, 0, "d1"}, 0},
        {"an order with a trailing blank", {1, 100, 2, 0, 0, "D1 "}, 0},
    };
    for (const Case& c : cases) {
        Send(Notice(c.pay));
        proto::CProtoNotifyPaymentNotice push;
        ASSERT_TRUE(payer->ReceiveMessage(proto::NotifyPaymentNotice, &push)) << c.what;
        EXPECT_EQ(c.err, push.err()) << c.what;
    }
    EXPECT_TRUE(
        run_.WaitLogged("(ERROR) OnAddCardCount|order taken before, a replay: nothing applied, "
                        "order_id:D1 type:1 mid:100"));
    // Takes the single relay of F1 off the link, so that the check at the end of the test can only
    // find a second one.
    EXPECT_TRUE(game_a_->Expect(proto::NotifyAddCardCount, milliseconds(5000)));

    // The record outlives the hall.
    run_.hall.Kill();
    run_.StartHall();
    // The new run logs to a file of its own.
    ASSERT_TRUE(halltest::WaitFor(
        [&]() {
            // The earlier run's log is full of OnAddCardCount lines, so their absence shows that
            // the new file is being read. The cmd:2008 line is the gateway's greeting, which means
            // that the restarted hall is registered and can be sent notices.
            const std::string log = run_.HallLog();
            return log.find("OnAddCardCount|") == std::string::npos &&
                   log.find("cmd:2008") != std::string::npos;
        },
        milliseconds(15000)));
    payer = run_.Player(100);
    // The same order as the first case, now sent to a process that has never seen it. Only the
    // stored pay_order row can make the hall answer with -76.
    Send(Notice({1, 100, 60, 0, 0, "D1"}));
    proto::CProtoNotifyPaymentNotice push;
    ASSERT_TRUE(payer->ReceiveMessage(proto::NotifyPaymentNotice, &push, milliseconds(10000)));
    EXPECT_EQ(-76, push.err());

    // 50 + 60 + 1 + 2 = 113: D1, "d1" and "D1 " count once each, and none of the repeats adds
    // anything.
    EXPECT_EQ("113", Cards(100));
    EXPECT_EQ("150.0", Cell("`club_fund` FROM `club_members` WHERE `club_id` = 1001 AND `mid` = 100"));
    // Receipts are D1, F1, "d1" and "D1 ". The card log has three rows, as F1 is a fund payment
    // and goes to transfer and gold_log instead.
    EXPECT_EQ("4", WaitCell("COUNT(*) FROM " + Log("pay_notice"), "4")) << "replays are not receipts";
    EXPECT_EQ("3", WaitCell("COUNT(*) FROM " + Log("card_log"), "3"));
    EXPECT_EQ("1", Cell("COUNT(*) FROM " + Log("transfer")));
    EXPECT_EQ("1", Cell("COUNT(*) FROM " + Log("gold_log")));
    EXPECT_FALSE(game_a_->Expect(proto::NotifyAddCardCount, milliseconds(300))) << "relayed once";
}

// How often the hall's log holds a text.
std::size_t Occurrences(const std::string& log, const std::string& text) {
    // The search goes on one character after each hit. The count covers the whole log of the
    // current run, so callers compare it with a running total rather than with 1.
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

// A payment whose statement outlives the hall's read time-out: the payer is
// told nothing until the move has been looked up, then once. Held before it
// applied, the attempt is voided: nothing is applied, the order stays free
// for the back end to send again, and the held statement applies nothing
// when it resumes. Held after, it applies with its rows, pushes and relay.
TEST_F(HallPayments, APaymentWhoseOutcomeIsUnknownIsLookedUpBeforeItIsAnswered) {
    // No server-side statement limit: a statement can outlast the read
    // time-out, as on a server that hangs.
    run_.WriteConfig({{"DB/read_timeout_s", "1"}, {"DB/statement_timeout_ms", "0"}});
    // Both settings have to be in the file before the hall starts. With a read time-out of one
    // second, the holds of three and six seconds below are certain to outlast it.
    Start();
    std::unique_ptr<GatewayClient> payer = run_.Player(100);
    // The login's own row writes must be done before a hold is set on them.
    ASSERT_TRUE(HallRun::LoginDone(*payer, 100));
    const std::string cards = "`NumsCard2` FROM `user` WHERE `Id` = 100";
    const std::string fund = "`club_fund` FROM `club_members` WHERE `club_id` = 1001 AND `mid` = 100";
    // Each holds the hall's statement past its read time-out: before the
    // balance changes long enough for the look-up (a reconnect and a turn of
    // the housekeeping later) to come first and void it, or after the move is
    // journalled and before it commits.
    const std::string before_cards = "BEFORE UPDATE ON `user` FOR EACH ROW SET @held = SLEEP(6)";
    const std::string before_fund = "BEFORE UPDATE ON `club_members` FOR EACH ROW SET @held = SLEEP(6)";
    // Only a row inserted with state 1, the state of an applied move, is held. The balance has
    // changed by then but nothing is committed, so the hall's look-up has to wait for the outcome
    // or it would void a payment that goes through.
    const std::string after =
        "AFTER INSERT ON `money_move` FOR EACH ROW SET @held = IF(NEW.`state` = 1, SLEEP(3), 0)";
    // Each kind of payment is held once before and once after it is applied. The early hold must
    // end in -101 with the old balance, the late one in 0 with the new balance: 50 stays 50 for U1
    // and becomes 60 for U2.
    struct Case {
        const char* what;
        Pay pay;
        std::string hold;
        int err;
        std::string balance;
        std::string after;
        std::string log_table;
    } cases[] = {
        {"diamonds held before they are added",
         {1, 100, 10, 0, 0, "U1"},
         before_cards,
         -101,
         cards,
         "50",
         "card_log"},
        {"diamonds held before they commit", {1, 100, 10, 0, 0, "U2"}, after, 0, cards, "60", "card_log"},
        {"a fund held before it is added",
         {3, 100, 5, 0, 1001, "U3"},
         before_fund,
         -101,
         fund,
         "50.0",
         "gold_log"},
        {"a fund held before it commits", {3, 100, 5, 0, 1001, "U4"}, after, 0, fund, "55.0", "gold_log"},
    };
    const std::string kept = "(INFO) MoneyMoves|outcome unknown, kept until the database answers";
    // The log is not cleared between cases, so the n-th case waits until the line stands there n
    // times.
    std::size_t unknown = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `hold` " + c.hold)) << run_.dbs.LastError();
        // Earlier cases write to the same log table, so each case compares with the count it
        // started from. U2, for example, leaves one card_log row.
        const int rows_before = std::stoi(Cell("COUNT(*) FROM " + Log(c.log_table)));
        const auto sent = std::chrono::steady_clock::now();
        Send(Notice(c.pay));
        ++unknown;
        EXPECT_TRUE(halltest::WaitFor([&]() { return Occurrences(run_.HallLog(), kept) == unknown; },
                                      milliseconds(5000)))
            << c.what;
        proto::CProtoNotifyPaymentNotice push;
        // By now the hall has logged that the outcome is unknown, so this push can only be the
        // result of the look-up. Its limit is longer than either hold.
        ASSERT_TRUE(payer->ReceiveMessage(proto::NotifyPaymentNotice, &push, milliseconds(10000))) << c.what;
        EXPECT_EQ(c.err, push.err()) << c.what;
        // Whatever the held statement does once it resumes.
        std::this_thread::sleep_until(sent + milliseconds(4000));
        // DROP TRIGGER needs an exclusive lock on the table and waits for a statement that is
        // still using it. The balance below is therefore read after a six-second hold has ended
        // too, although the sleep stops at four seconds. It also clears the name for the next
        // case.
        ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `hold`"));
        EXPECT_EQ(c.after, Cell(c.balance)) << c.what;
        const bool applied = c.err == 0;
        EXPECT_EQ(applied ? "1" : "0",
                  Cell("COUNT(*) FROM `pay_order` WHERE `order_id` = '" + c.pay.order + "'"))
            << c.what;
        // A voided payment expects the count it started with. A row written late by the held
        // statement would still be noticed in the totals at the end of the test.
        const std::string rows = std::to_string(rows_before + (applied ? 1 : 0));
        EXPECT_EQ(rows, WaitCell("COUNT(*) FROM " + Log(c.log_table), rows)) << c.what;
        const bool relayed = applied && c.pay.type == 3;
        // Diamonds are not relayed even when they apply. Taking the relay off the link here also
        // keeps it from being mistaken for that of a later case.
        EXPECT_EQ(relayed, game_a_->Expect(proto::NotifyAddCardCount, milliseconds(relayed ? 5000 : 300)))
            << c.what;
        EXPECT_FALSE(payer->Expect(proto::NotifyPaymentNotice, milliseconds(300))) << c.what << ": told once";
    }
    EXPECT_EQ("1,2|3,2", Cell("GROUP_CONCAT(CONCAT_WS(',',`state`,`n`) SEPARATOR '|') FROM (SELECT `state`, "
                              "COUNT(*) AS `n` FROM `money_move` GROUP BY `state`) AS s"))
        << "two applied, two voided";
    // An unsettled row is one the hall still means to look up or complete. None may remain, or a
    // restart could act on these payments again.
    EXPECT_EQ("0", Cell("COUNT(*) FROM `money_move` WHERE `settled` = 0"));

    // The voided orders, sent again, apply once; a third send is a replay.
    for (const char* order : {"U1", "U3"}) {
        // The second character of the order tells the two apart: U1 is the diamonds, U3 the fund.
        // Fields and order number are the same as in the voided attempt.
        const Pay pay = order[1] == '1' ? Pay{1, 100, 10, 0, 0, order} : Pay{3, 100, 5, 0, 1001, order};
        for (int err : {0, -76}) {
            Send(Notice(pay));
            proto::CProtoNotifyPaymentNotice push;
            ASSERT_TRUE(payer->ReceiveMessage(proto::NotifyPaymentNotice, &push)) << order;
            EXPECT_EQ(err, push.err()) << order;
        }
    }
    // 50 + 10 for U2 + 10 for the second sending of U1 = 70, and for the fund 50 + 5 for U4 + 5
    // for U3 = 60.0. Each balance has exactly two log rows to match.
    EXPECT_EQ("70", Cell(cards));
    EXPECT_EQ("60.0", Cell(fund));
    EXPECT_EQ("2", WaitCell("COUNT(*) FROM " + Log("card_log"), "2"));
    EXPECT_EQ("2", WaitCell("COUNT(*) FROM " + Log("gold_log"), "2"));
}

// A hall stopped while a payment's outcome is unknown completes it at its
// next start, from the journal: applied once, its rows written once, relayed.
TEST_F(HallPayments, APaymentLeftUnknownByAStoppedHallIsCompletedAtTheNextStart) {
    // No server-side statement limit: a statement can outlast the read
    // time-out, as on a server that hangs.
    run_.WriteConfig({{"DB/read_timeout_s", "1"}, {"DB/statement_timeout_ms", "0"}});
    // Created before the hall starts, so it is in place for the first payment. It sleeps after the
    // move is journalled with state 1, which leaves a window of about two seconds between the
    // hall's time-out and the commit.
    ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `hold` AFTER INSERT ON `money_move` FOR EACH ROW "
                               "SET @held = IF(NEW.`state` = 1, SLEEP(3), 0)"))
        << run_.dbs.LastError();
    Start();
    const std::string fund = "`club_fund` FROM `club_members` WHERE `club_id` = 1001 AND `mid` = 100";
    const auto sent = std::chrono::steady_clock::now();
    Send(Notice({3, 100, 5, 0, 1001, "K1"}));
    ASSERT_TRUE(run_.WaitLogged("(INFO) MoneyMoves|outcome unknown, kept", milliseconds(5000)))
        << run_.HallLog();
    // Killed inside that window: the hall knows that the outcome is open but has not learned it.
    // The server still finishes the held statement, which the checks below confirm before the
    // restart.
    run_.hall.Kill();
    std::this_thread::sleep_until(sent + milliseconds(4000));
    ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `hold`"));
    ASSERT_EQ("55.0", Cell(fund)) << "the held statement committed";
    // The move is applied but not settled: the money is booked, while the log rows and the relay
    // are still owed. This is the state the next start has to recognise.
    EXPECT_EQ("1,0", Cell("CONCAT_WS(',',`state`,`settled`) FROM `money_move`"));
    EXPECT_EQ("0", Cell("COUNT(*) FROM " + Log("gold_log")));

    run_.StartHall();
    EXPECT_TRUE(run_.WaitLogged("(INFO) MoneyMoves|applied, not settled: completed from the journal",
                                milliseconds(15000)))
        << run_.HallLog();
    // Settling is awaited first, then the rows that follow from it. The counts must be exactly
    // one, as the hall that was killed had written none.
    EXPECT_EQ("1", WaitCell("`settled` FROM `money_move`", "1"));
    EXPECT_EQ("1", WaitCell("COUNT(*) FROM " + Log("gold_log"), "1"));
    EXPECT_EQ("1", WaitCell("COUNT(*) FROM " + Log("transfer"), "1"));
    EXPECT_TRUE(game_a_->Expect(proto::NotifyAddCardCount, milliseconds(5000))) << "relayed";
    // Still 50 + 5: completing from the journal writes the rows and relays the notice but does not
    // add the amount a second time.
    EXPECT_EQ("55.0", Cell(fund));
    EXPECT_EQ("1", Cell("COUNT(*) FROM `pay_order` WHERE `order_id` = 'K1'"));
}

// MariaDB hung right after a payment was sent, then resumed: each payment is
// applied once with its rows, or not at all with none, and the payer is told
// which, once.
TEST(HallPaymentOutage, APaymentCutByAHungDatabaseIsAppliedOnceOrNotAtAll) {
    // The fixture is not used here, because its HallRun is built before the test body begins. This
    // test first starts a MariaDB of its own and exports it, and only then builds the run that is
    // to use it; that server can be stopped without disturbing others.
    testenv::PrivateServers servers({"mysql"});
    servers.ExportMysql();
    HallRun run;
    run.WriteConfig({{"DB/read_timeout_s", "1"}, {"DB/write_timeout_s", "1"}, {"DB/connect_timeout_s", "1"}});
    ASSERT_EQ(1, run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`NumsCard2`) VALUES(100,'payer',0)"));
    ASSERT_TRUE(run.WaitLoggerRegistered());
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    std::unique_ptr<GatewayClient> web = run.ServerLink(6, 1);
    std::unique_ptr<GatewayClient> payer = run.Player(100);
    int applied = 0;
    // Each round uses a new order number, H0 to H3, so no round can be answered as a replay of
    // another.
    for (int i = 0; i < 4; ++i) {
        const proto::CProtoNotifyAddCardCount notice = Notice({1, 100, 10, 0, 0, "H" + std::to_string(i)});
        ASSERT_TRUE(run.SendFrom(*web, common::emEpType_GateWay, 1, proto::NotifyAddCardCount,
                                 notice.SerializeAsString()));
        {
            // The hang starts just after the send, so chance decides whether the statement was
            // received, applied or neither. It lasts until the end of this block, and its 2.5
            // seconds are well beyond the read time-out of one second.
            testenv::HungMysql hung(servers);
            ASSERT_TRUE(hung.stopped());
            std::this_thread::sleep_for(milliseconds(2500));
        }
        proto::CProtoNotifyPaymentNotice push;
        ASSERT_TRUE(payer->ReceiveMessage(proto::NotifyPaymentNotice, &push, milliseconds(15000))) << i;
        // Either answer is right, as long as it is true. The rounds answered with 0 are counted,
        // and the tables are compared with that count.
        EXPECT_TRUE(push.err() == 0 || push.err() == -101) << push.err();
        applied += push.err() == 0 ? 1 : 0;
        EXPECT_FALSE(payer->Expect(proto::NotifyPaymentNotice, milliseconds(300))) << i << ": told once";
    }
    // The test's own connection may have been re-established after a hang and then has no default
    // database, so the queries name it.
    const std::string game = "`" + run.dbs.game + "`.";
    // If three of the four rounds were answered with 0, there must be 30 diamonds, three orders
    // and three card_log rows. A payment applied but reported as failed, or the reverse, breaks
    // one of these.
    EXPECT_EQ(std::to_string(10 * applied),
              run.GameCell("SELECT `NumsCard2` FROM " + game + "`user` WHERE `Id` = 100"));
    EXPECT_EQ(std::to_string(applied), run.GameCell("SELECT COUNT(*) FROM " + game + "`pay_order`"));
    EXPECT_EQ(std::to_string(applied), run.WaitGameCell("SELECT COUNT(*) FROM " + run.LogTable("card_log"),
                                                        std::to_string(applied), milliseconds(10000)));
    EXPECT_EQ("0", run.GameCell("SELECT COUNT(*) FROM " + game + "`money_move` WHERE `settled` = 0"));
}

// A notice refused for a cause the back end can mend (no such player, no
// member row) leaves its order free: sent again once mended it applies, and
// only then is a further send a replay.
TEST_F(HallPayments, ARefusedOrderCanBeSentAgainOnceMended) {
    Start();
    std::unique_ptr<GatewayClient> payer = run_.Player(100);
    // Player 500 has no `user` row yet. He is connected all the same, so that the refusal and the
    // later success reach the same link.
    std::unique_ptr<GatewayClient> newcomer = run_.Player(500);
    struct Case {
        const char* what;
        Pay pay;
        int refused;
        std::string mend;
        std::string balance;
        std::string after;
    } cases[] = {
        {"diamonds of a player not there yet",
         {1, 500, 10, 0, 0, "M1"},
         -81,
         "INSERT INTO `user`(`Id`,`Nike`,`NumsCard2`) VALUES(500,'late',1)",
         "`NumsCard2` FROM `user` WHERE `Id` = 500",
         "11"},
        {"a fund of a member not there yet",
         {3, 100, 10, 0, 1003, "M2"},
         -208,
         "INSERT INTO `club_members`(`club_id`,`mid`,`club_fund`,`agent_fund`) VALUES(1003,100,0,2)",
         "`agent_fund` FROM `club_members` WHERE `club_id` = 1003 AND `mid` = 100",
         "12.0"},
    };
    for (const Case& c : cases) {
        GatewayClient* told = c.pay.mid == 500 ? newcomer.get() : payer.get();
        // The same notice three times: refused, applied after the mend, then a replay. The mend
        // runs just before the send that expects 0, so the first refusal is known to have happened
        // without the row.
        for (int err : {c.refused, 0, -76}) {
            if (err == 0) ASSERT_EQ(1, run_.GameExec(c.mend)) << run_.dbs.LastError();
            Send(Notice(c.pay));
            proto::CProtoNotifyPaymentNotice push;
            ASSERT_TRUE(told->ReceiveMessage(proto::NotifyPaymentNotice, &push)) << c.what;
            EXPECT_EQ(err, push.err()) << c.what;
        }
        // The amount is added once to what the mend put there: 1 + 10 = 11 cards, and 2 + 10 =
        // 12.0 in agent_fund.
        EXPECT_EQ(c.after, Cell(c.balance)) << c.what;
        EXPECT_EQ("1", Cell("COUNT(*) FROM `pay_order` WHERE `order_id` = '" + c.pay.order + "'")) << c.what;
    }
}

// Only a notice signed with the deployment's key, from the back end, counts.
TEST_F(HallPayments, OnlyASignedNoticeFromTheBackEndCounts) {
    Start();
    std::unique_ptr<GatewayClient> payer = run_.Player(100);
    const Pay pay{1, 100, 60, 0, 0, "S1"};
    const std::string right = Notice(pay).sign();
    std::string upper = right;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return std::toupper(ch); });
    // Every case starts from the same valid notice and spoils one thing. The last one keeps the
    // right digest but sends 6000 diamonds instead of 60, so the digest must be computed from the
    // fields received.
    struct Case {
        const char* what;
        std::string sign;
        int diamond;  // sent in place of the signed 60
    } cases[] = {
        {"another deployment's key", Notice(pay, "OtherKey00000000").sign(), 60},
        {"the digest in upper case", upper, 60},
        {"no signature", "", 60},
        {"a trailing blank", right + " ", 60},
        {"the digest of other fields", right, 6000},
    };
    for (const Case& c : cases) {
        proto::CProtoNotifyAddCardCount n = Notice(pay);
        n.set_diamond(c.diamond);
        if (c.sign.empty()) {
            // Leaves the field out altogether, rather than sending it empty.
            n.clear_sign();
        } else {
            n.set_sign(c.sign);
        }
        Send(n);
        // The hall logs the content as it received it, so the expected line is built from the
        // changed amount: "1-100-6-6000-0-0-S1-1-" in the last case.
        Pay sent = pay;
        sent.diamond = c.diamond;
        // The newline ties the match to the end of the line. Without it the case with no signature
        // would match the lines of the earlier cases, which begin in the same way.
        EXPECT_TRUE(run_.WaitLogged("(ERROR) OnAddCardCount|sign verify failed,orig_content:" +
                                    SignedFields(sent) + ",php_sign:" + c.sign + "\n"))
            << c.what;
    }
    // Past the range of types: logged, nothing else.
    Send(Notice({5, 100, 60, 0, 0, "T5"}));
    // This notice is signed correctly and passes that check, so it is the type alone that keeps it
    // from being applied.
    EXPECT_TRUE(
        run_.WaitLogged("(INFO) OnAddCardCount|type = 5 mid:100 price:6 diamond:60 level:0 club_id:0"));

    // From a player, or with a game server's own head, nothing is even read.
    const proto::CProtoNotifyAddCardCount from_player = Notice({1, 100, 60, 0, 0, "C1"});
    ASSERT_TRUE(payer->SendToHall(proto::NotifyAddCardCount, &from_player));
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnMessage|source not admitted,src_type:1,src_id:100,cmd:2005"));
    // The game server writes its own identity here, where the back end's notices come with the
    // gateway's as source. The type and id are those game_a_ was linked with.
    common::head head;
    head.mutable_src()->set_type(common::emEpType_GameServer);
    head.mutable_src()->set_id(11);
    head.mutable_dst()->set_type(common::emEpType_Hall);
    ASSERT_TRUE(
        game_a_->Send(proto::NotifyAddCardCount, head, Notice({1, 100, 60, 0, 0, "C2"}).SerializeAsString()));
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnMessage|source not admitted,src_type:2,src_id:11,cmd:2005"));

    // The one good notice after them is the only one applied.
    Send(Notice({1, 100, 7, 0, 0, "G1"}));
    proto::CProtoNotifyPaymentNotice push;
    ASSERT_TRUE(payer->ReceiveMessage(proto::NotifyPaymentNotice, &push));
    EXPECT_EQ(0, push.err());
    // The amount 7 identifies G1. Had an earlier notice been answered, its push would have been
    // read here first, with another amount or an error.
    EXPECT_EQ(7, push.param());
    EXPECT_FALSE(payer->Expect(proto::NotifyPaymentNotice, milliseconds(100)));
    EXPECT_EQ("57", Cards(100));
    EXPECT_EQ("100,1,0,7", WaitCell("GROUP_CONCAT(CONCAT_WS(',',`mid`,`type`,`club_id`,`param`)) FROM " +
                                        Log("pay_notice"),
                                    "100,1,0,7"));
    EXPECT_EQ("G1", Cell("GROUP_CONCAT(`order_id`) FROM `pay_order`"));
    EXPECT_EQ(std::string::npos, run_.HallLog().find(kApiKey)) << "the key is never logged";
}

// Binding works once per player and only to a user who is an agent. It pays the player 20 cards
// and, if the agent has a country, copies it to the player in MySQL and Redis. A refusal changes
// none of this; the cases build on one another, as the second one needs the binding made by the
// first.
TEST_F(HallPayments, BindingAnAgent) {
    Start();
    run_.redis_client.hset("web_user_basic_info_202", "parent_country", "Malaysia");
    struct Case {
        const char* what;
        int sender;
        int agent;
        int err;
        std::string nickname;  // "<absent>" when not sent
        std::string bound_after;
        std::string cards_after;
        std::string country_after;  // in MySQL and in Redis ("<none>": no Redis field)
    } cases[] = {
        {"to an agent with a country", 202, 200, 0, "agent", "200", "23", "HS"},
        {"a second time", 202, 201, -98, "<absent>", "200", "23", "HS"},
        {"to an agent without a country", 203, 201, 0, "plain agent", "201", "20", "HS"},
        {"a player bound already", 204, 200, -98, "<absent>", "201", "0", ""},
        {"to a player who is no agent", 101, 300, -99, "<absent>", "0", "5", ""},
        {"to nobody", 101, 9999, -99, "<absent>", "0", "5", ""},
        {"a player without a row", 9999, 200, -98, "<absent>", "<none>", "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> player = run_.Player(c.sender);
        proto::CProtoReqBindAgent req;
        req.set_bind_agent(c.agent);
        ASSERT_TRUE(player->SendToHall(proto::ReqBindAgent, &req)) << c.what;
        proto::CProtoRspBindAgent rsp;
        ASSERT_TRUE(player->ReceiveMessage(proto::RspBindAgent, &rsp)) << c.what;
        EXPECT_EQ(c.err, rsp.err()) << c.what;
        EXPECT_EQ(c.agent, rsp.bind_agent()) << c.what;
        EXPECT_EQ(c.nickname, rsp.has_nickname() ? rsp.nickname() : "<absent>") << c.what;
        const std::string id = std::to_string(c.sender);
        EXPECT_EQ(c.bound_after, Cell("`bind_agent` FROM `user` WHERE `Id` = " + id)) << c.what;
        EXPECT_EQ(c.cards_after, Cards(c.sender)) << c.what;
        EXPECT_EQ(c.country_after, Cell("`parent_country` FROM `user` WHERE `Id` = " + id)) << c.what;
        // The reward's balance push comes before the reply.
        proto::CProtoNotifyFortune fortune;
        const bool pushed = player->ReceiveMessage(proto::NotifyFortune, &fortune, milliseconds(0));
        EXPECT_EQ(c.err == 0, pushed) << c.what;
        if (pushed) EXPECT_EQ(c.cards_after, std::to_string(fortune.m_card1())) << c.what;
    }
    std::string redis_country;
    run_.redis_client.hget("web_user_basic_info_202", "parent_country", redis_country);
    // The field held Malaysia before the binding, so the new value shows that Redis was updated
    // together with MySQL.
    EXPECT_EQ("HS", redis_country);
    EXPECT_TRUE(run_.HallLogged(
        "(INFO) BindAgent|bind agent reset country,mid:202,agent_id:200,agent_country:HS,res:1"));
    EXPECT_FALSE(run_.HallLogged("reset country,mid:203"))
        << "an agent without a country leaves the player's alone";
    EXPECT_EQ(
        "2",
        Cell("COUNT(*) FROM `user` WHERE `Id` IN (202, 203) AND `bind_time` > NOW() - INTERVAL 1 MINUTE"));
    // Just the two successful bindings leave a row: 20 cards each, with 23 and 20 as the balances
    // afterwards. Of param only the length is checked.
    EXPECT_EQ(
        "202,20,23,21,36|203,20,20,21,36",
        WaitCell("GROUP_CONCAT(CONCAT_WS(',',`mid`,`change`,`after_card`,`type`,LENGTH(`param`)) ORDER BY "
                 "`mid` SEPARATOR '|') FROM " +
                     Log("card_log"),
                 "202,20,23,21,36|203,20,20,21,36"));
}

// The reply to a binding tells of the binding alone: it does not wait for the
// award. An award whose statement outlives the hall's read time-out is settled
// once it has been looked up: held after it is journalled it applies, with one
// card_log row and one balance push; held before it is paid it is voided,
// logged as not given, and the binding stays.
TEST_F(HallPayments, AnAwardWhoseOutcomeIsUnknownIsSettledOnceAfterTheReply) {
    // No server-side statement limit: a statement can outlast the read
    // time-out, as on a server that hangs.
    run_.WriteConfig({{"DB/read_timeout_s", "1"}, {"DB/statement_timeout_ms", "0"}});
    Start();
    // The first hold sleeps only when the card count changes, so the update that stores the
    // binding passes at once and only the award is caught. In that case the player keeps his 5
    // cards but has the agent and the country HS; in the second he gets 0 + 20 = 20.
    struct Case {
        const char* what;
        std::string hold;
        int sender, agent;
        std::string nickname;
        std::string country_after;
        std::string cards_after;
        std::string card_log;  // the sender's rows: change, after_card, type
        bool pushed;
    } cases[] = {
        {"held before it is paid",
         "BEFORE UPDATE ON `user` FOR EACH ROW SET @held = IF(NEW.`NumsCard2` <> OLD.`NumsCard2`, SLEEP(6), "
         "0)",
         101, 200, "agent", "HS", "5", "", false},
        {"held before it commits",
         "AFTER INSERT ON `money_move` FOR EACH ROW SET @held = IF(NEW.`state` = 1, SLEEP(3), 0)", 203, 201,
         "plain agent", "HS", "20", "20,20,21", true},
    };
    const std::string kept = "(INFO) MoneyMoves|outcome unknown, kept until the database answers";
    auto occurrences = [](const std::string& log, const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    };
    std::size_t unknown = 0;
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> player = run_.Player(c.sender);
        // Set after the player has logged in, so that his login is finished with before the hold
        // exists.
        ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `hold` " + c.hold)) << run_.dbs.LastError();
        const auto sent = std::chrono::steady_clock::now();
        proto::CProtoReqBindAgent req;
        req.set_bind_agent(c.agent);
        ASSERT_TRUE(player->SendToHall(proto::ReqBindAgent, &req)) << c.what;
        proto::CProtoRspBindAgent rsp;
        // The limit lies above the read time-out of one second and below the shorter hold of
        // three, so a reply that waited for the award to be decided would come too late.
        ASSERT_TRUE(player->ReceiveMessage(proto::RspBindAgent, &rsp, milliseconds(2500))) << c.what;
        EXPECT_EQ(0, rsp.err()) << c.what;
        EXPECT_EQ(c.nickname, rsp.nickname()) << c.what;
        // Read once without waiting: the hall must have put the award aside before it sent the
        // reply.
        EXPECT_EQ(++unknown, occurrences(run_.HallLog(), kept)) << c.what;
        // Whatever the held statement does once it resumes.
        std::this_thread::sleep_until(sent + milliseconds(4000));
        // Waits for a held statement that still uses the table, so the checks below see its final
        // effect even with the six-second hold.
        ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `hold`"));
        const std::string id = std::to_string(c.sender);
        EXPECT_EQ(std::to_string(c.agent), Cell("`bind_agent` FROM `user` WHERE `Id` = " + id)) << c.what;
        EXPECT_EQ(c.country_after, Cell("`parent_country` FROM `user` WHERE `Id` = " + id)) << c.what;
        EXPECT_EQ(c.cards_after, Cards(c.sender)) << c.what;
        EXPECT_EQ("0", WaitCell("COUNT(*) FROM `money_move` WHERE `settled` = 0", "0")) << c.what;
        proto::CProtoNotifyFortune fortune;
        EXPECT_EQ(c.pushed,
                  player->ReceiveMessage(proto::NotifyFortune, &fortune, milliseconds(c.pushed ? 3000 : 300)))
            << c.what;
        if (c.pushed) EXPECT_EQ(c.cards_after, std::to_string(fortune.m_card1())) << c.what;
        EXPECT_FALSE(player->Expect(proto::NotifyFortune, milliseconds(300))) << c.what << ": pushed once";
        EXPECT_FALSE(player->Expect(proto::RspBindAgent, milliseconds(0))) << c.what << ": answered once";
        // GROUP_CONCAT over no rows is NULL; IFNULL turns that into the empty text expected for
        // the award that was voided.
        EXPECT_EQ(c.card_log,
                  WaitCell("IFNULL(GROUP_CONCAT(CONCAT_WS(',',`change`,`after_card`,`type`)),'') FROM " +
                               Log("card_log") + " WHERE `mid` = " + id,
                           c.card_log))
            << c.what;
        EXPECT_EQ(!c.pushed, run_.HallLogged("(ERROR) BindAgent|award not given,mid:" + id)) << c.what;
    }
}

// The configuration lists the levels as 3, 1, 2 and the reply must bring them as 1, 2, 3, together
// with the level and expiry time of the player who asks.
TEST_F(HallPayments, VipLevelsInAscendingOrderWithThePlayersOwn) {
    run_.WriteConfig();
    std::string cfg = halltest::ReadFile(run_.dir + "/cfg.xml");
    const std::size_t from = cfg.find("  <vip_cfg>");
    // The range takes in the indentation and the final newline, so the new block replaces whole
    // lines and the rest of the configuration stays as WriteConfig made it.
    const std::size_t to = cfg.find("</vip_cfg>\n") + std::string("</vip_cfg>\n").size();
    ASSERT_NE(std::string::npos, from);
    cfg.replace(from, to - from,
                "  <vip_cfg>\n"
                "    <item level=\"3\" create_club_limit=\"9\" room_limit=\"30\" perm=\"1\" perm_cost=\"7\" "
                "remark_limit=\"300\" price=\"99\"/>\n"
                "    <item level=\"1\" create_club_limit=\"1\" room_limit=\"10\" perm=\"0\" perm_cost=\"0\" "
                "remark_limit=\"100\" price=\"10\"/>\n"
                "    <item level=\"2\" create_club_limit=\"3\" room_limit=\"20\" perm=\"2\" perm_cost=\"3\" "
                "remark_limit=\"200\" price=\"50\"/>\n"
                "  </vip_cfg>\n");
    run_.WriteRawConfig(cfg);
    ASSERT_EQ(
        1, run_.GameExec("UPDATE `user` SET `vip` = 2, `vip_time` = '2031-05-06 07:08:09' WHERE `Id` = 100"));
    Start();

    // A player without a VIP level gets level 0 and an empty time. One without a `user` row gets
    // no reply at all, so that case waits only half a second, and the error is looked for in the
    // log afterwards.
    struct Case {
        int mid;
        bool answered;
        int cur_vip;
        std::string time;
    } cases[] = {{100, true, 2, "2031-05-06 07:08:09"}, {101, true, 0, ""}, {9999, false, 0, ""}};
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> player = run_.Player(c.mid);
        ASSERT_TRUE(player->SendToHall(proto::ReqGetVipCfg, ""));
        proto::CProtoRspGetVipCfg rsp;
        const bool answered =
            player->ReceiveMessage(proto::RspGetVipCfg, &rsp, milliseconds(c.answered ? 5000 : 500));
        ASSERT_EQ(c.answered, answered) << c.mid;
        if (!answered) continue;
        EXPECT_TRUE(rsp.IsInitialized());
        EXPECT_EQ(c.cur_vip, rsp.cur_vip()) << c.mid;
        EXPECT_EQ(c.time, rsp.time()) << c.mid;
        ASSERT_EQ(3, rsp.item_size());
        // Collects the items in the order received, so one comparison covers both sorting and
        // contents. enable_perm is true only for perm="1": level 3 gives 1, while level 2 with
        // perm="2" and level 1 with perm="0" give 0.
        std::string items;
        for (const auto& item : rsp.item()) {
            items += std::to_string(item.vip()) + "," + std::to_string(item.create_club_count()) + "," +
                     std::to_string(item.create_room_count()) + "," + (item.enable_perm() ? "1" : "0") + "," +
                     std::to_string(item.remark_count()) + "," + std::to_string(item.price()) + "|";
        }
        EXPECT_EQ("1,1,10,0,100,10|2,3,20,0,200,50|3,9,30,1,300,99|", items);
    }
    // "Reading the VIP level failed!" in GBK.
    EXPECT_TRUE(
        run_.WaitLogged("(ERROR) OnReqGetVipCfg|\xbb\xf1\xc8\xa1"
                        "VIP"
                        "\xca\xa7\xb0\xdc\xa3\xa1"));
}

// The engine's text notice to one player, through a topic that calls it.
TEST_F(HallPayments, ATextNoticeReachesItsPlayer) {
    // The probe build is needed because the two commands used below exist only there.
    Start("tests/kesto-hall-probe");
    std::unique_ptr<GatewayClient> player = run_.Player(100);
    std::unique_ptr<GatewayClient> other = run_.Player(101);
    const std::string gbk = "\xb3\xe4\xd6\xb5";           // "top-up" in GBK
    const std::string utf8 = "\xe5\x85\x85\xe5\x80\xbc";  // the same in UTF-8
    // kNotice must pass its text on byte for byte, whatever the type. kNoticeGbk takes GBK and
    // must push UTF-8: the four bytes sent arrive as the six bytes of utf8.
    struct Case {
        int cmd;
        int type;
        std::string text;
        std::string pushed;
    } cases[] = {
        {probe::kNotice, 1, "as it is", "as it is"},
        {probe::kNotice, 2, utf8, utf8},
        {probe::kNoticeGbk, 2, gbk, utf8},
    };
    for (const Case& c : cases) {
        proto::CProtoNotifyNotice req;
        req.set_type(c.type);
        req.set_msg(c.text);
        ASSERT_TRUE(player->SendToHall(c.cmd, &req));
        proto::CProtoNotifyNotice notice;
        ASSERT_TRUE(player->ReceiveMessage(proto::NotifyNotice, &notice)) << c.text;
        EXPECT_EQ(c.type, notice.type());
        EXPECT_EQ(c.pushed, notice.msg());
    }
    EXPECT_FALSE(other->Expect(proto::NotifyNotice, milliseconds(200)));
}

}  // namespace
