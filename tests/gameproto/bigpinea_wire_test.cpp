// Wire behaviour of the big-pineapple schema: exact encodings, required
// fields, retained unknown data, and a stored replay answered by the hall.
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bigpinea.pb.h"
#include "game_client.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using wiretest::CheckCompleteness;
using wiretest::CheckEncodings;
using wiretest::CheckFieldless;
using wiretest::CheckPartialRereads;
using wiretest::Completeness;
using wiretest::Encoding;
using wiretest::FromHex;
using wiretest::PartialReread;
using wiretest::ToHex;

// A tag is the field number times eight plus the wire type, so a desk id of 0 gives 48 00 (field
// 9, varint) and a game type of 25 gives 68 19 (field 13). Setting a field to its default still
// writes it, while leaving it unset writes nothing. Clients and stored games depend on these
// bytes, so a changed field number or type in the schema shows up here.
TEST(BigPineaWire, ExactEncodings) {
    // A row holds a label, the message type, its content in text format and the expected bytes in
    // hex. Output follows field numbers, not the order of the text: m_ReFantasy (17) is given
    // before m_handlerFinish (16), yet 80 01 01 comes before 88 01 05. A negative number is
    // sign-extended to 64 bits and takes ten bytes, so -3 is fd, eight times ff, then 01. Nested
    // messages carry a length: the suit entry's 0c covers its twelve bytes.
    const std::vector<Encoding> cases = {
        {"desk id never set", "proto_bigpinea.CProtoRspReplayBP", "", ""},
        {"desk id set to its default", "proto_bigpinea.CProtoRspReplayBP", "m_deskId: 0", "48 00"},
        {"game type the hall sets", "proto_bigpinea.CProtoRspReplayBP", "m_game_type: 25", "68 19"},
        {"text guide request without count", "proto_bigpinea.CProtoReqTextGuideBP", "", ""},
        {"empty settlement text", "proto_bigpinea.CProtoAccountGuideCalBP", "", ""},
        {"empty card list", "proto_bigpinea.CProtoCardBP", "", ""},
        {"empty placement request", "proto_bigpinea.CProtoReqUserPlaceCards", "", ""},
        {"empty other-hand entry", "proto_bigpinea.CProtoRspShowCardBP.CProtoItem", "", ""},
        {"empty end show", "proto_bigpinea.CProtoNotifyEndShowCardBP", "", ""},
        {"empty scores", "proto_bigpinea.CProtoNotifyCalScoreBP", "", ""},
        // Fields 16 and 17 take two-byte tags.
        {"two-byte tags", "proto_bigpinea.CProtoRspShowCardBP", "m_ReFantasy: 5 m_handlerFinish: true",
         "80 01 01 88 01 05"},
        {"alive seats unpacked", "proto_bigpinea.CProtoRspShowCardBP",
         "m_seatno: 1 m_status: 0 m_factor: 2 m_alive_seatno: 1 m_alive_seatno: 3",
         "08 01 10 00 18 02 30 01 30 03"},
        {"presence, not value, decides", "proto_bigpinea.CProtoRspShowCardBP",
         "m_handshow: false m_handcount: 0 m_Fantasy: 0", "48 00 50 00 78 00"},
        {"game count 0 set", "proto_bigpinea.CProtoNotifyFinalReportBP", "game_count: 0", "10 00"},
        {"cost set to empty text", "proto_bigpinea.CProtoCurOpInfo", "m_iSeatNo: 1 m_iOpTime: 2 m_cost: ''",
         "08 01 10 02 1a 00"},
        {"negative all-win score", "proto_bigpinea.AllWinScore", "m_seatNo: 1 m_score: -3",
         "08 01 10 fd ff ff ff ff ff ff ff ff 01"},
        {"negative err", "proto_bigpinea.CProtoRspShowRemainCardBP", "err: -1",
         "08 ff ff ff ff ff ff ff ff ff 01"},
        {"bet written after the lists", "proto_bigpinea.CSubProtoEndScoreBP",
         "m_bet: '5' m_allWinScore { m_seatNo: 2 m_score: 4 } m_roadScore { m_roadId: 1 m_roadScore: '3' } "
         "m_finalScore: '2' m_iTotalScore: '1' m_iSeatNo: 1 m_bWinner: true",
         "08 01 10 01 1a 01 31 22 01 32 2a 05 08 01 12 01 33 32 04 08 02 10 04 3a 01 35"},
        // A road's score is a number; the settlement's road score is text.
        {"road score as a number", "proto_bigpinea.CProtoRoadInfo", "m_roadid: 1 m_roadscore: 6",
         "08 01 20 06"},
        {"road score as text", "proto_bigpinea.RoadScore", "m_roadId: 1 m_roadScore: '6'", "08 01 12 01 36"},
        {"suit cards in order", "proto_bigpinea.CProtoRspCardReader",
         "m_CardsSuit { m_Suit: 1 m_SuitCount: 2 m_suitCards: 'Ah' m_suitCards: '2h' }",
         "0a 0c 08 01 10 02 1a 02 41 68 1a 02 32 68"},
    };
    CheckEncodings(cases);
}

