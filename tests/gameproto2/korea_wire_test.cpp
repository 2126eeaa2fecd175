// Wire behaviour of the Korean flower-card schema: exact encodings, defaults,
// required fields (reaching into cards and options), undeclared numbers and
// enum values, merging, malformed input, and the stored replay record.
#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game_client.pb.h"
#include "koreahuapai.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using wiretest::CheckCompleteness;
using wiretest::CheckEncodings;
using wiretest::CheckMalformed;
using wiretest::CheckRereads;
using wiretest::Completeness;
using wiretest::Encoding;
using wiretest::FromHex;
using wiretest::Malformed;
using wiretest::PartialParse;
using wiretest::Reread;
using wiretest::ToHex;

// Each row gives a message type, its text form and the expected bytes. A key is number times 8
// plus wire type, so field 20 as a varint gives 160, written a0 01, and a card in field 13 gives
// 106, written 6a. Several texts name their fields out of order on purpose: the bytes must still
// come in number order.
TEST(KoreaWire, ExactEncodings) {
    // Rows come in pairs where presence matters: a field set to false or 0 still costs its key and
    // a 00 byte, while an unset one costs nothing, as with "08 02 20 00" against "08 02". A
    // negative int32 is widened to 64 bits before it is written, so -1 takes ten bytes and not
    // five.
    const std::vector<Encoding> cases = {
        {"card without from", "proto_korea.CprotoCard", "value: 1 month: 2 group: 3", "08 01 10 02 18 03"},
        {"card from -1", "proto_korea.CprotoCard", "from: -1 group: 3 month: 2 value: 1",
         "08 01 10 02 18 03 20 ff ff ff ff ff ff ff ff ff 01"},
        {"centre card with its position only", "proto_korea.CprotoCenterCard", "pos: 3", "10 03"},
        {"centre card", "proto_korea.CprotoCenterCard", "pos: 0 card { value: 1 month: 1 group: 1 }",
         "0a 06 08 01 10 01 18 01 10 00"},
        {"option with action none", "proto_korea.CProtoThinkItem", "action: emNone", "08 00"},
        {"option go set to false", "proto_korea.CProtoThinkItem", "m_go: false", "20 00"},
        {"option fields in number order", "proto_korea.CProtoThinkItem",
         "m_go_type: 2 m_out_type: 1 m_game_continue: true m_go: false targes { value: 9 month: 9 group: 9 } "
         "cards { value: 1 month: 1 group: 1 } cards { value: 2 month: 2 group: 2 } action: emGoStop",
         "08 09 12 06 08 01 10 01 18 01 12 06 08 02 10 02 18 02 1a 06 08 09 10 09 18 09 "
         "20 00 28 01 30 01 38 02"},
        {"start of game", "proto_korea.CProtoNotifyStartGame", "", ""},
        {"reshuffle", "proto_korea.CProtoNotifyResuffle", "", ""},
        {"drawn game", "proto_korea.CProtoNotifyLiuJu", "m_cards { value: 1 month: 3 group: 2 }",
         "0a 06 08 01 10 03 18 02"},
        {"play prompt with seat 0", "proto_korea.CProtoRspDaPai", "m_seat: 0", "08 00"},
        {"play prompt, automatic play", "proto_korea.CProtoRspDaPai", "m_tuoguan: true m_seat: 2",
         "08 02 20 01"},
        {"play prompt, automatic play false", "proto_korea.CProtoRspDaPai", "m_seat: 2 m_tuoguan: false",
         "08 02 20 00"},
        {"play prompt, negative time", "proto_korea.CProtoRspDaPai", "m_seat: 1 m_time: -1",
         "08 01 18 ff ff ff ff ff ff ff ff ff 01"},
        {"play without cards", "proto_korea.CProtoReqDaPai", "", ""},
        {"skin returned", "proto_korea.CProtoNotifyReturnSkin",
         "m_seat: 1 m_skin_cards { value: 1 month: 1 group: 1 }", "08 01 2a 06 08 01 10 01 18 01"},
        {"collected cards in number order", "proto_korea.CProtoNotifyShouPai",
         "m_skin_cards { value: 1 month: 1 group: 1 } m_add_cards { value: 2 month: 2 group: 2 } "
         "m_shou_cards { pos: 4 } m_seat: 3",
         "08 03 1a 02 10 04 22 06 08 02 10 02 18 02 2a 06 08 01 10 01 18 01"},
        {"turned cards, negative count", "proto_korea.CProtoNotifyFanPai", "m_dcount: -2 m_seat: 0",
         "08 00 20 fe ff ff ff ff ff ff ff ff 01"},
        {"president answer false", "proto_korea.CProtoReqPresident", "m_game_continue: false", "08 00"},
        {"president notice", "proto_korea.CProtoNotifyPresident",
         "m_cards { value: 1 month: 1 group: 1 } m_game_continue: true m_seat: 1",
         "08 01 10 01 1a 06 08 01 10 01 18 01"},
        {"show-card answer without cards", "proto_korea.CProtoReqShowCard", "", ""},
        {"choose-card answer without cards", "proto_korea.CProtoReqChooseCard", "", ""},
        {"transfer: seat, sources, destinations", "proto_korea.CProtoNotifyTransferCard",
         "m_dst_cards { value: 3 month: 3 group: 3 } m_src_cards { value: 1 month: 1 group: 1 } m_seat: 0",
         "08 00 12 06 08 01 10 01 18 01 1a 06 08 03 10 03 18 03"},
        {"go with a negative seat", "proto_korea.CProtoReqGoStop", "m_go: 1 m_seat: -1",
         "08 ff ff ff ff ff ff ff ff ff 01 10 01"},
        {"empty score detail", "proto_korea.CProtoStatItem", "", ""},
        {"m_pt takes a two-byte key", "proto_korea.CProtoStatItem", "m_pt: 5", "a0 01 05"},
        {"negative go score", "proto_korea.CProtoStatItem", "m_go_score: -3",
         "50 fd ff ff ff ff ff ff ff ff 01"},
        {"score group", "proto_korea.CProtoScoreCard",
         "score: 5 group: 2 card { value: 1 month: 2 group: 3 }", "0a 06 08 01 10 02 18 03 10 02 18 05"},
        {"score update with an empty detail", "proto_korea.CProtoNotifyUpdateScore",
         "m_score_detail { } m_seat: 1", "08 01 1a 00"},
        {"score update without detail", "proto_korea.CProtoNotifyUpdateScore", "m_seat: 1", "08 01"},
        {"empty round report", "proto_korea.CProtoNotifyRoundReport", "", ""},
        {"round entry, win false", "proto_korea.CProtoItemRoundReport", "m_win: false m_seat: 0",
         "08 00 20 00"},
        {"final report flag false", "proto_korea.CProtoNotifyFinalReport", "rightway: false", "08 00"},
        {"reconnect", "proto_korea.CProtoRspReconnect", "", ""},
        {"snapshot states outside the enums", "proto_korea.CProtoNotifyTableShot",
         "room_state: 7 game_state: -1", "08 ff ff ff ff ff ff ff ff ff 01 10 07"},
        {"snapshot seat with an empty detail", "proto_korea.CProtoItemTableShot",
         "m_score_detail { } m_seat: 1", "08 01 42 00"},
        {"step with its seat only", "proto_korea.CProtoStepsInfo", "m_seat: 1", "08 01"},
        {"step in number order, field 30 with a two-byte key", "proto_korea.CProtoStepsInfo",
         "m_roundid: 7 m_option { action: emDaPai } m_out_cards { pos: 1 } m_out_cards { pos: 2 } "
         "m_thinktype: emThinkResult m_seat: 1",
         "08 01 12 02 10 01 12 02 10 02 20 02 2a 02 08 01 f0 01 07"},
        {"step lists and detail in number order", "proto_korea.CProtoStepsInfo",
         "m_skin_cards { value: 4 month: 4 group: 4 } m_add_cards { value: 3 month: 3 group: 3 } "
         "m_shou_cards { pos: 2 } m_score_detail { m_rate: 1 } m_fan_cards { pos: 1 } m_thinktype: emThink "
         "m_seat: 0",
         "08 00 1a 02 10 01 20 01 42 02 38 01 62 02 10 02 6a 06 08 03 10 03 18 03 72 06 08 04 10 04 18 04"},
        {"replay request", "proto_korea.CProtoReqReplayKHP", "m_videoId: 300", "08 ac 02"},
        {"desk id never set", "proto_korea.CProtoRspReplayKHP", "", ""},
        {"desk id set to its default", "proto_korea.CProtoRspReplayKHP", "m_deskId: 0", "48 00"},
        {"seat's hand", "proto_korea.CProtoRspReplayKHP.Item",
         "m_handcards { value: 1 month: 1 group: 1 } m_seat: 2", "08 02 6a 06 08 01 10 01 18 01"},
    };
    CheckEncodings(cases);
}

