// The data layer's record writers: each writer's row lands in MariaDB, the
// player counts in memcached and the JSON records on Redis lists, also after
// Redis was stopped and restarted; names from outside and statements too long
// are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DataLayer.h"
#include "RedisWrapper.h"
#include "brenlox2/memcached_impl.h"
#include "hall_db.h"
#include "helper.h"
#include "log_capture.h"
#include "test_env.h"

namespace {

using std::chrono::milliseconds;

// Unix time of a local date and time.
int64_t LocalTime(int year, int month, int day, int hour) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    // Leaves it to mktime to find out whether summer time holds on that date; a fixed 0 would put
    // summer dates an hour off.
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
}

int ThisMonth() {
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // Counted from 0, as the monthly tables are: in January the records go to player_record0.
    return local.tm_mon;
}

// The local date as eight digits, such as 20260115, which ends the key of the day's award list.
std::string Today8() {
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[16];
    strftime(text, sizeof(text), "%Y%m%d", &local);
    return text;
}

// Gives each test a log database and a data center database of its own and points the shared data
// layer at them. The tests write through the data layer and read back with plain SQL over another
// path, so a writer is not checked by its own code.
class RecordWriters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, dl_->init(halltest::MysqlConfig(dbs_.game), dbs_.Names()));
        prefix_ = testenv::UniqueName("rec");
        // Only the prefix is handed to the data layer, which adds the "_log" itself; the name
        // built here has to match.
        log_db_ = prefix_ + "_log";
        ASSERT_GE(dbs_.Exec("CREATE DATABASE `" + log_db_ + "`"), 0) << dbs_.LastError();
        // Set only once the database exists. TearDown also runs after a SetUp that failed halfway,
        // and then drops nothing that this test did not create.
        created_log_db_ = true;
        ASSERT_TRUE(testenv::LoadSqlFile("07_record_log.sql", log_db_));
        datacenter_ = scratch_.Create("dc");
        ASSERT_FALSE(datacenter_.empty()) << scratch_.LastError();
        ASSERT_TRUE(testenv::LoadSqlFile("08_datacenter.sql", datacenter_));

        DataLayer::RecordTargets targets;
        targets.db_prefix = prefix_;
        targets.local_config = dbs_.game;
        targets.datacenter_db = datacenter_;
        // The data center writer takes its table name from the caller, so it accepts only names
        // listed here.
        targets.datacenter_tables = {"day_stat"};
        ASSERT_TRUE(dl_->SetRecordTargets(targets));
    }
    void TearDown() override {
        if (created_log_db_) dbs_.Exec("DROP DATABASE IF EXISTS `" + log_db_ + "`");
    }

    std::string Cell(const std::string& sql) { return dbs_.Cell(sql); }
    // The columns of the table's latest row, joined by "/".
    std::string Last(const std::string& table, const std::string& columns,
                     const std::string& order = "`id`") {
        // The highest id marks the latest row; a table to be sorted otherwise passes its own
        // order. CONCAT_WS leaves out NULL columns together with their separator, so an unexpected
        // NULL shortens the text and fails the comparison.
        return Cell("SELECT CONCAT_WS('/', " + columns + ") FROM `" + log_db_ + "`.`" + table +
                    "` ORDER BY " + order + " DESC LIMIT 1");
    }

    halltest::HallDatabases dbs_;
    testenv::ScratchDatabases scratch_;
    DataLayer* dl_ = DataLayer::getInstance();
    std::string prefix_;
    std::string log_db_;
    std::string datacenter_;
    bool created_log_db_ = false;
};

struct RowCase {
    const char* what;
    std::function<void(DataLayer*)> write;
    // A function rather than a value, because the row has to be read after the write of the same
    // case.
    std::function<std::string()> read;
    std::string expected;
};

