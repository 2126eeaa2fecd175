// Wire behaviour of the doudizhu schema: exact encodings, explicit and enum
// defaults, required fields, undeclared enum values, and the replay record.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/util/message_differencer.h>
#include <google/protobuf/wire_format_lite.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doudizhu.pb.h"
#include "game_client.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using wiretest::CheckCompleteness;
using wiretest::CheckEncodings;
using wiretest::CheckRereads;
using wiretest::Completeness;
using wiretest::Encoding;
using wiretest::Reread;
using wiretest::ToHex;

// The text forms may list the fields in any order, because the writer goes by field number. In the
// snapshot seat m_tuoguan is given first and leaves last as 78 01, which is field 15. Values of
// false, 0 and empty text are written here because they were set.
TEST(DoudizhuWire, ExactEncodings) {
    // Keys from field 16 on need two bytes, since the number is shifted left by three: field 16 as
    // a varint is 128, written 80 01, and field 25 as a submessage is 202, written ca 01. The
    // value of emGuo, 255, takes ff 01. The score -5 is widened to 64 bits and takes ten bytes,
    // starting with fb. An empty m_multi { } has the length 0, yet its key is written, so it
    // differs from an absent one.
    const std::vector<Encoding> cases = {
        {"doubling set to its default", "proto_doudizhu.CProtoReqDouble", "m_double: 1", "08 01"},
        {"show cards false", "proto_doudizhu.CProtoReqMingCard", "m_bming: false", "08 00"},
        {"trustee play false", "proto_doudizhu.CProtoReqTuoGuan", "m_tuoguan: false", "08 00"},
        {"pass is 255", "proto_doudizhu.CProtoThinkItem", "m_card_type: emGuo", "08 ff 01"},
        {"type, main cards, then attached cards", "proto_doudizhu.CProtoThinkItem",
         "m_sub_cards: 'b' m_mar_cards: 'a' m_card_type: emDuiZi", "08 02 12 01 61 1a 01 62"},
        {"shown cards in order, empty one included", "proto_doudizhu.CProtoNotifyMingCard",
         "m_seat: 0 m_bming: true cards: 'x' cards: ''", "08 00 10 01 1a 01 78 1a 00"},
        {"play notice keys", "proto_doudizhu.CProtoNotifyDaPai",
         "m_timeout_dec: 't' m_cardcount: 17 m_decision { m_card_type: emGe } m_seat: 1",
         "08 01 12 02 08 01 50 11 5a 01 74"},
        {"negative seat", "proto_doudizhu.CProtoNotifyJiaoFen", "m_seat: -1 m_jiaofen: 3",
         "08 ff ff ff ff ff ff ff ff ff 01 10 03"},
        {"negative score", "proto_doudizhu.CProtoItemFinalReport",
         "m_seat: 1 m_bomb: 0 m_dizhu: 0 m_win: 0 m_high: 0 m_score: -5",
         "08 01 10 00 18 00 20 00 28 00 30 fb ff ff ff ff ff ff ff ff 01"},
        {"step fields 16 and 25 take two-byte tags", "proto_doudizhu.CProtoStepsInfo",
         "m_landlord: 2 m_multi { }", "80 01 02 ca 01 00"},
        {"replay fields 16 and 17 take two-byte tags", "proto_doudizhu.CProtoRspReplayDDZ",
         "m_kingcard: 'k' m_dicards: 'a' m_dicards: ''", "82 01 01 61 82 01 00 8a 01 01 6b"},
        {"desk id never set", "proto_doudizhu.CProtoRspReplayDDZ", "", ""},
        {"desk id set to its default", "proto_doudizhu.CProtoRspReplayDDZ", "m_deskId: 0", "48 00"},
        {"empty king card", "proto_doudizhu.CProtoNotifyStartGame", "m_kingcard: ''", "32 00"},
        {"final report flag false", "proto_doudizhu.CProtoNotifyFinalReport", "rightway: false", "08 00"},
        {"seat multiples with the seat only", "proto_doudizhu.CProtoNotifyUpdateMulit.Item", "m_seat: 2",
         "08 02"},
        {"snapshot seat in number order", "proto_doudizhu.CProtoItemTableShot",
         "m_tuoguan: true m_mcards: 'm' m_ocards: 'o' m_grab: 1 m_seat: 1 m_type: 2 m_dcount: 3",
         "08 01 10 02 18 03 2a 01 6f 32 01 6d 38 01 78 01"},
        {"snapshot in number order", "proto_doudizhu.CProtoNotifyTableShot",
         "m_ming_option: false seats_data { m_seat: 1 m_type: 0 m_grab: 0 } m_myCard: 'c' landlord: 2 "
         "center_option { m_card_type: emGuo } center_seat: 1 kingcards: 'k' dicards: 'd' m_pos: 0 "
         "room_state: emRoomState_Playing game_state: emGameState_Playing",
         "08 07 10 01 18 00 22 01 64 2a 01 6b 38 01 42 03 08 ff 01 50 02 5a 01 63 62 06 08 01 10 00 38 00 68 "
         "00"},
    };
    // The table asks for exact bytes and not for completeness: the step row has m_landlord and
    // m_multi alone, without the seat and kinds a step requires, and its encoding is still fixed.
    CheckEncodings(cases);
}

