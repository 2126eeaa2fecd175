// The hands of a desk and the replays of stored hands through the running
// hall, on game_log rows written as the game servers write them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bigpinea.pb.h"
#include "dezhou.pb.h"
#include "koreahuapai.pb.h"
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
typedef proto::CProtoRspHistoryRound::CProtoMatchData Match;
typedef proto::CProtoGameBreif Brief;

// This is SQL text, not a value: Hand() pastes it unquoted into its INSERT, and the expected times
// pass the same text to UnixTime, so both sides start from one expression. DayTime(200) stands for
// 00:03:20 of the current day, and a larger number means a later hand.
std::string DayTime(int seconds) { return "CURDATE() + INTERVAL " + std::to_string(seconds) + " SECOND"; }

// The nickname follows from the id, so User(23) is "n23". The same message type goes into the
// hold'em, big-pineapple and flower-card replays, which is why one helper serves all three.
proto::CProtoUserInfo User(int mid) {
    proto::CProtoUserInfo user;
    user.set_m_userid(mid);
    user.set_m_sex(1);
    user.set_m_score("2.5");
    user.set_m_nikename("n" + std::to_string(mid));
    user.set_m_imageurl("http://img");
    user.add_m_pokerlist("As");
    user.add_m_pokerlist("Kd");
    return user;
}

// A hold'em replay with steps whose nicknames are of the given length.
proto_dezhou::CProtoRspReplayDZ ReplayDZ(int steps, size_t nick_length = 4) {
    proto_dezhou::CProtoRspReplayDZ replay;
    replay.set_err(0);
    replay.set_m_state(2);
    replay.set_m_zhuang(1);
    replay.set_m_time(1700000000);
    *replay.add_m_userinfo() = User(23);
    *replay.add_m_userinfo() = User(500);
    // Seats alternate 1, 2, 1 and so on. Each step's nickname repeats its own letter, 'a' for step
    // 0 and 'c' for step 2, so two steps differ in their bytes and a comparison shows which ones
    // are left after a cut. The length of the nickname is what sets the size of a step.
    for (int i = 0; i < steps; ++i) {
        proto_dezhou::CProtoStepsInfoDZ* step = replay.add_m_oper();
        step->set_m_seatidx(i % 2 + 1);
        step->set_m_opttype(proto_dezhou::CProtoStepsInfoDZ::emDoubleStoC);
        step->set_m_nike(std::string(nick_length, static_cast<char>('a' + i)));
    }
    replay.set_m_curcircle(1);
    replay.set_m_maxcircle(8);
    replay.set_creater_uid(500);
    return replay;
}

// The tests store rows with Hand() and Collect(), start the hall, log a player in and send
// requests through Ask(). Expected replies are built from the same messages that went into the
// rows, so a difference points to what the hall did between reading and answering.
class HallReplays : public recordtest::RecordHall {
protected:
    // A game_log row of the database.
    void Hand(const std::string& db, int64_t id, const std::string& desk, int game_type,
              const std::string& mids, const std::string& brief, const std::string& data,
              const std::string& text_data, int seconds) {
        // Only desk and mids are put between quotes here. brief, data and text_data are inserted
        // as SQL expressions, so callers pass the bare word NULL or what Blob() and Damaged()
        // return, not plain text.
        Exec("INSERT INTO `" + db +
             "`.`game_log`(`id`,`desk_guid`,`game_type`,`mids`,`brief`,`data`,`text_data`,`log_time`) "
             "VALUES(" +
             std::to_string(id) + ",'" + desk + "'," + std::to_string(game_type) + ",'" + mids + "'," +
             brief + "," + data + "," + text_data + "," + DayTime(seconds) + ")");
    }
    // Id is the player's mid and videoId the id of the game_log row. The mark belongs to one
    // player and lies in the same database as the hand.
    void Collect(const std::string& db, int mid, int64_t id) {
        Exec("INSERT INTO `" + db + "`.`game_collection`(`Id`,`videoId`) VALUES(" + std::to_string(mid) +
             "," + std::to_string(id) + ")");
    }

