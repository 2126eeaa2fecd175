// Share codes and collections through the running hall: a hand found by its
// share code, hands added to and removed from a collection, and the list of
// a collection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HallEngine.h"
#include "Replies.h"
#include "record_hall.h"

namespace {

using recordtest::AddPlayer;
using recordtest::Blob;
using recordtest::Damaged;
using recordtest::GatewayClient;
using recordtest::MakeBrief;
using recordtest::Pk;
using recordtest::Road;
using recordtest::Same;
using std::chrono::milliseconds;
typedef proto::CProtoGameBreif Brief;
typedef proto::CProtoRspMyCollectionList::CProtoItem Entry;

// Returns SQL text, not a time. It goes into a statement without quotes and MySQL works it out, so
// a larger number of seconds means a newer hand.
std::string DayTime(int seconds) { return "CURDATE() + INTERVAL " + std::to_string(seconds) + " SECOND"; }

// Each test writes its rows first, then starts the hall, then asks over a player's connection and
// compares the answer with those rows.
class HallSharing : public recordtest::RecordHall {
protected:
    // The brief is spliced in unquoted, so it has to be a SQL expression such as Blob() or
    // Damaged() give; the desk is quoted here. The database is a parameter because share codes and
    // collections read different ones.
    void Hand(const std::string& db, int64_t id, const std::string& desk, int game_type, int game_id,
              const std::string& brief, int seconds) {
        Exec("INSERT INTO `" + db +
             "`.`game_log`(`id`,`desk_guid`,`game_type`,`game_id`,`brief`,`log_time`) VALUES(" +
             std::to_string(id) + ",'" + desk + "'," + std::to_string(game_type) + "," +
             std::to_string(game_id) + "," + brief + "," + DayTime(seconds) + ")");
    }
    // Writes the row directly, without asking whether the hand exists, which is how a test can
    // collect a hand that has no game_log row.
    void Collect(int mid, int64_t id) {
        Exec("INSERT INTO `" + run_.dbs.play_log + "`.`game_collection`(`Id`,`videoId`) VALUES(" +
             std::to_string(mid) + "," + std::to_string(id) + ")");
    }
    // The count comes back as text: "0" is not collected, "1" is collected, and a pair stored
    // twice would show as "2".
    std::string Collected(int mid, int64_t id) {
        return Cell("SELECT COUNT(*) FROM `" + run_.dbs.play_log + "`.`game_collection` WHERE `Id`=" +
                    std::to_string(mid) + " AND `videoId`=" + std::to_string(id));
    }

    // The body of the hall's answer to one request.
    std::string Ask(GatewayClient& player, int cmd, const google::protobuf::Message& req, int reply_cmd) {
        GatewayClient::Frame frame;
        // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function
        // that returns a value. After a failure the caller still gets a body and goes on to parse
        // it.
        EXPECT_TRUE(player.SendToHall(cmd, &req));
        EXPECT_TRUE(player.Receive(reply_cmd, &frame)) << req.ShortDebugString();
        return frame.body;
    }

