// A club as one player sees it: the fields filled for members, non-members
// and the official club, and the level and limits behind them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Club.h"
#include "RedisWrapper.h"
#include "club.pb.h"
#include "club_db.h"
#include "log_capture.h"
#include "test_env.h"

namespace {

// Two clubs, each both as rows and as an object in memory: the official 1001 with member 102, and
// the private 1002 with members 101 and 102. Player 103 is in neither, which makes him the
// outsider of the tests.
class ClubItemTest : public clubtest::ClubDbTest {
protected:
    void SetUp() override {
        ClubDbTest::SetUp();
        // Creator 999999 has no user row, so the official club has no president to show. Club 1002
        // is stored at level 3 while side_ is built with level 1, which lets a test tell the
        // stored level from the held one.
        ASSERT_GE(
            Exec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`level`,`club_type`,`create_time`) "
                 "VALUES(1001,'Velmar',999999,5,1,'2026-01-02 03:04:05'),"
                 "(1002,'Side',101,3,0,'2026-02-03 00:00:00')"),
            2);
        // The amounts differ, so an expected value tells which row was read: 7.0 and 2.5 are the
        // members' own club funds, and the 15000.0 of creator 101 is what club_gold shows.
        ASSERT_GE(
            Exec("INSERT INTO `club_members`(`club_id`,`mid`,`position`,`club_fund`,`agent_fund`) VALUES"
                 "(1001,102,0,7.0,0),(1002,101,2,2.5,15000.0),(1002,102,1,0,0)"),
            3);
        ASSERT_GE(Exec("INSERT INTO `club_league`(`league_id`,`name`) VALUES(10001,'The League')"), 1);
        official_.Init(1001, 0, "Velmar", 999999, false, true, "MYS-MYS-NS-LB-JH-JHB", "1", "official club",
                       5, 1);
        side_.Init(1002, 10001, "Side", 101, true, false, "addr", "img", "intro", 1, 0);
        for (auto [club, mid, position] :
             {std::tuple{&official_, 102, 0}, {&side_, 101, 2}, {&side_, 102, 1}}) {
            ClubMember m;
            ASSERT_TRUE(m.Init(club->GetClubId(), mid, "", position, 0, 0));
            club->AddMember(m);
        }
    }

    Club official_;
    Club side_;
};

TEST_F(ClubItemTest, NonMemberSeesTheOfficialClubButNotAPrivateOne) {
    testenv::LogCapture log;
    pt_club::CProtoMyClubItem item;
    side_.PackMyClubItem(103, item);
    // Nothing of the club: the required fields empty.
    EXPECT_TRUE(item.IsInitialized());
    EXPECT_EQ(item.club_id(), 0);
    EXPECT_EQ(item.club_name(), "");
    EXPECT_FALSE(item.has_curr_member_count());
    EXPECT_TRUE(
        log.Contains("(ERROR) PackMyClubItem|member == nullptr,mid:103,club_id:1002", google::GLOG_ERROR));

    // The item of the refused call is used again, so this call has to fill the fields that were
    // left empty.
    official_.PackMyClubItem(103, item);
    EXPECT_EQ(item.club_name(), "Velmar");
    // Init was given no time, so the date comes from the stored row, cut down to the day.
    EXPECT_EQ(item.create_time(), "2026-01-02");
    EXPECT_EQ(item.club_gold(), "0.0") << "no president";
    EXPECT_EQ(item.max_member_count(), 10000);
    // Only member 102 counts; the player who asks is not added.
    EXPECT_EQ(item.curr_member_count(), 1);
    // For an outsider the fund stays unset, which a client can tell from a fund of zero.
    EXPECT_FALSE(item.has_club_fund());
    EXPECT_EQ(item.my_position(), 0);
    EXPECT_FALSE(item.has_is_agent());
    EXPECT_EQ(item.league_nick(), "");
    EXPECT_TRUE(item.IsInitialized());
    EXPECT_EQ(item.room_count(), 0);

    pt_club::CProtoMyClubItem mine;
    official_.PackMyClubItem(102, mine);
    EXPECT_EQ(mine.club_fund(), "7.0");
    EXPECT_EQ(mine.my_position(), 0) << "not in the official club";
}