// Explicit defaults and enum defaults are read while a field is absent, and
// come back after Clear; they never make a required field present.
TEST(DoudizhuWire, DefaultsOfAbsentFields) {
    // The getter answers 1 for a field that was never set, yet the message stays incomplete.
    // Setting that very value makes the field present, completes the request and writes 08 01, so
    // a sender has to set it even when 1 is what it wants.
    proto_doudizhu::CProtoReqDouble dbl;
    EXPECT_FALSE(dbl.has_m_double());
    EXPECT_EQ(dbl.m_double(), 1);
    EXPECT_FALSE(dbl.IsInitialized());
    dbl.set_m_double(1);
    EXPECT_TRUE(dbl.IsInitialized());
    EXPECT_EQ(ToHex(dbl.SerializeAsString()), "08 01");
    dbl.set_m_double(4);
    // Clear goes back to the declared default of 1 and drops the 4; a number without an explicit
    // default would go back to 0.
    dbl.Clear();
    EXPECT_FALSE(dbl.has_m_double());
    EXPECT_EQ(dbl.m_double(), 1);
    EXPECT_EQ(proto_doudizhu::CProtoNotifyDouble().m_double(), 1);

    // In proto2 an enum field without an explicit default reads as the first value its enum lists,
    // a number as 0 and a flag as false. Temporaries are enough for these checks, since an
    // untouched message is being read.
    EXPECT_EQ(proto_doudizhu::CProtoNotifyQiangDiZhu().game_state(), proto_doudizhu::emGameState_Waiting);
    EXPECT_EQ(proto_doudizhu::CProtoReqJiaoFen().m_basescore(), 0);
    EXPECT_FALSE(proto_doudizhu::CProtoReqMingCard().m_bming());
    EXPECT_EQ(proto_doudizhu::CProtoThinkItem().m_card_type(), proto_doudizhu::CProtoThinkItem::emUnkoun);

    proto_doudizhu::CProtoRspTurnMyShow turn;
    EXPECT_EQ(turn.m_action(), proto_doudizhu::emMingPai);
    EXPECT_FALSE(turn.has_m_think());
    // Reading through an absent submessage goes to a shared default instance, so the getters work
    // and nothing is created. The repeated has_m_think check confirms that reading left the field
    // absent; calling mutable_m_think instead would make it present.
    EXPECT_EQ(turn.m_think().m_card_type(), proto_doudizhu::CProtoThinkItem::emUnkoun);
    EXPECT_EQ(turn.m_think().m_mar_cards_size(), 0);
    EXPECT_FALSE(turn.has_m_think());
    turn.set_m_action(proto_doudizhu::emUpdateMulti);
    turn.Clear();
    EXPECT_EQ(turn.m_action(), proto_doudizhu::emMingPai);

    // An empty snapshot reads the first states, misses its required fields and
    // writes nothing.
    proto_doudizhu::CProtoNotifyTableShot shot;
    EXPECT_EQ(shot.game_state(), proto_doudizhu::emGameState_Waiting);
    EXPECT_EQ(shot.room_state(), proto_doudizhu::emRoomState_Wait);
    EXPECT_FALSE(shot.IsInitialized());
    // Missing required fields do not disturb the size: it adds up the fields that are present,
    // here none, even though the getters above return valid states.
    EXPECT_EQ(shot.ByteSizeLong(), 0u);

    // A step with its seat only reads both enums as their first value, fails
    // the check and writes field 1 alone; Clear returns the enums to 1.
    proto_doudizhu::CProtoStepsInfo step;
    // Both enums read as 1 because their lists start there, which the last two checks state as
    // plain numbers. Since m_opttype and m_thinktype are missing, the partial writer is used, and
    // it gives 08 01 for the seat and nothing for the two defaults.
    step.set_m_seat(1);
    EXPECT_EQ(step.m_opttype(), proto_doudizhu::emMingPai);
    EXPECT_EQ(step.m_thinktype(), proto_doudizhu::emThink);
    EXPECT_FALSE(step.IsInitialized());
    EXPECT_EQ(ToHex(step.SerializePartialAsString()), "08 01");
    step.set_m_opttype(proto_doudizhu::emDaPai);
    step.set_m_thinktype(proto_doudizhu::emThinkResult);
    // Creates two nested levels in one chain of calls. After Clear the outer one is absent, and
    // the same path read through the getters gives 0 from the default instances.
    step.mutable_m_multi()->mutable_room_mulit()->set_m_total_mulit(8);
    step.Clear();
    EXPECT_FALSE(step.has_m_multi());
    EXPECT_EQ(step.m_multi().room_mulit().m_total_mulit(), 0);
    EXPECT_EQ(step.m_opttype(), 1);
    EXPECT_EQ(step.m_thinktype(), 1);
}