// Absent fields read their defaults without becoming present; Clear brings
// the defaults back and drops what was unknown.
TEST(KoreaWire, DefaultsOfAbsentFields) {
    // These three pairs are value, month and group, which is enough for the complete parse to
    // succeed; from, field 4, is not among them and reads as 0 without being marked present.
    proto_korea::CprotoCard card;
    ASSERT_TRUE(card.ParseFromString(FromHex("08 01 10 02 18 03")));
    EXPECT_FALSE(card.has_from());
    EXPECT_EQ(card.from(), 0);

    // A required field counts as missing until it is set, even though its getter already returns a
    // usable value. Setting action to emNone, the very value it reads by default, is what turns
    // IsInitialized from false to true.
    proto_korea::CProtoThinkItem item;
    EXPECT_EQ(item.action(), proto_korea::emNone);
    EXPECT_FALSE(item.m_go());
    EXPECT_FALSE(item.IsInitialized());
    item.set_action(proto_korea::emNone);
    EXPECT_TRUE(item.IsInitialized());

    // The card inside is optional, so the required fields of a card do not matter while it is
    // absent. Reading card() on a const path gives a shared default card and creates nothing;
    // mutable_card() would create one and make this message incomplete.
    proto_korea::CprotoCenterCard center;
    center.set_pos(3);
    EXPECT_TRUE(center.IsInitialized());
    EXPECT_FALSE(center.has_card());
    EXPECT_EQ(center.card().value(), 0);
    EXPECT_FALSE(center.card().has_value());

    // Chained getters may go through an absent sub-message: the read ends at its default instance,
    // and the presence check afterwards shows that reading did not add a score detail.
    proto_korea::CProtoNotifyUpdateScore update;
    EXPECT_EQ(update.m_score_detail().m_pt(), 0);
    EXPECT_FALSE(update.has_m_score_detail());

    // The default here is emThink, whose number is 1, not 0. An unset think type therefore cannot
    // be told from a real emThink by its value; has_m_thinktype is needed for that.
    proto_korea::CProtoStepsInfo step;
    EXPECT_EQ(step.m_thinktype(), proto_korea::emThink);
    step.set_m_thinktype(proto_korea::emThinkResult);
    step.mutable_m_option()->set_action(proto_korea::emGoStop);
    step.add_m_add_cards()->set_value(1);
    // The bytes 30 01 are field 6 with the value 1, a number the step does not declare. Added to a
    // finished encoding they are simply one more field. The partial calls are needed because the
    // seat is unset and the added card has a value alone. The argument is complete before the
    // parse clears the step, so reading the step's own bytes back into it works.
    ASSERT_TRUE(step.ParsePartialFromString(step.SerializePartialAsString() + FromHex("30 01")));
    // Without this check the later count of 0 would prove nothing, since there might have been no
    // unknown field for Clear to drop.
    ASSERT_EQ(step.unknown_fields().field_count(), 1);
    // One call has to reset four kinds of state set above: an enum with a non-zero default, a
    // sub-message, a list and the unknown fields. The zero size at the end covers whatever the
    // single checks do not name.
    step.Clear();
    EXPECT_FALSE(step.has_m_thinktype());
    EXPECT_EQ(step.m_thinktype(), proto_korea::emThink);
    EXPECT_FALSE(step.has_m_option());
    EXPECT_EQ(step.m_add_cards_size(), 0);
    EXPECT_EQ(step.unknown_fields().field_count(), 0);
    EXPECT_EQ(step.ByteSizeLong(), 0u);

    // For a bool and for an integer alike, the getter's false or 0 says nothing about whether the
    // field was stored; the has call beside it does. The generated accessors are lower case, so
    // m_deskId in the schema's text form is m_deskid here.
    proto_korea::CProtoItemRoundReport entry;
    EXPECT_FALSE(entry.m_win());
    EXPECT_FALSE(entry.has_m_win());
    proto_korea::CProtoRspReplayKHP replay;
    EXPECT_EQ(replay.m_deskid(), 0);
    EXPECT_FALSE(replay.has_m_deskid());
}

