// Club rooms through frames: the rooms game servers publish in Redis listed
// per club and per league (never another club's), the notices that close
// rooms (1220) and reset a league (1221) at the stand-in game servers, and
// the club's room records from the play-log databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RedisClient.h"
#include "club.pb.h"
#include "club_requests.h"
#include "probe/probe_topic.h"
#include "record_hall.h"

namespace {

using halltest::HallRun;
using recordtest::Blob;
using recordtest::Damaged;
using standin::GatewayClient;
using std::chrono::milliseconds;

// Club 12 stands alone; 1702 and 1703 are in league 7. 2001 is an ordinary
// member of 12 and the president of 1702, 2005 an ordinary member of 1702,
// 2009 a member of 1703 only.
void LoadClubs(HallRun& run) {
    ASSERT_EQ(run.GameExec("INSERT INTO `user`(`Id`,`Nike`) VALUES(2001,'a'),(2005,'b'),(2009,'c')"), 3);
    // GameExec's result is compared with the rows of all three inserts together: 5 clubs, 1 league
    // and 6 memberships make 12. A row added here has to be added to that count too.
    ASSERT_EQ(
        run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`league_id`,`club_type`) VALUES"
                     "(1500,'Home',999999,0,1),(12,'T',2009,0,0),(1701,'E',2001,0,0),(1702,'A',2001,7,0),"
                     "(1703,'B',2009,7,0);"
                     "INSERT INTO `club_league`(`league_id`,`name`,`creater_mid`,`creater_clubid`) VALUES"
                     "(7,'L',2001,1702);"
                     "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES"
                     "(12,2001,0),(12,2009,2),(1701,2001,2),(1702,2001,2),(1702,2005,0),(1703,2009,2)"),
        12);
}

// A room as its game server publishes it, with the fields the list clears.
proto::CProtoRoomInfo Room(int room_id) {
    // Starts from the plain published value, then adds the fields whose handling ListRooms checks:
    // the image, the mids and the apply list must be gone from a listed room, while create_name
    // must come through unchanged.
    proto::CProtoRoomInfo room;
    room.ParseFromString(clubtest::RoomValue(room_id));
    room.set_img_url("http://img/" + std::to_string(room_id));
    room.add_mids(2001);
    room.mutable_apply_list()->set_m_new_apply(true);
    room.set_create_name("maker");
    return room;
}

// The fixture puts the clubs in the database, starts a hall on them and logs in player 2001. Tests
// then write room records straight into Redis, as a game server would, and look at what the hall
// answers or sends on.
class ClubRooms : public ::testing::Test {
protected:
    void SetUp() override {
        LoadClubs(run_);
        run_.WriteConfig({{"club_cfg/official_club_member_limit", "0"},
                          // 24 shares 23's database; 25 names one without rooms.
                          {"play_types/24", run_.dbs.play_log},
                          {"play_types/25", run_.dbs.log}});
        // The notice tests send probe:: topics, which this hall program takes as requests to
        // dismiss rooms or reset a league.
        run_.StartHall("tests/kesto-hall-probe");
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        player_ = run_.Player(2001);
    }

    // Stores the bytes as given, so a test can also publish a value that is no room at all.
    void Put(const std::string& key, const std::string& value) {
        ASSERT_EQ(run_.redis_client.set_asyn(key, value), 0) << key;
    }
    // The key and the room id are set independently. The club, league and member a room counts for
    // come from the key, so the id serves only to recognise the room in an answer.
    void PutRoom(const std::string& key, int room_id) { Put(key, Room(room_id).SerializeAsString()); }

