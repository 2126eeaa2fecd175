// Wire behaviour of the laoyancai schema: exact encodings, packed and unpacked
// number lists, undeclared enum values, required fields and merging.
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "laoyancai.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using wiretest::CheckCompleteness;
using wiretest::CheckEncodings;
using wiretest::CheckMalformed;
using wiretest::CheckRereads;
using wiretest::Completeness;
using wiretest::Encoding;
using wiretest::FromHex;
using wiretest::FromText;
using wiretest::Malformed;
using wiretest::Reread;
using wiretest::ToHex;

// Rows hold a label, the full protobuf name, the content as text format and the expected bytes in
// hex. A nested type is named with a dot, as in CProtoNotifyTableShot.Item, while its C++ class is
// CProtoNotifyTableShot_Item. The text may list fields in any order, but the bytes follow the
// field numbers: "can_mabao: true" stands first in its row, yet as field 5 it is written last, as
// 28 01.
TEST(LaoyancaiWire, ExactEncodings) {
    // A key byte is the field number times 8 plus the wire type, so 28 is field 5 as a varint and
    // 1a is field 3 with a length. A negative int32 is sign-extended to 64 bits and takes ten
    // bytes, which is why seat -1 is nine ff and an 01. In the round report the length 1a is 26:
    // 11 bytes up to m_value, 11 for the score of -1, and 4 for the last two fields.
    const std::vector<Encoding> cases = {
        {"fixed dealer", "proto_laoyancai.CProtoNotifyFixDealer", "m_dealer: 3", "08 03"},
        {"hand hog notice starts at field 2", "proto_laoyancai.CProtoNotifyHandHog", "m_handhog: 1 m_seat: 2",
         "10 02 18 01"},
        {"start of game", "proto_laoyancai.CProtoNotifyStartGame", "", ""},
        {"dealer generated, hand seats unpacked", "proto_laoyancai.CProtoRspDealerGen",
         "m_seat: 0 hand_seates: 1 hand_seates: 3", "08 00 18 01 18 03"},
        {"dealer generated, every field", "proto_laoyancai.CProtoRspDealerGen",
         "can_mabao: true double_rates: 2 hand_seates: 1 m_dealer: 4 m_seat: 1",
         "08 01 10 04 18 01 20 02 28 01"},
        {"mabao set to false", "proto_laoyancai.CProtoRspDealerGen", "m_seat: 0 can_mabao: false",
         "08 00 28 00"},
        {"mabao never set", "proto_laoyancai.CProtoRspDealerGen", "m_seat: 0", "08 00"},
        {"collected score of seat -1", "proto_laoyancai.CProtoNotifyCollectScore", "m_seat: -1",
         "08 ff ff ff ff ff ff ff ff ff 01"},
        {"hand hog start", "proto_laoyancai.CProtoNotifyStartHandHog", "value: 2 dealer_type: 1 value: 3",
         "08 01 10 02 10 03"},
        {"betting start", "proto_laoyancai.CProtoNotifyStartBet",
         "b_can_mabao: false m_double_rate: 2 m_double_rate: 4 m_seat: 1", "08 01 10 02 10 04 18 00"},
        {"bet", "proto_laoyancai.CProtoReqBet", "m_bet_type: 1 m_rate: 2", "08 02 10 01"},
        {"bet notice", "proto_laoyancai.CProtoNotifyBet", "m_facotr: 3 m_seat: 0", "08 00 10 03"},
        {"snapshot with its states only", "proto_laoyancai.CProtoNotifyTableShot",
         "room_state: emRoomState_Playing betting_round: BETTING", "08 01 10 02"},
        {"snapshot with an empty seat", "proto_laoyancai.CProtoNotifyTableShot",
         "room_state: emRoomState_Wait betting_round: IDLE_ROUND seat_data { }", "08 00 10 00 32 00"},
        {"snapshot in number order", "proto_laoyancai.CProtoNotifyTableShot",
         "seat_data { m_cards: 'x' } double_rates: 5 dealer: 2 betting_round: DEALER_LAOPAI "
         "room_state: emRoomState_FinalReport",
         "08 02 10 0d 20 02 28 05 32 03 3a 01 78"},
        {"snapshot seat in number order", "proto_laoyancai.CProtoNotifyTableShot.Item",
         "show_status: 11 result: 10 m_value: 9 m_rate: 8 m_cards: 'a' m_cards: '' m_bankroll: 6 "
         "m_final_score: 5 b_ready: true m_bet_type: 3 m_facotr: 2 m_seat: 1",
         "08 01 10 02 18 03 20 01 28 05 30 06 3a 01 61 3a 00 40 08 48 09 50 0a 58 0b"},
        {"options offered, unpacked", "proto_laoyancai.CProtoRspStartXianJiaOpt",
         "m_opt_list: emOpt_ZhaPai m_opt_list: emOpt_Guo", "10 01 10 03"},
        {"options offered with cards", "proto_laoyancai.CProtoRspStartXianJiaOpt",
         "m_cards: 'k' m_opt_list: emOpt_None m_seat: 1", "08 01 10 00 1a 01 6b"},
        {"player's option without target", "proto_laoyancai.CProtoNotifyXianJiaOpt", "m_option: emOpt_BiPai",
         "10 04"},
        {"dealer's option", "proto_laoyancai.CProtoNotifyDealerOpt", "target: 0 m_option: emOpt_Guo",
         "10 03 18 00"},
        {"zhapai in number order", "proto_laoyancai.CProtoNotifyZhaPai",
         "b_zhapai: true m_show_value: 5 m_rate: 4 m_cards: 'a' m_cards: 'b' m_result: 2 m_seat: 1",
         "08 01 10 02 1a 01 61 1a 01 62 20 04 28 05 30 01"},
        {"players' laopai", "proto_laoyancai.CProtoNotifyXianJiaLaoPai",
         "m_seat_data { m_seat: 1 m_cards: 'a' } m_seat_data { }", "0a 05 08 01 12 01 61 0a 00"},
        {"dealer's laopai: cards are field 3", "proto_laoyancai.CProtoNotifyDealerLaoPai",
         "m_cards: 'q' m_seat: 0", "08 00 1a 01 71"},
        {"round report", "proto_laoyancai.CProtoNotifyRoundReport",
         "m_reports { m_bankroll: 12 m_final_score: 11 m_score: -1 m_value: 5 m_rate: 4 m_cards: 'c' "
         "m_result: 2 m_seat: 1 }",
         "0a 1a 08 01 10 02 1a 01 63 20 04 28 05 50 ff ff ff ff ff ff ff ff ff 01 58 0b 60 0c"},
        {"final report", "proto_laoyancai.CProtoNotifyFinalReport",
         "rightway: true m_reports { m_seat: 1 m_score: 5 }", "08 01 12 04 08 01 30 05"},
        {"final report entry in number order", "proto_laoyancai.CProtoNotifyFinalReport.Item",
         "max_value: 6 max_rate: 5 two_count: 4 three_count: 3 five_count: 2 ten_count: 1 "
         "m_score: 0 m_seat: 1",
         "08 01 30 00 50 01 58 02 60 03 68 04 70 05 78 06"},
        {"empty options offered", "proto_laoyancai.CProtoRspStartXianJiaOpt", "", ""},
        {"empty zhapai", "proto_laoyancai.CProtoNotifyZhaPai", "", ""},
        {"empty players' laopai", "proto_laoyancai.CProtoNotifyXianJiaLaoPai", "", ""},
        {"dealer's turn", "proto_laoyancai.CProtoNotifyStartDealerOpt", "", ""},
        {"empty round report", "proto_laoyancai.CProtoNotifyRoundReport", "", ""},
    };
    // Presence shows in the bytes: a bool set to false is written as 28 00, while one that was not
    // set adds nothing. An empty card (3a 00) and an empty seat entry (32 00) also count as
    // elements and keep their place in the list. Number lists repeat their key, 18 01 18 03, since
    // proto2 packs them only on request; adding the packed option to a field would change these
    // rows.
    CheckEncodings(cases);
}