// A complete set of table multiples; the round report row that leaves out m_total_mulit is
// expected to fail. The text ends without a blank, so a row that appends a field begins its own
// literal with one.
#define DDZ_MULIT                                                                                    \
    "room_mulit { m_init_mulit: 1 m_ming_mulit: 1 m_grab_mulit: 1 m_dipai_mulit: 1 m_bomb_mulit: 1 " \
    "m_spring_mulit: 1 m_total_mulit: 1 }"
// A step that is complete by itself. It ends without a blank, like the multiples, so what follows
// in a row brings its own.
#define DDZ_STEP "m_seat: 1 m_opttype: emDaPai m_thinktype: emThinkResult"
// The five required fields of a record, ending in a blank so that m_oper, m_playtype or m_userInfo
// can be pasted straight on.
#define DDZ_RECORD "m_state: 0 m_zhuang: 1 m_time: 2 m_curCircle: 1 m_maxCircle: 9 "

TEST(DoudizhuWire, RequiredFields) {
    // Each row holds a label, a type, a text form and whether the result is complete. A default
    // does not satisfy the check: the empty doubling fails although m_double reads as 1. What
    // counts is presence and not the value, so emUnkoun is enough for a combination. List entries
    // are checked one by one, so a record fails for its third step although the two before it are
    // complete. An m_multi that is present must hold the table's multiples, while a step may do
    // without m_multi altogether.
    const std::vector<Completeness> cases = {
        {"call without points", "proto_doudizhu.CProtoReqJiaoFen", "m_basescore: 1", false},
        {"call notice without seat", "proto_doudizhu.CProtoNotifyJiaoFen", "m_jiaofen: 1", false},
        {"grab notice without state", "proto_doudizhu.CProtoNotifyQiangDiZhu", "m_seat: 1 m_grab: 0", false},
        {"grab notice in the last state", "proto_doudizhu.CProtoNotifyQiangDiZhu",
         "m_seat: 1 m_grab: 0 game_state: emGameState_Freezing", true},
        {"doubling with its default only", "proto_doudizhu.CProtoReqDouble", "", false},
        {"show-cards request without its flag", "proto_doudizhu.CProtoReqMingCard", "", false},
        {"show-cards notice without cards", "proto_doudizhu.CProtoNotifyMingCard", "m_seat: 1 m_bming: false",
         true},
        {"empty show-cards result", "proto_doudizhu.CProtoNotifyResultMingCard", "", true},
        {"empty reconnect answer", "proto_doudizhu.CProtoRspReconnect", "", true},
        {"combination with its type only", "proto_doudizhu.CProtoThinkItem", "m_card_type: emUnkoun", true},
        {"play without combination", "proto_doudizhu.CProtoReqDaPai", "m_is_robot: true", false},
        {"play whose combination lacks its type", "proto_doudizhu.CProtoReqDaPai",
         "m_decision { m_mar_cards: '3' }", false},
        {"play notice without card count", "proto_doudizhu.CProtoNotifyDaPai",
         "m_seat: 1 m_decision { m_card_type: emGe }", false},
        {"turn with an incomplete think item", "proto_doudizhu.CProtoRspTurnMyShow",
         "m_time: 15 m_action: emDaPai m_roundid: 1 m_think { }", false},
        {"turn with an incomplete centre play", "proto_doudizhu.CProtoRspTurnMyShow",
         "m_time: 15 m_action: emDaPai m_roundid: 1 center_option { m_sub_cards: '4' }", false},
        {"turn without round id", "proto_doudizhu.CProtoRspTurnMyShow", "m_time: 15 m_action: emDaPai",
         false},
        {"turn complete", "proto_doudizhu.CProtoRspTurnMyShow", "m_time: 15 m_action: emDaPai m_roundid: 1",
         true},
        {"multiples without the table's", "proto_doudizhu.CProtoNotifyUpdateMulit",
         "seats_mulit { m_seat: 1 }", false},
        {"multiples with a seat lacking its number", "proto_doudizhu.CProtoNotifyUpdateMulit",
         DDZ_MULIT " seats_mulit { m_total_mulit: 2 }", false},
        {"multiples complete", "proto_doudizhu.CProtoNotifyUpdateMulit",
         DDZ_MULIT " seats_mulit { m_seat: 1 }", true},
        {"round report without multiples", "proto_doudizhu.CProtoNotifyRoundReport", "", false},
        {"round report without entries", "proto_doudizhu.CProtoNotifyRoundReport",
         "m_detail_mulit { " DDZ_MULIT " }", true},
        {"round report whose table multiples lack the total", "proto_doudizhu.CProtoNotifyRoundReport",
         "m_detail_mulit { room_mulit { m_init_mulit: 1 m_ming_mulit: 1 m_grab_mulit: 1 m_dipai_mulit: 1 "
         "m_bomb_mulit: 1 m_spring_mulit: 1 } }",
         false},
        {"round entry without spring", "proto_doudizhu.CProtoNotifyRoundReport",
         "m_detail_mulit { " DDZ_MULIT
         " } m_reports { m_seat: 1 m_type: 0 m_score: 2 m_bomb: 0 m_win: true }",
         false},
        {"final report without its flag", "proto_doudizhu.CProtoNotifyFinalReport", "", false},
        {"final entry lacking high", "proto_doudizhu.CProtoNotifyFinalReport",
         "rightway: true m_reports { m_seat: 1 m_bomb: 0 m_dizhu: 0 m_win: 0 m_score: 0 }", false},
        {"start without king card", "proto_doudizhu.CProtoNotifyStartGame", "landlord: 1 m_dicards: 'a'",
         false},
        {"start seat lacking its hand count", "proto_doudizhu.CProtoNotifyStartGame",
         "m_kingcard: 'k' seats_data { m_seat: 1 }", false},
        {"snapshot complete", "proto_doudizhu.CProtoNotifyTableShot",
         "game_state: emGameState_Waiting room_state: emRoomState_Wait center_seat: 0 "
         "center_option { m_card_type: emGuo }",
         true},
        {"snapshot whose centre play lacks its type", "proto_doudizhu.CProtoNotifyTableShot",
         "game_state: emGameState_Waiting room_state: emRoomState_Wait center_seat: 0 center_option { }",
         false},
        {"snapshot seat without grab", "proto_doudizhu.CProtoNotifyTableShot",
         "game_state: emGameState_Waiting room_state: emRoomState_Wait center_seat: 0 "
         "center_option { m_card_type: emGuo } seats_data { m_seat: 1 m_type: 0 }",
         false},
        {"replay request", "proto_doudizhu.CProtoReqReplayDDZ", "m_videoId: 3", true},
        {"record with its five", "proto_doudizhu.CProtoRspReplayDDZ", DDZ_RECORD, true},
        {"record without m_time", "proto_doudizhu.CProtoRspReplayDDZ",
         "m_state: 0 m_zhuang: 1 m_curCircle: 1 m_maxCircle: 9", false},
        {"record whose third step has a typeless decision", "proto_doudizhu.CProtoRspReplayDDZ",
         DDZ_RECORD "m_oper { " DDZ_STEP " } m_oper { " DDZ_STEP " } m_oper { " DDZ_STEP " m_decision { } }",
         false},
        {"record whose step has multiples without the table's", "proto_doudizhu.CProtoRspReplayDDZ",
         DDZ_RECORD "m_oper { " DDZ_STEP " m_multi { } }", false},
        {"record with complete steps", "proto_doudizhu.CProtoRspReplayDDZ",
         DDZ_RECORD "m_oper { " DDZ_STEP
                    " m_decision { m_card_type: emZhaDan } m_dapaiopt { m_card_type: emGe } "
                    "center_option { m_card_type: emGuo } m_multi { " DDZ_MULIT " } }",
         true},
        {"record with an empty play type", "proto_doudizhu.CProtoRspReplayDDZ", DDZ_RECORD "m_playtype { }",
         false},
        {"record with a player lacking its image", "proto_doudizhu.CProtoRspReplayDDZ",
         DDZ_RECORD "m_userInfo { m_userid: 1 m_sex: 0 m_score: '' m_nikename: '' }", false},
        {"step without think type", "proto_doudizhu.CProtoStepsInfo", "m_seat: 1 m_opttype: emJiaoFen",
         false},
    };
    CheckCompleteness(cases);
}