// With no declared fields there is nothing to write and nothing that can be missing, so an empty
// body is a whole message. Adding a required field to one of these types would break that for
// peers that send nothing.
TEST(BigPineaWire, FieldlessMessagesAreEmptyAndComplete) {
    CheckFieldless({"proto_bigpinea.CProtoReqShowRemainCardBP", "proto_bigpinea.CProtoReqAddDelayTimeBP",
                    "proto_bigpinea.CProtoReqCardReader"});
}

// A macro rather than a constant, because the cases join it to the following literal at compile
// time. The trailing space keeps the last value apart from the next field name.
#define BP_REPLAY_HEAD "err: 0 m_state: 1 m_zhuang: 2 m_time: 3 m_curCircle: 4 m_maxCircle: 5 "
// The three required fields of a card view. There is no trailing space here, so text appended to
// it has to start with one.
#define BP_SEAT "m_seatno: 1 m_status: 0 m_factor: 1"

// A required field counts as present once it is set, even to 0 or ''. The check goes down into
// each submessage that is set: a seat without its player id inside m_text and m_EndCardsShow makes
// the whole step incomplete. A submessage that is absent, if itself optional, costs nothing, which
// is why a reconnect answer with no content passes while one with a half-filled view fails.
TEST(BigPineaWire, RequiredFields) {
    // The last member is whether the message counts as complete. The replay rows drop one of the
    // six head fields at a time, so a field that turned optional would fail the row named after
    // it. Rows that expect true guard the other direction, a field newly made required.
    const std::vector<Completeness> cases = {
        {"replay with its six", "proto_bigpinea.CProtoRspReplayBP", BP_REPLAY_HEAD, true},
        {"replay without err", "proto_bigpinea.CProtoRspReplayBP",
         "m_state: 1 m_zhuang: 2 m_time: 3 m_curCircle: 4 m_maxCircle: 5", false},
        {"replay without m_state", "proto_bigpinea.CProtoRspReplayBP",
         "err: 0 m_zhuang: 2 m_time: 3 m_curCircle: 4 m_maxCircle: 5", false},
        {"replay without m_zhuang", "proto_bigpinea.CProtoRspReplayBP",
         "err: 0 m_state: 1 m_time: 3 m_curCircle: 4 m_maxCircle: 5", false},
        {"replay without m_time", "proto_bigpinea.CProtoRspReplayBP",
         "err: 0 m_state: 1 m_zhuang: 2 m_curCircle: 4 m_maxCircle: 5", false},
        {"replay without m_curCircle", "proto_bigpinea.CProtoRspReplayBP",
         "err: 0 m_state: 1 m_zhuang: 2 m_time: 3 m_maxCircle: 5", false},
        {"replay without m_maxCircle", "proto_bigpinea.CProtoRspReplayBP",
         "err: 0 m_state: 1 m_zhuang: 2 m_time: 3 m_curCircle: 4", false},
        {"replay with a step without its kind", "proto_bigpinea.CProtoRspReplayBP",
         BP_REPLAY_HEAD "m_oper { m_seatIdx: 1 }", false},
        {"step kinds outside the enum still parse", "proto_bigpinea.CProtoRspReplayBP",
         BP_REPLAY_HEAD "m_oper { m_seatIdx: 1 m_optType: 0 } m_oper { m_seatIdx: 1 m_optType: 5 }", true},
        {"replay with a player lacking its score", "proto_bigpinea.CProtoRspReplayBP",
         BP_REPLAY_HEAD "m_userInfo { m_userid: 1 m_sex: 0 m_nikename: '' m_imageUrl: '' }", false},
        {"step with a card view lacking its factor", "proto_bigpinea.CProtoStepsInfoBP",
         "m_seatIdx: 1 m_optType: 1 m_startcards { m_seatno: 1 m_status: 0 }", false},
        {"step with a settlement whose seat lacks its player id", "proto_bigpinea.CProtoStepsInfoBP",
         "m_seatIdx: 1 m_optType: 4 m_text { m_EndCardsShow { m_seatInfo { m_seatno: 1 m_nike: '' } } }",
         false},
        {"step with a score line lacking its bet", "proto_bigpinea.CProtoStepsInfoBP",
         "m_seatIdx: 1 m_optType: 3 m_text { m_CalSocre { m_seatInfo { m_bWinner: true m_iSeatNo: 1 "
         "m_iTotalScore: '' m_finalScore: '' } } }",
         false},
        {"step with hand cards only", "proto_bigpinea.CProtoStepsInfoBP",
         "m_seatIdx: 1 m_optType: 1 m_HandCards { cards: 'Ah' }", true},
        {"text guide with its pot alone", "proto_bigpinea.CProtoRspTextGuideBP", "m_pot: 0", true},
        {"text guide without its pot", "proto_bigpinea.CProtoRspTextGuideBP",
         "game_count: 2 m_baseScore: '1'", false},
        {"card view with its three", "proto_bigpinea.CProtoRspShowCardBP", BP_SEAT, true},
        {"card view with a road lacking its number", "proto_bigpinea.CProtoRspShowCardBP",
         BP_SEAT " m_roadinfo { m_cards: 'Ah' }", false},
        {"card view with a placed card lacking its road", "proto_bigpinea.CProtoRspShowCardBP",
         BP_SEAT " m_roadcards { m_card: 'Ah' }", false},
        {"card view with empty other-hand entries", "proto_bigpinea.CProtoRspShowCardBP",
         BP_SEAT " m_OtherHandCount { }", true},
        {"placement request entry without road", "proto_bigpinea.CProtoReqUserPlaceCards",
         "m_roadcards { m_card: 'Ah' }", false},
        {"placement answer without its view", "proto_bigpinea.CProtoRspUserPlaceCards", "", false},
        {"placement notice with an incomplete view", "proto_bigpinea.CProtoNotifyUserPlaceCards",
         "m_stInfo { m_seatno: 1 }", false},
        {"start with a seat lacking its score", "proto_bigpinea.CProtoNotifyStartGameBP",
         "m_iDealer: 1 m_info { m_iSeatNo: 1 m_state: 0 }", false},
        {"start without seats", "proto_bigpinea.CProtoNotifyStartGameBP", "m_iDealer: 1", true},
        {"operation without seat", "proto_bigpinea.CProtoRspUserOperationBP", "m_curOp: 1 mid: 2", false},
        {"final report with game count only", "proto_bigpinea.CProtoNotifyFinalReportBP", "game_count: 0",
         true},
        {"final report without game count", "proto_bigpinea.CProtoNotifyFinalReportBP",
         "m_info { m_iSeatNo: 1 } room_name: 'r'", false},
        {"final line with an incomplete player", "proto_bigpinea.CProtoNotifyFinalReportBP",
         "game_count: 1 m_info { m_userInfo { m_userid: 1 } }", false},
        {"score line whose all-win entry lacks its score", "proto_bigpinea.CProtoNotifyCalScoreBP",
         "m_seatInfo { m_bWinner: false m_iSeatNo: 1 m_iTotalScore: '' m_finalScore: '' m_bet: '' "
         "m_allWinScore { m_seatNo: 2 } }",
         false},
        {"snapshot with its four", "proto_bigpinea.CProtoNotifyTableShotBP",
         "m_iDealer: 1 m_curRound: 2 m_iRoomStatu: 3 m_iGameStatu: 4", true},
        {"snapshot with a card view lacking its factor", "proto_bigpinea.CProtoNotifyTableShotBP",
         "m_iDealer: 1 m_curRound: 2 m_iRoomStatu: 3 m_iGameStatu: 4 "
         "m_tableCardInfo { m_seatno: 1 m_status: 0 }",
         false},
        {"snapshot with a turn lacking its time", "proto_bigpinea.CProtoNotifyTableShotBP",
         "m_iDealer: 1 m_curRound: 2 m_iRoomStatu: 3 m_iGameStatu: 4 m_curOpInfo { m_iSeatNo: 1 }", false},
        {"current seats without entries", "proto_bigpinea.CProtoNotifyCurrentSeatBP", "", true},
        {"current seat lacking its seat", "proto_bigpinea.CProtoNotifyCurrentSeatBP",
         "m_optionseat { m_iOpTime: 1 }", false},
        {"reconnect with nothing", "proto_bigpinea.CProtoRspReconnectBP", "", true},
        {"reconnect with an incomplete view", "proto_bigpinea.CProtoRspReconnectBP",
         "m_cardInfo { m_seatno: 1 }", false},
        {"delay answer without info", "proto_bigpinea.CProtoRspAddDelayTimeBP", "err: 0", false},
        {"delay answer with the two needed", "proto_bigpinea.CProtoRspAddDelayTimeBP",
         "err: 0 info { m_iSeatNo: 1 m_iOpTime: 10 }", true},
        {"seat entry with a road lacking its number", "proto_bigpinea.CSubTableInfoBP",
         "m_iSeatNo: 1 m_iStatu: 0 m_cur_factor: 1 m_roadinfo { m_face: 1 }", false},
        {"card reader suit without count", "proto_bigpinea.CProtoRspCardReader", "m_CardsSuit { m_Suit: 1 }",
         false},
        {"card reader suit without cards", "proto_bigpinea.CProtoRspCardReader",
         "m_CardsSuit { m_Suit: 1 m_SuitCount: 0 }", true},
        {"test cards without a card", "proto_bigpinea.CProtoReqSetTestCards", "", true},
    };
    CheckCompleteness(cases);
}