// The five fields without which a record is incomplete. These are macros so that they join
// neighbouring string literals at compile time. The text ends in a blank, which lets a case append
// its next field directly.
#define KHP_RECORD "m_state: 0 m_zhuang: 1 m_time: 2 m_curCircle: 1 m_maxCircle: 9 "
// The two fields a step needs. There is no blank at the end, so text appended to it has to start
// with one, as " m_option { }" does.
#define KHP_STEP "m_seat: 1 m_thinktype: emThinkResult"
// The five fields a player needs. Three are empty strings, which count as present: what is
// required is that the field is stored, not that it has content.
#define KHP_USER "m_userid: 1 m_sex: 0 m_score: '' m_nikename: '' m_imageUrl: ''"

// The complete parse fails exactly when the partial parse yields an incomplete
// message; the partial parse keeps everything.
TEST(KoreaWire, RequiredFields) {
    // The last column says whether the message is complete. A required field is checked wherever
    // its message is present, at any depth and in each list entry, and one gap makes the outermost
    // message incomplete. So a centre card with "pos: 1" is complete because it has no card, while
    // "card { value: 1 }" is not, since that card lacks month and group. An empty list is no gap.
    const std::vector<Completeness> cases = {
        {"card without group", "proto_korea.CprotoCard", "value: 1 month: 1", false},
        {"card without from", "proto_korea.CprotoCard", "value: 1 month: 1 group: 0", true},
        {"drawn game whose card lacks group", "proto_korea.CProtoNotifyLiuJu",
         "m_cards { value: 1 month: 1 }", false},
        {"centre card whose card holds only value", "proto_korea.CprotoCenterCard", "card { value: 1 }",
         false},
        {"centre card without card", "proto_korea.CprotoCenterCard", "pos: 1", true},
        {"option without action", "proto_korea.CProtoThinkItem", "m_go: true", false},
        {"option whose target lacks month", "proto_korea.CProtoThinkItem",
         "action: emDaPai targes { value: 1 group: 1 }", false},
        {"play prompt without seat", "proto_korea.CProtoRspDaPai", "m_tuoguan: true", false},
        {"play notice whose out card lacks month", "proto_korea.CProtoNotifyDaPai",
         "m_seat: 1 m_out_cards { card { value: 1 group: 1 } }", false},
        {"play notice whose out card holds a position only", "proto_korea.CProtoNotifyDaPai",
         "m_seat: 1 m_out_cards { pos: 2 }", true},
        {"collect notice whose skin card is incomplete", "proto_korea.CProtoNotifyShouPai",
         "m_seat: 1 m_skin_cards { value: 1 }", false},
        {"turn notice without seat", "proto_korea.CProtoNotifyFanPai", "m_dcount: 1", false},
        {"president prompt whose second option lacks action", "proto_korea.CProtoRsqPresident",
         "m_seat: 1 m_options { action: emPresident } m_options { m_go: true }", false},
        {"president prompt with complete options", "proto_korea.CProtoRsqPresident",
         "m_seat: 1 m_options { action: emPresident } m_options { action: emNone }", true},
        {"president answer without its flag", "proto_korea.CProtoReqPresident", "", false},
        {"president notice without its flag", "proto_korea.CProtoNotifyPresident", "m_seat: 1", false},
        {"show-card prompt without seat", "proto_korea.CProtoRsqShowCard", "m_options { action: emShowPai }",
         false},
        {"show-card answer with an incomplete card", "proto_korea.CProtoReqShowCard",
         "m_showcards { month: 1 group: 1 }", false},
        {"choose-card answer without cards", "proto_korea.CProtoReqChooseCard", "", true},
        {"transfer whose destination lacks value", "proto_korea.CProtoReqTransferCard",
         "m_seat: 1 m_src_cards { value: 1 month: 1 group: 1 } m_dst_cards { month: 1 group: 1 }", false},
        {"transfer prompt without seat", "proto_korea.CProtoRspTransferCard", "", false},
        {"go notice without go type", "proto_korea.CProtoNotifyGoStop", "m_seat: 1 m_go: 0", true},
        {"go notice without go", "proto_korea.CProtoNotifyGoStop", "m_seat: 1 m_go_type: 1", false},
        {"go answer without go", "proto_korea.CProtoReqGoStop", "m_seat: 1", false},
        {"go prompt", "proto_korea.CProtoRspGoStop", "m_seat: 0", true},
        {"score group without cards", "proto_korea.CProtoScoreCard", "group: 1", true},
        {"score update without seat", "proto_korea.CProtoNotifyUpdateScore", "m_score_detail { m_pt: 1 }",
         false},
        {"score update, second group's card lacks month", "proto_korea.CProtoNotifyUpdateScore",
         "m_seat: 1 seats_scores { group: 1 } seats_scores { card { value: 1 group: 1 } }", false},
        {"score update with an empty group", "proto_korea.CProtoNotifyUpdateScore",
         "m_seat: 1 seats_scores { group: 1 } seats_scores { card { value: 1 month: 1 group: 1 } }", true},
        {"round report whose second entry lacks win", "proto_korea.CProtoNotifyRoundReport",
         "m_reports { m_seat: 0 m_win: true } m_reports { m_seat: 1 }", false},
        {"round entry whose score group holds an incomplete card", "proto_korea.CProtoItemRoundReport",
         "m_seat: 0 m_win: true card_scores { card { value: 1 } }", false},
        {"final entry with its seat only", "proto_korea.CProtoItemFinalReport", "m_seat: 0", true},
        {"final report without its flag", "proto_korea.CProtoNotifyFinalReport", "m_reports { m_seat: 1 }",
         false},
        {"final report, entry without seat", "proto_korea.CProtoNotifyFinalReport",
         "rightway: true m_reports { m_go_count: 1 }", false},
        {"snapshot without room state", "proto_korea.CProtoNotifyTableShot", "game_state: 1", false},
        {"snapshot whose seat lacks its seat", "proto_korea.CProtoNotifyTableShot",
         "game_state: 1 room_state: 1 seats_data { m_dcount: 1 }", false},
        {"snapshot whose centre card is incomplete", "proto_korea.CProtoNotifyTableShot",
         "game_state: 1 room_state: 1 center_cards { card { month: 1 } }", false},
        {"snapshot seat with an empty detail", "proto_korea.CProtoItemTableShot",
         "m_seat: 1 m_score_detail { }", true},
        {"replay request without id", "proto_korea.CProtoReqReplayKHP", "", false},
        {"step with its seat only", "proto_korea.CProtoStepsInfo", "m_seat: 1", false},
        {"step whose option lacks action", "proto_korea.CProtoStepsInfo", KHP_STEP " m_option { }", false},
        {"step with an empty score detail", "proto_korea.CProtoStepsInfo", KHP_STEP " m_score_detail { }",
         true},
        {"step whose added card is incomplete", "proto_korea.CProtoStepsInfo",
         KHP_STEP " m_add_cards { value: 1 month: 1 }", false},
        {"record with its five", "proto_korea.CProtoRspReplayKHP", KHP_RECORD, true},
        {"record without maximum circle", "proto_korea.CProtoRspReplayKHP",
         "m_state: 0 m_zhuang: 1 m_time: 2 m_curCircle: 1", false},
        {"record with a player lacking the image", "proto_korea.CProtoRspReplayKHP",
         KHP_RECORD "m_userInfo { m_userid: 1 m_sex: 0 m_score: '' m_nikename: '' }", false},
        {"record with a complete player", "proto_korea.CProtoRspReplayKHP",
         KHP_RECORD "m_userInfo { " KHP_USER " }", true},
        {"record whose third step is incomplete", "proto_korea.CProtoRspReplayKHP",
         KHP_RECORD "m_oper { " KHP_STEP " } m_oper { " KHP_STEP " } m_oper { m_seat: 2 }", false},
        {"record with an empty play type", "proto_korea.CProtoRspReplayKHP", KHP_RECORD "m_playtype { }",
         false},
        {"record with a complete play type", "proto_korea.CProtoRspReplayKHP",
         KHP_RECORD "m_playtype { m_comm { create_for_other: false m_roundCount: 6 m_AA: false "
                    "m_baseScore: '1' m_playerCount: 2 m_gameid: 11 } m_koreahuapai { } }",
         true},
        {"record whose centre card is incomplete", "proto_korea.CProtoRspReplayKHP",
         KHP_RECORD "center_cards { card { value: 1 } }", false},
        {"record with a seat without hand cards", "proto_korea.CProtoRspReplayKHP",
         KHP_RECORD "m_seat_data { m_seat: 0 }", true},
        {"record whose seat lacks its seat", "proto_korea.CProtoRspReplayKHP",
         KHP_RECORD "m_seat_data { m_handcards { value: 1 month: 1 group: 1 } }", false},
        {"record whose hand card is incomplete", "proto_korea.CProtoRspReplayKHP",
         KHP_RECORD "m_seat_data { m_seat: 0 m_handcards { value: 1 } }", false},
    };
    CheckCompleteness(cases, PartialParse::kChecked);
}