// Bytes as another writer may send them. A number that is not a value of the
// field's enum leaves the field as it was and is kept, sign-extended, among
// the unknown fields, which are written back after the declared ones.
TEST(DoudizhuWire, RereadsKeepUndeclaredNumbersAndValues) {
    // The last value of a row tells whether the message read has its required fields. A number
    // outside the enum does not count as set: with state 10 the grab notice is incomplete and
    // shows 3: 10 among the unknown fields. When a valid state came first, 18 03 stays and 18 0a
    // is written after it, so the notice is complete. The value -1 shows as 18446744073709551615,
    // its 64-bit form. Two decisions merge into one: type 2 replaces 1 and the cards add up,
    // giving 2 + 3 + 3 = 8 bytes behind 0a 08.
    const std::vector<Reread> cases = {
        {"game state 10", "proto_doudizhu.CProtoNotifyQiangDiZhu", "18 0a 08 01 10 02",
         "m_seat: 1 m_grab: 2 3: 10", "08 01 10 02 18 0a", false},
        {"game state -1", "proto_doudizhu.CProtoNotifyQiangDiZhu",
         "18 ff ff ff ff ff ff ff ff ff 01 08 01 10 02", "m_seat: 1 m_grab: 2 3: 18446744073709551615",
         "08 01 10 02 18 ff ff ff ff ff ff ff ff ff 01", false},
        {"a bad state after a good one", "proto_doudizhu.CProtoNotifyQiangDiZhu", "08 01 10 02 18 03 18 0a",
         "m_seat: 1 m_grab: 2 game_state: emGameState_QiangDiZhu 3: 10", "08 01 10 02 18 03 18 0a", true},
        {"combination type 13", "proto_doudizhu.CProtoThinkItem", "08 0d 12 01 33",
         "m_mar_cards: \"3\" 1: 13", "12 01 33 08 0d", false},
        {"combination type -1", "proto_doudizhu.CProtoThinkItem", "08 ff ff ff ff ff ff ff ff ff 01",
         "1: 18446744073709551615", "08 ff ff ff ff ff ff ff ff ff 01", false},
        {"snapshot states 10 and 3", "proto_doudizhu.CProtoNotifyTableShot",
         "08 0a 10 03 38 00 42 02 08 00 68 01",
         "center_seat: 0 center_option { m_card_type: emUnkoun } m_ming_option: true 1: 10 2: 3",
         "38 00 42 02 08 00 68 01 08 0a 10 03", false},
        {"step kind 0", "proto_doudizhu.CProtoStepsInfo", "08 01 18 00 20 01",
         "m_seat: 1 m_thinktype: emThink 3: 0", "08 01 20 01 18 00", false},
        {"step kind 10", "proto_doudizhu.CProtoStepsInfo", "18 0a 08 01 20 02",
         "m_seat: 1 m_thinktype: emThinkResult 3: 10", "08 01 20 02 18 0a", false},
        {"think type 3", "proto_doudizhu.CProtoStepsInfo", "08 01 18 06 20 03",
         "m_seat: 1 m_opttype: emDaPai 4: 3", "08 01 18 06 20 03", false},
        {"turn action 0", "proto_doudizhu.CProtoRspTurnMyShow", "10 0f 18 00 38 01",
         "m_time: 15 m_roundid: 1 3: 0", "10 0f 38 01 18 00", false},
        {"play notice gaps 3, 4, 8 and 9", "proto_doudizhu.CProtoNotifyDaPai",
         "08 01 12 02 08 01 18 05 20 06 40 07 48 08 50 11",
         "m_seat: 1 m_decision { m_card_type: emGe } m_cardcount: 17 3: 5 4: 6 8: 7 9: 8",
         "08 01 12 02 08 01 50 11 18 05 20 06 40 07 48 08", true},
        {"step gaps 5 and 17", "proto_doudizhu.CProtoStepsInfo", "28 05 08 01 88 01 09 18 06 20 01",
         "m_seat: 1 m_opttype: emDaPai m_thinktype: emThink 5: 5 17: 9", "08 01 18 06 20 01 28 05 88 01 09",
         true},
        {"record gaps 4 and 15", "proto_doudizhu.CProtoRspReplayDDZ", "20 01 08 05 78 02 8a 01 01 6b",
         "m_state: 5 m_kingcard: \"k\" 4: 1 15: 2", "08 05 8a 01 01 6b 20 01 78 02", false},
        {"field 3 of a call", "proto_doudizhu.CProtoReqJiaoFen", "08 01 18 05", "m_jiaofen: 1 3: 5",
         "08 01 18 05", true},
        {"fields of the fieldless result", "proto_doudizhu.CProtoNotifyResultMingCard", "08 01 12 01 61",
         "1: 1 2: \"a\"", "08 01 12 01 61", true},
        {"fields of the fieldless reconnect", "proto_doudizhu.CProtoRspReconnect", "0a 00 10 02",
         "1: \"\" 2: 2", "0a 00 10 02", true},
        {"a value read twice keeps the last", "proto_doudizhu.CProtoReqJiaoFen", "08 01 08 02",
         "m_jiaofen: 2", "08 02", true},
        {"two decisions merge", "proto_doudizhu.CProtoReqDaPai", "0a 05 08 01 12 01 61 0a 05 08 02 12 01 62",
         "m_decision { m_card_type: emDuiZi m_mar_cards: \"a\" m_mar_cards: \"b\" }",
         "0a 08 08 02 12 01 61 12 01 62", true},
        {"interleaved card lists", "proto_doudizhu.CProtoThinkItem",
         "08 04 12 01 31 1a 01 61 12 01 32 1a 01 62",
         "m_card_type: emShunZi m_mar_cards: \"1\" m_mar_cards: \"2\" m_sub_cards: \"a\" m_sub_cards: \"b\"",
         "08 04 12 01 31 12 01 32 1a 01 61 1a 01 62", true},
        {"negative seat reads back", "proto_doudizhu.CProtoNotifyTuoGuan",
         "10 01 08 ff ff ff ff ff ff ff ff ff 01", "m_seat: -1 m_tuoguan: true",
         "08 ff ff ff ff ff ff ff ff ff 01 10 01", true},
    };
    // With undeclared numbers the output can differ from the input in order but keeps the content.
    // Fields 5 and 17 of a step arrive in front of and between the declared ones, and leave behind
    // them in the order they arrived, 28 05 and then 88 01 09.
    CheckRereads(cases);
}