    // Every page of one room list: the rooms of each page.
    std::vector<std::vector<int>> ListRooms(GatewayClient& player, int club_id, int* err) {
        // One request is answered by several replies, read until one is marked last_page. Each
        // page overwrites *err, so the caller sees the code of the last page received. Callers
        // preset *err to a value they don't expect, so that a missing answer can't pass for the
        // right one. If the pages stop early, the test is marked failed and the pages so far are
        // returned.
        pt_club::CProtoReqRoomList req;
        req.set_club_id(club_id);
        EXPECT_TRUE(player.SendToHall(pt_club::ReqRoomList, &req));
        std::vector<std::vector<int>> pages;
        for (;;) {
            pt_club::CProtoRspRoomList page;
            if (!player.ReceiveMessage(pt_club::RspRoomList, &page)) {
                ADD_FAILURE() << "no last page";
                break;
            }
            *err = page.err();
            EXPECT_FALSE(page.has_room_count());
            std::vector<int> rooms;
            for (const proto::CProtoRoomInfo& room : page.items()) {
                rooms.push_back(room.room_id());
                EXPECT_FALSE(room.has_img_url());
                EXPECT_EQ(room.mids_size(), 0);
                EXPECT_FALSE(room.has_apply_list());
                EXPECT_EQ(room.create_name(), "maker");
            }
            // Empty pages are kept as well: a club without rooms gives one page holding an empty
            // vector, not zero pages.
            pages.push_back(rooms);
            if (page.last_page()) break;
        }
        return pages;
    }

    // Declared before player_, so the client is destroyed first, while the run it came from still
    // exists.
    HallRun run_;
    std::unique_ptr<GatewayClient> player_;
};

// Works on its own copy. The room tests compare which rooms came, not the order in which the hall
// sent them.
std::vector<int> Sorted(std::vector<int> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The keys read as prefix, club, league, one more field and member, split by bars. The expected
// lists fix the rule: club 12, in no league, gets the rooms under its own number whatever their
// league field, so 102 with league 5 counts. A club in league 7 gets its own rooms with league 0
// and the rooms of both clubs with league 7.
TEST_F(ClubRooms, RoomsListPerClubAndLeagueOnExactFields) {
    PutRoom("CLUB_ROOMS|12|0|x|2001", 101);
    PutRoom("CLUB_ROOMSgs1|12|5|y|2002", 102);
    // League field 12 of another club: a glob on the club would take it.
    PutRoom("CLUB_ROOMS|1703|12|z|2003", 103);
    // For club 1702 this gives 104 (its own, league 0), 105 (1703's, shared through league 7) and
    // 108 (its own, league 7). Room 106 is left out because its league field is 8, and 107 because
    // it is 1703's own room outside the league.
    PutRoom("CLUB_ROOMS|1702|0|a|2001", 104);
    PutRoom("CLUB_ROOMS|1703|7|b|2009", 105);
    PutRoom("CLUB_ROOMS|1702|8|c|2001", 106);
    PutRoom("CLUB_ROOMS|1703|0|d|2009", 107);
    PutRoom("CLUB_ROOMS|1702|7|e|2005", 108);
    // Keys of another shape and a value that does not parse are left out.
    PutRoom("CLUB_ROOMS|12|0|2001", 109);
    // Room 109 above has one field too few and this one has one too many. The next has a club
    // field of 012x, which a lenient number conversion such as atoi would read as 12.
    PutRoom("CLUB_ROOMS|12|0|x|y|2001", 110);
    PutRoom("CLUB_ROOMS|012x|0|x|2001", 111);
    Put("CLUB_ROOMS|12|0|q|2001", "\x0a\x7f\x01");
    PutRoom("OTHER|12|0|x|2001", 112);

    // The refusals follow from LoadClubs: 2001 is no member of 1703 and gets -208, while club 9999
    // does not exist and gives -204. Club 1701 exists but has no rooms here, which is a success
    // with an empty page.
    const struct Case {
        int mid;
        int club;
        int err;
        std::vector<int> rooms;
    } cases[] = {
        // An ordinary member lists the rooms.
        {2001, 12, 0, {101, 102}}, {2001, 1702, 0, {104, 105, 108}}, {2009, 1703, 0, {105, 107, 108}},
        {2001, 1701, 0, {}},       {2001, 1703, -208, {}},           {2001, 9999, -204, {}},
    };
    std::unique_ptr<GatewayClient> other = run_.Player(2009);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mid) + " in " + std::to_string(c.club));
        int err = 1;
        std::vector<std::vector<int>> pages = ListRooms(c.mid == 2001 ? *player_ : *other, c.club, &err);
        EXPECT_EQ(err, c.err);
        // No case has more than three rooms, so one page is enough. A refusal is also a single
        // page, marked last.
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(Sorted(pages[0]), c.rooms);
    }
    // The value that can't be parsed costs club 12 only that one room: the list still succeeds,
    // and the log names the key.
    EXPECT_TRUE(run_.WaitLogged("probuf parse failed,key:CLUB_ROOMS|12|0|q|2001")) << run_.HallLog();
}