// Bytes as another writer may send them: fields out of order, repeated
// singulars, undeclared numbers, other wire types, undeclared enum values.
// What is not declared is kept and written back after the declared fields.
TEST(KoreaWire, RereadsKeepUndeclaredNumbersAndValues) {
    // Columns are the input bytes, the text form after reading, the bytes written back and whether
    // the message is complete. An undeclared value of an enum field goes to the unknown fields:
    // action 15 shows as "1: 15", leaves action unset and so the option incomplete, yet after a
    // good 3 the 3 stays. The snapshot's game_state differs, keeping 7 as an ordinary value.
    // Sub-message pieces merge: {08 01 20 01} and {30 05} become one of length 6. The last row
    // holds 2^32 + 1, cut to 1.
    const std::vector<Reread> cases = {
        {"action 15", "proto_korea.CProtoThinkItem", "08 0f 20 01", "m_go: true 1: 15", "20 01 08 0f", false},
        {"action -1", "proto_korea.CProtoThinkItem", "08 ff ff ff ff ff ff ff ff ff 01",
         "1: 18446744073709551615", "08 ff ff ff ff ff ff ff ff ff 01", false},
        {"a bad action after a good one", "proto_korea.CProtoThinkItem", "08 03 08 0f",
         "action: emFanPai 1: 15", "08 03 08 0f", true},
        {"go read from 2", "proto_korea.CProtoThinkItem", "08 00 20 02", "action: emNone m_go: true",
         "08 00 20 01", true},
        {"prompt whose option has action 20", "proto_korea.CProtoRsqShowCard", "08 01 12 02 08 14",
         "m_seat: 1 m_options { 1: 20 }", "08 01 12 02 08 14", false},
        {"fields of the fieldless start", "proto_korea.CProtoNotifyStartGame", "08 05", "1: 5", "08 05",
         true},
        {"fields of the fieldless reshuffle", "proto_korea.CProtoNotifyResuffle", "08 05", "1: 5", "08 05",
         true},
        {"fields of the fieldless reconnect", "proto_korea.CProtoRspReconnect", "0a 01 61 10 02",
         "1: \"a\" 2: 2", "0a 01 61 10 02", true},
        {"play notice gap 5", "proto_korea.CProtoNotifyDaPai", "08 01 28 07 38 03",
         "m_seat: 1 m_dcount: 3 5: 7", "08 01 38 03 28 07", true},
        {"collect notice gap 2", "proto_korea.CProtoNotifyShouPai", "10 09 08 01 2a 06 08 01 10 01 18 01",
         "m_seat: 1 m_skin_cards { value: 1 month: 1 group: 1 } 2: 9", "08 01 2a 06 08 01 10 01 18 01 10 09",
         true},
        {"president flag read from 2", "proto_korea.CProtoNotifyPresident", "08 01 10 02",
         "m_seat: 1 m_game_continue: true", "08 01 10 01", true},
        {"transfer fields in the order 2, 3, 2, 1", "proto_korea.CProtoReqTransferCard",
         "12 06 08 01 10 01 18 01 1a 06 08 03 10 03 18 03 12 06 08 02 10 02 18 02 08 04",
         "m_seat: 4 m_src_cards { value: 1 month: 1 group: 1 } m_src_cards { value: 2 month: 2 group: 2 } "
         "m_dst_cards { value: 3 month: 3 group: 3 }",
         "08 04 12 06 08 01 10 01 18 01 12 06 08 02 10 02 18 02 1a 06 08 03 10 03 18 03", true},
        {"a seat read twice keeps the last", "proto_korea.CProtoRspGoStop", "08 01 08 02", "m_seat: 2",
         "08 02", true},
        {"seat sent as fixed32", "proto_korea.CProtoRspGoStop", "0d 01 00 00 00", "1: 0x00000001",
         "0d 01 00 00 00", false},
        {"score detail gaps after field 20", "proto_korea.CProtoStatItem",
         "40 01 48 02 70 03 98 01 04 a0 01 05 08 06", "m_go_count: 6 m_pt: 5 8: 1 9: 2 14: 3 19: 4",
         "08 06 a0 01 05 40 01 48 02 70 03 98 01 04", true},
        {"two score details merge", "proto_korea.CProtoNotifyUpdateScore",
         "08 01 1a 04 08 02 38 03 1a 02 38 04", "m_seat: 1 m_score_detail { m_go_count: 2 m_rate: 4 }",
         "08 01 1a 04 08 02 38 04", true},
        {"final entry gap 7", "proto_korea.CProtoItemFinalReport", "38 09 08 01 40 02",
         "m_seat: 1 m_finnal_score: 2 7: 9", "08 01 40 02 38 09", true},
        {"snapshot seat gaps 2, 6, 7 and 9", "proto_korea.CProtoItemTableShot",
         "10 01 30 02 38 03 48 04 50 05 08 00", "m_seat: 0 m_finnal_score: 5 2: 1 6: 2 7: 3 9: 4",
         "08 00 50 05 10 01 30 02 38 03 48 04", true},
        {"snapshot game state 7", "proto_korea.CProtoNotifyTableShot", "10 00 08 07",
         "game_state: 7 room_state: 0", "08 07 10 00", true},
        {"step think type 0", "proto_korea.CProtoStepsInfo", "20 00 08 01 f0 01 03",
         "m_seat: 1 m_roundid: 3 4: 0", "08 01 f0 01 03 20 00", false},
        {"step think type 3", "proto_korea.CProtoStepsInfo", "08 01 20 03", "m_seat: 1 4: 3", "08 01 20 03",
         false},
        {"step think type 3 after a good one", "proto_korea.CProtoStepsInfo", "08 01 20 02 20 03",
         "m_seat: 1 m_thinktype: emThinkResult 4: 3", "08 01 20 02 20 03", true},
        {"step gaps 6, 7, 9 and 29", "proto_korea.CProtoStepsInfo", "30 01 38 02 48 03 e8 01 04 08 00 20 01",
         "m_seat: 0 m_thinktype: emThink 6: 1 7: 2 9: 3 29: 4", "08 00 20 01 30 01 38 02 48 03 e8 01 04",
         true},
        {"two options of a step merge", "proto_korea.CProtoStepsInfo",
         "08 00 20 01 2a 04 08 01 20 01 2a 02 30 05",
         "m_seat: 0 m_thinktype: emThink m_option { action: emDaPai m_go: true m_out_type: 5 }",
         "08 00 20 01 2a 06 08 01 20 01 30 05", true},
        {"record gap 4 after field 14", "proto_korea.CProtoRspReplayKHP", "20 01 08 05 72 02 08 00",
         "m_state: 5 m_seat_data { m_seat: 0 } 4: 1", "08 05 72 02 08 00 20 01", false},
        {"record fields out of order, one stored twice", "proto_korea.CProtoRspReplayKHP",
         "40 09 38 01 18 02 10 01 08 00 18 03 48 00",
         "m_state: 0 m_zhuang: 1 m_time: 3 m_curCircle: 1 m_maxCircle: 9 m_deskId: 0",
         "08 00 10 01 18 03 38 01 40 09 48 00", true},
        {"seat's hand gaps 2 and 12", "proto_korea.CProtoRspReplayKHP.Item", "10 01 60 02 08 03",
         "m_seat: 3 2: 1 12: 2", "08 03 10 01 60 02", true},
        {"negative seat reads back", "proto_korea.CProtoNotifyFanPai", "08 ff ff ff ff ff ff ff ff ff 01",
         "m_seat: -1", "08 ff ff ff ff ff ff ff ff ff 01", true},
        {"int32 keeps the low 32 bits", "proto_korea.CProtoRspGoStop", "08 81 80 80 80 10", "m_seat: 1",
         "08 01", true},
    };
    CheckRereads(cases);
}