// Reading an absent field gives its default, so a getter alone cannot tell "absent" from "set to
// the default"; only the has_ accessor can.
TEST(LaoyancaiWire, DefaultsOfAbsentFields) {
    // Both enum defaults have number 0, so a new snapshot looks like one that waits in the idle
    // round, although neither field has been set.
    proto_laoyancai::CProtoNotifyTableShot shot;
    EXPECT_EQ(shot.room_state(), proto_laoyancai::emRoomState_Wait);
    EXPECT_EQ(shot.betting_round(), proto_laoyancai::IDLE_ROUND);
    EXPECT_FALSE(shot.has_room_state());
    // room_state and betting_round are both required, so the message stays incomplete even though
    // both getters return a usable value.
    EXPECT_FALSE(shot.IsInitialized());
    // Non-default values and one list entry give Clear something to undo; with the defaults, the
    // checks after it would pass even if nothing had been reset.
    shot.set_room_state(proto_laoyancai::emRoomState_Playing);
    shot.set_betting_round(proto_laoyancai::GAME_OVER);
    shot.add_seat_data()->set_b_ready(true);
    shot.Clear();
    EXPECT_EQ(shot.room_state(), proto_laoyancai::emRoomState_Wait);
    EXPECT_EQ(shot.seat_data_size(), 0);
    // A size of zero proves that the presence marks are gone too: a room_state still marked as set
    // would cost two bytes, 08 00, even at its default value.
    EXPECT_EQ(shot.ByteSizeLong(), 0u);

    // The getters return these bools and the enum by value, so calling them on a temporary message
    // leaves no dangling reference.
    EXPECT_FALSE(proto_laoyancai::CProtoRspDealerGen().can_mabao());
    EXPECT_FALSE(proto_laoyancai::CProtoNotifyTableShot_Item().b_ready());
    EXPECT_FALSE(proto_laoyancai::CProtoNotifyFinalReport().rightway());
    // The option defaults to number 0, emOpt_None, so a request that lacks its required option
    // reads like one that chose it. Code that must tell them apart has to ask has_m_option.
    EXPECT_EQ(proto_laoyancai::CProtoReqOpt().m_option(), proto_laoyancai::emOpt_None);
}

