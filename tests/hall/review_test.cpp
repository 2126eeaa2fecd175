// Faults found in review of the hall's links and engine, each kept from
// coming back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DataLayer.h"
#include "HallEngine.h"
#include "brenlox2/database.h"
#include "hall_db.h"

namespace {

// The diamonds procedure runs on the hall's one connection: a call that fails
// must leave no transaction open there, or the row stays locked and every
// later write of the hall waits uncommitted (and is lost with the connection).
TEST(ChangeCardProcedure, AFailedCallLeavesNoTransactionOpen) {
    halltest::HallDatabases dbs;
    DataLayer* dl = DataLayer::getInstance();
    ASSERT_EQ(0, dl->init(halltest::MysqlConfig(dbs.game), dbs.Names()));
    ASSERT_EQ(2, dl->Exec("INSERT INTO `user`(`Id`,`Nike`,`NumsCard2`) VALUES(1,'rich',2147483000),"
                          "(2,'other',5)"));
    // Read on another connection: only what was committed.
    auto cell = [&](const char* column, int mid) {
        return dbs.Cell(std::string("SELECT `") + column + "` FROM `" + dbs.game +
                        "`.`user` WHERE `Id` = " + std::to_string(mid));
    };
    ASSERT_EQ(0, dl->Exec("SET SESSION innodb_lock_wait_timeout = 1"));

    // Another session that holds the player's row while the call runs.
    brenlox2::Database holder;
    ASSERT_TRUE(holder.Connect(halltest::MysqlConfig(dbs.game)));

    struct Case {
        const char* what;
        int mid;
        int change;
        std::function<void()> before, after;
    } cases[] = {
        {"balance beyond the column", 1, 1000, [] {}, [] {}},
        {"row locked elsewhere", 2, 1,
         [&] {
             ASSERT_EQ(0,
                       holder.PExecute_("START TRANSACTION; SELECT 1 FROM `user` WHERE `Id` = 2 FOR UPDATE"))
                 << holder.GetLastError();
         },
         [&] { holder.PExecute_("ROLLBACK"); }},
    };
    int line = 0;
    for (const Case& c : cases) {
        c.before();
        std::shared_ptr<brenlox2::IQueryResult> r =
            dl->Query("CALL `ChangeCard`('fail-" + std::to_string(line) + "',1,''," + std::to_string(c.mid) +
                      "," + std::to_string(c.change) + ")");
        c.after();
        EXPECT_FALSE(r) << c.what << ": the failure reaches the caller";

        std::shared_ptr<brenlox2::IQueryResult> open = dl->Query("SELECT @@in_transaction AS t");
        ASSERT_TRUE(open) << c.what;
        EXPECT_EQ(0, open->GetItemLong(0, "t")) << c.what;

        // The connection's next write is seen by everybody at once.
        ++line;
        ASSERT_EQ(1, dl->Exec("UPDATE `user` SET `linestate` = " + std::to_string(line) + " WHERE `Id` = 2"));
        EXPECT_EQ(std::to_string(line), cell("linestate", 2)) << c.what;
    }
    EXPECT_EQ("2147483000", cell("NumsCard2", 1));
    EXPECT_EQ("5", cell("NumsCard2", 2));

    // The ordinary outcomes are unchanged.
    std::shared_ptr<brenlox2::IQueryResult> ok = dl->Query("CALL `ChangeCard`('ok',1,'',2,-5)");
    ASSERT_TRUE(ok);
    EXPECT_EQ(0, ok->GetItemLong(0, "err"));
    EXPECT_EQ(0, ok->GetItemLong(0, "card_count"));
    std::shared_ptr<brenlox2::IQueryResult> short_of = dl->Query("CALL `ChangeCard`('short',1,'',2,-1)");
    ASSERT_TRUE(short_of);
    EXPECT_EQ(2, short_of->GetItemLong(0, "err"));
}

// Paid days are used up with the level they give: two calls that overlap
// (the logger server's and a retry of it) apply them once.
TEST(ChangeVipOrLevelProcedure, OverlappingCallsApplyThePaidDaysOnce) {
    halltest::HallDatabases dbs;
    const brenlox2::DBConfig_type config = halltest::MysqlConfig(dbs.game);
    brenlox2::Database holder;
    ASSERT_TRUE(holder.Connect(config));
    ASSERT_GE(holder.PExecute_("INSERT INTO `user`(`Id`,`Nike`,`vip`) VALUES(1,'payer',0),(2,'club owner',0);"
                               "INSERT INTO `user_vip`(`mid`,`vip`,`days`) VALUES(1,3,5);"
                               "INSERT INTO `club`(`club_id`,`club_name`,`club_type`) VALUES(7,'paid',0);"
                               "INSERT INTO `club_level`(`club_id`,`level`,`days`) VALUES(7,2,5)"),
              1)
        << holder.GetLastError();

    struct Case {
        const char* what;
        const char* lock;  // the row the level goes to, held while both calls start
        const char* call;
        const char* days_left;
        const char* days_given;  // whole days from now to the new end time
    } cases[] = {
        {"VIP level", "SELECT 1 FROM `user` WHERE `Id` = 1 FOR UPDATE", "CALL `ChangeVipOrLevel`(1,0,2)",
         "SELECT `days` FROM `user_vip` WHERE `mid` = 1",
         "SELECT ROUND(TIMESTAMPDIFF(SECOND, NOW(), `vip_time`) / 86400) FROM `user` WHERE `Id` = 1"},
        {"club level", "SELECT 1 FROM `club` WHERE `club_id` = 7 FOR UPDATE",
         "CALL `ChangeVipOrLevel`(2,7,4)", "SELECT `days` FROM `club_level` WHERE `club_id` = 7",
         "SELECT ROUND(TIMESTAMPDIFF(SECOND, NOW(), `level_time`) / 86400) FROM `club` WHERE `club_id` = 7"},
    };
    auto cell_of = [](brenlox2::Database& db, const std::string& sql) {
        std::unique_ptr<brenlox2::IQueryResult> r(db.PQuery(sql));
        return r && r->RowCount() > 0 ? r->GetItemString(0, 0u) : std::string("<none>");
    };
    auto cell = [&](const std::string& sql) { return cell_of(holder, sql); };
    // Outside any transaction, so that it sees the lock waits as they are now.
    brenlox2::Database watcher;
    ASSERT_TRUE(watcher.Connect(config));
    auto watch = [&](const std::string& sql) { return cell_of(watcher, sql); };
    for (const Case& c : cases) {
        ASSERT_EQ(0, holder.PExecute_(std::string("START TRANSACTION; ") + c.lock)) << holder.GetLastError();
        brenlox2::Database callers[2];
        std::string ids;
        for (brenlox2::Database& db : callers) {
            ASSERT_TRUE(db.Connect(config));
            std::unique_ptr<brenlox2::IQueryResult> id(db.PQuery("SELECT CONNECTION_ID()"));
            ASSERT_TRUE(id);
            ids += (ids.empty() ? "" : ",") + id->GetItemString(0, 0u);
        }
        std::vector<std::thread> threads;
        for (brenlox2::Database& db : callers) threads.emplace_back([&db, &c] { db.PExecute_(c.call); });
        // Both calls are under way (waiting for a lock) before the level's row is let go.
        const std::string waiting =
            "SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE "
            "`trx_state` = 'LOCK WAIT' AND `trx_mysql_thread_id` IN (" +
            ids + ")";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (watch(waiting) != "2" && std::chrono::steady_clock::now() < until)
            // The server refreshes this view only after 100 ms without a read.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ("2", watch(waiting)) << c.what;
        holder.PExecute_("COMMIT");
        for (std::thread& t : threads) t.join();

        EXPECT_EQ("0", cell(c.days_left)) << c.what;
        EXPECT_EQ("5", cell(c.days_given)) << c.what;
    }
    EXPECT_EQ("3", cell("SELECT `vip` FROM `user` WHERE `Id` = 1"));
    EXPECT_EQ("2", cell("SELECT `level` FROM `club` WHERE `club_id` = 7"));
}

}  // namespace