TEST_F(RecordWriters, EachWritersRowLandsInItsTable) {
    // Player and room records go to the table of the current month, whatever timestamp they carry:
    // 1700000002 lies in November 2023 and is still found in this month's table.
    const std::string month = std::to_string(ThisMonth());
    // The gold log, unlike these records, picks its table by the time passed in. The first and
    // last month are tried, gold_log0 and gold_log11, and noon keeps the date well away from
    // midnight.
    const int64_t january = LocalTime(2026, 1, 15, 12);
    const int64_t december = LocalTime(2026, 12, 15, 12);
    auto stat = [&]() {
        return Cell("SELECT `value` FROM `" + datacenter_ +
                    "`.`day_stat` WHERE `time`=100 AND `appid`=1 AND "
                    "`sid`=2 AND `type`=3");
    };
    // The order counts, as later cases build on rows of earlier ones. The data center cases share
    // one row: adding 5 twice gives 10, taking 3 gives 7, setting gives 42, and the two refused
    // writes must leave it at 42.
    const std::vector<RowCase> cases = {
        {"data center, add", [](DataLayer* d) { d->WriteDataCenter("day_stat", 100, 1, 2, 3, 5, 0); }, stat,
         "5"},
        {"data center, add again", [](DataLayer* d) { d->WriteDataCenter("day_stat", 100, 1, 2, 3, 5, 0); },
         stat, "10"},
        {"data center, take", [](DataLayer* d) { d->WriteDataCenter("day_stat", 100, 1, 2, 3, 3, 1); }, stat,
         "7"},
        {"data center, set", [](DataLayer* d) { d->WriteDataCenter("day_stat", 100, 1, 2, 3, 42, 2); }, stat,
         "42"},
        {"data center, unknown op refused",
         [](DataLayer* d) { d->WriteDataCenter("day_stat", 100, 1, 2, 3, 9, 7); }, stat, "42"},
        {"data center, a table not listed refused",
         [&](DataLayer* d) { d->WriteDataCenter("day_stat` SET `value`=0; --", 100, 1, 2, 3, 1, 2); }, stat,
         "42"},
        {"online", [](DataLayer* d) { d->WriteOnLineData(2, 250, 1700000000); },
         [&]() { return Last("online_log", "`time`,`gp`,`online`"); }, "1700000000/2/250"},
        {"playing", [](DataLayer* d) { d->WriteOnPlayingData(3, "O'Hara\\", 10, 4, 1700000001); },
         [&]() { return Last("player_online", "`day_time`,`playing`,`gp`,`type`,`lookon`"); },
         "1700000001/10/3/O'Hara\\/4"},
        {"player record",
         [](DataLayer* d) {
             // The quote in the uuid would end an SQL string unless it is escaped, and the last
             // value does not fit 32 bits.
             d->WritePlayerRecord(7, 12, -50, 1000, 950, 1700000002, 3, "ev'1", 5000000000LL);
         },
         [&]() {
             return Last(
                 "player_record" + month,
                 "`id`,`mid`,`room`,`seat`,`uuid`,`bankroll`,`winamount`,`new_bankroll`,`timestamp`,`asset`");
         },
         "1/7/12/3/ev'1/1000/-50/950/1700000002/5000000000"},
        {"mahjong player record",
         [](DataLayer* d) { d->WriteMaJiangPlayerRecord("mj-1", 8, 13, 2, 300, 20, 320, 1700000003); },
         [&]() {
             // Shares its table with the case before, so its row has the id 2; other columns are
             // filled here, such as old_gold and new_gold.
             return Last("player_record" + month,
                         "`id`,`mid`,`room`,`seat`,`uuid`,`old_gold`,`winamount`,`new_gold`,`timestamp`");
         },
         "2/8/13/2/mj-1/300/20/320/1700000003"},
        {"room record", [](DataLayer* d) { d->WriteRoomRecord(14, "desk-9", 1700000004, "{\"a\":'b'}"); },
         [&]() { return Last("room_record" + month, "`id`,`room`,`uuid`,`info`,`timestamp`"); },
         "1/14/desk-9/{\"a\":'b'}/1700000004"},
        {"room record too long: refused, never cut",
         [](DataLayer* d) { d->WriteRoomRecord(15, "desk-10", 1700000005, std::string(300000, 'x')); },
         [&]() { return Cell("SELECT COUNT(*) FROM `" + log_db_ + "`.`room_record" + month + "`"); }, "1"},
        {"taxation", [](DataLayer* d) { d->WriteTaxationLog(1700000006, "holdem", 77); },
         [&]() { return Last("taxation_log", "`time`,`type`,`taxation`"); }, "1700000006/holdem/77"},
        {"room taxation, dated today",
         [](DataLayer* d) {
             // Two writes for one room on one day add up in a single row, 10 and 5 to 15.
             d->WriteRoomTaxationLog(0, 16, 10);
             d->WriteRoomTaxationLog(0, 16, 5);
         },
         [&]() {
             // The comparison with CURDATE() gives 1 for a row of today, so the expected text
             // needs no date.
             return Cell("SELECT CONCAT_WS('/', `date` = CURDATE(), `taxation`) FROM `" + log_db_ +
                         "`.`room_taxation_log` WHERE `room` = 16");
         },
         "1/15"},
        {"gold log in January", [&](DataLayer* d) { d->WriteGoldLog(9, -30, 70, 4, january); },
         [&]() { return Last("gold_log0", "`mid`,`type`,`gold`,`nowgold`,`action`,`date`"); },
         "9/4/-30/70/0/" + std::to_string(january)},
        {"gold log in December", [&](DataLayer* d) { d->WriteGoldLog(9, 30, 100, 4, december); },
         [&]() { return Last("gold_log11", "`mid`,`type`,`gold`,`nowgold`,`action`,`date`"); },
         "9/4/30/100/0/" + std::to_string(december)},
        {"robot gold, summed per day",
         [&](DataLayer* d) {
             // Positive and negative amounts, a minute apart on the same date and of the same
             // type, are summed: 40 and -15 leave 25.
             d->WriteRobotGoldLog(40, january, "omaha");
             d->WriteRobotGoldLog(-15, january + 60, "omaha");
         },
         [&]() { return Last("robot_gold_log", "`date`,`room_type`,`gold`", "`date`"); },
         "2026-01-15/omaha/25"},
        {"purchase", [](DataLayer* d) { d->WriteBuyLog(1700000007, 10, 1, 2, 3, 4, 5, 6); },
         [&]() { return Last("buy_log", "`timestamp`,`mid`,`gift`,`pcate`,`pframe`,`num`,`cost`,`amount`"); },
         "1700000007/10/1/2/3/4/5/6"},
        {"ingots", [&](DataLayer* d) { d->WriteIngotLog(11, 12, 5, 50, -100, 900, 2, january); },
         [&]() {
             // The second argument, 12, is read back last, from omid, and the time is stored as a
             // local date.
             return Last("ingot_log", "`mid`,`date`,`ingot_incr`,`ingot`,`gold_incr`,`gold`,`type`,`omid`");
         },
         "11/2026-01-15/5/50/-100/900/2/12"},
        {"police", [](DataLayer* d) { d->InsertPoliceRecord(13, 4, 2); },
         [&]() { return Last("police", "`mid`,`count`,`win`,`time` > 0"); }, "13/4/2/1"},
    };
    for (const RowCase& c : cases) {
        // Names the case in any failure, since all of them share the one check below.
        SCOPED_TRACE(c.what);
        c.write(dl_);
        EXPECT_EQ(c.expected, c.read());
    }
}