// The steps cover both sides of a full page. With 5 or 10 rooms the last full page is itself
// marked last, and no empty page follows it; with 6 or 11 a page of one room does.
TEST_F(ClubRooms, PagesOfFiveRoomsTheLastMarked) {
    const struct Step {
        int rooms;  // in club 1701 in all
        std::vector<size_t> pages;
    } steps[] = {{5, {5}}, {6, {5, 1}}, {10, {5, 5}}, {11, {5, 5, 1}}};
    // Carried across the steps, because the rooms stay in Redis: the steps add 5, 1, 4 and 1 rooms
    // to the same club.
    int added = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.rooms);
        for (; added < s.rooms; ++added)
            PutRoom("CLUB_ROOMS|1701|0|k" + std::to_string(added) + "|2001", 300 + added);
        int err = 1;
        std::vector<std::vector<int>> pages = ListRooms(*player_, 1701, &err);
        EXPECT_EQ(err, 0);
        std::vector<size_t> sizes;
        std::vector<int> all;
        for (const auto& page : pages) {
            sizes.push_back(page.size());
            all.insert(all.end(), page.begin(), page.end());
        }
        EXPECT_EQ(sizes, s.pages);
        // Page sizes alone would not show a room sent twice in place of another, so the distinct
        // ids are counted as well.
        EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), static_cast<size_t>(s.rooms));
    }
}

// The hall must pick the rooms to close by exact club and member. Room 103 has 12 only in its
// league field, ids 0 and -4 are not rooms to close, and 104 belongs to member 20011, whose number
// merely begins with 2001. So club 12 as a whole closes 101, 102 and 104, but member 2001 alone
// closes just 101.
TEST_F(ClubRooms, NoticesReachTheGameServers) {
    std::unique_ptr<GatewayClient> game = run_.ServerLink(2, 11);
    PutRoom("CLUB_ROOMS|12|0|x|2001", 101);
    PutRoom("CLUB_ROOMS|12|7|y|2009", 102);
    PutRoom("CLUB_ROOMS|1703|12|z|2001", 103);
    PutRoom("CLUB_ROOMS|12|0|w|2001", 0);
    PutRoom("CLUB_ROOMS|12|0|v|2001", -4);
    Put("CLUB_ROOMS|12|0|q|2001", "\x0a\x7f\x01");
    PutRoom("CLUB_ROOMS|12|0|q|20011", 104);

    const struct Case {
        int club;
        int member;
        int type;
        std::vector<int> rooms;
    } cases[] = {
        {12, 0, 1, {101, 102, 104}},
        {12, 2001, 2, {101}},
        {12, 2009, 2, {102}},
        // A club without rooms is still told.
        {1701, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.club) + " " + std::to_string(c.member));
        pt_club::CProtoNotifyDismissClubRoom ask;
        // The probe request borrows the notice message: the first room_id is the club and the
        // second the member, with 0 for the rooms of all members. The notice that comes back holds
        // real room ids in that field.
        ask.add_room_id(c.club);
        ask.add_room_id(c.member);
        ask.set_type(c.type);
        ASSERT_TRUE(player_->SendToHall(probe::kDismissClubRoom, &ask));
        pt_club::CProtoNotifyDismissClubRoom notice;
        ASSERT_TRUE(game->ReceiveMessage(pt_club::NotifyDismissClubRoom, &notice));
        EXPECT_EQ(notice.type(), c.type);
        EXPECT_EQ(Sorted(std::vector<int>(notice.room_id().begin(), notice.room_id().end())), c.rooms);
    }
    // No club: nothing to tell.
    pt_club::CProtoNotifyDismissClubRoom ask;
    ask.add_room_id(0);
    ask.add_room_id(0);
    ask.set_type(1);
    ASSERT_TRUE(player_->SendToHall(probe::kDismissClubRoom, &ask));
    // Silence can only be shown by waiting, here for half a second. This differs from club 1701
    // above, which has no rooms but is a club, and so does cause a notice.
    EXPECT_FALSE(game->Expect(pt_club::NotifyDismissClubRoom, milliseconds(500)));

    pt_club::CProtoNotifyResetLeague reset;
    // League 0 is asked for first and must cause no notice. The first one to arrive therefore has
    // to carry league 7, and the wait at the end rules out a second.
    reset.set_league_id(0);
    ASSERT_TRUE(player_->SendToHall(probe::kResetLeague, &reset));
    reset.set_league_id(7);
    ASSERT_TRUE(player_->SendToHall(probe::kResetLeague, &reset));
    pt_club::CProtoNotifyResetLeague told;
    ASSERT_TRUE(game->ReceiveMessage(pt_club::NotifyResetLeague, &told));
    EXPECT_EQ(told.league_id(), 7);
    EXPECT_FALSE(game->Expect(pt_club::NotifyResetLeague, milliseconds(500)));
}