TEST_F(ClubItemTest, MemberOfAPrivateClubSeesPositionFundsLeagueAndStoredLevelLimits) {
    // Distinct limits set by hand, so that 50 and 4 in the item prove that the change of level did
    // not overwrite them.
    side_.SetClubMemberLimit(50);
    side_.SetClubLeaderNum(4);
    ClubApplicant applicant;
    // The applicant exists only in memory; its time 1234 is what last_apply_time must report.
    applicant.Init(103, 1002, 1234, "", "");
    side_.AddApplicant(applicant);

    pt_club::CProtoMyClubItem item;
    side_.PackMyClubItem(101, item);
    EXPECT_EQ(item.creater_nick(), "Alice");
    EXPECT_EQ(item.club_gold(), "15000.0");
    EXPECT_EQ(item.club_fund(), "2.5");
    EXPECT_EQ(item.my_position(), 2);
    EXPECT_FALSE(item.is_agent());
    EXPECT_EQ(item.league_nick(), "The League");
    // The members hold positions 2 and 1 and the count is still 1, so the two positions are not
    // counted together.
    EXPECT_EQ(item.curr_manger_count(), 1);
    EXPECT_EQ(item.last_apply_time(), 1234);
    EXPECT_EQ(item.club_level(), 1) << "the level held when packing started";
    EXPECT_EQ(side_.GetHeldLevel(), 3) << "the stored level for the next item";
    EXPECT_EQ(item.max_member_count(), 50) << "a level without configuration keeps the limits";
    EXPECT_EQ(item.max_manger_count(), 4);
}

TEST_F(ClubItemTest, FailedLevelReadKeepsTheHeldLevel) {
    testenv::LogCapture log;
    Club gone;
    // No row exists for club 4242, so the level read finds nothing, and the 4 given here has to
    // survive it.
    gone.Init(4242, 0, "gone", 101, true, true, "", "", "", 4, 0);
    gone.ReloadClubCfg();
    EXPECT_EQ(gone.GetHeldLevel(), 4);
    EXPECT_TRUE(log.Contains("(ERROR) GetClubLevel|", google::GLOG_ERROR));
}

// The room count takes the rooms whose club field is the club's id, never
// those of another club whose league or creator field holds the same number.
TEST_F(ClubItemTest, RoomCountMatchesTheClubFieldOnly) {
    redis_cfg cfg;
    cfg.host_ = testenv::RedisHost();
    cfg.port_ = testenv::RedisPort();
    CRedisWrapper* redis = CRedisWrapper::getInstance();
    redis->Init(cfg);
    // Only the first two count. The second shows that the part before the first bar may have a
    // longer ending. The third and fourth hold 1002 in another field, and the last has the right
    // club but lacks the final field.
    const std::vector<std::string> keys = {"CLUB_ROOMS|1002|0|x|101", "CLUB_ROOMSab|1002|10001|y|102",
                                           "CLUB_ROOMS|77|1002|z|1", "CLUB_ROOMS|77|0|z|1002",
                                           "CLUB_ROOMS|1002|0|x"};
    for (const std::string& key : keys) ASSERT_EQ(redis->set_asyn(key, "room"), 0);
    pt_club::CProtoMyClubItem item;
    side_.PackMyClubItem(101, item);
    bool deleted = false;
    // Removed before the check, because other tests use the same Redis server.
    redis->del(keys, deleted);
    EXPECT_EQ(item.room_count(), 2);
}

}  // namespace