    // What the hall answered to one request, nothing when it answered nothing.
    template <class Req>
    bool Ask(GatewayClient& player, int cmd, const Req& req, int reply_cmd, GatewayClient::Frame* reply) {
        // Receive waits 0 ms, so Sync has to come first: an answer must already have arrived by
        // the time it is looked for. This order also lets a case state that nothing was answered
        // without spending a timeout on it.
        EXPECT_TRUE(player.SendToHall(cmd, &req));
        Sync(player);
        return player.Receive(reply_cmd, reply, milliseconds(0));
    }
    // 1110: the hands of a desk as answered; false when no answer came or it
    // does not parse.
    bool DeskHands(GatewayClient& player, const std::string& desk, int game,
                   proto::CProtoRspHistoryRound* rsp) {
        proto::CProtoReqHistoryRound req;
        req.set_m_id(desk);
        req.set_m_gameid(game);
        GatewayClient::Frame frame;
        // The partial parse accepts a reply that lacks required fields, so such a reply reaches
        // the comparison with the expected hands instead of counting as no answer. When no frame
        // came, the && stops before the parse and rsp keeps its old content.
        return Ask(player, proto::ReqHistoryRound, req, proto::RspHistoryRound, &frame) &&
               rsp->ParsePartialFromString(frame.body);
    }
};