// Reading and writing back may change the layout but must not lose data. Fields the schema doesn't
// know are kept and written after the known ones, so 90 01 01 (field 18) moves behind 08 01.
// Several inputs lack required fields, such as a card view with just its seat, so these cases
// concern partial messages.
TEST(BigPineaWire, RereadsKeepWhatTheSchemaDoesNotDeclare) {
    // A row gives the input bytes, the text form after reading and the bytes written back. In 22
    // 01 32 field 4 arrives as length-delimited though it is declared as a varint, so it is held
    // as unknown data instead of being converted. The packed list 32 02 01 02 is accepted and
    // leaves unpacked as 30 01 30 02. The flag's varint 80 80 80 80 10 is 2 to the power 32, and
    // it is written back as plain 01.
    const std::vector<PartialReread> cases = {
        {"undeclared field 18", "proto_bigpinea.CProtoRspShowCardBP", "90 01 01 08 01", "m_seatno: 1 18: 1",
         "08 01 90 01 01"},
        {"declared number with another wire type", "proto_bigpinea.CProtoCurOpInfo", "1a 01 31 22 01 32",
         "m_cost: \"1\" 4: \"2\"", "1a 01 31 22 01 32"},
        {"packed alive seats", "proto_bigpinea.CProtoRspShowCardBP", "32 02 01 02",
         "m_alive_seatno: 1 m_alive_seatno: 2", "30 01 30 02"},
        {"mixed packed and unpacked seats", "proto_bigpinea.CProtoRspShowCardBP", "30 09 32 02 01 02 30 07",
         "m_alive_seatno: 9 m_alive_seatno: 1 m_alive_seatno: 2 m_alive_seatno: 7",
         "30 09 30 01 30 02 30 07"},
        // This runtime reads any non-zero varint as true; the older one looked
        // at the low 32 bits only and read this one as false.
        {"flag from a varint with zero low bits", "proto_bigpinea.CProtoRspShowCardBP", "48 80 80 80 80 10",
         "m_handshow: true", "48 01"},
        {"fields out of order", "proto_bigpinea.CProtoRspUserOperationBP", "18 03 10 02 08 01",
         "m_curOp: 1 mid: 2 seatno: 3", "08 01 10 02 18 03"},
    };
    CheckPartialRereads(cases);
}

