// The staff's operations board (1118) from the running hall: who gets which
// board, the lines of a region and of the whole service computed from the
// statistics rows, a day without rows, a missing column, a failed read, and a
// board larger than a frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "day_edge.h"
#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;
typedef std::vector<std::string> Lines;

// Each line as "label:values".
Lines Board(const proto::CProtoRspStatData& rsp) {
    Lines lines;
    for (const auto& item : rsp.stat_data()) {
        std::string line = item.desc() + ":";
        for (int i = 0; i < item.value_size(); ++i) line += (i ? "," : "") + std::to_string(item.value(i));
        lines.push_back(line);
    }
    return lines;
}

class OperationsBoard : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_NEAR_MIDNIGHT();
        // Staff of each kind; the operator 208 in Malaysia, 209 without a region.
        ASSERT_EQ(8, run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`parent_country`) VALUES"
                                   "(100,'common',0,''),(202,'super',2,''),(203,'servermgr',3,''),"
                                   "(204,'gm',4,''),(206,'officialgm',6,''),(208,'operator',8,'Malaysia'),"
                                   "(209,'operator',8,''),(300,'player',0,'HS')"));
        // The official club's members hold 12345.9 in all.
        ASSERT_GE(run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                                "(1001,'Official',999999,1),(1002,'Other',300,0);"
                                "INSERT INTO `club_members`(`club_id`,`mid`,`club_fund`) VALUES"
                                "(1001,300,12000.5),(1001,100,345.4),(1002,300,500.0)"),
                  1);
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    }

    void In(const std::string& db, const std::string& sql) {
        ASSERT_GE(run_.GameExec("USE `" + db + "`"), 0);
        ASSERT_GE(run_.GameExec(sql), 1) << sql << run_.dbs.LastError();
        ASSERT_GE(run_.GameExec("USE `" + run_.dbs.game + "`"), 0);
    }

    // A day's rows of stat_game_sum_country_log: (country, game, actual,
    // played, new, active, agents, players), days before today.
    static std::string DayRows(int days_back, const std::vector<std::string>& values) {
        std::string sql =
            "INSERT INTO "
            "`stat_game_sum_country_log`(`stat_date`,`country`,`game_id`,`actual_offi_game_count`,"
            "`play_game_count`,`new_user`,`active_user`,`active_proxy`,`join_game_user`) VALUES";
        for (size_t i = 0; i < values.size(); ++i) {
            sql += std::string(i ? "," : "") + "(CURDATE() - INTERVAL " + std::to_string(days_back) +
                   " DAY," + values[i] + ")";
        }
        return sql;
    }

    // The statistics of two days in two regions and one without a name,
    // yesterday's snapshots, private rooms and game servers.
    void LoadRows() {
        const std::vector<std::string> today = {"'Malaysia',23,40,100,5,50,2,30",
                                                "'Malaysia',25,7,20,5,50,2,30", "'HS',23,60,100,3,20,1,15"};
        const std::vector<std::string> yesterday = {"'Malaysia',23,35,90,4,45,2,28",
                                                    "'HS',23,50,90,6,25,3,18"};
        const std::vector<std::string> older = {"'Malaysia',23,999,999,99,99,99,99"};
        for (const std::string& db : {run_.dbs.play_log, run_.dbs.velmar_log}) {
            In(db, DayRows(0, today));
            In(db, DayRows(1, yesterday));
            In(db, DayRows(2, older));
        }
        In(run_.dbs.velmar_log, DayRows(0, {"'Zed',24,5,9,1,1,1,1"}));
        // Yesterday's snapshots from just before this time of day; Malaysia's
        // later one only gives its region line.
        ASSERT_GE(run_.GameExec(
                      "INSERT INTO `stat_detail_country`(`LogTime`,`country`,`total_game_count`,`new_user`,"
                      "`active_user`,`active_proxy`,`join_game_user`,`game_count_23`,`game_count_25`,"
                      "`play_count_23`,`play_count_25`) VALUES"
                      "(UNIX_TIMESTAMP() - 86420,'Malaysia',30,3,40,1,20,25,4,80,15),"
                      "(UNIX_TIMESTAMP() - 86420,'HS',45,2,15,1,10,45,0,80,15),"
                      "(UNIX_TIMESTAMP() - 86410,'Malaysia',33,9,9,9,9,9,9,9,9),"
                      "(UNIX_TIMESTAMP() - 86800,'Malaysia',77,7,7,7,7,7,7,7,7)"),
                  4)
            << run_.dbs.LastError();
        // Private rooms: today, yesterday before this time, yesterday after it.
        const std::string today_at = "CURDATE()";
        const std::string yesterday_early = "CURDATE() - INTERVAL 1 DAY + INTERVAL 1 SECOND";
        const std::string yesterday_late = "NOW() - INTERVAL 1 DAY + INTERVAL 120 SECOND";
        In(run_.dbs.velmar_log,
           "INSERT INTO `player_room_log`(`mid`,`creater_mid`,`log_time`) VALUES"
           "(1,5," +
               today_at + "),(1,5," + today_at + "),(2,5," + today_at + "),(3,0," + today_at + "),(1,5," +
               yesterday_early + "),(4,5," + yesterday_late + ")");
        In(run_.dbs.velmar_log,
           "INSERT INTO `game_log`(`creater_mid`,`contest`,`log_time`) VALUES"
           "(5,0," +
               today_at + "),(5,0," + today_at + "),(6,0," + today_at + "),(5,1," + today_at + "),(0,0," +
               today_at + "),(5,0," + yesterday_early + "),(5,0," + yesterday_early + "),(5,0," +
               yesterday_late + ")");
        // Two servers of hold'em, one of big pineapple; one stopped, one of
        // a tournament.
        ASSERT_EQ(5, run_.GameExec("INSERT INTO `game_servers`(`play_type`,`active_rooms`,`online_players`,"
                                   "`status`,`remark`) VALUES(23,4,30,0,''),(23,2,10,0,'second'),"
                                   "(25,1,6,0,'50%'),(26,5,50,1,''),(23,9,99,0,'MTT-1')"));
    }

    // The board the sender gets, or the error it gets instead (as "error:N").
    Lines Ask(int sender) {
        std::unique_ptr<GatewayClient> player = run_.Player(sender);
        proto::CProtoReqStatData req;
        if (!player->SendToHall(proto::ReqStatData, &req)) return {"<not sent>"};
        GatewayClient::Frame frame;
        for (;;) {
            if (!player->Receive(&frame, milliseconds(5000))) return {"<none>"};
            if (frame.cmd == proto::NotifyErrorCode) {
                proto::CProtoNotifyErrorCode err;
                err.ParseFromString(frame.body);
                return {"error:" + std::to_string(err.err()) + " " + err.err_msg()};
            }
            if (frame.cmd != proto::RspStatData) continue;  // a login notice
            proto::CProtoRspStatData rsp;
            if (!rsp.ParseFromString(frame.body)) return {"<does not parse>"};
            return Board(rsp);
        }
    }

    HallRun run_;
};