// Three desks cover the three ways a hand is shown: table, big pineapple and tournament. Each
// row's brief also serves as the source of its expected Match. The request names a desk and a play
// type; the reply lists the hands by time, each with the score and cards of the player who asked.
TEST_F(HallReplays, HandsOfADeskWithTheRequestersPart) {
    const std::string db = run_.dbs.play_log;
    // A table of hold'em: in hand 11 the requester has two items, the last
    // one counts; in 12 he has none; 13's brief is damaged; in 14 his item has
    // no cards.
    Brief b11 = MakeBrief("table");
    *AddPlayer(&b11, 23, "1")->mutable_m_pkinfo() = Pk(1);
    // This item stands between the requester's two, so his part has to be found by user id and the
    // later match has to win. The expected score is "2" with Pk(2), not "1" with Pk(1).
    AddPlayer(&b11, 500, "-1");
    *AddPlayer(&b11, 23, "2")->mutable_m_pkinfo() = Pk(2);
    Brief b12 = MakeBrief("table");
    *AddPlayer(&b12, 500, "3")->mutable_m_pkinfo() = Pk(3);
    Brief b14 = MakeBrief("table");
    AddPlayer(&b14, 23, "-7.5");
    // Ids and times disagree on purpose: 11 is at 200 s and 12 at 100 s, so the expected order 12,
    // 11, 14 can come from log_time but not from the id.
    Hand(db, 11, "5001", 23, "23|500|", Blob(b11), "NULL", "NULL", 200);
    Hand(db, 12, "5001", 23, "500|", Blob(b12), "NULL", "NULL", 100);
    // By time the damaged row lies between 11 (200 s) and 14 (400 s). Hand 14 is still expected,
    // so a brief that does not parse costs its own hand and does not end the list.
    Hand(db, 13, "5001", 23, "23|", Damaged(), "NULL", "NULL", 300);
    Hand(db, 14, "5001", 23, "23|", Blob(b14), "NULL", "NULL", 400);
    Collect(db, 23, 11);
    // This mark belongs to player 500. Hand 12 is expected as not collected for player 23, which
    // shows that the lookup goes by player as well as by hand.
    Collect(db, 500, 12);
    Collect(db, 23, 14);
    // Big pineapple: the base score stands for the small blind, the roads for
    // the cards.
    Brief b21 = MakeBrief("pineapple");
    // The item holds both cards and roads, while m21 below expects the roads and an empty
    // m_pkinfo. Filling both would fail the comparison if the cards were copied for this play
    // type.
    Brief::CProtoItem* p21 = AddPlayer(&b21, 23, "8");
    *p21->mutable_m_pkinfo() = Pk(4);
    *p21->mutable_m_roadinfo() = Road("2.0");
    Brief b22 = MakeBrief("pineapple");
    AddPlayer(&b22, 23, "9");
    Hand(db, 21, "5002", 25, "23|", Blob(b21), "NULL", "NULL", 100);
    Hand(db, 22, "5002", 25, "23|", Blob(b22), "NULL", "NULL", 200);
    // A tournament shows the hands whose mids hold the requester, in the
    // table form of hold'em whatever the play type.
    Brief b3 = MakeBrief("mtt_room");
    // The reverse of desk 5002: the item again holds cards and roads, but m32 and m33 expect the
    // cards and no roads, although the rows carry play type 25.
    Brief::CProtoItem* p3 = AddPlayer(&b3, 23, "4");
    *p3->mutable_m_pkinfo() = Pk(5);
    *p3->mutable_m_roadinfo() = Road("1.0");
    // The text 23 occurs inside 123, yet this hand must be left out: mids are compared as whole
    // ids. The stored brief does hold an item of player 23, so the mids column alone can exclude
    // the row.
    Hand(db, 31, "5003", 25, "500|123|", Blob(b3), "NULL", "NULL", 100);
    Hand(db, 32, "5003", 25, "23|500|", Blob(b3), "NULL", "NULL", 200);
    // Here the id comes last with no separator after it, and the list begins with one. The hand
    // must be found all the same, so a search for the text "23|" would not be enough.
    Hand(db, 33, "5003", 25, "|123|23", Blob(b3), "NULL", "NULL", 300);
    // The same desk in the log database is not read.
    Hand(run_.dbs.log, 11, "5001", 23, "23|", Blob(b11), "NULL", "NULL", 50);
    StartHall();

    // Builds the Match expected for a row from the brief stored in it. Score and cards start empty
    // and are filled per hand below, because they depend on the requester's item.
    auto match = [&](int64_t id, int seconds, int game_type, const Brief& brief, bool collected) {
        Match m;
        m.set_m_time(UnixTime(DayTime(seconds)));
        m.set_m_videoid(std::to_string(id));
        m.set_pot(brief.pot());
        m.set_player_count(brief.player_count());
        m.set_max_player(brief.max_player());
        m.set_collection(collected);
        m.set_room_name(brief.room_name());
        // For play type 25 the base score takes the place of the small blind, except in a room
        // named mtt_room. So m21 and m22 take base_score(), while m32 and m33, also of type 25,
        // take small_blind().
        m.set_small_blind(game_type == 25 && brief.room_name() != "mtt_room" ? brief.base_score()
                                                                             : brief.small_blind());
        m.set_m_game_id(game_type);
        // Required: empty unless the requester's item fills them.
        m.set_m_score("");
        // Calling the mutable accessor without assigning anything marks the field as present. An
        // empty message that is set differs from one that is not set.
        m.mutable_m_pkinfo();
        return m;
    };
    Match m11 = match(11, 200, 23, b11, true);
    m11.set_m_score("2");
    *m11.mutable_m_pkinfo() = Pk(2);
    const Match m12 = match(12, 100, 23, b12, false);
    Match m14 = match(14, 400, 23, b14, true);
    m14.set_m_score("-7.5");
    m14.mutable_m_pkinfo();
    Match m21 = match(21, 100, 25, b21, false);
    m21.set_m_score("8");
    *m21.mutable_m_roadinfo() = Road("2.0");
    Match m22 = match(22, 200, 25, b22, false);
    m22.set_m_score("9");
    // Hand 22 was stored without roads, but the reply is expected to carry a road message that is
    // present and empty.
    m22.mutable_m_roadinfo();
    // The request for desk 5003 names game 23 while its rows say 25. The expected m_game_id is 25,
    // so the value comes from the row and not from the request.
    Match m32 = match(32, 200, 25, b3, false);
    m32.set_m_score("4");
    *m32.mutable_m_pkinfo() = Pk(5);
    Match m33 = match(33, 300, 25, b3, false);
    m33.set_m_score("4");
    *m33.mutable_m_pkinfo() = Pk(5);

    struct Case {
        const char* what;
        std::string desk;
        int game;
        std::vector<Match> hands;  // oldest first
    } cases[] = {
        {"a table", "5001", 23, {m12, m11, m14}},
        {"big pineapple", "5002", 25, {m21, m22}},
        {"a tournament", "5003", 23, {m32, m33}},
        {"a desk without hands", "9999", 23, {}},
        {"a desk that is not an id", "5001' OR '1'='1", 23, {}},
        {"a play type without a database", "5001", 99, {}},
    };
    std::unique_ptr<GatewayClient> player = Player(23);
    for (const Case& c : cases) {
        proto::CProtoRspHistoryRound rsp;
        // An answer is demanded in every case. A desk without hands, a desk text that is no id and
        // an unknown play type all give an empty list rather than silence.
        ASSERT_TRUE(DeskHands(*player, c.desk, c.game, &rsp)) << c.what;
        // This has to stop the test when the counts differ, since the loop below uses the expected
        // count to index the reply.
        ASSERT_EQ(static_cast<int>(c.hands.size()), rsp.m_match_size())
            << c.what << ": " << rsp.ShortDebugString();
        for (size_t i = 0; i < c.hands.size(); ++i)
            EXPECT_TRUE(Same(c.hands[i], rsp.m_match(static_cast<int>(i)))) << c.what << " #" << i;
    }
    EXPECT_TRUE(
        run_.HallLogged("(ERROR) OnReqGameList|game_log.brief,id:13,stored CProtoGameBreif does not parse"))
        << run_.HallLog();
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnReqGameList|not an id:5001' OR '1'='1"));

    // Collections that cannot be read: the hands are listed, none as collected.
    Exec("RENAME TABLE `" + db + "`.`game_collection` TO `" + db + "`.`away`");
    proto::CProtoRspHistoryRound rsp;
    ASSERT_TRUE(DeskHands(*player, "5001", 23, &rsp));
    // The same three hands as in the first case. A failed lookup of the marks turns them into "not
    // collected", so 11 and 14, collected before, now come back as false.
    ASSERT_EQ(3, rsp.m_match_size());
    for (const Match& hand : rsp.m_match()) EXPECT_FALSE(hand.collection()) << hand.m_videoid();
    EXPECT_TRUE(run_.HallLogged("select data failed,db:" + db + ",mid:23,videoId:11")) << run_.HallLog();
    Exec("RENAME TABLE `" + db + "`.`away` TO `" + db + "`.`game_collection`");
}