    proto::CProtoRspMyCollectionList List(GatewayClient& player, int game) {
        proto::CProtoReqMyCollectionList req;
        req.set_m_gameid(game);
        proto::CProtoRspMyCollectionList rsp;
        // The partial parse accepts a reply whose required fields are not all set, where
        // ParseFromString would fail.
        EXPECT_TRUE(rsp.ParsePartialFromString(
            Ask(player, proto::ReqMyCollectionList, req, proto::RspMyCollectionList)));
        return rsp;
    }
};

TEST_F(HallSharing, ShareCodesFindHandsOfTheLogDatabase) {
    // The requester has two items in hand 12345: the last one counts, and
    // it has no roads.
    Brief shared = MakeBrief();
    // This first item differs from the later one in score, cards and roads, so a hall that picked
    // it would fail on all three.
    Brief::CProtoItem* first = AddPlayer(&shared, 23, "1");
    *first->mutable_m_pkinfo() = Pk(1);
    *first->mutable_m_roadinfo() = Road("1.0");
    AddPlayer(&shared, 500, "-3");
    *AddPlayer(&shared, 23, "2")->mutable_m_pkinfo() = Pk(2);
    Brief others = MakeBrief();
    AddPlayer(&others, 500, "4");
    Hand(run_.dbs.log, 12345, "1", 23, 0, Blob(shared), 100);
    Hand(run_.dbs.log, 12346, "1", 23, 0, Blob(others), 200);
    Hand(run_.dbs.log, 12347, "1", 23, 0, Damaged(), 300);
    // Same id, other brief and time: if the hall read this row, the reply for 12345 would have an
    // empty score and the time of second 400.
    Hand(run_.dbs.play_log, 12345, "1", 23, 0, Blob(others), 400);  // not the log database's
    StartHall();

    // Builds the exact bytes expected for a hand that is found. The hand must be 12345 or 12346,
    // as the times 100 and 200 repeat those given to Hand() above.
    auto found = [&](const std::string& code, int64_t hand, bool mine) {
        proto::CProtoRspShareReplay rsp;
        // In this reply 1 means found and 0 not found, unlike the share button's reply below,
        // where 0 is success.
        rsp.set_m_errorid(1);
        proto::CProtoRspShareReplay::CProtoReplayItem* item = rsp.add_m_data();
        item->set_m_time(UnixTime(DayTime(hand == 12345 ? 100 : 200)));
        item->set_m_videoid(code);
        // Required: empty when the requester did not play the hand.
        item->set_m_score("");
        // Called for its side effect: it marks the field as present though empty, which adds bytes
        // to the serialized reply.
        item->mutable_m_pkinfo();
        if (mine) {
            item->set_m_score("2");
            *item->mutable_m_pkinfo() = Pk(2);
            // Present but empty, since the item that counts has no roads. For a hand the requester
            // did not play, the field is absent altogether.
            item->mutable_m_roadinfo();
        }
        return rsp.SerializePartialAsString();
    };
    proto::CProtoRspShareReplay none;
    none.set_m_errorid(0);
    struct Case {
        const char* what;
        std::string code;
        std::string reply;
    } cases[] = {
        {"a hand of the requester", "12345", found("12345", 12345, true)},
        {"digits first, the code echoed whole", "12345xyz", found("12345xyz", 12345, true)},
        {"blanks and a sign before the digits", " +12345", found(" +12345", 12345, true)},
        {"a hand without the requester", "12346", found("12346", 12346, false)},
        {"a damaged brief", "12347", none.SerializeAsString()},
        {"no digits: id 0", "abc", none.SerializeAsString()},
        {"beyond 64 bits", "99999999999999999999999", none.SerializeAsString()},
        {"no row", "424242", none.SerializeAsString()},
    };
    // This 23 is the player id used in AddPlayer(); the 23 passed to Hand() is a game type.
    std::unique_ptr<GatewayClient> player = Player(23);
    for (const Case& c : cases) {
        proto::CProtoReqShareReplay req;
        req.set_m_shareid(c.code);
        // Comparing serialized bytes also catches a field that is set when it should be absent, or
        // the reverse.
        EXPECT_EQ(c.reply, Ask(*player, proto::ReqShareReplay, req, proto::RspShareReplay)) << c.what;
    }
    // The client gets the same answer for a damaged brief as for a missing row, so the log is what
    // tells them apart.
    EXPECT_TRUE(
        run_.HallLogged("(ERROR) OnGetVideoByShareCode|game_log.brief,id:12347,stored CProtoGameBreif does "
                        "not parse"))
        << run_.HallLog();

    // The share code of a hand is its id, whatever the text; one too long to
    // come back in a frame is refused.
    const std::string too_long(Replies::ClientBodyLimit() - 2, '7');
    // The long id is two bytes under the limit, but a string field also carries a tag and a
    // length, and a length of 128 or more takes at least two bytes. The reply with the echo
    // therefore exceeds the limit.
    struct Code {
        std::string video_id;
        int err;
        bool echoed;
    } codes[] = {{"12345", 0, true}, {"abc", 0, true}, {"", 0, true}, {too_long, -90, false}};
    for (const Code& c : codes) {
        proto::CProtoReqShareBtn req;
        req.set_m_videoid(c.video_id);
        proto::CProtoRspShareBtn rsp;
        ASSERT_TRUE(rsp.ParseFromString(Ask(*player, proto::ReqShareBtn, req, proto::RspShareBtn)))
            << c.video_id.size();
        EXPECT_EQ(c.err, rsp.m_errorid()) << c.video_id.size();
        // Checks presence, not content: the empty id has to come back as a field that is set and
        // empty, while the refused one has no field.
        EXPECT_EQ(c.echoed, rsp.has_m_shareid()) << c.video_id.size();
        if (c.echoed) EXPECT_EQ(c.video_id, rsp.m_shareid());
    }
}

TEST_F(HallSharing, HandsAddedToAndRemovedFromACollection) {
    Brief brief = MakeBrief();
    AddPlayer(&brief, 23, "1");
    Hand(run_.dbs.play_log, 301, "3001", 23, 1, Blob(brief), 100);
    StartHall();

    // The cases run in order on one connection, each starting from the rows the one before left.
    // "remove again" gets -90 because "remove" already took the row, and "add back" leaves 301
    // collected for the hand list below.
    struct Case {
        const char* what;
        // 1 adds and 2 removes; 3 is answered with 0 and leaves the rows as they were, collected
        // or not.
        int type;
        int64_t video;
        int game;
        int err;
        std::string collected_after;  // rows of the pair
    } cases[] = {
        {"add", 1, 301, 23, 0, "1"},
        {"add again: still collected, once", 1, 301, 23, 0, "1"},
        {"another kind of change", 3, 301, 23, 0, "1"},
        {"remove", 2, 301, 23, 0, "0"},
        {"remove again", 2, 301, 23, -90, "0"},
        {"another kind of change, not collected", 3, 301, 23, 0, "0"},
        {"add on a play type without a database", 1, 301, 99, -90, "0"},
        {"add a hand without a game_log row", 1, 777, 23, 0, "1"},
        {"add back", 1, 301, 23, 0, "1"},
    };
    std::unique_ptr<GatewayClient> player = Player(23);
    for (const Case& c : cases) {
        proto::CProtoReqCollection req;
        req.set_m_videoid(static_cast<int32_t>(c.video));
        req.set_m_type(c.type);
        req.set_m_gameid(c.game);
        proto::CProtoRspCollection rsp;
        ASSERT_TRUE(rsp.ParseFromString(Ask(*player, proto::ReqCollection, req, proto::RspCollection)))
            << c.what;
        EXPECT_EQ(c.err, rsp.err()) << c.what;
        EXPECT_EQ(c.collected_after, Collected(23, c.video)) << c.what;
    }
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnReqCollection|collection unchanged,type:2,db:" +
                                run_.dbs.play_log + ",mid:23,videoId:301"))
        << run_.HallLog();

    // A collected hand shows as collected in the desk's hand list.
    proto::CProtoReqHistoryRound hands;
    hands.set_m_id("3001");
    hands.set_m_gameid(23);
    proto::CProtoRspHistoryRound list;
    ASSERT_TRUE(
        list.ParsePartialFromString(Ask(*player, proto::ReqHistoryRound, hands, proto::RspHistoryRound)));
    // Fatal, because m_match(0) below must not be read from an empty list.
    ASSERT_EQ(1, list.m_match_size());
    EXPECT_TRUE(list.m_match(0).collection());
    // Another player's collection is his own.
    std::unique_ptr<GatewayClient> other = Player(24);
    // Parsing clears the message first, so the match from player 23's reply does not carry over
    // into this one.
    ASSERT_TRUE(
        list.ParsePartialFromString(Ask(*other, proto::ReqHistoryRound, hands, proto::RspHistoryRound)));
    ASSERT_EQ(1, list.m_match_size());
    EXPECT_FALSE(list.m_match(0).collection());
}

