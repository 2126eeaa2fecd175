// A player's room history through the running hall: the rooms that each
// kind of request selects, his hundred-player desks after them, and his
// hundred-player deals in pages of five.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "HallEngine.h"
#include "RecordSupport.h"
#include "record_hall.h"

namespace {

using recordtest::Blob;
using recordtest::GatewayClient;
using recordtest::HundredDeal;
using recordtest::Same;
using std::chrono::milliseconds;
typedef proto::CProtoRspHistoryRecord::CProtoCellData CellData;
typedef proto::CProtoReqHistoryRecord Req;

// Request leaves the field unset for this value. That is a case of its own, distinct from the
// negative window of -5 that one test does send.
const int kNoLimit = -999;  // the request carries no limit_day

// A time of the day days before today, seconds after its midnight.
std::string DayTime(int days, int seconds) {
    // Yields an SQL expression, not a literal, so the database's own date decides what today is.
    // DayTime(1, 100) is yesterday at 00:01:40.
    return "CURDATE() - INTERVAL " + std::to_string(days) + " DAY + INTERVAL " + std::to_string(seconds) +
           " SECOND";
}

// A room's record cell as its game server stores it.
CellData RoomCell(const std::string& guid, int creater, const std::string& creater_name = "creator") {
    CellData cell;
    // A desk guid of text has no desk number.
    cell.set_m_deskid(std::isdigit(static_cast<unsigned char>(guid[0])) ? std::stoi(guid) % 100000 : 0);
    // The same for each room on purpose: the tests expect windows and order to follow the row's
    // log_time, and this stored value to come back unchanged.
    cell.set_m_time(1700000000);
    cell.set_m_id(guid);
    cell.set_m_state(3);
    proto::CProtoCommonOption* comm = cell.mutable_m_play_type()->mutable_m_comm();
    comm->set_create_for_other(false);
    comm->set_m_roundcount(10);
    comm->set_m_aa(false);
    comm->set_m_basescore("1.0");
    comm->set_m_playercount(6);
    comm->set_m_gameid(23);
    cell.set_m_creater_uid(creater);
    cell.set_m_creater_name(creater_name);
    proto::CProtoRspHistoryRecord::CProtoPlayerInfo* player = cell.add_m_info();
    player->set_m_nickname("p" + std::to_string(creater));
    player->set_m_score("-12.5");
    player->set_m_uid(creater);
    player->set_m_head_url("http://img/" + guid);
    player->set_m_gender(1);
    player->set_m_bubi("100.0");
    cell.set_sum_bubi("300.0");
    return cell;
}

// Writes rows straight into the two databases that history is read from, then sends requests and
// collects both parts of the answer: the history reply and the deal pages behind it. A test
// inserts its rows first and calls StartHall afterwards.
class HallHistory : public recordtest::RecordHall {
protected:
    // guid and mids are pasted between quotes, so a guid with special characters must be passed
    // already escaped. data and time are SQL expressions and go in bare. mids lists the players
    // with a bar after each one, as in "500|23|".
    void Room(const std::string& guid, int creater, const std::string& mids, int status,
              const std::string& time, const std::string& data) {
        Exec("INSERT INTO `" + run_.dbs.play_log +
             "`.`room_log`(`desk_guid`,`creater_mid`,`mids`,`status`,`data`,`log_time`) VALUES('" + guid +
             "'," + std::to_string(creater) + ",'" + mids + "'," + std::to_string(status) + "," + data + "," +
             time + ")");
    }
    // score, brief, data and time are pasted as SQL, so a caller can pass "NULL" for a brief or a
    // DayTime expression for the time.
    void HundredRow(int mid, const std::string& guid, int room_type, const std::string& score,
                    const std::string& brief, const std::string& data, const std::string& time) {
        Exec("INSERT INTO `" + hundred_db +
             "`.`player_texas_hundred_log`(`mid`,`desk_guid`,`room_type`,`score`,`brief`,`data`,`log_time`) "
             "VALUES(" +
             std::to_string(mid) + ",'" + guid + "'," + std::to_string(room_type) + "," + score + "," +
             brief + "," + data + "," + time + ")");
    }