// Merging overwrites a singular field that the source has set and appends the source's list
// entries to those already there. The result depends on which message is the target: merging the
// other way would give s1, s2, t and seat 1.
TEST(DoudizhuWire, MergeAppendsListsTargetFirst) {
    proto_doudizhu::CProtoItemTableShot target;
    target.set_m_seat(1);
    target.add_m_ocards("t");
    proto_doudizhu::CProtoItemTableShot source;
    source.set_m_seat(2);
    source.add_m_ocards("s1");
    source.add_m_ocards("s2");
    target.MergeFrom(source);
    EXPECT_EQ(target.m_seat(), 2);
    ASSERT_EQ(target.m_ocards_size(), 3);
    EXPECT_EQ(target.m_ocards(0), "t");
    EXPECT_EQ(target.m_ocards(1), "s1");
    EXPECT_EQ(target.m_ocards(2), "s2");
}

// Lists the field numbers at the top level of an encoded message in the order they stand, one per
// occurrence, so a repeated field shows up once for each entry. A submessage is passed over as a
// whole by its length, so the numbers inside it do not appear.
std::vector<int> FieldNumbersOnTheWire(const std::string& bytes) {
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              static_cast<int>(bytes.size()));
    std::vector<int> numbers;
    // ReadTag returns 0 at the end of the input, which ends the loop. A valid key is not 0,
    // because field numbers start at 1.
    while (uint32_t tag = in.ReadTag()) {
        numbers.push_back(
            static_cast<int>(google::protobuf::internal::WireFormatLite::GetTagFieldNumber(tag)));
        // Moves past the value that belongs to the key; otherwise the next ReadTag would take the
        // first byte of that value for a key. A value that cannot be skipped ends the list early,
        // so a comparison with the full list would fail.
        if (!google::protobuf::internal::WireFormatLite::SkipField(&in, tag)) break;
    }
    return numbers;
}