// The last column tells whether all required fields are present. Changing a label between required
// and optional breaks compatibility with peers on the old schema, because a normal parse fails
// when a required field is missing. A row that flips here therefore points to a protocol change,
// not to a detail of the test.
TEST(LaoyancaiWire, RequiredFields) {
    // Similar messages differ in what they demand: the player's option notice needs only m_option,
    // while the dealer's needs both m_option and target. The check also descends into list
    // entries: a final report with its flag set is still incomplete when its second entry has a
    // seat but no score. An empty snapshot seat passes because that entry type has no required
    // fields.
    const std::vector<Completeness> cases = {
        {"fixed dealer without dealer", "proto_laoyancai.CProtoNotifyFixDealer", "", false},
        {"collected score without seat", "proto_laoyancai.CProtoNotifyCollectScore", "m_bankroll: 1", false},
        {"hand hog start without dealer type", "proto_laoyancai.CProtoNotifyStartHandHog", "value: 1", false},
        {"dealer generated without seat", "proto_laoyancai.CProtoRspDealerGen", "m_dealer: 1", false},
        {"hand hog without its value", "proto_laoyancai.CProtoReqHandHog", "", false},
        {"hand hog notice without hand hog", "proto_laoyancai.CProtoNotifyHandHog", "m_seat: 1", false},
        {"start of game", "proto_laoyancai.CProtoNotifyStartGame", "", true},
        {"betting start without seat", "proto_laoyancai.CProtoNotifyStartBet", "m_double_rate: 1", false},
        {"bet without rate", "proto_laoyancai.CProtoReqBet", "m_bet_type: 1", false},
        {"bet notice without factor", "proto_laoyancai.CProtoNotifyBet", "m_seat: 1", false},
        {"snapshot without round", "proto_laoyancai.CProtoNotifyTableShot", "room_state: emRoomState_Wait",
         false},
        {"snapshot with an empty seat", "proto_laoyancai.CProtoNotifyTableShot",
         "room_state: emRoomState_Wait betting_round: SHOW seat_data { }", true},
        {"empty options offered", "proto_laoyancai.CProtoRspStartXianJiaOpt", "", true},
        {"player's option missing", "proto_laoyancai.CProtoNotifyXianJiaOpt", "m_seat: 1 target: 2", false},
        {"player's option without target", "proto_laoyancai.CProtoNotifyXianJiaOpt", "m_option: emOpt_None",
         true},
        {"request without option", "proto_laoyancai.CProtoReqOpt", "target: 1", false},
        {"request without target", "proto_laoyancai.CProtoReqOpt", "m_option: emOpt_LaoPai", true},
        {"dealer's option without target", "proto_laoyancai.CProtoNotifyDealerOpt", "m_option: emOpt_Guo",
         false},
        {"dealer's option without option", "proto_laoyancai.CProtoNotifyDealerOpt", "target: 0", false},
        {"empty zhapai", "proto_laoyancai.CProtoNotifyZhaPai", "", true},
        {"empty players' laopai", "proto_laoyancai.CProtoNotifyXianJiaLaoPai", "", true},
        {"dealer's turn", "proto_laoyancai.CProtoNotifyStartDealerOpt", "", true},
        {"dealer's laopai without seat", "proto_laoyancai.CProtoNotifyDealerLaoPai", "m_cards: 'a'", false},
        {"round report with empty entries", "proto_laoyancai.CProtoNotifyRoundReport",
         "m_reports { } m_reports { }", true},
        {"final report without its flag", "proto_laoyancai.CProtoNotifyFinalReport", "", false},
        {"final report whose second entry lacks the score", "proto_laoyancai.CProtoNotifyFinalReport",
         "rightway: false m_reports { m_seat: 0 m_score: 1 } m_reports { m_seat: 1 }", false},
        {"final report entry without seat", "proto_laoyancai.CProtoNotifyFinalReport.Item", "m_score: 1",
         false},
    };
    // Completeness is about presence, not value: "rightway: false" and "m_seat: 0" satisfy their
    // required fields just as non-zero values would.
    CheckCompleteness(cases);
}