// A big-pineapple game as a game server records it (without m_game_type).
proto_bigpinea::CProtoRspReplayBP RecordedGame() {
    // Whatever is required must be set at each level below, since the replay test first asserts
    // that this message is complete. The order of the steps matters too: that test reaches the
    // report step by its index, 2.
    proto_bigpinea::CProtoRspReplayBP r;
    // Zero is also what an unset err would read as, but the call is needed: it marks the field as
    // present, and without it the replay would be incomplete.
    r.set_err(0);
    r.set_m_state(1);
    r.set_m_zhuang(2);
    r.set_m_time(1700000000);
    r.set_m_curcircle(1);
    r.set_m_maxcircle(8);
    r.set_creater_name("host");
    // Yields players 200 "north" and 201 "south". The steps below refer to the first by the same
    // id and name. The score is text, so "0" is a string of one character.
    for (int i = 0; i < 2; ++i) {
        proto::CProtoUserInfo* u = r.add_m_userinfo();
        u->set_m_userid(200 + i);
        u->set_m_sex(1);
        u->set_m_score("0");
        u->set_m_nikename(i == 0 ? "north" : "south");
        u->set_m_imageurl("http://img/" + std::to_string(i));
    }
    // Fills the three required fields of a card view. Each view in the game goes through it, as a
    // view left without one of them would make the entire replay incomplete.
    auto view = [](proto_bigpinea::CProtoRspShowCardBP* v, int seat) {
        v->set_m_seatno(seat);
        v->set_m_status(1);
        v->set_m_factor(1);
    };
    // The add_ and mutable_ calls return pointers into r, so the setters below edit the replay
    // itself and nothing has to be copied back.
    proto_bigpinea::CProtoStepsInfoBP* push = r.add_m_oper();
    push->set_m_seatidx(1);
    push->set_m_opttype(proto_bigpinea::CProtoStepsInfoBP::emPushCard);
    push->set_m_mid(200);
    push->set_m_nike("north");
    view(push->mutable_m_startcards(), 1);
    for (const char* c : {"Ah", "Kh", "Qh", "Jh", "Th"}) push->mutable_m_startcards()->add_m_holdcard(c);
    push->mutable_m_handcards()->add_cards("Ah");
    push->set_m_currentround(1);
    // This step leaves out the player id, name and round that the push step carries. They are
    // optional, so the record covers steps with and without them.
    proto_bigpinea::CProtoStepsInfoBP* place = r.add_m_oper();
    place->set_m_seatidx(1);
    place->set_m_opttype(proto_bigpinea::CProtoStepsInfoBP::emPlaceCard);
    view(place->mutable_m_startcards(), 1);
    auto* road = place->mutable_m_startcards()->add_m_roadinfo();
    road->set_m_roadid(3);
    road->add_m_cards("Ah");
    road->add_m_cards("Kh");
    // The placed card repeats road 3 and "Kh" from the road above; the road lists the cards lying
    // there, this entry a single card with its road.
    auto* placed = place->mutable_m_startcards()->add_m_roadcards();
    placed->set_m_roadid(3);
    placed->set_m_card("Kh");
    place->mutable_m_startcards()->set_m_handlerfinish(true);
    // Setting 0 explicitly puts 88 01 00 on the wire, so the round trip also covers a field that
    // is present with its default value.
    place->mutable_m_startcards()->set_m_refantasy(0);
    // The settlement step has two parts under m_text: the cards shown with the seat's owner, and
    // the score lines. Both hold required fields of their own, four levels below the replay at the
    // deepest.
    proto_bigpinea::CProtoStepsInfoBP* report = r.add_m_oper();
    report->set_m_seatidx(0);
    report->set_m_opttype(proto_bigpinea::CProtoStepsInfoBP::emReport);
    auto* shown = report->mutable_m_text()->mutable_m_endcardsshow();
    view(shown->add_m_stinfo(), 1);
    auto* who = shown->add_m_seatinfo();
    who->set_m_seatno(1);
    who->set_m_nike("north");
    who->set_m_mid(200);
    auto* score = report->mutable_m_text()->mutable_m_calsocre()->add_m_seatinfo();
    score->set_m_bwinner(true);
    score->set_m_iseatno(1);
    score->set_m_itotalscore("6");
    score->set_m_finalscore("6");
    // The replay test clears this required field to make a damaged game, so it must be set here
    // for the undamaged one to pass.
    score->set_m_bet("1");
    auto* rs = score->add_m_roadscore();
    rs->set_m_roadid(3);
    rs->set_m_roadscore("2");
    auto* aw = score->add_m_allwinscore();
    aw->set_m_seatno(2);
    // Unlike the text scores above, this is a number; -6 takes the ten-byte form, beginning with
    // fa.
    aw->set_m_score(-6);
    return r;
}