TEST_F(HallSharing, CollectionLists) {
    const std::string plog = run_.dbs.play_log;
    // Player 24: sixty collected hands, the fifty newest listed.
    for (int i = 1; i <= 60; ++i) {
        // Id, hand number and time all rise with i, so the newest hand is 460 and the fifty newest
        // end at 411.
        Hand(plog, 400 + i, "4000", 23, i, Blob(MakeBrief()), i);
        Collect(24, 400 + i);
    }
    // Player 25: hands of each kind.
    Brief pineapple = MakeBrief();
    Brief::CProtoItem* p = AddPlayer(&pineapple, 25, "12.5");
    *p->mutable_m_pkinfo() = Pk(1);
    *p->mutable_m_roadinfo() = Road("2.0");
    Brief holdem = MakeBrief();
    AddPlayer(&holdem, 500, "1");
    *AddPlayer(&holdem, 25, "-3")->mutable_m_pkinfo() = Pk(2);
    Brief without = MakeBrief();
    AddPlayer(&without, 500, "1");
    Hand(plog, 501, "123456789", 25, 7, Blob(pineapple), 500);
    Hand(plog, 502, "42", 23, 8, Blob(holdem), 400);
    Hand(plog, 503, "43", 23, 9, Blob(without), 300);
    Hand(plog, 504, "44", 23, 10, Damaged(), 200);
    // The times fall from 500 to 200 as the ids rise, so newest first gives 501, 502, 503, 504,
    // and 999, which has no time, comes last.
    for (int id : {501, 502, 503, 504, 999}) Collect(25, id);  // 999 has no game_log row
    // Player 26: ten hands of about 3 kB, five fit in a frame.
    for (int i = 1; i <= 10; ++i) {
        Hand(plog, 600 + i, "6000", 23, i, Blob(MakeBrief("room", std::string(3000, 'p'))), i);
        Collect(26, 600 + i);
    }
    StartHall();

    std::unique_ptr<GatewayClient> p24 = Player(24);
    proto::CProtoRspMyCollectionList rsp = List(*p24, 23);
    ASSERT_EQ(50, rsp.items_size());
    // From i = 0 to 49 the ids run from 460 down to 411 and the hand numbers from 60 down to 11.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(460 - i, rsp.items(i).videoid()) << i;
        EXPECT_EQ(60 - i, rsp.items(i).cur_game_count()) << i;
    }
    EXPECT_EQ(0, List(*p24, 99).items_size()) << "a play type without a database";

    // Builds what the row and the brief give for any player. Score, cards and roads depend on the
    // player's own item, so the caller sets them afterwards. Negative seconds stand for a hand
    // without a time.
    auto entry = [&](int64_t id, int game_type, int game_id, const std::string& desk, int seconds,
                     const Brief& brief) {
        Entry e;
        e.set_mid(25);
        e.set_score(0);
        e.set_time(seconds < 0 ? 0 : UnixTime(DayTime(seconds)));
        e.set_create_name(brief.create_name());
        e.set_pot(brief.pot());
        e.set_club_name(brief.club_name());
        e.set_player_count(brief.player_count());
        e.set_max_player(brief.max_player());
        e.set_videoid(static_cast<int32_t>(id));
        e.set_room_name(brief.room_name());
        // For game type 25 the small blind field carries the brief's base score. That 25 is a game
        // type, while the mid above is player 25.
        e.set_small_blind(game_type == 25 ? brief.base_score() : brief.small_blind());
        e.set_cur_game_count(game_id);
        e.set_desk_guid(desk);
        e.set_m_game_id(game_type);
        return e;
    };
    proto::CProtoRspMyCollectionList expected;
    Entry* e = expected.add_items();
    *e = entry(501, 25, 7, "123456789", 500, pineapple);
    // The brief says "12.5" and the list's score is a whole number, so the fraction is dropped.
    // The brief's cards are not expected for this game type, just the roads.
    e->set_score(12);
    *e->mutable_m_roadinfo() = Road("2.0");
    e = expected.add_items();
    *e = entry(502, 23, 8, "42", 400, holdem);
    e->set_score(-3);
    *e->mutable_m_pkinfo() = Pk(2);
    *expected.add_items() = entry(503, 23, 9, "43", 300, without);
    // A damaged brief: what the row tells.
    *expected.add_items() = entry(504, 23, 10, "44", 200, Brief());
    // A hand whose game_log row is gone: the collection row alone.
    *expected.add_items() = entry(0, 0, 0, "0", -1, Brief());
    std::unique_ptr<GatewayClient> p25 = Player(25);
    // The request names game type 23, yet the list also holds hand 501 of type 25: the type does
    // not filter the hands.
    rsp = List(*p25, 23);
    ASSERT_EQ(expected.items_size(), rsp.items_size()) << rsp.ShortDebugString();
    for (int i = 0; i < expected.items_size(); ++i) EXPECT_TRUE(Same(expected.items(i), rsp.items(i))) << i;
    EXPECT_TRUE(
        run_.HallLogged("(ERROR) OnReqMyCollectionList|game_log.brief,id:504,stored CProtoGameBreif does "
                        "not parse"))
        << run_.HallLog();

    std::unique_ptr<GatewayClient> p26 = Player(26);
    rsp = List(*p26, 23);
    // Ten rows are well under the limit of fifty, so it is the frame size that cuts here. The
    // newest five stay, 610 down to 606.
    ASSERT_EQ(5, rsp.items_size());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(610 - i, rsp.items(i).videoid());
    EXPECT_TRUE(
        run_.HallLogged("(ERROR) OnReqMyCollectionList|reply cut to fit one frame,mid:26,rows sent:5 of 10"));
}

}  // namespace