TEST_F(RecordWriters, RefusalsAndFailuresAreLogged) {
    // One capture serves all the refusals, so each text looked for holds something of its own: the
    // table name, "statement refused" or the SQL error.
    testenv::LogCapture log;
    // Operation 7 is none of add (0), take (1) and set (2).
    dl_->WriteDataCenter("day_stat", 1, 1, 1, 1, 1, 7);
    EXPECT_TRUE(log.Contains("WRITE TO DB FAILED.table_name:=day_stat", google::GLOG_ERROR));
    // The operation is valid here, so the name missing from datacenter_tables is the only reason
    // to refuse.
    dl_->WriteDataCenter("user", 1, 1, 1, 1, 1, 2);
    EXPECT_TRUE(log.Contains("WRITE TO DB FAILED.table_name:=user, ERR:=not a table", google::GLOG_ERROR));
    dl_->WriteRoomRecord(1, "x", 1, std::string(300000, 'x'));
    EXPECT_TRUE(log.Contains(" WRITE TO DB FAILED., ERR:=statement refused", google::GLOG_ERROR));
    // A table the log database lacks: the statement fails, with the error.
    ASSERT_GE(dbs_.Exec("DROP TABLE `" + log_db_ + "`.`police`"), 0);
    dl_->InsertPoliceRecord(1, 1, 1);
    EXPECT_TRUE(log.Contains("WRITE TO DB FAILED., ERR:=SQL:=", google::GLOG_ERROR));

    // Names that are not plain identifiers are never taken.
    DataLayer::RecordTargets bad;
    // A backquote would end a quoted name and let the rest run as SQL, so the prefix is refused as
    // a whole and not cleaned up.
    bad.db_prefix = "x`; DROP DATABASE y; --";
    EXPECT_FALSE(dl_->SetRecordTargets(bad));
    // The prefix is good again, which leaves the table name with a blank as the only reason for
    // the second refusal.
    bad.db_prefix = prefix_;
    bad.datacenter_tables = {"a b"};
    EXPECT_FALSE(dl_->SetRecordTargets(bad));
    // Still the names set before.
    dl_->InsertPoliceRecord(1, 1, 1);
    // A refused call must not take over a part of its targets: this row still has to land in the
    // log database of the first, accepted call.
    dl_->WriteOnLineData(1, 1, 1);
    EXPECT_EQ("1/1/1", Last("online_log", "`time`,`gp`,`online`"));
}