const Lines kServiceBoard = {
    "新增用户:8,5,10",
    "活跃用户:70,55,70",
    "活跃代理:3,2,5",
    "官方玩牌人数:45,30,46",
    "各地区总玩牌手数:129,95,90",
    "总实际手数:112,75,85",
    "德州实际手数:100,70,85",
    "奥马哈实际手数:5,0,0",
    "大菠萝实际手数:7,4,0",
    "百人场实际手数:0,0,0",
    "德彩实际手数:0,0,0",
    "新香实际手数:60,45,50",
    "马来实际手数:47,33,35",
    "实际手数:5,0,0",
    "私人玩牌人数:2,1,2",
    "私人玩牌手数:3,2,3",
    "总在线人数:46",
    "德州在线人数:10",
    "大菠萝在线人数:6",
    "总在线桌数:7",
    "德州在线桌数:2",
    "大菠萝在线桌数:1",
    "基金总数:12345",
    "注册总数:8",
    "最新注册ID:300",
};

const Lines kMalaysiaBoard = {
    "马来新增用户:5,3,4",        "马来活跃用户:50,40,45",      "马来活跃代理:2,1,2",
    "马来玩牌人数:30,20,28",     "各地区总玩牌手数:120,95,90", "马来总实际手数:47,30,35",
    "马来德州实际手数:40,25,35", "马来大菠萝实际手数:7,4,0",
};

TEST_F(OperationsBoard, EachStaffTypeGetsItsBoard) {
    LoadRows();
    const std::string refused = "error:" + std::to_string(proto::EROOR_NO_PERMISSION) + " ReqStatData";
    struct Case {
        int sender;
        Lines expected;
    } cases[] = {
        {202, kServiceBoard}, {203, kServiceBoard}, {208, kMalaysiaBoard}, {100, {refused}},
        {204, {refused}},     {206, {refused}},     {9999, {refused}},  // no user row: a common player
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Ask(c.sender)) << c.sender;

    // An operator without a region: bare labels, no region's rows.
    EXPECT_EQ(Lines({"新增用户:0,0,0", "活跃用户:0,0,0", "活跃代理:0,0,0", "玩牌人数:0,0,0",
                     "各地区总玩牌手数:0,0,0", "总实际手数:0,0,0"}),
              Ask(209));
}