TEST_F(HallReplays, HandsOfADeskCutToAFrame) {
    // Eight hands of about 3 kB for the requester: the five oldest fit.
    for (int i = 1; i <= 8; ++i) {
        Brief brief = MakeBrief("table");
        *AddPlayer(&brief, 23, std::to_string(i))->mutable_m_pkinfo() = Pk(i, std::string(3000, 'c'));
        // Ids 101 to 108 get the times 10 to 80 s, so here id order and time order agree and the
        // hands kept must be 101 to 105.
        Hand(run_.dbs.play_log, 100 + i, "6001", 23, "23|", Blob(brief), "NULL", "NULL", 10 * i);
    }
    StartHall();
    std::unique_ptr<GatewayClient> player = Player(23);
    proto::CProtoRspHistoryRound rsp;
    ASSERT_TRUE(DeskHands(*player, "6001", 23, &rsp));
    // Five hands carry 15,000 bytes of cards, and a sixth would bring them to 18,000, more than
    // one frame takes.
    ASSERT_EQ(5, rsp.m_match_size());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(std::to_string(101 + i), rsp.m_match(i).m_videoid());
        // The cards of a hand that stays keep their full length: the cut removes whole hands and
        // does not shorten a field.
        EXPECT_EQ(3000u, rsp.m_match(i).m_pkinfo().m_holdcard(0).m_card().size());
    }
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnReqGameList|reply cut to fit one frame,mid:23,rows sent:5 of 8"))
        << run_.HallLog();
}