    // The two optional fields are set only when given, so the tests can tell an absent window from
    // one of zero or less.
    Req Request(Req::emRecordType type, int user, int game, int limit_day,
                const std::string& desk_guid = "") {
        Req req;
        req.set_m_usertype(type);
        req.set_m_userid(user);
        req.set_m_gameid(game);
        if (limit_day != kNoLimit) req.set_limit_day(limit_day);
        if (!desk_guid.empty()) req.set_desk_guid(desk_guid);
        return req;
    }

    // Sends the request; its 1091 reply.
    proto::CProtoRspHistoryRecord History(GatewayClient& player, const Req& req) {
        // On a failed send or a missing reply the test is marked as failed and an empty message is
        // returned, so callers can go on to compare sizes.
        proto::CProtoRspHistoryRecord rsp;
        EXPECT_TRUE(player.SendToHall(proto::ReqHistoryRecord, &req));
        EXPECT_TRUE(player.ReceiveMessage(proto::RspHistoryRecord, &rsp)) << req.ShortDebugString();
        return rsp;
    }

    // The 1269 pages that follow a history reply, and nothing after them.
    std::vector<proto::CProtoRspHundredRecordList> Pages(GatewayClient& player) {
        std::vector<proto::CProtoRspHundredRecordList> pages;
        // Has to come before the loop, which reads with a zero timeout and so sees no page that
        // arrives later.
        Sync(player);
        proto::CProtoRspHundredRecordList page;
        while (player.ReceiveMessage(proto::RspHundredRecordList, &page, milliseconds(0)))
            pages.push_back(page);
        return pages;
    }
};

// Gives each room one property that should include or exclude it, then asks by player, by creator
// and by desk guid. As the expected lists show, a window counts today as its first day: limit_day
// 2 covers today and yesterday, so room 1002 (one day old) is in and room 1007 (two days old) is
// out.
TEST_F(HallHistory, RoomsOfEachKindOfRequest) {
    // Keyed by the plain desk guid, not the form escaped for SQL; these are the cells the replies
    // must match.
    std::map<std::string, CellData> cells;
    auto room = [&](const std::string& guid, int creater, const std::string& mids, int status, int days) {
        cells[guid] = RoomCell(guid, creater);
        Room(guid, creater, mids, status, DayTime(days, 100), Blob(cells[guid]));
    };
    // Player 23 is not in this room, but the text "23|" is: a plain substring search would wrongly
    // find it.
    room("1001", 500, "123|500|", 1, 0);
    room("1002", 23, "23|500|", 1, 1);
    room("1003", 23, "23|", 0, 0);  // status 0: only asked for by its desk guid
    room("1004", 23, "500|23|", 1, 3);
    // Ten days old, so it falls outside a window of 7 and inside one of 11. Its status 2 shows
    // that rooms need not have status 1 to be listed.
    room("1006", 500, "500|23|", 2, 10);
    // Separates the two kinds of request: it belongs in the list of rooms created by 23 and must
    // be missing from the list of rooms played by 23, although "1023" ends in the same digits.
    room("1007", 23, "1023|", 1, 2);  // created by 23, played by 1023
    // A field the schema does not declare goes on as stored.
    cells["1002"].mutable_unknown_fields()->AddVarint(99, 7);
    // The row was inserted before the extra field was added to the cell, so its data is written
    // again to make the stored bytes match the expected ones.
    Exec("UPDATE `" + run_.dbs.play_log + "`.`room_log` SET `data`=" + Blob(cells["1002"]) +
         " WHERE `desk_guid`='1002'");
    // Has no entry in cells, because no reply may contain it. It is the newest room of player 23
    // today, so the requests for a week also show that a damaged row does not stop the others.
    Room("1005", 500, "500|23|", 1, DayTime(0, 300), recordtest::Damaged());
    // Desk guids are text keys: letters, and quotes that must reach the
    // statement escaped. Both rooms are older than every window asked for.
    cells["desk-A7"] = RoomCell("desk-A7", 23);
    Room("desk-A7", 23, "23|", 1, DayTime(21, 100), Blob(cells["desk-A7"]));
    cells["o'k\\x"] = RoomCell("o'k\\x", 23);
    // The SQL literal doubles both the quote and the backslash, so the stored key is the plain
    // o'k\x under which the expected cell is kept.
    Room("o''k\\\\x", 23, "23|", 1, DayTime(20, 100), Blob(cells["o'k\\x"]));
    StartHall();

    struct Case {
        const char* what;
        Req::emRecordType type;
        int user;
        int game;
        int limit_day;
        std::string desk_guid;
        std::vector<std::string> rooms;  // newest first
    } cases[] = {
        {"played within a week", Req::emCommon, 23, 23, 7, "", {"1002", "1004"}},
        {"played: 123 is not 23", Req::emCommon, 123, 23, 7, "", {"1001"}},
        {"played within eleven days", Req::emCommon, 23, 23, 11, "", {"1002", "1004", "1006"}},
        {"played today: status 0 and a damaged cell left out", Req::emCommon, 23, 23, 1, "", {}},
        {"played, no window", Req::emCommon, 23, 23, kNoLimit, "", {}},
        {"created within a week", Req::emCreater, 23, 23, 7, "", {"1002", "1007", "1004"}},
        {"created within two days", Req::emCreater, 23, 23, 2, "", {"1002"}},
        {"created, negative window", Req::emCreater, 23, 23, -5, "", {}},
        {"desk of status 0, no window", Req::emDeskGuid, 23, 23, kNoLimit, "1003", {"1003"}},
        {"desk of another player, long ago", Req::emDeskGuid, 23, 23, 1, "1006", {"1006"}},
        {"desk with a damaged cell", Req::emDeskGuid, 23, 23, 7, "1005", {}},
        {"desk guid of text", Req::emDeskGuid, 23, 23, 7, "desk-A7", {"desk-A7"}},
        {"desk guid with a quote and a backslash", Req::emDeskGuid, 23, 23, 7, "o'k\\x", {"o'k\\x"}},
        {"desk guid that would widen the statement", Req::emDeskGuid, 23, 23, 7, "1003' OR '1'='1", {}},
        {"desk guid ending in a backslash", Req::emDeskGuid, 23, 23, 7, "1003\\", {}},
        {"desk without a row", Req::emDeskGuid, 23, 23, 7, "424242", {}},
        {"play type without a database", Req::emCommon, 23, 99, 7, "", {}},
    };
    // Anyone may look at a player's history; the answers go to the sender.
    std::unique_ptr<GatewayClient> viewer = Player(900);
    for (const Case& c : cases) {
        const proto::CProtoRspHistoryRecord rsp =
            History(*viewer, Request(c.type, c.user, c.game, c.limit_day, c.desk_guid));
        // Must be fatal: the loop below indexes the reply by the expected count.
        ASSERT_EQ(c.rooms.size(), static_cast<size_t>(rsp.m_data_size()))
            << c.what << ": " << rsp.ShortDebugString();
        for (size_t i = 0; i < c.rooms.size(); ++i)
            EXPECT_TRUE(Same(cells[c.rooms[i]], rsp.m_data(static_cast<int>(i)))) << c.what << " #" << i;
        // No hundred-player deal: one empty page follows.
        const std::vector<proto::CProtoRspHundredRecordList> pages = Pages(*viewer);
        ASSERT_EQ(1u, pages.size()) << c.what;
        EXPECT_EQ(0, pages[0].m_cur_page()) << c.what;
        EXPECT_EQ(0, pages[0].m_total_pages()) << c.what;
        // An unset number also reads as 0, so the two comparisons above cannot tell a page that
        // says 0 of 0 from one that leaves the fields out.
        EXPECT_TRUE(pages[0].has_m_cur_page() && pages[0].has_m_total_pages()) << c.what;
    }
    EXPECT_TRUE(
        run_.HallLogged("(ERROR) OnReqRoomList|room_log.data,desk_guid:1005,stored CProtoCellData does "
                        "not parse"))
        << run_.HallLog();
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnReqRoomList|no log database for play type 99"));
    // Seven numbered rooms and the two with text guids make 9. The same count after the requests
    // shows that the guids with quotes and backslashes removed or added no row.
    EXPECT_EQ("9", Cell("SELECT COUNT(*) FROM `" + run_.dbs.play_log + "`.`room_log`")) << "nothing changed";
}

// Covers two limits on one reply: a count of 20 rooms, and the size of a frame. Player 700 has one
// small room too many, and player 800 has fewer than 20 rooms, but large ones, so size alone does
// the cutting there.
TEST_F(HallHistory, TwentyNewestRoomsInAReplyThatFitsAFrame) {
    // Room 7000 + i is stored at 10 * i seconds, so 7021 is the newest and 7001, the oldest, is
    // the one that must drop out.
    for (int i = 1; i <= 21; ++i) {
        const std::string guid = std::to_string(7000 + i);
        Room(guid, 700, "700|", 1, DayTime(0, 10 * i), Blob(RoomCell(guid, 700)));
    }
    // Twelve rooms of about 3 kB each: five fit in a frame, six do not.
    std::vector<CellData> big;
    for (int i = 1; i <= 12; ++i) {
        const std::string guid = std::to_string(8000 + i);
        big.push_back(RoomCell(guid, 800, std::string(3000, 'n')));
        Room(guid, 800, "800|", 1, DayTime(0, 10 * i), Blob(big.back()));
    }
    proto::CProtoRspHistoryRecord five;
    // big[i] holds room 8001 + i, so indexes 11 down to 7 are rooms 8012 to 8008, the five newest,
    // in the order the reply should have.
    for (int i = 11; i >= 7; --i) *five.add_m_data() = big[static_cast<size_t>(i)];
    // Checks the test's own premise: five rooms stay at or below 16300 bytes and a sixth goes
    // above 16370, so the cut falls after five for a limit between the two. If the cell layout
    // grows or shrinks, adjust the 3000 characters.
    ASSERT_LE(five.ByteSizeLong(), 16300u);
    *five.add_m_data() = big[6];
    ASSERT_GT(five.ByteSizeLong(), 16370u);
    StartHall();

    std::unique_ptr<GatewayClient> player = Player(700);
    proto::CProtoRspHistoryRecord rsp = History(*player, Request(Req::emCreater, 700, 23, 1));
    ASSERT_EQ(20, rsp.m_data_size());
    // Newest first, from 7021 at index 0 down to 7002 at index 19.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(std::to_string(7021 - i), rsp.m_data(i).m_id());

    rsp = History(*player, Request(Req::emCommon, 800, 23, 1));
    ASSERT_EQ(5, rsp.m_data_size());
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Same(big[static_cast<size_t>(11 - i)], rsp.m_data(i))) << i;
    // The log line names the player who asked, 700, and not 800, whose rooms were asked for.
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnReqRoomList|reply cut to fit one frame,mid:700,rows sent:5 of 12"))
        << run_.HallLog();
}