TEST_F(OperationsBoard, ADayWithoutRows) {
    EXPECT_EQ(Lines({"马来新增用户:0,0,0", "马来活跃用户:0,0,0", "马来活跃代理:0,0,0", "马来玩牌人数:0,0,0",
                     "各地区总玩牌手数:0,0,0", "马来总实际手数:0,0,0"}),
              Ask(208));
    EXPECT_EQ(Lines({"新增用户:0,0,0", "活跃用户:0,0,0", "活跃代理:0,0,0", "官方玩牌人数:0,0,0",
                     "各地区总玩牌手数:0,0,0", "总实际手数:0,0,0", "私人玩牌人数:0,0,0", "私人玩牌手数:0,0,0",
                     "总在线人数:0", "总在线桌数:0", "基金总数:12345", "注册总数:8", "最新注册ID:300"}),
              Ask(202));
}

TEST_F(OperationsBoard, APlayTypeWithoutSnapshotColumnsCountsZero) {
    LoadRows();
    // Play type 9 has day rows but no columns in the snapshots, nor a name.
    In(run_.dbs.play_log, DayRows(0, {"'Malaysia',9,3,6,5,50,2,30"}));
    Lines expected = kMalaysiaBoard;
    expected[4] = "各地区总玩牌手数:126,95,90";
    expected[5] = "马来总实际手数:50,30,35";
    expected.insert(expected.begin() + 6, "马来实际手数:3,0,0");
    EXPECT_EQ(expected, Ask(208));
    EXPECT_TRUE(run_.HallLogged(
        "(ERROR) QueryRegionSnapshot|missing columns read as 0 or empty:game_count_9,play_count_9"))
        << run_.HallLog();
}

TEST_F(OperationsBoard, AFailedReadIsAnsweredAsAFailure) {
    LoadRows();
    const std::string failed = "error:" + std::to_string(proto::ERROR_PHP_DB_ERROR) + " ReqStatData";
    ASSERT_GE(run_.GameExec("RENAME TABLE `stat_detail_country` TO `moved`"), 0);
    EXPECT_EQ(Lines({failed}), Ask(202));
    EXPECT_EQ(Lines({failed}), Ask(208));
    ASSERT_GE(run_.GameExec("RENAME TABLE `moved` TO `stat_detail_country`"), 0);
    EXPECT_EQ(kMalaysiaBoard, Ask(208));
}

TEST_F(OperationsBoard, ABoardLargerThanAFrameLeavesOutRegionLines) {
    LoadRows();
    // 1500 regions without a name, of 24 bytes each: far more than a frame.
    std::vector<std::string> regions;
    for (int i = 0; i < 1500; ++i)
        regions.push_back("'R" + std::to_string(10000 + i) + "',23,1000000,0,0,0,0,0");
    In(run_.dbs.velmar_log, DayRows(0, regions));
    const Lines board = Ask(202);
    ASSERT_GT(board.size(), 300u);
    ASSERT_LT(board.size(), 1500u);
    // Every fixed line is there; the region lines kept come first in order.
    const Lines head(kServiceBoard.begin(), kServiceBoard.begin() + 6);
    EXPECT_EQ(head[0], board[0]);
    EXPECT_EQ("德州实际手数:1500000100,70,85", board[6]);
    EXPECT_EQ("新香实际手数:60,45,50", board[11]);
    EXPECT_EQ("马来实际手数:47,33,35", board[12]);
    const Lines tail(kServiceBoard.begin() + 14, kServiceBoard.end());
    EXPECT_EQ(tail, Lines(board.end() - static_cast<long>(tail.size()), board.end()));
    for (size_t i = 13; i + tail.size() < board.size(); ++i) EXPECT_EQ("实际手数:1000000,0,0", board[i]) << i;
    // 25 lines and 1500 regions.
    EXPECT_TRUE(
        run_.WaitLogged("(ERROR) OnReqStatDataAllCountry|reply cut to fit one frame,mid:202,rows sent:" +
                        std::to_string(board.size()) + " of 1525"))
        << run_.HallLog();
}

}  // namespace