// Input that is not a message at all fails every parse.
TEST(KoreaWire, MalformedInputFails) {
    // Both strings are hex text, wrapped one pair per round from the inside out: two rounds give
    // 2b2b2c2c. 2b is 5 * 8 + 3, the start of a group, and 2c is 5 * 8 + 4, its end.
    std::string deep, shallow;
    // 200 levels are well over protobuf's default recursion limit of 100. The groups are balanced,
    // so depth is the one reason for the parse to fail.
    for (int i = 0; i < 200; ++i) deep = "2b" + deep + "2c";  // unknown groups under number 5
    // The same shape with 10 levels, to show that it is not the unknown groups themselves that are
    // refused.
    for (int i = 0; i < 10; ++i) shallow = "2b" + shallow + "2c";
    // Each row breaks the wire format itself, not a required field. In "08 01 a0" the last byte
    // has its high bit set and so announces another that does not come. "0a 05" promises five
    // bytes where two follow. "0a 03 08 01 10" has the right length, but the card inside ends
    // after a key. 0c is field 1 with wire type 4, a group end with no start, and 0e is field 1
    // with wire type 6, which does not exist.
    const std::vector<Malformed> cases = {
        {"truncated key", "proto_korea.CprotoCard", "08 01 a0"},
        {"truncated value", "proto_korea.CprotoCard", "08 01 10 ff"},
        {"length beyond the end", "proto_korea.CProtoReqDaPai", "0a 05 08 01"},
        {"card cut inside its length", "proto_korea.CProtoReqDaPai", "0a 03 08 01 10"},
        {"group end that closes no group", "proto_korea.CprotoCard", "08 01 0c"},
        {"zero key before the end", "proto_korea.CprotoCard", "08 01 00 10 02"},
        {"wire type 6", "proto_korea.CprotoCard", "0e"},
        {"varint longer than ten bytes", "proto_korea.CprotoCard", "08 ff ff ff ff ff ff ff ff ff ff 01"},
        {"record cut in a step", "proto_korea.CProtoRspReplayKHP", "32 04 08 01 20"},
        {"nesting beyond the recursion limit", "proto_korea.CprotoCenterCard", deep},
    };
    CheckMalformed(cases);
    // Nesting within the limit is an ordinary unknown field.
    proto_korea::CprotoCenterCard center;
    // The complete parse can succeed here because a centre card without a card has no required
    // field missing.
    ASSERT_TRUE(center.ParseFromString(FromHex(shallow)));
    // The expected text also goes through FromHex and ToHex, so both sides are laid out the same
    // way and only the bytes are compared.
    EXPECT_EQ(ToHex(center.SerializeAsString()), ToHex(FromHex(shallow)));
}