// Checks how a player's rows are gathered into one cell per desk: scores added up within the
// window, the time of the latest row, and the player's own id. These cells come after the rooms in
// the same reply.
TEST_F(HallHistory, HundredPlayerDesksFollowTheRooms) {
    // A stored brief's own total, time and player are replaced.
    auto brief = [](const std::string& guid) {
        CellData cell = RoomCell("1", 0);
        cell.set_m_id(guid);
        cell.set_m_room_type(1);
        cell.set_m_mid(999);
        cell.set_m_total_score("junk");
        return cell;
    };
    // One deal serves all the rows, since this test compares the desk cells and throws the deal
    // pages away.
    const std::string deal = Blob(HundredDeal(600, "x"));
    // H1 has 1.5 and -0.5 today and 2.0 yesterday, so its total is 1.0 for a window of one day and
    // 3.0 for a week. The latest row, at 400 seconds, is neither the first nor the last inserted.
    HundredRow(600, "H1", 1, "1.5", Blob(brief("H1")), deal, DayTime(0, 100));
    HundredRow(600, "H1", 1, "-0.5", Blob(brief("H1")), deal, DayTime(0, 400));
    HundredRow(600, "H1", 1, "2.0", Blob(brief("H1")), deal, DayTime(1, 100));
    // 0.5 and -0.5 cancel out, and the total must read "0.0", without a minus sign and with its
    // decimal.
    HundredRow(600, "H2", 2, "0.5", Blob(brief("H2")), deal, DayTime(2, 100));
    HundredRow(600, "H2", 2, "-0.5", Blob(brief("H2")), deal, DayTime(2, 200));
    // A total between -1 and 0 has to keep its sign although its whole part is zero.
    HundredRow(600, "H3", 1, "-0.3", Blob(brief("H3")), deal, DayTime(0, 50));
    // Large enough to show a total printed with an exponent or with its last digits rounded away.
    HundredRow(600, "H4", 1, "123456789012.5", Blob(brief("H4")), deal, DayTime(0, 60));
    // A brief that does not parse leaves the desk out of the reply and a line in the log; the
    // other desks still come.
    HundredRow(600, "H5", 1, "7.0", recordtest::Damaged(), deal, DayTime(0, 70));
    // Ten days old, so it lies outside the longest window asked for here, which is a week.
    HundredRow(600, "H6", 1, "7.0", Blob(brief("H6")), deal, DayTime(10, 0));
    HundredRow(601, "H1", 1, "9.0", Blob(brief("H1")), deal, DayTime(0, 0));  // another player
    const CellData room = RoomCell("1101", 600);
    Room("1101", 600, "600|", 1, DayTime(0, 10), Blob(room));
    StartHall();

    struct Desk {
        const char* guid;
        const char* total;
        std::string latest;
    };
    // Starts from the stored brief and puts in the three values the hall must replace, so the
    // comparison also proves that the remaining fields pass through unchanged.
    auto expected_cell = [&](const Desk& d) {
        CellData cell = brief(d.guid);
        cell.set_m_total_score(d.total);
        cell.set_m_time(UnixTime(d.latest));
        cell.set_m_mid(600);
        return cell;
    };
    struct Case {
        const char* what;
        int game;
        int limit_day;
        bool room;
        std::vector<Desk> desks;  // by desk guid
    } cases[] = {
        {"a week",
         23,
         7,
         true,
         {{"H1", "3.0", DayTime(0, 400)},
          {"H2", "0.0", DayTime(2, 200)},
          {"H3", "-0.3", DayTime(0, 50)},
          {"H4", "123456789012.5", DayTime(0, 60)}}},
        {"today",
         23,
         1,
         true,
         {{"H1", "1.0", DayTime(0, 400)},
          {"H3", "-0.3", DayTime(0, 50)},
          {"H4", "123456789012.5", DayTime(0, 60)}}},
        {"no window", 23, kNoLimit, false, {}},
        {"rooms of a play type without a database",
         99,
         1,
         false,
         {{"H1", "1.0", DayTime(0, 400)},
          {"H3", "-0.3", DayTime(0, 50)},
          {"H4", "123456789012.5", DayTime(0, 60)}}},
    };
    std::unique_ptr<GatewayClient> player = Player(600);
    for (const Case& c : cases) {
        const proto::CProtoRspHistoryRecord rsp =
            History(*player, Request(Req::emCommon, 600, c.game, c.limit_day));
        const int rooms = c.room ? 1 : 0;
        // The sizes must agree before the loops below index the reply. The case with play type 99
        // expects no room but still three desks: they do not depend on the play type having a log
        // database.
        ASSERT_EQ(rooms + static_cast<int>(c.desks.size()), rsp.m_data_size())
            << c.what << ": " << rsp.ShortDebugString();
        if (c.room) EXPECT_TRUE(Same(room, rsp.m_data(0))) << c.what;
        std::vector<CellData> desks(rsp.m_data().begin() + rooms, rsp.m_data().end());
        // The order of the desks is not part of what is checked, so they are sorted by guid to
        // line up with the expected list.
        std::sort(desks.begin(), desks.end(),
                  [](const CellData& a, const CellData& b) { return a.m_id() < b.m_id(); });
        for (size_t i = 0; i < c.desks.size(); ++i)
            EXPECT_TRUE(Same(expected_cell(c.desks[i]), desks[i])) << c.what << " " << c.desks[i].guid;
        // Takes the deal pages that follow this reply off the link before the next request is
        // sent.
        Pages(*player);
    }
    EXPECT_TRUE(
        run_.HallLogged("(ERROR) OnReqHundredRecord|player_texas_hundred_log.brief,desk_guid:H5,stored "
                        "CProtoCellData does not parse"))
        << run_.HallLog();
}