// Bytes as another writer may send them. Packed number lists are accepted and
// written back unpacked; an enum value the schema does not declare leaves the
// field as it was and is kept, sign-extended, among the unknown fields.
TEST(LaoyancaiWire, RereadsOfOtherWriters) {
    // Columns are the label, the type, the bytes received, the content they give as text, the
    // bytes written back and whether the result is complete. Round 14 is one past the last
    // declared round, so betting_round stays unset and the message is incomplete. When a good
    // round came first, as in 10 02 08 01 10 0e, the field keeps BETTING and the message is
    // complete. A repeated singular field takes its last valid value, so options 1 and then 3 give
    // emOpt_Guo.
    const std::vector<Reread> cases = {
        {"hand hog notice with a field 1", "proto_laoyancai.CProtoNotifyHandHog", "08 05 10 02 18 01",
         "m_seat: 2 m_handhog: 1 1: 5", "10 02 18 01 08 05", true},
        {"hand seats packed", "proto_laoyancai.CProtoRspDealerGen", "08 00 1a 02 01 03",
         "m_seat: 0 hand_seates: 1 hand_seates: 3", "08 00 18 01 18 03", true},
        {"double rates packed then unpacked", "proto_laoyancai.CProtoRspDealerGen", "22 01 02 20 03 08 00",
         "m_seat: 0 double_rates: 2 double_rates: 3", "08 00 20 02 20 03", true},
        {"values packed among unpacked", "proto_laoyancai.CProtoNotifyStartHandHog",
         "10 04 12 02 05 06 08 01 10 07", "dealer_type: 1 value: 4 value: 5 value: 6 value: 7",
         "08 01 10 04 10 05 10 06 10 07", true},
        {"betting start rates packed", "proto_laoyancai.CProtoNotifyStartBet", "12 02 02 04 08 00",
         "m_seat: 0 m_double_rate: 2 m_double_rate: 4", "08 00 10 02 10 04", true},
        {"snapshot rates packed, field 3 kept", "proto_laoyancai.CProtoNotifyTableShot",
         "18 05 08 01 10 02 2a 02 01 02",
         "room_state: emRoomState_Playing betting_round: BETTING double_rates: 1 double_rates: 2 3: 5",
         "08 01 10 02 28 01 28 02 18 05", true},
        {"round 14", "proto_laoyancai.CProtoNotifyTableShot", "08 01 10 0e",
         "room_state: emRoomState_Playing 2: 14", "08 01 10 0e", false},
        {"room state -1", "proto_laoyancai.CProtoNotifyTableShot", "08 ff ff ff ff ff ff ff ff ff 01 10 00",
         "betting_round: IDLE_ROUND 1: 18446744073709551615", "10 00 08 ff ff ff ff ff ff ff ff ff 01",
         false},
        {"a bad round after a good one", "proto_laoyancai.CProtoNotifyTableShot", "10 02 08 01 10 0e",
         "room_state: emRoomState_Playing betting_round: BETTING 2: 14", "08 01 10 02 10 0e", true},
        {"ready read from 2", "proto_laoyancai.CProtoNotifyTableShot.Item", "20 02", "b_ready: true", "20 01",
         true},
        {"an empty card", "proto_laoyancai.CProtoNotifyTableShot.Item", "3a 00", "m_cards: \"\"", "3a 00",
         true},
        {"options packed", "proto_laoyancai.CProtoRspStartXianJiaOpt", "12 02 01 03",
         "m_opt_list: emOpt_ZhaPai m_opt_list: emOpt_Guo", "10 01 10 03", true},
        {"undeclared option unpacked", "proto_laoyancai.CProtoRspStartXianJiaOpt", "10 01 10 07 08 02",
         "m_seat: 2 m_opt_list: emOpt_ZhaPai 2: 7", "08 02 10 01 10 07", true},
        {"undeclared option among cards", "proto_laoyancai.CProtoRspStartXianJiaOpt", "10 07 1a 01 61",
         "m_cards: \"a\" 2: 7", "1a 01 61 10 07", true},
        {"option -1 unpacked", "proto_laoyancai.CProtoRspStartXianJiaOpt", "10 ff ff ff ff ff ff ff ff ff 01",
         "2: 18446744073709551615", "10 ff ff ff ff ff ff ff ff ff 01", true},
        {"options as fixed32", "proto_laoyancai.CProtoRspStartXianJiaOpt", "15 01 00 00 00", "2: 0x00000001",
         "15 01 00 00 00", true},
        {"option 9 alone", "proto_laoyancai.CProtoReqOpt", "10 09", "2: 9", "10 09", false},
        {"option 9 after a good one", "proto_laoyancai.CProtoReqOpt", "10 02 10 09",
         "m_option: emOpt_LaoPai 2: 9", "10 02 10 09", true},
        {"option read twice keeps the last", "proto_laoyancai.CProtoNotifyXianJiaOpt", "10 01 10 03",
         "m_option: emOpt_Guo", "10 03", true},
        {"zhapai flag read from 5", "proto_laoyancai.CProtoNotifyZhaPai", "30 05", "b_zhapai: true", "30 01",
         true},
        {"final flag read from 5", "proto_laoyancai.CProtoNotifyFinalReport", "08 05", "rightway: true",
         "08 01", true},
        {"dealer's laopai with a field 2", "proto_laoyancai.CProtoNotifyDealerLaoPai", "10 07 08 01 1a 01 61",
         "m_seat: 1 m_cards: \"a\" 2: 7", "08 01 1a 01 61 10 07", true},
        {"two entries are never merged", "proto_laoyancai.CProtoNotifyRoundReport", "0a 02 08 01 0a 02 10 02",
         "m_reports { m_seat: 1 } m_reports { m_result: 2 }", "0a 02 08 01 0a 02 10 02", true},
        {"round entry gaps 6 to 9", "proto_laoyancai.CProtoNotifyRoundReport.Item", "30 01 48 02 60 03",
         "m_bankroll: 3 6: 1 9: 2", "60 03 30 01 48 02", true},
    };
    // Writing back normalises the input. Any non-zero varint reads as true and is written as 01,
    // and declared fields return to number order with unknown ones behind them, so a leading 18 05
    // ends up last. Key 15 is field 2 as fixed32; that wire type does not fit an enum, so the
    // value is kept as unknown instead of failing the parse. Two entries of a repeated message
    // stay separate, whereas two occurrences of a singular sub-message would be merged.
    CheckRereads(cases);
}

