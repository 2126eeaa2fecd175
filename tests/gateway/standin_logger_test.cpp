// The stand-in logger through an outage of its MariaDB: the statements that
// arrive meanwhile are kept and run in order once it is back; one that
// fails for another reason is logged and dropped.
#include "standin_logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "Tracer.h"
#include "brenlox2/database.h"
#include "gateway_test_util.h"
#include "log_capture.h"
#include "scratch_db.h"
#include "test_env.h"

namespace {

using gwtest::Eventually;
using gwtest::PrivateRedis;
using gwtest::ServerSide;
using gwtest::StartGateway;
using std::chrono::milliseconds;

TEST(StandinLoggerOutage, StatementsWaitForMariaDBAndRunInOrder) {
    testenv::PrivateServers servers({"mysql"});
    servers.ExportMysql();
    testenv::ScratchDatabases scratch;
    const std::string db = scratch.Create("logger_outage");
    ASSERT_FALSE(db.empty()) << scratch.LastError();
    brenlox2::Database& admin = scratch.admin();
    const std::string table = "`" + db + "`.`t`";
    ASSERT_GE(admin.PExecute_("CREATE TABLE " + table + " (`id` INT PRIMARY KEY, `txt` TEXT)"), 0)
        << admin.GetLastError();

    PrivateRedis redis;
    std::unique_ptr<standin::StandinGateway> gateway = StartGateway(redis.Cfg(), 1);
    ASSERT_TRUE(gateway);
    standin::LoggerOptions options;
    options.redis = redis.Cfg();
    options.db = testenv::MysqlConfig(db);
    standin::StandinLogger logger(options);
    std::string why;
    ASSERT_TRUE(logger.Start(&why)) << why;
    ServerSide hall(true);
    ASSERT_EQ(0, hall.Init(redis.Cfg(), common::emEpType_Hall, 1));
    ASSERT_TRUE(Eventually([&]() { return logger.Registrations() == 1; }));
    // The hall's link up too: what it writes before is held, not yet sent.
    ASSERT_TRUE(Eventually([&]() { return gateway->Servers().size() == 2; }));

    // Each statement appends a row numbered after the last one: a statement
    // run out of order shows in the texts.
    auto append = [&](const std::string& text) {
        hall.OnIo([&]() {
            Tracer::getInstance()->WriteLog("INSERT INTO t SELECT IFNULL(MAX(`id`), 0) + 1, '" + text +
                                            "' FROM t");
        });
    };
    auto texts = [&]() {
        std::unique_ptr<brenlox2::IQueryResult> rows(
            admin.PQuery("SELECT IFNULL(GROUP_CONCAT(`txt` ORDER BY `id`), '') AS texts FROM " + table));
        return rows && rows->RowCount() == 1 ? rows->GetItemString(0, "texts") : std::string("?");
    };
    append("1");
    ASSERT_TRUE(Eventually([&]() { return texts() == "1"; }));

    testenv::LogCapture log;
    ASSERT_TRUE(servers.Stop("mysql"));
    std::string expected = "1";
    for (int n = 2; n <= 12; ++n) {
        append(std::to_string(n));
        expected += "," + std::to_string(n);
        // Refused by the server once it is back: dropped, the rest still run.
        if (n == 6)
            hall.OnIo([]() { Tracer::getInstance()->WriteLog("INSERT INTO missing_table VALUES (1)"); });
    }
    ASSERT_TRUE(Eventually([&]() { return logger.Waiting() == 12; }, milliseconds(15000)))
        << logger.Waiting();
    EXPECT_EQ(0u, logger.Failed());
    // Kept across a few attempts.
    std::this_thread::sleep_for(3 * standin::StandinLogger::kRetryPause);
    EXPECT_EQ(12u, logger.Waiting());

    ASSERT_TRUE(servers.Start("mysql"));
    EXPECT_TRUE(Eventually([&]() { return texts() == expected; }, milliseconds(15000))) << texts();
    EXPECT_TRUE(Eventually([&]() { return logger.Waiting() == 0; }));
    EXPECT_EQ(1u, logger.Failed());
    EXPECT_TRUE(log.Contains("; statement: INSERT INTO missing_table VALUES (1)", google::GLOG_ERROR));
    // Nothing is kept any more: the next one runs at once.
    append("13");
    EXPECT_TRUE(Eventually([&]() { return texts() == expected + ",13"; }));
}

}  // namespace