// For this play type the brief column holds the players with their totals and the data column
// holds one round. The reply joins the rounds of a desk with the players of a single row, and the
// request carries the desk id in its m_videoid.
TEST_F(HallReplays, ThirteenCardRoundsOfADesk) {
    const std::string db = run_.dbs.log;
    auto round = [](int id, int max) {
        proto::CProtoRspReplaySSS::CProtoReplayInfo info;
        info.set_m_round_id(id);
        proto::CProtoRspReplaySSS::CProtoReplayPlayerInfo* player = info.add_m_round_info();
        player->set_m_uid(23);
        // The score follows from the round number, 30 for round 3, so a round can be told apart by
        // more than its id.
        player->set_m_score(id * 10);
        player->add_m_pokers("As");
        player->add_m_normal_poker_types(3);
        info.set_m_time(5);  // replaced by the row's time
        info.set_m_round_max(max);
        return info;
    };
    // The total tells the rows apart: 10, 20 or 30 in the reply shows which row the players were
    // taken from.
    auto users = [](int total) {
        proto::CProtoRspReplaySSS::CProtoUsers u;
        proto::CProtoRspReplaySSS::CProtoUserInfo* user = u.add_m_userinfo();
        user->set_m_uid(23);
        user->set_m_nickname("n23");
        user->set_m_total_score(total);
        return u;
    };
    // Rounds 1, 3, 2: the players' totals come from round 3.
    Hand(db, 41, "7001", 8, "", Blob(users(10)), Blob(round(1, 3)), "NULL", 100);
    // Round 3 sits in the middle row but has the latest time. The rounds are expected as 1, 3, 2,
    // the order of the ids 41 to 43, unlike the hands of a desk, which go by time. The players
    // come from this row, with total 30, and not from the last one, with 20.
    Hand(db, 42, "7001", 8, "", Blob(users(30)), Blob(round(3, 3)), "NULL", 300);
    Hand(db, 43, "7001", 8, "", Blob(users(20)), Blob(round(2, 3)), "NULL", 200);
    // Three rows, one damaged: no round is numbered 3.
    Hand(db, 44, "7002", 8, "", Blob(users(10)), Blob(round(1, 3)), "NULL", 100);
    Hand(db, 45, "7002", 8, "", Blob(users(20)), Blob(round(2, 3)), "NULL", 200);
    // The players of this row are readable, but its round is damaged. The expected reply has no
    // players, so a row whose round does not parse does not supply its totals either.
    Hand(db, 46, "7002", 8, "", Blob(users(30)), Damaged(), "NULL", 300);
    // The play-log database is not read.
    Hand(run_.dbs.play_log, 47, "7001", 8, "", Blob(users(90)), Blob(round(9, 9)), "NULL", 100);
    StartHall();

    // info is taken by value, so the stored round is left alone and the copy gets the time of its
    // row instead of the 5 set in round().
    auto timed = [&](proto::CProtoRspReplaySSS::CProtoReplayInfo info, int seconds) {
        info.set_m_time(UnixTime(DayTime(seconds)));
        return info;
    };
    proto::CProtoRspReplaySSS all;
    *all.mutable_m_users() = users(30);
    *all.add_m_items() = timed(round(1, 3), 100);
    *all.add_m_items() = timed(round(3, 3), 300);
    *all.add_m_items() = timed(round(2, 3), 200);
    proto::CProtoRspReplaySSS short_of_one;
    // Rounds 1 and 2 are present but none is numbered 3, which is both the number of rows and
    // m_round_max here. The players must then be present and empty.
    short_of_one.mutable_m_users();
    *short_of_one.add_m_items() = timed(round(1, 3), 100);
    *short_of_one.add_m_items() = timed(round(2, 3), 200);
    // No round: the players empty.
    proto::CProtoRspReplaySSS none;
    none.mutable_m_users();

    struct Case {
        const char* what;
        std::string desk;
        proto::CProtoRspReplaySSS expected;
    } cases[] = {
        {"three rounds", "7001", all},
        {"no round numbered like the count", "7002", short_of_one},
        {"no round", "7009", none},
        {"not an id", "7001 OR 1", none},
    };
    std::unique_ptr<GatewayClient> player = Player(23);
    for (const Case& c : cases) {
        proto::CProtoReqReplaySSS req;
        req.set_m_videoid(c.desk);
        GatewayClient::Frame frame;
        ASSERT_TRUE(Ask(*player, proto::ReqReplaySSS, req, proto::RspReplaySSS, &frame)) << c.what;
        // Comparing the bytes checks the order of the rounds, the players and which fields are set
        // in one step. The partial form serializes without checking for required fields.
        EXPECT_EQ(c.expected.SerializePartialAsString(), frame.body) << c.what;
    }
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnReqReplaySSS|video not find,id:7009")) << run_.HallLog();
    EXPECT_TRUE(
        run_.HallLogged("(ERROR) OnReqReplaySSS|game_log.data,id:46,stored CProtoReplayInfo does not parse"));
}