// Three rules of MergeFrom are covered: list entries are appended, a singular value is replaced if
// the source has it, and a sub-message is merged field by field instead of being replaced.
TEST(KoreaWire, MergeAppendsListsAndMergesSubMessages) {
    proto_korea::CProtoNotifyUpdateScore target;
    target.set_m_seat(1);
    // Group 1 in the target and group 2 in the source mark where each entry came from, so the
    // merged order can be read off the text.
    target.add_seats_scores()->set_group(1);
    proto_korea::CProtoNotifyUpdateScore source;
    source.add_seats_scores()->set_group(2);
    source.mutable_m_score_detail()->set_m_rate(3);
    // 78 is 15 * 8, so 78 07 adds an unknown field 15 with the value 7. The source has no seat,
    // hence the partial calls; that gap also lets the merge show that an unset field leaves the
    // target's seat at 1.
    ASSERT_TRUE(source.ParsePartialFromString(source.SerializePartialAsString() + FromHex("78 07")));
    target.MergeFrom(source);
    // Unknown fields are carried over by a merge too. Having no name, field 15 is printed by its
    // number, after the declared fields.
    EXPECT_EQ(
        target.ShortDebugString(),
        "m_seat: 1 seats_scores { group: 1 } seats_scores { group: 2 } m_score_detail { m_rate: 3 } 15: 7");

    // This source has a seat and a different field of the detail. After the merge the seat is 2,
    // while the detail holds both m_rate 3 from the first merge and m_go_count 4 from this one.
    // The count prints first because it is field 1 and the rate is field 7.
    proto_korea::CProtoNotifyUpdateScore more;
    more.set_m_seat(2);
    more.mutable_m_score_detail()->set_m_go_count(4);
    target.MergeFrom(more);
    EXPECT_EQ(target.m_seat(), 2);
    EXPECT_EQ(target.m_score_detail().ShortDebugString(), "m_go_count: 4 m_rate: 3");

    // A play type merged into a record that has none is created first.
    proto_korea::CProtoRspReplayKHP record;
    // Neither record has its required fields, which is fine here: MergeFrom does not check
    // completeness, and nothing is parsed or serialized.
    proto_korea::CProtoRspReplayKHP with_type;
    with_type.mutable_m_playtype()->mutable_m_koreahuapai()->set_m_bonus_count(2);
    with_type.add_m_oper()->set_m_seat(1);
    // The record gets a step of its own before the merge, so seats 0 and 1 show that the merged
    // step lands behind it.
    record.add_m_oper()->set_m_seat(0);
    record.MergeFrom(with_type);
    EXPECT_TRUE(record.has_m_playtype());
    EXPECT_EQ(record.m_playtype().m_koreahuapai().m_bonus_count(), 2);
    ASSERT_EQ(record.m_oper_size(), 2);
    EXPECT_EQ(record.m_oper(0).m_seat(), 0);
    EXPECT_EQ(record.m_oper(1).m_seat(), 1);
}

// --- The stored replay record -------------------------------------------

// Wire pieces written out by hand from the field numbers, independently of
// the generated code, as the game side stores them.
std::string Varint(uint64_t v) {
    // Seven bits go out per byte, lowest first, and the high bit says that more follow. For 300
    // the first round gives 2c, leaves 2 and so becomes ac; the second gives 02. The test sits at
    // the end of the loop so that 0 still yields one byte, 00; with an empty result a zero field
    // would lose its value.
    std::string s;
    do {
        uint8_t b = v & 0x7f;
        v >>= 7;
        if (v != 0) b |= 0x80;
        s.push_back(static_cast<char>(b));
    } while (v != 0);
    return s;
}
// A varint field: wire type 0 leaves the key at number times 8. The value arrives as a signed
// 64-bit integer, so a negative int is already sign-extended when it becomes unsigned, and -1
// takes the same ten bytes that protobuf writes. V(20, 3) gives a0 01 03.
std::string V(int field, int64_t value) {
    return Varint(static_cast<uint64_t>(field) << 3) + Varint(static_cast<uint64_t>(value));
}
// A length-delimited field, used for strings and sub-messages alike: key with wire type 2, byte
// count, body. The shift binds tighter than the bar, so 2 goes into the low bits of the shifted
// number. An empty body still writes key and 00, which is how a present but empty sub-message is
// made: L(8, "") is 42 00.
std::string L(int field, const std::string& body) {
    return Varint(static_cast<uint64_t>(field) << 3 | 2) + Varint(body.size()) + body;
}
// Leaves out the optional from, so a card costs six bytes as long as its three numbers stay below
// 128.
std::string Card(int value, int month, int group) { return V(1, value) + V(2, month) + V(3, group); }
// Writes a position in each case, even 0. A centre card without one has to be put together from L
// directly, as the second one in the record is.
std::string Center(const std::string& card, int pos) { return L(1, card) + V(2, pos); }
// The score is stored as text, not as a number. Field 5 is written although it is empty, because
// the player's image is required and leaving it out would make the whole record incomplete. The
// jump from 5 to 9 keeps number order.
std::string User(int id, const std::string& name, int seat) {
    return V(1, id) + V(2, 1) + L(3, "12.5") + L(4, name) + L(5, "") + V(9, seat);
}

// Both members hold the same bytes. Tests pick entries of top by index to leave out, reorder or
// reuse fields, so inserting an entry shifts the indices they rely on.
struct StoredRecord {
    std::string blob;              // fields in number order, as the record writes them
    std::vector<std::string> top;  // the top-level fields one by one
};

// Builds the one record that the tests below share. Nested pieces are written in number order too;
// otherwise reading and writing the record would not give back equal bytes.
StoredRecord HandBuiltRecord() {
    // The plain case: a prompt (think type 1) with an option offering two cards, and no lists or
    // score detail.
    const std::string step0 = V(1, 0) + V(4, 1) + L(5, V(1, 1) + L(2, Card(1, 1, 0)) + L(2, Card(1, 1, 1)));
    // The full case: a result (think type 2) with each card list filled, two entries in field 14,
    // and an option and score detail holding zero and negative values. m_go is stored as 0 and
    // m_go_type as -1, so both a false and a ten-byte varint sit inside a nested message.
    const std::string step1 =
        V(1, 0) + L(2, Center(Card(1, 1, 0), 3)) + L(3, Center(Card(8, 8, 2), 7)) + V(4, 2) +
        L(5, V(1, 2) + L(2, Card(1, 1, 0)) + L(3, Card(1, 1, 2)) + V(4, 0) + V(5, 1) + V(6, 4) + V(7, -1)) +
        L(8, V(1, 1) + V(2, 0) + V(7, 2) + V(10, -30) + V(13, 5) + V(20, 3)) +
        L(12, Center(Card(1, 1, 2), 3)) + L(13, Card(12, 12, 3)) + L(14, Card(11, 11, 1)) +
        L(14, Card(10, 10, 0)) + V(30, 1);
    // The edge case: seat -1 and a score detail that is present but empty. That detail must
    // survive as 42 00 and not vanish.
    const std::string step2 =
        V(1, -1) + V(4, 2) + L(5, V(1, 9) + V(4, 1) + V(7, 2)) + L(8, std::string()) + V(30, 2);
    // Two sub-messages: field 1 with its six values, and field 24, whose key 24 * 8 + 2 = 194
    // needs two bytes, c2 01.
    const std::string playtype =
        L(1, V(1, 0) + V(2, 6) + V(3, 0) + L(4, "1") + V(5, 2) + V(6, 11)) + L(24, V(1, 3) + V(2, 1));
    StoredRecord r;
    // Entries are in number order, repeated fields side by side: indices 3 and 4 are the players,
    // 5 to 7 the steps, 12 and 13 the centre cards, 16 and 17 the seats. The second centre card
    // has no position, the last seat has no hand, and the desk id is stored as 0, its default.
    r.top = {V(1, 2),
             V(2, 0),
             V(3, 1700000000),
             L(5, User(1001, "\xea\xb9\x80", 0)),
             L(5, User(1002, "", 1)),
             L(6, step0),
             L(6, step1),
             L(6, step2),
             V(7, 1),
             V(8, 10),
             V(9, 0),
             L(10, playtype),
             L(11, Center(Card(3, 3, 0), 0)),
             L(11, L(1, Card(4, 4, 1))),
             V(12, 1),
             V(13, 20),
             L(14, V(1, 0) + L(13, Card(2, 2, 0)) + L(13, Card(5, 5, 1))),
             L(14, V(1, 1))};
    // The blob is joined from the pieces and not written separately, so the two cannot drift
    // apart.
    for (const std::string& f : r.top) r.blob += f;
    return r;
}