// The club list reads each kind of row once for all its clubs: every item is
// the one the club packs alone, with all rows read and with a table gone.
TEST_F(ClubItemTest, ItemsPackedTogetherEqualThoseOfEachClubAlone) {
    // Clubs of their own: the room keys are on the Redis server other tests share.
    ASSERT_GE(
        Exec(
            "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`level`,`club_type`,`create_time`) VALUES"
            "(7001,'Open',999999,5,1,'2026-01-02 03:04:05'),(7002,'Own',101,3,0,'2026-02-03 00:00:00');"
            "INSERT INTO `club_members`(`club_id`,`mid`,`position`,`club_fund`,`agent_fund`) VALUES"
            "(7001,102,0,7.0,0),(7002,101,2,2.5,15000.0),(7002,102,1,0.5,0);"
            "UPDATE `user` SET `user_type` = 1, `HeadImageUrl` = 'h''101' WHERE `Id` = 101"),
        1);
    Club open;
    open.Init(7001, 0, "Open", 999999, false, true, "MYS", "1", "official", 5, 1);
    // League 10001 is the row that SetUp stored; its name is expected in the items below.
    Club own;
    own.Init(7002, 10001, "Own", 101, true, false, "addr", "img", "intro", 1, 0);
    for (auto [club, mid, position] : {std::tuple{&open, 102, 0}, {&own, 101, 2}, {&own, 102, 1}}) {
        ClubMember m;
        ASSERT_TRUE(m.Init(club->GetClubId(), mid, "", position, 0, 0));
        club->AddMember(m);
    }
    ClubApplicant applicant;
    applicant.Init(103, 7002, 1234, "", "");
    own.AddApplicant(applicant);
    redis_cfg cfg;
    cfg.host_ = testenv::RedisHost();
    cfg.port_ = testenv::RedisPort();
    CRedisWrapper* redis = CRedisWrapper::getInstance();
    redis->Init(cfg);
    // Two keys belong to club 7002 and one to 7001; the last has 7002 in its third field and must
    // count for neither.
    const std::vector<std::string> keys = {"CLUB_ROOMS|7002|0|x|101", "CLUB_ROOMS|7002|10001|y|102",
                                           "CLUB_ROOMS|7001|0|z|102", "CLUB_ROOMS|77|7002|z|102"};
    for (const std::string& key : keys) ASSERT_EQ(redis->set_asyn(key, "room"), 0);

    // Each case names the player who asks and, where a table is to be missing, the statement that
    // renames it away and the one that brings it back.
    struct Case {
        const char* what;
        int mid;
        const char* breaks;  // run before, undone by mends after
        const char* mends;
    } cases[] = {
        {"a member of both", 102, nullptr, nullptr},
        {"the president, an agent", 101, nullptr, nullptr},
        {"a player in neither", 103, nullptr, nullptr},
        {"no member rows", 102, "RENAME TABLE `club_members` TO `gone`",
         "RENAME TABLE `gone` TO `club_members`"},
        {"no league rows", 101, "RENAME TABLE `club_league` TO `gone`",
         "RENAME TABLE `gone` TO `club_league`"},
        {"no club rows", 101, "RENAME TABLE `club` TO `gone`", "RENAME TABLE `gone` TO `club`"},
        {"no user rows", 101, "RENAME TABLE `user` TO `gone`", "RENAME TABLE `gone` TO `user`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each way on copies: packing keeps the stored level for the next item.
        Club alone[] = {open, own};
        Club together[] = {open, own};
        // A rename changes no rows, so 0 is success here and only -1 is a failure.
        if (c.breaks != nullptr) ASSERT_GE(Exec(c.breaks), 0);
        pt_club::CProtoRspMyClubList list;
        Club::PackMyClubItems(c.mid, {&together[0], &together[1]}, list);
        pt_club::CProtoRspMyClubList each;
        // Packed before the table is put back, so that both ways meet the same missing rows.
        for (Club& club : alone) club.PackMyClubItem(c.mid, *each.add_items());
        if (c.mends != nullptr) ASSERT_GE(Exec(c.mends), 0);
        // The text lists the fields that are set, so a field set to zero on one side and left
        // unset on the other also shows as a difference.
        EXPECT_EQ(each.ShortDebugString(), list.ShortDebugString());
        EXPECT_TRUE(list.IsInitialized());
        // The second club is the telling one: it starts at level 1 with 3 stored, while the first
        // holds 5 in both places.
        EXPECT_EQ(together[1].GetHeldLevel(), alone[1].GetHeldLevel());
    }
    pt_club::CProtoRspMyClubList list;
    // Equal lists could still be wrong in the same way, so with all tables back the values
    // themselves are checked. Player 102 is in both clubs with different funds, 7.0 and 0.5, so
    // rows mixed up between the clubs would show.
    Club::PackMyClubItems(102, {&open, &own}, list);
    bool deleted = false;
    redis->del(keys, deleted);
    ASSERT_EQ(list.items_size(), 2);
    EXPECT_EQ(list.items(0).room_count(), 1);
    EXPECT_EQ(list.items(0).club_fund(), "7.0");
    EXPECT_EQ(list.items(1).room_count(), 2);
    EXPECT_EQ(list.items(1).club_fund(), "0.5");
    EXPECT_EQ(list.items(1).creater_img(), "h'101");
    // The fund of the club's creator 101, although 102 is the one asking.
    EXPECT_EQ(list.items(1).club_gold(), "15000.0");
    EXPECT_EQ(list.items(1).league_nick(), "The League");
    EXPECT_EQ(list.items(1).my_position(), 1);
    // User 101 has user_type 1, but the flag is about the player asking.
    EXPECT_FALSE(list.items(1).is_agent());
}