// The hall parses the stored game, sets m_game_type to 25 and sends the rest
// as stored, undeclared numbers included, after the declared fields.
TEST(BigPineaStoredGames, ReplayAnsweredWithGameType) {
    const proto_bigpinea::CProtoRspReplayBP stored = RecordedGame();
    // Checked first because the later comparisons use these bytes as their reference; on failure
    // the message names the missing fields.
    ASSERT_TRUE(stored.IsInitialized()) << stored.InitializationErrorString();
    const std::string data = stored.SerializeAsString();
    // The tag is 127 * 8 + 0 = 1016, which as a varint is f8 07.
    const std::string extra = FromHex("f8 07 01");  // field 127, varint 1

    proto_bigpinea::CProtoRspReplayBP read;
    ASSERT_TRUE(read.ParseFromString(data));
    EXPECT_TRUE(MessageDifferencer::Equals(stored, read));
    // A stored game without the type must read as unset, not as a type of 0, so that the next call
    // is what adds the field.
    EXPECT_FALSE(read.has_m_game_type());
    read.set_m_game_type(proto::emPlayType_BigPinea);
    // The type can simply be appended because fields are written by number and the expected place
    // of field 13 is after everything the stored game sets. The 19 also pins the enum constant to
    // 25. Comparing hex makes a mismatch readable.
    EXPECT_EQ(ToHex(read.SerializeAsString()), ToHex(data + FromHex("68 19")));

    proto_bigpinea::CProtoRspReplayBP with_extra;
    // The unknown field is put in front on purpose: the output below has it at the end, which
    // shows that it was kept and moved rather than passed through in place.
    ASSERT_TRUE(with_extra.ParseFromString(extra + data));
    with_extra.set_m_game_type(25);
    EXPECT_EQ(ToHex(with_extra.SerializeAsString()), ToHex(data + FromHex("68 19") + extra));

    // A stored game that fails the required check is answered all the same,
    // with everything the parse read.
    google::protobuf::LogSilencer quiet;
    proto_bigpinea::CProtoRspReplayBP damaged = stored;
    // Index 2 is the report step and 0 its sole score line. One missing field this deep is enough
    // to fail the check for the whole replay.
    damaged.mutable_m_oper(2)->mutable_m_text()->mutable_m_calsocre()->mutable_m_seatinfo(0)->clear_m_bet();
    // The partial variant skips the required-field check, which this message would not pass.
    const std::string damaged_data = damaged.SerializePartialAsString();
    proto_bigpinea::CProtoRspReplayBP partial;
    // Parsing returns false because m_bet is missing, but that check comes after the bytes are
    // read, so the fields stay in the message and can still be sent.
    EXPECT_FALSE(partial.ParseFromString(damaged_data));
    partial.set_m_game_type(25);
    // Writing has to be partial as well, since setting the type does not make the game complete.
    // The result is the damaged bytes plus the two for the type.
    EXPECT_EQ(ToHex(partial.SerializePartialAsString()), ToHex(damaged_data + FromHex("68 19")));
}