// More rooms than one read of room records takes: every room is listed and
// closed, whichever read it fell in.
TEST_F(ClubRooms, EveryRoomOfALargeClubIsReadOnce) {
    std::unique_ptr<GatewayClient> game = run_.ServerLink(2, 11);
    std::vector<int> rooms;
    // The ids rise from 1000 to 1449, so rooms is already in sorted order. Comparing whole vectors
    // catches a room read twice as well as one lost between two reads.
    for (int n = 0; n < 450; ++n) {
        PutRoom("CLUB_ROOMS|1701|0|r" + std::to_string(n) + "|2001", 1000 + n);
        rooms.push_back(1000 + n);
    }
    int err = 1;
    std::vector<int> listed;
    for (const std::vector<int>& page : ListRooms(*player_, 1701, &err))
        listed.insert(listed.end(), page.begin(), page.end());
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Sorted(listed), rooms);

    pt_club::CProtoNotifyDismissClubRoom ask;
    ask.add_room_id(1701);
    ask.add_room_id(0);
    ask.set_type(1);
    ASSERT_TRUE(player_->SendToHall(probe::kDismissClubRoom, &ask));
    pt_club::CProtoNotifyDismissClubRoom notice;
    // All 450 ids are expected in this one notice; they are not spread over pages as in the list.
    ASSERT_TRUE(game->ReceiveMessage(pt_club::NotifyDismissClubRoom, &notice));
    EXPECT_EQ(Sorted(std::vector<int>(notice.room_id().begin(), notice.room_id().end())), rooms);
}