// Values built from bare field numbers are read back through the generated getters, so a number or
// type changed in the schema shows up here. The closing byte comparison can hold because the
// pieces are in number order, use the shortest varints and contain no unknown fields.
TEST(KoreaStoredRecord, HandBuiltRecordParsesBackWhole) {
    const StoredRecord stored = HandBuiltRecord();
    proto_korea::CProtoRspReplayKHP r;
    // If this fails because of a required field, the message names which one is missing and where.
    ASSERT_TRUE(r.ParseFromString(stored.blob)) << r.InitializationErrorString();
    // Counts the unknown fields of the record itself, not those inside its players, steps or
    // seats.
    EXPECT_EQ(r.unknown_fields().field_count(), 0);

    EXPECT_EQ(r.m_state(), 2);
    // The stored value is 0, which an absent field would also read as, so presence is checked
    // instead. The same holds for the desk id below.
    EXPECT_TRUE(r.has_m_zhuang());
    EXPECT_EQ(r.m_time(), 1700000000);
    EXPECT_EQ(r.m_curcircle(), 1);
    EXPECT_EQ(r.m_maxcircle(), 10);
    EXPECT_TRUE(r.has_m_deskid());
    EXPECT_EQ(r.m_liuju_count(), 1);
    EXPECT_EQ(r.m_dcount(), 20);

    // List sizes are asserted before entries are read, since an index past the end must not be
    // used.
    ASSERT_EQ(r.m_userinfo_size(), 2);
    EXPECT_EQ(r.m_userinfo(0).m_userid(), 1001);
    // The name is three bytes outside ASCII and has to come back byte for byte; the second
    // player's name is empty.
    EXPECT_EQ(r.m_userinfo(0).m_nikename(), "\xea\xb9\x80");
    EXPECT_EQ(r.m_userinfo(0).m_score(), "12.5");
    EXPECT_EQ(r.m_userinfo(1).seatno(), 1);

    ASSERT_EQ(r.m_oper_size(), 3);
    // A reference into the record, not a copy; it stays usable as long as the record is not
    // changed.
    const proto_korea::CProtoStepsInfo& s0 = r.m_oper(0);
    EXPECT_EQ(s0.m_thinktype(), proto_korea::emThink);
    EXPECT_EQ(s0.m_option().action(), proto_korea::emDaPai);
    ASSERT_EQ(s0.m_option().cards_size(), 2);
    EXPECT_EQ(s0.m_option().cards(1).group(), 1);
    const proto_korea::CProtoStepsInfo& s1 = r.m_oper(1);
    EXPECT_EQ(s1.m_thinktype(), proto_korea::emThinkResult);
    EXPECT_EQ(s1.m_out_cards(0).pos(), 3);
    EXPECT_EQ(s1.m_fan_cards(0).card().month(), 8);
    EXPECT_EQ(s1.m_shou_cards(0).card().group(), 2);
    EXPECT_EQ(s1.m_add_cards(0).value(), 12);
    ASSERT_EQ(s1.m_skin_cards_size(), 2);
    EXPECT_EQ(s1.m_skin_cards(1).value(), 10);
    EXPECT_EQ(s1.m_option().action(), proto_korea::emShouPai);
    EXPECT_EQ(s1.m_option().targes(0).group(), 2);
    // The pair shows that a stored false is kept as a choice made, distinct from an option that
    // says nothing about go.
    EXPECT_TRUE(s1.m_option().has_m_go());
    EXPECT_FALSE(s1.m_option().m_go());
    EXPECT_TRUE(s1.m_option().m_game_continue());
    EXPECT_EQ(s1.m_option().m_go_type(), -1);
    EXPECT_EQ(s1.m_score_detail().m_go_score(), -30);
    EXPECT_EQ(s1.m_score_detail().m_persident_score(), 5);
    EXPECT_EQ(s1.m_score_detail().m_pt(), 3);
    EXPECT_EQ(s1.m_roundid(), 1);
    const proto_korea::CProtoStepsInfo& s2 = r.m_oper(2);
    EXPECT_EQ(s2.m_seat(), -1);
    EXPECT_EQ(s2.m_option().action(), proto_korea::emGoStop);
    EXPECT_TRUE(s2.m_option().m_go());
    // Presence and size together pin down the empty detail: it is there, and it has no content.
    EXPECT_TRUE(s2.has_m_score_detail());
    EXPECT_EQ(s2.m_score_detail().ByteSizeLong(), 0u);

    ASSERT_TRUE(r.has_m_playtype());
    EXPECT_EQ(r.m_playtype().m_comm().m_gameid(), 11);
    EXPECT_EQ(r.m_playtype().m_koreahuapai().m_bonus_count(), 3);
    EXPECT_TRUE(r.m_playtype().m_koreahuapai().m_timeout());

    ASSERT_EQ(r.center_cards_size(), 2);
    EXPECT_EQ(r.center_cards(0).card().value(), 3);
    // The position was not stored for this card, whereas the first card stored 0. Both would read
    // as 0, so only the has call separates them.
    EXPECT_FALSE(r.center_cards(1).has_pos());
    ASSERT_EQ(r.m_seat_data_size(), 2);
    ASSERT_EQ(r.m_seat_data(0).m_handcards_size(), 2);
    EXPECT_EQ(r.m_seat_data(0).m_handcards(1).month(), 5);
    EXPECT_EQ(r.m_seat_data(1).m_seat(), 1);
    EXPECT_EQ(r.m_seat_data(1).m_handcards_size(), 0);

    // Passed on without change: the same bytes come out.
    EXPECT_EQ(ToHex(r.SerializeAsString()), ToHex(stored.blob));
}