// An undeclared option inside a packed run is not added to the list; it is
// kept among the unknown fields and written back after the declared fields.
TEST(LaoyancaiWire, UndeclaredOptionInAPackedRunIsKept) {
    proto_laoyancai::CProtoRspStartXianJiaOpt m;
    // Key 12 is field 2 with a length, 03 is the length, and the run holds the options 1, 7 and 2.
    // The undeclared 7 does not make the parse fail.
    ASSERT_TRUE(m.ParseFromString(FromHex("12 03 01 07 02")));
    // The size is asserted, not just expected, because the next two lines index the list and an
    // index past its end is not allowed.
    ASSERT_EQ(m.m_opt_list_size(), 2);
    EXPECT_EQ(m.m_opt_list(0), proto_laoyancai::emOpt_ZhaPai);
    // The value after the undeclared one moves up, so list positions no longer match positions in
    // the received run.
    EXPECT_EQ(m.m_opt_list(1), proto_laoyancai::emOpt_LaoPai);
    // The 7 is stored as a single varint under field number 2, not as the length-delimited run it
    // arrived in.
    EXPECT_EQ(m.unknown_fields().field_count(), 1);
    // The 7 now follows the 2, so the original order 1, 7, 2 is lost once such a message has been
    // forwarded. Passing the expected bytes through FromHex and ToHex gives both sides the same
    // formatting.
    EXPECT_EQ(ToHex(m.SerializeAsString()), ToHex(FromHex("10 01 10 02 10 07")));
}