// A list is every room or a failure: Redis refusing the room records after
// the keys were found, or not answering at all, is answered -24 in one last
// page without rooms, never as a club with fewer rooms.
TEST_F(ClubRooms, AFailedReadOfRedisFailsTheWholeList) {
    std::vector<int> rooms;
    // Seven rooms would make pages of 5 and 2, so a hall that sent what it had before failing
    // would show up as extra pages or rooms.
    for (int n = 0; n < 7; ++n) {
        PutRoom("CLUB_ROOMS|1701|0|f" + std::to_string(n) + "|2001", 700 + n);
        rooms.push_back(700 + n);
    }
    RedisClient* redis = run_.redis_client.GetRedisClient();
    // An ASSERT inside the lambda leaves only the lambda, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. Redis can answer a command with an error reply, so the reply's kind
    // is checked besides the result of Command.
    auto acl = [redis](const char* rule) {
        RedisReply reply;
        ASSERT_EQ(redis->Command({"ACL", "SETUSER", "default", rule}, reply), 0);
        ASSERT_TRUE(reply.is_status()) << rule;
    };
    const struct Case {
        const char* what;
        // Taking away MGET leaves the search for keys working, so the failure comes halfway
        // through the list. SIGSTOP freezes the server with its connections still open: the hall
        // gets no error, only silence, and has to give up by its own timeout.
        std::function<void()> fail;
        std::function<void()> mend;
    } cases[] = {
        {"the records refused", [&] { acl("-mget"); }, [&] { acl("+mget"); }},
        {"Redis hung", [&] { run_.redis.Signal(SIGSTOP); }, [&] { run_.redis.Signal(SIGCONT); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.fail());
        int err = 0;
        const auto started = std::chrono::steady_clock::now();
        const std::vector<std::vector<int>> failed = ListRooms(*player_, 1701, &err);
        const auto waited = std::chrono::steady_clock::now() - started;
        // Mended before the results are checked, so that a wrong answer does not leave Redis
        // refusing or frozen for the steps that follow.
        ASSERT_NO_FATAL_FAILURE(c.mend());
        EXPECT_EQ(err, -24);
        // A vector of one empty vector: exactly one page, with no rooms in it.
        EXPECT_EQ(failed, std::vector<std::vector<int>>(1)) << "one last page, no room";
        EXPECT_LT(waited, std::chrono::seconds(4)) << "one bounded wait";

        // Listed again once Redis answers (a link that timed out comes back).
        std::vector<int> listed;
        // The hall may need a moment to reconnect, so the list is asked for again about every 200
        // ms for up to ten seconds. The checks after the loop judge the last attempt.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            listed.clear();
            for (const std::vector<int>& page : ListRooms(*player_, 1701, &err))
                listed.insert(listed.end(), page.begin(), page.end());
            if (err == 0 || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(milliseconds(200));
        }
        EXPECT_EQ(err, 0);
        EXPECT_EQ(Sorted(listed), rooms);
    }
}

// Adds finished rooms written straight into the play-log database, and a reader for the record
// pages. It keeps the clubs, the hall and the player of ClubRooms.
class ClubRoomRecords : public ClubRooms {
protected:
    // A finished room of a club, written days before today.
    void Record(int club_id, int desk, int card_cost, int days, int seconds, bool playing = false) {
        proto::CProtoRspHistoryRecord::CProtoCellData cell;
        cell.set_m_deskid(desk);
        cell.set_m_time(1700000000);
        cell.set_m_id(std::to_string(desk));
        cell.set_m_state(3);
        proto::CProtoCommonOption* comm = cell.mutable_m_play_type()->mutable_m_comm();
        comm->set_create_for_other(false);
        comm->set_m_roundcount(10);
        comm->set_m_aa(false);
        comm->set_m_basescore("1.0");
        comm->set_m_playercount(6);
        comm->set_m_gameid(23);
        cell.set_m_creater_uid(2001);
        // The flag is left unset for a finished room instead of being set to false.
        if (playing) cell.set_b_playing(true);
        Row(club_id, card_cost, days, seconds, Blob(cell));
    }
    // The data argument goes into the statement without quotes, so it must already be an SQL
    // expression, as Blob and Damaged supply. The log time is counted from midnight: days 1 and
    // seconds 60 give yesterday at 00:01:00.
    void Row(int club_id, int card_cost, int days, int seconds, const std::string& data) {
        ASSERT_EQ(run_.GameExec("INSERT INTO `" + run_.dbs.play_log +
                                "`.`room_log`(`club_id`,`card_cost`,`data`,`log_time`) VALUES(" +
                                std::to_string(club_id) + "," + std::to_string(card_cost) + "," + data +
                                ",CURDATE() - INTERVAL " + std::to_string(days) + " DAY + INTERVAL " +
                                std::to_string(seconds) + " SECOND)"),
                  1);
    }

    // The pages of one answer: each page's desks, with its err and total.
    struct Page {
        int err = 0;
        int total = 0;
        std::vector<int> desks;
    };
    // Reads pages until none comes: up to 5 seconds for the first, then half a second for each
    // further one. Every call that gets an answer therefore ends with a half-second wait. With no
    // answer at all the result is empty, which the callers' check of the page count catches.
    std::vector<Page> Records(GatewayClient& player, int club_id) {
        pt_club::CProtoReqRoomRecord req;
        req.set_club_id(club_id);
        EXPECT_TRUE(player.SendToHall(pt_club::ReqRoomRecord, &req));
        std::vector<Page> pages;
        pt_club::CProtoRspRoomRecord rsp;
        while (
            player.ReceiveMessage(pt_club::RspRoomRecord, &rsp, milliseconds(pages.empty() ? 5000 : 500))) {
            EXPECT_EQ(rsp.club_id(), club_id);
            Page page;
            page.err = rsp.err();
            page.total = rsp.total_count();
            for (const auto& cell : rsp.items()) page.desks.push_back(cell.m_deskid());
            pages.push_back(page);
        }
        return pages;
    }
};

// Rooms 500 to 523 and 499 count, which makes 25 in pages of 10, 10 and 5. Each row after them
// breaks one condition: 900 is still being played, 901 cost no cards, 902 is two days old, the
// next has damaged data and 903 is another club's. Any of them let through would change the total.
TEST_F(ClubRoomRecords, PaidFinishedRoomsOfTwoDaysInPagesOfTen) {
    // 24 of today, the newest last, and one of yesterday.
    for (int i = 0; i < 24; ++i) Record(1702, 500 + i, 1, 0, 60 + i);
    Record(1702, 499, 2, 1, 60);
    Record(1702, 900, 1, 0, 30, true);
    Record(1702, 901, 0, 0, 30);
    Record(1702, 902, 1, 2, 30);
    Row(1702, 1, 0, 30, Damaged());
    Record(1703, 903, 1, 0, 30);
    for (int i = 0; i < 10; ++i) Record(1701, 600 + i, 1, 0, 60 + i);

    std::vector<int> newest_first;
    // The seconds rise with the desk number, so newest first means 523 down to 500, then
    // yesterday's 499.
    for (int i = 23; i >= 0; --i) newest_first.push_back(500 + i);
    newest_first.push_back(499);
    std::vector<Page> pages = Records(*player_, 1702);
    ASSERT_EQ(pages.size(), 3u);
    std::vector<int> desks;
    for (const Page& page : pages) {
        EXPECT_EQ(page.err, 0);
        // Each page repeats the total of the whole answer, not its own number of rooms.
        EXPECT_EQ(page.total, 25);
        desks.insert(desks.end(), page.desks.begin(), page.desks.end());
    }
    EXPECT_EQ(pages[0].desks.size(), 10u);
    EXPECT_EQ(pages[2].desks.size(), 5u);
    // Play types 23 and 24 share a database: read once.
    EXPECT_EQ(desks, newest_first);
    // Play type 25 points at a database without the room table. That query fails and is logged,
    // but the records found elsewhere are still answered with err 0.
    EXPECT_TRUE(run_.WaitLogged("GetRoomRecord_|query failed,db_name:" + run_.dbs.log)) << run_.HallLog();

    pages = Records(*player_, 1701);
    // Ten records fill one page exactly, and no empty second page may follow.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].desks.size(), 10u);
    EXPECT_EQ(pages[0].total, 10);
}

// Membership is not enough here, unlike for the room list: 2005 is an ordinary member of 1702 and
// gets -209. Player 2001 gets -208 for 1703, where he is no member, and -204 for a club that does
// not exist.
TEST_F(ClubRoomRecords, OnlyOfficersSeeRecords) {
    std::unique_ptr<GatewayClient> member = run_.Player(2005);
    const struct Case {
        GatewayClient* player;
        int club;
        int err;
    } cases[] = {
        {member.get(), 1702, -209},
        {player_.get(), 1703, -208},
        {player_.get(), 9999, -204},
        // An officer of a club without records: one answer, nothing in it.
        {player_.get(), 1701, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.player->mid()) + " in " + std::to_string(c.club));
        std::vector<Page> pages = Records(*c.player, c.club);
        // A refusal is also answered by exactly one page, so the client is not left waiting.
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].err, c.err);
        EXPECT_EQ(pages[0].total, 0);
        EXPECT_TRUE(pages[0].desks.empty());
    }
}

}  // namespace
