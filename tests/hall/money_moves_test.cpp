// The journal of money moves: an attempt the hall gave up (voided) can never
// apply afterwards, whichever money procedure it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "DataLayer.h"
#include "hall_db.h"

namespace {

// Voids an event id first, then runs each of four money calls under it and checks that the call
// reports the void state and leaves balances, order count and open transactions as they were. A
// second loop runs the same calls under fresh ids, which shows that their arguments are able to
// change the data. The cases share one database and one DataLayer, so the effects of the fresh
// calls add up in the last balance string.
TEST(MoneyJournal, AVoidedAttemptNeverApplies) {
    halltest::HallDatabases dbs;
    DataLayer* dl = DataLayer::getInstance();
    ASSERT_EQ(0, dl->init(halltest::MysqlConfig(dbs.game), dbs.Names()));
    ASSERT_EQ(1, dl->Exec("INSERT INTO `user`(`Id`,`Nike`,`NumsCard2`) VALUES(1,'a',5)"));
    ASSERT_EQ(2,
              dl->Exec("INSERT INTO `club_members`(`club_id`,`mid`,`club_fund`) VALUES(7,1,3.0),(7,2,0.0)"));
    // Joins user 1's diamonds, the club funds in member order and the number of pay orders into
    // one string, so a single comparison catches a change in any of them.
    auto balances = [&]() {
        return dbs.Cell("SELECT CONCAT_WS(',',(SELECT `NumsCard2` FROM `" + dbs.game +
                        "`.`user` WHERE `Id` = 1),(SELECT GROUP_CONCAT(`club_fund` ORDER BY `mid`) FROM `" +
                        dbs.game + "`.`club_members`),(SELECT COUNT(*) FROM `" + dbs.game +
                        "`.`pay_order`))");
    };
    ASSERT_EQ("5,3.0,0.0,0", balances());

    struct Case {
        const char* what;
        std::function<DataLayer::Found(DataLayer::MoneyRow*)> call;
    } cases[] = {
        {"diamonds",
         [&](DataLayer::MoneyRow* m) {
             int err = 0, cards = 0;
             return dl->CallChangeCard(m, 1, 2, &err, &cards);
         }},
        {"a fund move",
         [&](DataLayer::MoneyRow* m) {
             int err = 0;
             fund_type src, dst;
             return dl->CallMoveMemberFund(m, 7, 1, false, 2, fund_type(1.0), &err, &src, &dst);
         }},
        {"fund into diamonds",
         [&](DataLayer::MoneyRow* m) {
             int err = 0, cards = 0;
             fund_type fund;
             return dl->CallFundToCards(m, 7, 1, fund_type(1.0), 1, &err, &fund, &cards);
         }},
        {"a payment",
         [&](DataLayer::MoneyRow* m) {
             DataLayer::PayOrder order;
             order.order_id = "O1";
             order.mid = 1;
             order.type = 1;
             order.amount = 4;
             order.event_id = m->event_id;
             // TakePayOrder has its own result type, so a refusal with a state filled in is mapped
             // to kRow to fit the shared check. A payment that is taken maps to kFailed, which is
             // why the second loop ignores what the call returns.
             return dl->TakePayOrder(order, m) == DataLayer::PayTaken::kFailed && m->state != 0
                        ? DataLayer::Found::kRow
                        : DataLayer::Found::kFailed;
         }},
    };
    // Other tests share the server: only this connection's transactions count.
    int64_t connection = 0;
    ASSERT_EQ(DataLayer::Found::kRow, dl->ReadLong("SELECT CONNECTION_ID() AS `id`", "id", &connection));
    const std::string open_here =
        "SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE `trx_mysql_thread_id` = " +
        std::to_string(connection);
    int n = 0;
    for (const Case& c : cases) {
        DataLayer::MoneyRow move;
        move.event_id = "late-" + std::to_string(++n);
        move.kind = 1;
        ASSERT_EQ(1, dl->VoidMoneyMove(move.event_id)) << c.what;
        EXPECT_EQ(0, dl->VoidMoneyMove(move.event_id)) << c.what << ": voided once";
        EXPECT_EQ(DataLayer::Found::kRow, c.call(&move)) << c.what;
        EXPECT_EQ(DataLayer::MoneyRow::kVoid, move.state) << c.what;
        EXPECT_EQ("5,3.0,0.0,0", balances()) << c.what;
        DataLayer::MoneyRow row;
        // Read back from the journal, since the state in move only shows what the call reported.
        ASSERT_EQ(DataLayer::Found::kRow, dl->QueryMoneyMove(move.event_id, &row)) << c.what;
        EXPECT_EQ(DataLayer::MoneyRow::kVoid, row.state) << c.what;
        // Not an attempt left open on the connection either.
        EXPECT_EQ("0", dbs.Cell(open_here)) << c.what;
    }

    // The same calls under fresh event ids apply, journalled and not yet settled.
    for (const Case& c : cases) {
        DataLayer::MoneyRow move;
        move.event_id = std::string("fresh-") + c.what;
        move.kind = 1;
        c.call(&move);
        EXPECT_NE(DataLayer::MoneyRow::kVoid, move.state) << c.what;
    }
    std::vector<DataLayer::MoneyRow> unsettled;
    ASSERT_TRUE(dl->QueryUnsettledMoves("", 10, &unsettled));
    // The four voided ids are not among the unsettled ones.
    EXPECT_EQ(4u, unsettled.size());
    // Diamonds: 5 + 2 changed + 1 from fund + 4 paid = 12. Member 1's fund: 3.0 - 1.0 moved - 1.0
    // turned into diamonds = 1.0. Member 2 received 1.0, and one order is stored.
    EXPECT_EQ("12,1.0,1.0,1", balances());
}

}  // namespace