// These inputs break the wire format itself, unlike unknown field numbers or undeclared enum
// values, which parse and are kept.
TEST(LaoyancaiWire, MalformedInputFails) {
    // In 32 01 08 00 the seat entry is one byte long, so it holds the key 08 but not its value. In
    // 12 01 ff 01 the run is also one byte long, yet ff has its continuation bit set and needs the
    // byte beyond it. 0c is an end-group key for field 1 with no group open, and 00 would be field
    // number 0, which does not exist.
    const std::vector<Malformed> cases = {
        {"truncated value", "proto_laoyancai.CProtoNotifyFixDealer", "08"},
        {"length past the end", "proto_laoyancai.CProtoNotifyDealerLaoPai", "08 00 1a 04 61"},
        {"seat entry not ending on a field boundary", "proto_laoyancai.CProtoNotifyTableShot",
         "08 00 10 00 32 01 08 00"},
        {"wire type 6", "proto_laoyancai.CProtoNotifyFixDealer", "0e"},
        {"wire type 7", "proto_laoyancai.CProtoNotifyFixDealer", "0f"},
        {"group end that closes no group", "proto_laoyancai.CProtoNotifyFixDealer", "08 01 0c"},
        {"zero key", "proto_laoyancai.CProtoNotifyFixDealer", "08 01 00"},
        {"packed option running past its length", "proto_laoyancai.CProtoRspStartXianJiaOpt", "12 01 ff 01"},
        {"packed rates running past the end", "proto_laoyancai.CProtoRspDealerGen", "08 00 1a 02 01"},
    };
    // The rows 08 01 0c and 08 01 00 first supply the required dealer, so their failure comes from
    // the last byte and not from a missing field.
    CheckMalformed(cases);
}

// The four operations build on each other: the merged target is the reference for the copy, and
// the copy is then swapped away. A change to the starting texts therefore affects the checks down
// to the end.
TEST(LaoyancaiWire, MergeCopyAndSwap) {
    auto target = FromText("proto_laoyancai.CProtoNotifyTableShot",
                           "room_state: emRoomState_Wait betting_round: BETTING dealer: 1 double_rates: 1 "
                           "seat_data { m_seat: 0 }");
    // The source leaves out room_state and dealer on purpose, to show that a merge keeps what the
    // target has where the source has nothing.
    auto source = FromText("proto_laoyancai.CProtoNotifyTableShot",
                           "betting_round: SHOW double_rates: 2 seat_data { m_seat: 1 }");
    // Appends field 3 with value 5, which the schema does not declare, so the source gains an
    // unknown field. The partial calls are needed because the source lacks its required room_state
    // and a normal parse would return false. Parsing into the same message works since the
    // argument string is complete before the parse clears the old content.
    ASSERT_TRUE(source->ParsePartialFromString(source->SerializePartialAsString() + "\x18\x05"));
    // Set singular fields overwrite, lists are appended and unknown fields are carried along: the
    // round becomes SHOW, dealer stays 1, and the rates become 1 and 2.
    target->MergeFrom(*source);
    EXPECT_EQ(target->ShortDebugString(),
              "room_state: emRoomState_Wait betting_round: SHOW dealer: 1 double_rates: 1 double_rates: 2 "
              "seat_data { m_seat: 0 } seat_data { m_seat: 1 } 3: 5");

    proto_laoyancai::CProtoNotifyTableShot copy;
    // CopyFrom clears before it merges, so this 9 gives way to the target's dealer of 1.
    copy.set_dealer(9);
    copy.CopyFrom(*target);
    // The comparison covers unknown fields as well, so the copy must also have taken over field 3.
    EXPECT_TRUE(MessageDifferencer::Equals(copy, *target));
    // Copying a message onto itself must do nothing; clearing first, as for another source, would
    // erase the very data to be copied.
    copy.CopyFrom(copy);
    EXPECT_TRUE(MessageDifferencer::Equals(copy, *target));

    proto_laoyancai::CProtoNotifyTableShot other;
    other.set_dealer(7);
    // Swap exchanges the whole content, including presence and unknown fields. Afterwards copy
    // holds just the dealer of 7 and none of the lists or field 3, while target is not involved
    // and still serves as the reference.
    copy.Swap(&other);
    EXPECT_EQ(copy.ShortDebugString(), "dealer: 7");
    EXPECT_TRUE(MessageDifferencer::Equals(other, *target));
}

}  // namespace