// Checks the deals of one player, newest first and cut into pages of five, with the page numbers
// and totals. Deal names carry the insertion order, so "d11" is the newest of twelve and "d0" the
// oldest.
TEST_F(HallHistory, HundredPlayerDealsInPagesOfFive) {
    // Player -> deals stored today, deal i a second after deal i - 1.
    const std::map<int, int> counts = {{610, 0}, {611, 5}, {612, 6}, {613, 10}, {614, 12}};
    for (const auto& pc : counts) {
        for (int i = 0; i < pc.second; ++i) {
            // The brief can be NULL because this test does not look at the history reply, just at
            // the pages after it.
            HundredRow(pc.first, "D", 1, "1.0", "NULL", Blob(HundredDeal(pc.first, "d" + std::to_string(i))),
                       DayTime(0, 100 + i));
        }
    }
    // Six rows, one of them damaged: five deals, one page.
    for (int i = 0; i < 6; ++i) {
        // Deal d2 is the damaged one. Six rows counted before parsing would make two pages; the
        // five that parse make one.
        HundredRow(615, "D", 1, "1.0", "NULL",
                   i == 2 ? recordtest::Damaged() : Blob(HundredDeal(615, "d" + std::to_string(i))),
                   DayTime(0, 100 + i));
    }
    // Two deals today, three yesterday.
    for (int i = 0; i < 5; ++i)
        HundredRow(616, "D", 1, "1.0", "NULL", Blob(HundredDeal(616, "d" + std::to_string(i))),
                   DayTime(i < 3 ? 1 : 0, 100 + i));
    // Six deals of about 4 kB: four fill a frame.
    for (int i = 0; i < 6; ++i) {
        // The long room name makes five deals too big for one frame. The first page covers d5 to
        // d1 but is sent with four, and d1 is dropped, not moved: the second page still holds d0
        // alone and the total stays 2.
        HundredRow(617, "D", 1, "1.0", "NULL",
                   Blob(HundredDeal(617, "d" + std::to_string(i), std::string(4000, 'r'))),
                   DayTime(0, 100 + i));
    }
    StartHall();

    struct Case {
        const char* what;
        int mid;
        int limit_day;
        std::vector<std::vector<std::string>> pages;  // the deals of each page, in order
    } cases[] = {
        {"none", 610, 7, {}},
        {"one full page", 611, 7, {{"d4", "d3", "d2", "d1", "d0"}}},
        {"one page and one deal", 612, 7, {{"d5", "d4", "d3", "d2", "d1"}, {"d0"}}},
        {"two full pages", 613, 7, {{"d9", "d8", "d7", "d6", "d5"}, {"d4", "d3", "d2", "d1", "d0"}}},
        {"three pages",
         614,
         7,
         {{"d11", "d10", "d9", "d8", "d7"}, {"d6", "d5", "d4", "d3", "d2"}, {"d1", "d0"}}},
        {"a damaged deal is left out before counting", 615, 7, {{"d5", "d4", "d3", "d1", "d0"}}},
        {"today", 616, 1, {{"d4", "d3"}}},
        {"yesterday and today", 616, 2, {{"d4", "d3", "d2", "d1", "d0"}}},
        {"no window", 616, kNoLimit, {}},
        {"a page cut to fit a frame", 617, 7, {{"d5", "d4", "d3", "d2"}, {"d0"}}},
    };
    std::unique_ptr<GatewayClient> player = Player(900);
    for (const Case& c : cases) {
        // Sent by player 900 about another player. The reply has to be read here, although its
        // content is unused, so that the pages come next.
        History(*player, Request(Req::emCommon, c.mid, 23, c.limit_day));
        const std::vector<proto::CProtoRspHundredRecordList> pages = Pages(*player);
        const int total = static_cast<int>(c.pages.size());
        // A player without deals still gets one page, so the expected number is at least 1. The
        // check is fatal because c.pages is indexed by page below.
        ASSERT_EQ(std::max<size_t>(1, c.pages.size()), pages.size()) << c.what;
        for (size_t p = 0; p < pages.size(); ++p) {
            // Pages are numbered from 1; the single empty page is number 0 of 0.
            EXPECT_EQ(total == 0 ? 0 : static_cast<int>(p + 1), pages[p].m_cur_page()) << c.what;
            EXPECT_EQ(total, pages[p].m_total_pages()) << c.what;
            std::vector<std::string> ids;
            for (const proto::CSubHistoryRoundHundred& deal : pages[p].m_info()) {
                ids.push_back(deal.m_id());
                // Builds the expected deal again from the id and room name received, so the
                // comparison covers the other fields. The ids themselves are checked against the
                // case afterwards.
                EXPECT_TRUE(Same(HundredDeal(c.mid, deal.m_id(), deal.m_iroommame()), deal)) << c.what;
            }
            // With no expected pages, c.pages[0] would be out of range, so an empty list is
            // compared instead.
            EXPECT_EQ(total == 0 ? std::vector<std::string>() : c.pages[p], ids)
                << c.what << " page " << p + 1;
        }
    }
    // The cut is logged under the player who asked, 900, while the damaged row below is logged
    // under its owner, 615.
    EXPECT_TRUE(
        run_.HallLogged("(ERROR) OnReqHundredRecordList|reply cut to fit one frame,mid:900,rows sent:4 of 5"))
        << run_.HallLog();
    EXPECT_TRUE(
        run_.HallLogged("(ERROR) OnReqHundredRecordList|player_texas_hundred_log.data,mid:615,stored "
                        "CSubHistoryRoundHundred does not parse"));
}

// Pins down how empty pieces are treated: one separator at the start and one at the end produce
// nothing, while an empty piece between two others is kept. So "||" loses its leading bar, and the
// piece before the remaining bar is "", giving one empty piece, whereas "|" gives none.
TEST(SplitText, PiecesBetweenSeparators) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {}},
        {"|", {}},
        {"23|", {"23"}},
        {"|23|500", {"23", "500"}},
        {"23||500|", {"23", "", "500"}},
        {"||", {""}},
        {"123", {"123"}},
    };
    // The quotes around the text keep the empty input and the bare separators visible in a failure
    // message.
    for (const Case& c : cases) EXPECT_EQ(c.pieces, split(c.text, '|')) << "'" << c.text << "'";
}

}  // namespace