// Stored out of number order, a singular field stored twice: the answer holds
// each field once, the last value, in number order.
TEST(KoreaStoredRecord, ScrambledRecordIsAnsweredInNumberOrder) {
    // The wire format allows fields in any order, so reversing the pieces yields a valid record
    // with the same singular values.
    const StoredRecord stored = HandBuiltRecord();
    // Put first so that the real m_time, which comes later in the reversed pieces, wins. If it
    // were added at the end, the record would read 5.
    std::string scrambled = V(3, 5);  // overwritten by the later m_time
    // Whole top-level fields are reversed; the bytes within each stay as they were, so every step
    // and seat is still readable.
    for (auto it = stored.top.rbegin(); it != stored.top.rend(); ++it) scrambled += *it;
    proto_korea::CProtoRspReplayKHP r;
    ASSERT_TRUE(r.ParseFromString(scrambled));
    EXPECT_EQ(r.m_time(), 1700000000);
    // Lists keep the order read, so reversed lists come back reversed.
    EXPECT_EQ(r.m_oper(0).m_seat(), -1);
    std::string expected;
    // Indices into top, one group per field number. Groups ascend because the writer goes by
    // number; within a group the indices descend because lists were read backwards. The steps at
    // 5, 6 and 7 are thus expected as 7, 6, 5. The extra m_time has no place here, having been
    // overwritten.
    const std::vector<std::vector<int>> groups = {{0},  {1},  {2},      {4, 3}, {7, 6, 5}, {8},     {9},
                                                  {10}, {11}, {13, 12}, {14},   {15},      {17, 16}};
    for (const auto& g : groups) {
        for (int i : g) expected += stored.top[i];
    }
    EXPECT_EQ(ToHex(r.SerializeAsString()), ToHex(expected));
}

// A record cut short fails, keeping what was read before the cut; a record
// missing a required field is read whole and still fails.
TEST(KoreaStoredRecord, DamagedRecordsFailButKeepWhatWasRead) {
    const StoredRecord stored = HandBuiltRecord();
    // Failed parses over missing required fields make protobuf log an error. The silencer works
    // for as long as it lives, here to the end of the test, and keeps these expected failures out
    // of the output.
    google::protobuf::LogSilencer quiet;

    // Cut after the key of the last seat entry: the entries before it are
    // whole; the one being read may stay, as far as it got.
    const size_t cut = stored.blob.size() - 3;
    // The last seat entry is 72 02 08 01, so dropping three bytes leaves just the 72: a key that
    // promises a length which does not follow.
    proto_korea::CProtoRspReplayKHP r;
    EXPECT_FALSE(r.ParseFromString(stored.blob.substr(0, cut)));
    EXPECT_EQ(r.m_state(), 2);
    EXPECT_EQ(r.m_oper_size(), 3);
    EXPECT_EQ(r.m_dcount(), 20);
    // The exact count is left open between one and two, as the parser may have added the second
    // entry before it ran out of input. The first must be there, or the reads below would go past
    // the end.
    ASSERT_GE(r.m_seat_data_size(), 1);
    EXPECT_EQ(r.m_seat_data(0).m_seat(), 0);
    EXPECT_EQ(r.m_seat_data(0).m_handcards_size(), 2);
    // If a second entry was started, its seat byte was already cut off, so it must not claim to
    // have one.
    if (r.m_seat_data_size() > 1) {
        EXPECT_FALSE(r.m_seat_data(1).has_m_seat());
    }

    std::string without_time;
    for (size_t i = 0; i < stored.top.size(); ++i) {
        // Index 2 is m_time, one of the five required fields; each other piece stays in place.
        if (i != 2) without_time += stored.top[i];
    }
    proto_korea::CProtoRspReplayKHP missing;
    EXPECT_FALSE(missing.ParseFromString(without_time));
    EXPECT_FALSE(missing.has_m_time());
    // The seats are the last fields stored, so finding both shows that a missing required field
    // does not stop the reading early.
    EXPECT_EQ(missing.m_seat_data_size(), 2);
    // The partial form is needed to write an incomplete record. Equal bytes mean that nothing was
    // lost and no default was filled in for the time.
    EXPECT_EQ(ToHex(missing.SerializePartialAsString()), ToHex(without_time));

    // A step whose think type is undeclared makes the record incomplete, and
    // the value goes back out after the step's declared fields.
    proto_korea::CProtoRspReplayKHP bad_step;
    // The declared think types are 1 and 2, so 3 ends up among the step's unknown fields. Field 30
    // follows it here so that its move behind the declared fields can be seen.
    const std::string step = V(1, 0) + V(4, 3) + V(30, 9);
    // Indices 0, 1, 2, 8 and 9 are the record's five required fields. With those in place, the
    // step's think type is the one thing left to make the parse fail.
    const std::string record =
        stored.top[0] + stored.top[1] + stored.top[2] + L(6, step) + stored.top[8] + stored.top[9];
    EXPECT_FALSE(bad_step.ParseFromString(record));
    ASSERT_EQ(bad_step.m_oper_size(), 1);
    // The step itself is kept in the list; it just has no think type, and a reader using the
    // getter alone would see the default emThink.
    EXPECT_FALSE(bad_step.m_oper(0).has_m_thinktype());
    // Only the order inside the step differs from the input: 08 00 20 03 f0 01 09 becomes 08 00 f0
    // 01 09 20 03. The length stays 7, so the bytes around it are unchanged.
    EXPECT_EQ(ToHex(bad_step.SerializePartialAsString()),
              ToHex(stored.top[0] + stored.top[1] + stored.top[2] + L(6, V(1, 0) + V(30, 9) + V(4, 3)) +
                    stored.top[8] + stored.top[9]));

    // An empty stored value is an empty record: incomplete, and nothing to write.
    proto_korea::CProtoRspReplayKHP empty;
    // Zero bytes are well-formed input; the parse fails solely because the required fields are
    // absent.
    EXPECT_FALSE(empty.ParseFromString(std::string()));
    EXPECT_EQ(empty.ByteSizeLong(), 0u);
}

}  // namespace