// Each replay is stored as a whole reply message in data, and a text guide in text_data. One table
// of requests covers good, damaged, absent and oversized rows, and the log lines are checked after
// the last request.
TEST_F(HallReplays, ReplaysAndTextGuidesOfSingleHands) {
    const std::string plog = run_.dbs.play_log;
    const proto_dezhou::CProtoRspReplayDZ dz = ReplayDZ(3);
    proto_dezhou::CProtoRspTextGuideDZ guide;
    // The values for err, videoid, collection and time are stored wrong on purpose. guide_answer
    // below expects 0, 61, true and the row's time, so the hall has to overwrite all four before
    // it answers.
    guide.set_err(5);
    guide.set_videoid(1);
    guide.set_collection(false);
    guide.set_m_time(7);
    *guide.add_m_oper() = dz.m_oper(0);
    guide.set_m_pot(40);
    // The same guide without m_pot. Stored in row 63, it has to be refused as unparsable and
    // answered with guide_missing.
    proto_dezhou::CProtoRspTextGuideDZ no_pot = guide;
    no_pot.clear_m_pot();
    // m_game_type is left unset in the stored message. The reply must carry 25, the play type of
    // the row, which bp_answer adds.
    proto_bigpinea::CProtoRspReplayBP bp;
    bp.set_err(0);
    bp.set_m_state(1);
    bp.set_m_zhuang(2);
    bp.set_m_time(1700000000);
    *bp.add_m_userinfo() = User(23);
    proto_bigpinea::CProtoStepsInfoBP* bp_step = bp.add_m_oper();
    bp_step->set_m_seatidx(1);
    bp_step->set_m_opttype(proto_bigpinea::CProtoStepsInfoBP::emPlaceCard);
    bp.set_m_curcircle(1);
    bp.set_m_maxcircle(1);
    proto_korea::CProtoRspReplayKHP khp;
    khp.set_m_state(1);
    khp.set_m_zhuang(0);
    khp.set_m_time(1700000000);
    *khp.add_m_userinfo() = User(23);
    proto_korea::CProtoStepsInfo* khp_step = khp.add_m_oper();
    khp_step->set_m_seat(1);
    khp_step->set_m_thinktype(proto_korea::emThinkResult);
    khp_step->set_m_roundid(2);
    khp.set_m_curcircle(1);
    khp.set_m_maxcircle(3);
    khp.add_m_seat_data()->set_m_seat(1);
    // Ten steps of about 3 kB: five fit in a frame.
    const proto_dezhou::CProtoRspReplayDZ big = ReplayDZ(10, 3000);
    // The expected cut keeps the steps lettered a to e and drops f to j from the end, while the
    // players and the other fields stay as stored.
    proto_dezhou::CProtoRspReplayDZ big_cut = big;
    while (big_cut.m_oper_size() > 5) big_cut.mutable_m_oper()->RemoveLast();

    Hand(plog, 61, "1", 23, "", "NULL", Blob(dz), Blob(guide), 100);
    Hand(plog, 62, "2", 25, "", "NULL", Blob(bp), "NULL", 200);
    // Row 63 serves two kinds of request: its data is damaged for the replays, and its text guide
    // has no pot.
    Hand(plog, 63, "3", 23, "", "NULL", Damaged(), Blob(no_pot), 300);
    Hand(plog, 64, "4", 23, "", "NULL", Blob(big), "NULL", 400);
    Hand(run_.dbs.log, 51, "5", 11, "", "NULL", Blob(khp), "NULL", 100);
    Hand(run_.dbs.log, 52, "5", 11, "", "NULL", Damaged(), "NULL", 200);
    Hand(run_.dbs.log, 61, "6", 23, "", "NULL", Blob(ReplayDZ(1)), "NULL", 100);  // not the play-log row
    Collect(plog, 23, 61);
    StartHall();

    // The error replies: -90, every other required field empty.
    proto_dezhou::CProtoRspReplayDZ missing;
    missing.set_err(proto::ERROR_VIDEOID_NOT_EXIST);
    // The zeros are set explicitly because a field that is set is written even when it holds its
    // default. Without them the expected bytes would be shorter than those of a reply that fills
    // these fields.
    missing.set_m_state(0);
    missing.set_m_zhuang(0);
    missing.set_m_time(0);
    missing.set_m_curcircle(0);
    missing.set_m_maxcircle(0);
    proto_dezhou::CProtoRspTextGuideDZ guide_missing;
    guide_missing.set_err(proto::ERROR_VIDEOID_NOT_EXIST);
    guide_missing.set_m_pot(0);
    proto_dezhou::CProtoRspTextGuideDZ guide_answer = guide;
    guide_answer.set_err(0);
    guide_answer.set_videoid(61);
    guide_answer.set_collection(true);
    guide_answer.set_m_time(UnixTime(DayTime(100)));
    proto_bigpinea::CProtoRspReplayBP bp_answer = bp;
    bp_answer.set_m_game_type(25);

    struct Case {
        const char* what;
        int cmd;
        // The base class pointer lets one table hold the four different request types.
        std::shared_ptr<google::protobuf::Message> req;
        int reply_cmd;
        std::string reply;  // "<none>": no answer
    };
    auto dz_req = [](int id, int game) {
        auto r = std::make_shared<proto_dezhou::CProtoReqReplayDZ>();
        r->set_m_videoid(id);
        r->set_m_gameid(game);
        return r;
    };
    auto guide_req = [](int id, int game) {
        auto r = std::make_shared<proto_dezhou::CProtoReqTextGuideDZ>();
        r->set_m_videoid(id);
        r->set_m_gameid(game);
        return r;
    };
    auto khp_req = [](int id) {
        auto r = std::make_shared<proto_korea::CProtoReqReplayKHP>();
        r->set_m_videoid(id);
        return r;
    };
    // This request carries its id as text, unlike the three above. That is why cases with trailing
    // letters or no digits exist for it: "61xyz" is read as 61 and "abc" as 0.
    auto replay_req = [](const std::string& id) {
        auto r = std::make_shared<proto::CProtoReqReplay>();
        r->set_m_videoid(id);
        return r;
    };
    const int DZ = proto_dezhou::ReqReplayDZ, DZR = proto_dezhou::RspReplayDZ;
    const int TG = proto_dezhou::ReqTextGuideDZ, TGR = proto_dezhou::RspTextGuideDZ;
    const int KHP = proto_korea::ReqReplayKHP, KHPR = proto_korea::RspReplayKHP;
    // ReqReplay has no reply command of its own here. The stored hand decides: row 62 comes back
    // as RspReplayBP and row 61 as RspReplayDZ.
    const int RP = proto::ReqReplay, BPR = proto_bigpinea::RspReplayBP;
    const std::string none = "<none>";
    // The handlers differ in how they fail. Hold'em replays and text guides answer with an error
    // message, while flower-card replays and ReqReplay stay silent and leave a line in the log. A
    // client of the latter two gets no sign of the failure.
    const std::vector<Case> cases = {
        {"hold'em replay", DZ, dz_req(61, 23), DZR, dz.SerializeAsString()},
        {"hold'em replay, no row", DZ, dz_req(99999, 23), DZR, missing.SerializePartialAsString()},
        {"hold'em replay, damaged", DZ, dz_req(63, 23), DZR, missing.SerializePartialAsString()},
        {"hold'em replay, play type without a database", DZ, dz_req(61, 99), DZR,
         missing.SerializePartialAsString()},
        {"hold'em replay cut to a frame", DZ, dz_req(64, 23), DZR, big_cut.SerializeAsString()},
        {"text guide of a collected hand", TG, guide_req(61, 23), TGR, guide_answer.SerializeAsString()},
        {"text guide without its pot", TG, guide_req(63, 23), TGR, guide_missing.SerializePartialAsString()},
        {"text guide, no row", TG, guide_req(99999, 23), TGR, guide_missing.SerializePartialAsString()},
        {"flower-card replay", KHP, khp_req(51), KHPR, khp.SerializeAsString()},
        {"flower-card replay, damaged", KHP, khp_req(52), KHPR, none},
        {"flower-card replay, no row", KHP, khp_req(99999), KHPR, none},
        {"replay of a big-pineapple hand", RP, replay_req("62"), BPR, bp_answer.SerializeAsString()},
        {"replay of a hold'em hand", RP, replay_req("61"), DZR, dz.SerializeAsString()},
        {"replay, digits first", RP, replay_req("61xyz"), DZR, dz.SerializeAsString()},
        {"replay, no digits: id 0", RP, replay_req("abc"), DZR, none},
        {"replay, no row", RP, replay_req("99999"), DZR, none},
        {"replay, damaged", RP, replay_req("63"), DZR, none},
    };
    std::unique_ptr<GatewayClient> player = Player(23);
    for (const Case& c : cases) {
        GatewayClient::Frame frame;
        const bool answered = Ask(*player, c.cmd, *c.req, c.reply_cmd, &frame);
        EXPECT_EQ(c.reply != none, answered) << c.what;
        if (answered && c.reply != none) EXPECT_EQ(c.reply, frame.body) << c.what;
        // Ask() has taken the expected frame by now, so anything still queued under the four reply
        // commands is one too many. In the silent cases this also catches an answer sent under
        // another of these commands.
        EXPECT_FALSE(Queued(*player, DZR) || Queued(*player, BPR) || Queued(*player, KHPR) ||
                     Queued(*player, TGR))
            << c.what << ": a second answer";
    }
    // These lines tell failures apart that look alike to the player: no row, a row that does not
    // parse and a reply that was cut. The id 0 comes from the request "abc".
    for (const char* line : {
             "(ERROR) OnReqReplay_DZ|video not find,id:99999",
             "(ERROR) OnReqReplay_DZ|game_log.data,id:63,stored CProtoRspReplayDZ does not parse",
             "(ERROR) OnReqReplay_DZ|reply cut to fit one frame,mid:23,rows sent:5 of 10",
             "(ERROR) OnReqTextGuideDZ|parse is error ! game_log.text_data,id:63",
             "(ERROR) OnReqReplay_KHP|video not find,id:99999",
             "(ERROR) OnReqReplay_KHP|game_log.data,id:52,stored CProtoRspReplayKHP does not parse",
             "(ERROR) OnReqReplay|video not find,id:0",
             "(ERROR) OnReqReplay|video not find,id:99999",
         }) {
        EXPECT_TRUE(run_.HallLogged(line)) << line;
    }
}

}  // namespace