// Adds a Redis and a memcached server of the test's own, because the tests stop and restart Redis
// and count on lists and keys that start empty.
class RecordListsAndCache : public RecordWriters {
protected:
    RecordListsAndCache() : servers_({"redis", "memcached"}) {}
    void SetUp() override {
        RecordWriters::SetUp();
        redis_cfg cfg;
        cfg.host_ = servers_.Get("KESTO_REDIS_HOST");
        cfg.port_ = servers_.GetInt("KESTO_REDIS_PORT");
        // Short times in milliseconds, so that the tests that stop Redis need not wait long for a
        // failure or for the connection to return.
        cfg.timeout_ms_ = 500;
        cfg.reconnect_interval_ms_ = 50;
        redis_.Init(cfg);
        // The data layer gets the same settings but not this client: the test reads the lists
        // through its own.
        dl_->SetListRequestor(cfg);
    }
    std::vector<std::string> List(const std::string& key) {
        RedisReply reply;
        std::vector<std::string> items;
        // The range 0 to -1 is the whole list. A failed command gives a text no record has, so
        // that it cannot pass for the empty list Redis answers for a missing key.
        if (redis_.GetRedisClient()->Command({"LRANGE", key, "0", "-1"}, reply) != 0) return {"<failed>"};
        for (const RedisReply& e : reply.as_array()) items.push_back(e.as_string());
        return items;
    }

    testenv::PrivateServers servers_;
    CRedisWrapper redis_;
};

typedef std::vector<std::string> Texts;

TEST_F(RecordListsAndCache, PlayerCountsGoToMemcached) {
    EXPECT_EQ(-1, dl_->InitMemcachedAgent()) << "no server rows";
    // The key column holds a list with commas, in which C_PLAYING_DATA has to be found.
    ASSERT_EQ(1, dbs_.Exec("INSERT INTO `" + dbs_.game +
                           "`.`memcachecfg`(`host`,`port`,`key`,`hashindex`) VALUES('" +
                           servers_.Get("KESTO_MEMCACHED_HOST") + "','" +
                           servers_.Get("KESTO_MEMCACHED_PORT") + "','C_PLAYING_DATA,OTHER',0)"));
    ASSERT_EQ(0, dl_->InitMemcachedAgent());

    // The map sorts by name, so the stored text starts with holdem although omaha went in first.
    // Names are compared by unsigned bytes, which puts the one in UTF-8 last, and it is written as
    // it is, without escapes.
    std::map<std::string, DataLayer::OnLineInfo> counts;
    counts["omaha"] = {5, 0};
    counts["holdem"] = {3, 1};
    counts["\xe5\xbe\xb7\xe5\xb7\x9e"] = {2, 2};
    dl_->WritePlayingData(counts);
    brenlox2::CMemcacheHandler cache("--SERVER=" + servers_.Get("KESTO_MEMCACHED_HOST") + ":" +
                                     servers_.Get("KESTO_MEMCACHED_PORT"));
    std::string value;
    ASSERT_TRUE(cache.get("C_PLAYING_DATA", value));
    EXPECT_EQ("[[\"holdem\",3,1],[\"omaha\",5,0],[\"\xe5\xbe\xb7\xe5\xb7\x9e\",2,2]]", value);

    // A port that is no number: the set-up fails and the agent in use stays.
    ASSERT_EQ(1, dbs_.Exec("INSERT INTO `" + dbs_.game +
                           "`.`memcachecfg`(`host`,`port`,`key`,`hashindex`) VALUES('" +
                           servers_.Get("KESTO_MEMCACHED_HOST") + "','x1','C_PLAYING_DATA',1)"));
    // The first row is still good, but one bad row fails the whole set-up.
    EXPECT_EQ(-1, dl_->InitMemcachedAgent());
    // Changes the data so that the value read below can only come from a new write, made through
    // the agent set up before.
    counts.erase("omaha");
    dl_->WritePlayingData(counts);
    value.clear();
    ASSERT_TRUE(cache.get("C_PLAYING_DATA", value));
    EXPECT_EQ("[[\"holdem\",3,1],[\"\xe5\xbe\xb7\xe5\xb7\x9e\",2,2]]", value);
}