TEST(BigPineaWire, UnsetFieldsReadTheirDefaults) {
    proto_bigpinea::CProtoNotifyTableShotBP shot;
    // The bytes hold just the four required fields, 1 to 4, with the values 1 to 4. The seat and
    // pause time are absent, and their getters return 0 rather than failing.
    ASSERT_TRUE(shot.ParseFromString(FromHex("08 01 10 02 18 03 20 04")));
    EXPECT_EQ(shot.m_iseatno(), 0);
    EXPECT_EQ(shot.m_pausetime(), 0);
    proto_bigpinea::CSubTableInfoBP seat;
    ASSERT_TRUE(seat.ParseFromString(FromHex("08 01 10 00 18 01")));
    EXPECT_FALSE(seat.has_m_roadinfo());
    // Reading an unset submessage gives a shared default instance, not null, so chained getters
    // work without a has_ check. Only has_m_roadinfo tells an absent road from one numbered 0.
    EXPECT_EQ(seat.m_roadinfo().m_roadid(), 0);
    EXPECT_EQ(seat.m_roadinfo().m_cards_size(), 0);
    proto_bigpinea::CProtoRspAddDelayTimeBP delay;
    // err is 0, then info takes four bytes: seat 1 and operation time 0a, which is 10. Its cost
    // and m_second are left out.
    ASSERT_TRUE(delay.ParseFromString(FromHex("08 00 12 04 08 01 10 0a")));
    EXPECT_FALSE(delay.info().has_m_cost());
    EXPECT_EQ(delay.info().m_cost(), "");
    EXPECT_EQ(delay.info().m_second(), 0);
    // Nothing is parsed here or for the replay below: a new message gives the same defaults as one
    // read without the field.
    proto_bigpinea::CProtoReqTextGuideBP request;
    EXPECT_FALSE(request.has_game_count());
    EXPECT_EQ(request.game_count(), 0);
    proto_bigpinea::CProtoRspReplayBP replay;
    // The getter returns 0 both for an unset desk id and for one set to 0. Code that must tell
    // them apart needs has_, as the first is written as nothing and the second as 48 00.
    EXPECT_FALSE(replay.has_m_deskid());
    EXPECT_EQ(replay.m_deskid(), 0);
}

}  // namespace