// A record with two steps, three players and three bottom cards, its fields
// set in scrambled order, is written in field-number order and reads back whole.
TEST(DoudizhuStoredRecord, WrittenInNumberOrderAndReadBackWhole) {
    proto_doudizhu::CProtoRspReplayDDZ r;
    r.set_m_kingcard("BJ");
    r.add_m_dicards("3h");
    r.set_m_maxcircle(6);
    // The two steps differ in shape: step 0 carries its points and no submessage, step 1 a
    // decision, multiples and a landlord. Both are complete, which shows that m_decision and
    // m_multi are optional in a step.
    for (int i = 0; i < 2; ++i) {
        proto_doudizhu::CProtoStepsInfo* s = r.add_m_oper();
        s->set_m_roundid(i);
        s->set_m_seat(i);
        s->set_m_opttype(i == 0 ? proto_doudizhu::emJiaoFen : proto_doudizhu::emDaPai);
        s->set_m_thinktype(proto_doudizhu::emThinkResult);
        if (i == 1) {
            s->mutable_m_decision()->set_m_card_type(proto_doudizhu::CProtoThinkItem::emSanDaiYi);
            for (const char* c : {"5s", "5h", "5d"}) s->mutable_m_decision()->add_m_mar_cards(c);
            s->mutable_m_decision()->add_m_sub_cards("9c");
            proto_doudizhu::CProtoPublicMulit* m = s->mutable_m_multi()->mutable_room_mulit();
            m->set_m_init_mulit(1);
            m->set_m_ming_mulit(1);
            m->set_m_grab_mulit(2);
            m->set_m_dipai_mulit(1);
            m->set_m_bomb_mulit(1);
            m->set_m_spring_mulit(1);
            m->set_m_total_mulit(2);
            // A seat entry is complete with its seat alone, whereas the table's multiples above
            // also need their total, among others.
            s->mutable_m_multi()->add_seats_mulit()->set_m_seat(1);
            s->set_m_landlord(1);
            s->set_m_is_center(false);
        } else {
            s->set_m_jiaofen(3);
        }
    }
    // An empty card is still an entry: it is written as 82 01 00 and keeps its place between 3h
    // and Kc. The order within the list follows the add calls, even with other fields set in
    // between, and the three entries stand together in the output.
    r.add_m_dicards("");
    r.set_m_zhuang(1);
    for (int i = 0; i < 3; ++i) {
        proto::CProtoUserInfo* u = r.add_m_userinfo();
        u->set_m_userid(10 + i);
        u->set_m_sex(0);
        u->set_m_score("0");
        u->set_m_nikename("p" + std::to_string(i));
        u->set_m_imageurl("");
        u->set_seatno(i);
    }
    r.add_m_dicards("Kc");
    r.set_m_time(1700000000);
    r.set_m_curcircle(1);
    // Setting the default makes the field present, so 9 appears among the numbers expected below.
    // Without this call that number would be missing from the encoded record.
    r.set_m_deskid(0);
    r.set_m_state(2);
    proto::CProtoCommonOption* comm = r.mutable_m_playtype()->mutable_m_comm();
    comm->set_create_for_other(false);
    comm->set_m_roundcount(6);
    comm->set_m_aa(false);
    comm->set_m_basescore("1");
    comm->set_m_playercount(3);
    comm->set_m_gameid(11);

    ASSERT_TRUE(r.IsInitialized()) << r.InitializationErrorString();
    const std::string data = r.SerializeAsString();
    // A number appears once per list entry: three players give 5 three times, two steps give 6
    // twice, and three bottom cards give 16 three times, with the king card last as 17. Adding a
    // player, a step or a bottom card above changes this list.
    EXPECT_EQ(FieldNumbersOnTheWire(data),
              (std::vector<int>{1, 2, 3, 5, 5, 5, 6, 6, 7, 8, 9, 14, 16, 16, 16, 17}));

    proto_doudizhu::CProtoRspReplayDDZ read;
    ASSERT_TRUE(read.ParseFromString(data));
    EXPECT_TRUE(MessageDifferencer::Equals(r, read));
    // These two checks name positions that matter to a reader: the empty card kept index 1 instead
    // of being dropped, and the third main card of the second step is still 5d.
    EXPECT_EQ(read.m_dicards(1), "");
    EXPECT_EQ(read.m_oper(1).m_decision().m_mar_cards(2), "5d");
    EXPECT_EQ(read.SerializeAsString(), data);
}

}  // namespace