TEST_F(RecordListsAndCache, RecordsLandOnTheirListsAlsoAfterARedisRestart) {
    const int64_t t = 1700000100;
    struct ListCase {
        const char* what;
        std::function<void(DataLayer*)> write;
        std::string key;
        Texts expected;
    };
    // Within a round the cases build on each other: the second bank record is put before the
    // first, and the day's list collects the awards of players 7 and 8. The 1 that ends each of
    // its entries is the length of that player's own list, which holds one award so far.
    const std::vector<ListCase> cases = {
        {"bank", [](DataLayer* d) { d->WriteBankRecord(7, "{\"amount\":5}"); }, "BANK7", {"{\"amount\":5}"}},
        {"bank, newest first",
         [](DataLayer* d) { d->WriteBankRecord(7, "{\"amount\":6}"); },
         "BANK7",
         {"{\"amount\":6}", "{\"amount\":5}"}},
        {"award",
         [&](DataLayer* d) { d->WriteAwardRecord(7, "Al", "AsKs", 12, 300, t); },
         "WINNING7",
         {"[\"AsKs\",12,300,1700000100]"}},
        {"award of the day, with the player's list length",
         [&](DataLayer* d) { d->WriteAwardRecord(8, "Bo", "QdQh", 13, 50, t); },
         "WINNING_" + Today8(),
         {"[8,\"Bo\",\"QdQh\",13,50,1700000100,1]", "[7,\"Al\",\"AsKs\",12,300,1700000100,1]"}},
    };
    // In the second round the first write meets a connection that the restart has cut, and it must
    // still land, with no lost record and no second copy.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "after a restart");
        for (const ListCase& c : cases) {
            SCOPED_TRACE(c.what);
            c.write(dl_);
            EXPECT_EQ(c.expected, List(c.key));
        }
        // A restart empties Redis (nothing is saved): the same lists again.
        ASSERT_TRUE(servers_.Restart("redis"));
    }

    // While Redis is down each writer fails at once, logged; none waits.
    ASSERT_TRUE(servers_.Stop("redis"));
    testenv::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) dl_->WriteBankRecord(9, "lost");
    // If each of the 20 writes waited for the timeout of 500 ms, they would take ten seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2000));
    // The code is -1 when Redis cannot be reached; a refusal by a running server gives 4, as the
    // next test shows.
    EXPECT_TRUE(log.Contains("GameMgr::OnWriteBankRecord. FAILED. mid:=9, err:=-1", google::GLOG_ERROR));
    ASSERT_TRUE(servers_.Start("redis"));
    // Back by itself: the next writing lands.
    bool landed = false;
    // Tries for about five seconds, 50 ms apart, as the moment of reconnecting is not fixed.
    for (int i = 0; i < 100 && !landed; ++i) {
        dl_->WriteBankRecord(10, "back");
        landed = List("BANK10") == Texts{"back"};
        if (!landed) std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_TRUE(landed);
    // What was written while Redis was down is dropped, not kept and sent later.
    EXPECT_EQ(Texts{}, List("BANK9"));
}

TEST_F(RecordListsAndCache, ABankListOfAnotherTypeIsLoggedAndLeftAlone) {
    // LPUSH and LLEN both refuse a key that holds a string.
    ASSERT_EQ(0, redis_.set_asyn("BANK11", "not a list"));
    testenv::LogCapture log;
    // One refused record leaves three messages: for the push, for the length query, and a last one
    // that carries the JSON text, so the record can still be read from the log.
    dl_->WriteBankRecord(11, "{\"amount\":1}");
    EXPECT_TRUE(log.Contains("GameMgr::OnWriteBankRecord. FAILED. mid:=11, err:=4", google::GLOG_ERROR));
    EXPECT_TRUE(log.Contains("GameMgr::OnWriteBankRecord. LLEN FAILED. mid:=11", google::GLOG_ERROR));
    EXPECT_TRUE(
        log.Contains("GameMgr::OnWriteBankRecord. two FAILED. mid:=11, err:=4, jsonstr:={\"amount\":1}",
                     google::GLOG_ERROR));
    std::string value;
    // The writer must not delete or replace the key to make room for its list.
    ASSERT_EQ(0, redis_.get("BANK11", value));
    EXPECT_EQ("not a list", value);
}

}  // namespace
