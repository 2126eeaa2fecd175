// Wire form of the table-play messages of package proto: table snapshots,
// turns and decisions, kong follow-ups, reports and settlements, seats and
// table settings. The hall only registers them, but game servers and clients
// from other builds exchange them through it, so the bytes below are the ones
// those peers write: tag order, one-tag-per-element lists, keys of two bytes,
// required fields deep inside lists, unknown fields and out-of-range enums.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_client.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using wiretest::CheckEncodings;
using wiretest::CheckFieldless;
using wiretest::CheckPackedInts;
using wiretest::CheckParses;
using wiretest::CheckRereads;
using wiretest::Encoding;
using wiretest::PackedInts;
using wiretest::ParseCase;
using wiretest::PartialParse;
using wiretest::Reread;
using wiretest::Sub;

// Varint of -1 as int32 or int64. A negative int32 is sign-extended to 64 bits before encoding:
// nine FF bytes carry 63 bits, seven apiece, and the final 01 carries the top bit. Inside a packed
// list it therefore adds ten bytes to the length. The string has no space at either end, so code
// that joins it to other bytes must supply one.
const std::string kMinusOne = "FF FF FF FF FF FF FF FF FF 01";
// A complete tile pair, colour 1 and number 2, and one without its number.
const std::string kTile = "08 01 10 02";
// Stops after field 1, which makes it the shortest broken tile for messages that put colour in
// field 1 and number in field 2. In the decision broadcast field 1 is the number, so the rows for
// that message spell their tiles out, as 08 07 10 03 for colour 3 and number 7.
const std::string kTileNoNumber = "08 01";
// A complete seated player: id 1, empty nick, face and ip, sex 0, seat 0.
const std::string kPlayer = "08 01 12 00 1A 00 20 00 2A 00 30 00";
// Same bytes as kPlayer less the pair 1A 00. An empty face and a missing face differ on the wire:
// the first is a present field of length zero and satisfies the required check, the second does
// not.
const std::string kPlayerNoFace = "08 01 12 00 20 00 2A 00 30 00";
// Snapshot head with its four required fields: state, count, dealer, room state.
const std::string kRoomHead = "08 00 18 00 20 00 60 00";
// Seat item of a snapshot without m_baojiaoStatus (9), then the complete one.
const std::string kSeatNoStatus = "08 00 10 00 18 00";
// Built from the string above it, so the two must stay in this order: namespace-scope strings in
// one source file are initialised from top to bottom. The leading space keeps the hex pairs apart,
// and 48 is the key of field 9 as a varint, 9 * 8 + 0.
const std::string kSeat = kSeatNoStatus + " 48 00";
// Round-report entry with only its eight required fields, in number order.
const std::string kReportItem = "08 00 18 00 20 00 28 00 30 00 48 00 58 00 60 00";
// Decision broadcast head: fields 1 to 4, then the think kind and position 11.
const std::string kDecisionHead = "08 00 10 01 18 02 20 03";

// Expected bytes are literal hex rather than the result of a round trip, because a renumbered or
// retyped field would still survive a round trip within one build while breaking peers that use
// the old schema. A key is the field number times 8 plus the wire type, itself a varint. Field 15
// is the last to fit in one byte; field 16 with a length-delimited value gives 16 * 8 + 2 = 130,
// written 82 01.
TEST(TablePlayMessages, WriteTheExpectedBytes) {
    // Columns are a description, the full message name, the fields in protobuf text format, and
    // the bytes. Rows may leave required fields out: the snapshot row with just m_dingqueover
    // expects 68 00 and nothing for the four required fields of the head. The order of fields in
    // the text does not matter, since the bytes follow field numbers. Floats are four
    // little-endian bytes under wire type 5: 1.5 is 3FC00000, hence 15 00 00 C0 3F for field 2.
    CheckEncodings({
        {"ready with m_ready set to its default is still written", "proto.CProtoReqReady",
         "m_pos: 1 m_ready: 1", "08 01 10 01"},
        {"snapshot flag set to its default false is written", "proto.CProtoNotifyRoomState",
         "m_dingqueover: false", "68 00"},
        {"seat's shown tiles: the one two-byte key of the snapshot", "proto.CProtoNotifyRoomState.CProtoItem",
         "m_mingCard { m_color: 1 m_number: 2 }", "82 01 04 08 01 10 02"},
        {"negative seat of a tile group takes ten bytes", "proto.CProtoBucket", "from_who: -1",
         "10 FF FF FF FF FF FF FF FF FF 01"},
        {"empty ip of the off-line notice is still written", "proto.CProtoNotifyOffLineState",
         "m_pos: 0 m_ip: \"\" m_flag: 0", "08 00 12 00 18 00"},
        {"sit-down answer: no field 2", "proto.CProtoRspPlayerSitDown", "err: 0 display: true",
         "08 00 18 01"},
        {"sit-down notice: info (field 4) right after the seat", "proto.CProtoNotifyPlayerSitDown",
         "err: 0 seatno: 2 info { m_userId: 1 m_nike: \"\" m_face: \"\" m_sex: 0 m_ip: \"\" m_pos: 0 }",
         "08 00 10 02 22 0C 08 01 12 00 1A 00 20 00 2A 00 30 00"},
        {"ready-hand declaration false still carries its field", "proto.CProtoReqBaoJiaoOpt",
         "baojiao: false", "08 00"},
        {"ready-hand declaration true", "proto.CProtoReqBaoJiaoOpt", "baojiao: true", "08 01"},
        {"declared suits, one tag per entry", "proto.CProtoNotifyDingQueOver", "m_dingque: 1 m_dingque: 2",
         "08 01 08 02"},
        {"opening-win answer: the tiles stand between its two required fields", "proto.CProtoRspQiShouHu",
         "m_type: 4 m_card { m_color: 1 m_number: 2 } m_pos: 3", "08 04 12 04 08 01 10 02 18 03"},
        {"decision notice writes can_pass once set, even to its default", "proto.CProtoNotifyMakeDecisionCS",
         "m_flag: 0 m_time: 9 can_pass: true", "08 00 10 09 30 01"},
        {"turn notice carries its required can_pass false", "proto.CProtoNotifyMyTurnToShow",
         "m_dCount: 0 m_pos: 0 m_time: 0 m_gang: 0 m_flag: 0 m_color: 0 m_number: 0 can_pass: false",
         "08 00 10 00 18 00 20 00 28 00 30 00 38 00 48 00"},
        {"decision broadcast: position 11, declared fifth, is written last",
         "proto.CProtoRspBroadcastDecision",
         "m_errorCode: 0 m_pos: 1 m_color: 2 m_number: 3 m_cardposition: 5 m_think { m_type: 6 } "
         "m_hu: 1 m_hu: 2",
         "08 00 10 01 18 02 20 03 2A 02 08 06 50 01 50 02 58 05"},
        {"tile 3/7 as colour then number", "proto.CProtoNotifyBroadcastShow.CProtoCardAttr",
         "m_color: 3 m_number: 7", "08 03 10 07"},
        {"tile 3/7 as a turn-notice pair", "proto.CProtoNotifyMyTurnToShow.CProtoShowStruct",
         "m_color: 3 m_number: 7", "08 03 10 07"},
        {"tile 3/7 in the decision broadcast: number first",
         "proto.CProtoRspBroadcastDecision.CProtoCardAttrList", "m_color: 3 m_number: 7", "08 07 10 03"},
        {"win-and-continue answer false", "proto.CProtoReqOptAfterOutHu", "continue_game: false", "08 00"},
        {"last tile: the same bytes as a CProtoCard", "proto.CProtoNotifyHaiDiCard", "m_color: 2 m_number: 5",
         "08 02 10 05"},
        {"last tile as a CProtoCard", "proto.CProtoCard", "m_color: 2 m_number: 5", "08 02 10 05"},
        {"report entry: m_bugang (11), declared after m_dgang, follows m_score",
         "proto.CProtoNotifyRoundReport.CProtoItem",
         "m_win: 0 m_agang: 0 m_mgang: 0 m_dgang: 0 m_bugang: 0 m_hitcount: 0 m_score: 0 zhongNum: 0",
         "08 00 18 00 20 00 28 00 30 00 48 00 58 00 60 00"},
        {"report entry fields 16 to 23 take two-byte keys", "proto.CProtoNotifyRoundReport.CProtoItem",
         "m_cont_two: 1 m_cont_three: 1 m_cont_four: 1 m_buckets {} m_baoJiaoItems {} "
         "m_final_hucards {} m_win_no: 1 m_gen_num: 1",
         "80 01 01 88 01 01 90 01 01 9A 01 00 A2 01 00 AA 01 00 B0 01 01 B8 01 01"},
        {"scores 1 and -1, one tag each", "proto.CProtoRspUpdateScore", "m_score: 1 m_score: -1",
         "08 01 08 FF FF FF FF FF FF FF FF FF 01"},
        {"seat kind set to None is written", "proto.CProtoNotifySettleAccount.CProtoScoreItem",
         "user_type: emUserType_None", "10 00"},
        {"creator setting with an empty item", "proto.CProtoReqCreaterSetting", "item {}", "0A 00"},
        {"personal setting with no options and no insurance", "proto.CProtoReqPersonalSetting",
         "item {} is_insure: false", "0A 00 10 00"},
        {"multiples are 32-bit floats", "proto.CProtoCreaterSettingItem",
         "m_min_multiple: 1.5 m_max_multiple: 2", "15 00 00 C0 3F 1D 00 00 00 40"},
        {"negative top-up answer takes ten bytes", "proto.CProtoRspBuBiSetting", "err: -1",
         "08 FF FF FF FF FF FF FF FF FF 01"},
        {"chat request without its optional fields", "proto.CProtoReqChatMsg",
         "m_type: 1 m_id: 2 m_msg: \"hi\"", "08 01 10 02 1A 02 68 69"},
    });
}

// Guards two properties that a schema edit can lose without a compile error. Giving a fieldless
// request a field, or making an optional field required, changes what an empty body means, and a
// peer built from the earlier schema would go on sending that empty body.
TEST(TablePlayMessages, FieldlessAndEmptyBodies) {
    // These names carry the package prefix, while the parse table below receives the package once
    // and lists short names. In that table the last column is whether the bytes form a complete
    // message. CProtoReqOptAfterOutHu is rejected when empty, so a peer that wants to answer false
    // has to send 08 00 rather than leave the field out.
    CheckFieldless({"proto.CProtoNotifyDingQue", "proto.CProtoNotifyCanBaoJiao", "proto.CProtoNotifyChiPeng",
                    "proto.CProtoReqPlayerSitUp", "proto.CProtoReqStartNewGame",
                    "proto.CProtoReqGetPersonalSetting", "proto.CProtoReqGetCreaterSetting",
                    "proto.CProtoReqGetBuBiSetting"});
    // Messages whose every field is optional or repeated read zero bytes as
    // complete; the round report needs m_end and m_result.
    CheckParses("proto", {
                             {"CProtoBucket", "", true},
                             {"CProtoReqPlayerSitDown", "", true},
                             {"CProtoRspLocations", "", true},
                             {"CProtoNotifyDingQueOver", "", true},
                             {"CProtoNotifyQiShouHu", "", true},
                             {"CProtoReqChooseCard", "", true},
                             {"CProtoNotifyOptAfterOutHu", "", true},
                             {"CProtoNotifyFinalReport", "", true},
                             {"CProtoRspUpdateScore", "", true},
                             {"CProtoNotifySettleDetails", "", true},
                             {"CProtoNotifySettleAccount", "", true},
                             {"CProtoCreaterSettingItem", "", true},
                             {"CProtoNotifyRoundReport", "", false},
                             {"CProtoNotifyRoundReport", "08 00 10 00", true},
                             {"CProtoReqOptAfterOutHu", "", false},
                         });
}

// A list element or nested record that lacks a required field makes the
// whole message fail, however deep it sits; the same shape with the field
// present parses.
TEST(TablePlayMessages, RequiredFieldsInsideListsAndRecords) {
    // Must be a named local: the silencing lasts as long as the object, here to the end of the
    // test, and an unnamed temporary would end before the first parse. It also hides other
    // protobuf log output below fatal level in this scope, so comment it out when a row fails
    // unexpectedly and the missing field names would help.
    google::protobuf::LogSilencer quiet;  // each failed parse logs the missing fields
    // Goes into field 5 of the decision broadcast, where it becomes 2A 02 08 06. Rows append tiles
    // to it inside the same Sub call so that the length byte covers them too.
    const std::string think = "08 06";    // decision kind 6, no tiles
    // Most shapes come as a failing row and a passing row that differ by the field in question, so
    // a failure points at one required flag. A submessage may itself be optional and still have to
    // be complete once present: CProtoNotifyOutHu accepts 18 02 without a tile but rejects it with
    // a tile lacking its number. In the decision broadcast the think record is required, so
    // leaving out 2A fails, and 2A 00 fails as well because the record then lacks its kind. One
    // bad element is enough, as the CProtoReqChooseCard row shows with a good tile before the
    // broken one.
    CheckParses(
        "proto",
        {
            {"CProtoNotifyRoomState", kRoomHead + " " + Sub("42", kSeatNoStatus), false},
            {"CProtoNotifyRoomState", kRoomHead + " " + Sub("42", kSeat), true},
            {"CProtoNotifyRoomState", kRoomHead + " " + Sub("42", kSeat + " 32 04 " + kTile), false},
            {"CProtoNotifyRoomState", kRoomHead + " " + Sub("42", kSeat + " 32 06 " + kTile + " 18 00"),
             true},
            {"CProtoNotifyRoomState", kRoomHead + " " + Sub("42", kSeat + " 52 02 08 00"), false},
            {"CProtoNotifyRoomState", kRoomHead + " " + Sub("42", kSeat + " 52 04 08 00 10 00"), true},
            {"CProtoNotifyStartGame", Sub("0A", kRoomHead + " " + Sub("42", kSeatNoStatus)), false},
            {"CProtoNotifyStartGame", Sub("0A", kRoomHead + " " + Sub("42", kSeat)), true},
            {"CProtoNotifyStartGame", "", false},
            {"CProtoBucket", Sub("22", kTileNoNumber), false},
            {"CProtoBucket", Sub("22", kTile), true},
            {"CProtoNotifyQiShouHu", Sub("0A", Sub("12", kTile)), false},
            {"CProtoNotifyQiShouHu", Sub("0A", "08 01 " + Sub("12", kTileNoNumber)), false},
            {"CProtoNotifyQiShouHu", Sub("0A", "08 01 " + Sub("12", kTile)), true},
            {"CProtoReqChooseCard", Sub("0A", kTile) + " " + Sub("0A", kTileNoNumber), false},
            {"CProtoRspLocations", Sub("0A", "08 01 12 00"), false},
            {"CProtoRspLocations", Sub("0A", "08 01 12 00 1A 00"), true},
            {"CProtoNotifyTuoGuan", "08 00 10 01 18 02 " + Sub("22", kPlayerNoFace), false},
            {"CProtoNotifyTuoGuan", "08 00 10 01 18 02 " + Sub("22", kPlayer), true},
            {"CProtoNotifyLeaveDesk", "08 00 10 01 18 02 20 00 " + Sub("2A", kPlayerNoFace), false},
            {"CProtoNotifyPlayerSitDown", "08 00 10 01 " + Sub("22", kPlayerNoFace), false},
            {"CProtoNotifyMyTurnToShow", "08 00 10 00 18 00 20 00 28 00 30 00 38 00", false},
            {"CProtoNotifyBroadcastShow", "08 00 10 00 18 00 20 00 " + Sub("52", "08 00 18 00"), false},
            {"CProtoNotifyBroadcastShow",
             "08 00 10 00 18 00 20 00 " + Sub("52", "08 00 " + Sub("12", kTileNoNumber) + " 18 00"), false},
            {"CProtoNotifyBroadcastShow",
             "08 00 10 00 18 00 20 00 " + Sub("52", "08 00 " + Sub("12", kTile) + " 18 00"), true},
            {"CProtoRspBroadcastDecision", kDecisionHead + " 58 05", false},
            {"CProtoRspBroadcastDecision", kDecisionHead + " 2A 00 58 05", false},
            {"CProtoRspBroadcastDecision", kDecisionHead + " " + Sub("2A", think) + " 58 05", true},
            {"CProtoRspBroadcastDecision", kDecisionHead + " " + Sub("2A", think + " 12 02 08 07") + " 58 05",
             false},
            {"CProtoRspBroadcastDecision", kDecisionHead + " " + Sub("2A", think) + " 3A 02 08 07 58 05",
             false},
            {"CProtoRspBroadcastDecision",
             kDecisionHead + " " + Sub("2A", think + " 12 04 08 07 10 03") + " 3A 04 08 07 10 03 58 05",
             true},
            {"CProtoRspAfterGANG", "08 00 " + Sub("12", kTile), true},
            {"CProtoRspAfterGANG", "08 00 " + Sub("12", kTile) + " " + Sub("1A", Sub("0A", kTile)), true},
            {"CProtoRspAfterGANG",
             "08 00 " + Sub("12", kTile) + " " +
                 Sub("1A", Sub("0A", kTile) + " " + Sub("12", Sub("12", kTile))),
             false},
            {"CProtoRspAfterGANG",
             "08 00 " + Sub("12", kTile) + " " +
                 Sub("1A", Sub("0A", kTile) + " " + Sub("12", "08 01 " + Sub("12", kTile))),
             true},
            {"CProtoRspAfterGANG", "08 00 " + Sub("12", kTile) + " " + Sub("1A", Sub("0A", kTileNoNumber)),
             false},
            {"CProtoNotifyOutHu", "18 02", true},
            {"CProtoNotifyOutHu", Sub("12", kTileNoNumber) + " 18 02", false},
            {"CProtoNotifyRemoveBuGang", "08 00 " + Sub("12", kTileNoNumber), false},
            {"CProtoNotifyFinalReport", Sub("0A", "08 00 10 00 18 00 20 00 28 00 30 00 38 00 40 00 48 00"),
             false},
            {"CProtoNotifyFinalReport",
             Sub("0A", "08 00 10 00 18 00 20 00 28 00 30 00 38 00 40 00 48 00 50 00") + " 10 01", true},
            {"CProtoNotifyRoundReport", "08 00 10 00 " + Sub("22", kReportItem), true},
            {"CProtoNotifyRoundReport", "08 00 10 00 " + Sub("22", kReportItem + " A2 01 02 08 00"), false},
            {"CProtoNotifyRoundReport", "08 00 10 00 " + Sub("22", kReportItem + " A2 01 04 08 00 10 00"),
             true},
            {"CProtoNotifyRoundReport", "08 00 10 00 " + Sub("1A", Sub("0A", kTileNoNumber) + " 10 00"),
             false},
            {"CProtoNotifyRoundReport", "08 00 10 00 " + Sub("1A", Sub("0A", kTile) + " 10 00"), true},
            {"CProtoNotifyRoundReport", "08 00 10 00 " + Sub("22", kReportItem + " 9A 01 04 22 02 08 00"),
             false},
            {"CProtoNotifySettleDetails", Sub("0A", "08 01 10 00 18 00 20 00 " + Sub("2A", "10 01")), false},
            {"CProtoNotifySettleDetails", Sub("0A", "08 01 10 00 18 00 20 00 " + Sub("2A", "08 01")), true},
            {"CProtoNotifySettleDetails", Sub("12", "08 00"), false},
            {"CProtoReqPersonalSetting", Sub("0A", Sub("0A", "08 01 18 00")) + " 10 00", false},
            {"CProtoReqPersonalSetting", Sub("0A", Sub("0A", "08 01 10 02 18 00")) + " 10 00", true},
            {"CProtoRspGetPersonalSetting", "08 00 " + Sub("12", Sub("0A", "08 01 10 02")) + " 18 00", false},
            {"CProtoReqPersonalSetting", "10 00", false},
            {"CProtoReqCreaterSetting", "", false},
            {"CProtoRspChatMsg", "08 00 10 01 18 02 22 00", false},
            {"CProtoRspChatMsg", "08 00 10 01 18 02 22 00 30 07", true},
            {"CProtoRspGetBuBiSetting", "08 00 12 00 1A 00", false},
            {"CProtoRspGetBuBiSetting", "08 00 12 00 1A 00 22 00", true},
        },
        PartialParse::kChecked);
}

// Protobuf parsers take a repeated number in either form whatever the schema declares, but the
// writer uses just the declared one. These fields are unpacked, so both inputs have to come out
// with one key per element. Declaring such a field packed would leave reading intact and change
// the bytes sent.
TEST(TablePlayMessages, RepeatedIntsReadPackedOrNot) {
    // A row holds the message, the input bytes, the list field, its expected values and the bytes
    // written back. The first two rows carry the same list: 28 is field 5 as a varint, repeated
    // per element, and 2A is field 5 length-delimited, with length 12 for 03, 0D and the ten bytes
    // of -1. The head puts 60 00 before the list, yet it is written after it, because output
    // follows field numbers and not arrival order.
    CheckPackedInts("proto",
                    {
                        {"CProtoNotifyRoomState",
                         kRoomHead + " 28 03 28 0D 28 " + kMinusOne,
                         "m_CardCount",
                         {3, 13, -1},
                         "08 00 18 00 20 00 28 03 28 0D 28 " + kMinusOne + " 60 00"},
                        {"CProtoNotifyRoomState",
                         kRoomHead + " " + Sub("2A", "03 0D " + kMinusOne),
                         "m_CardCount",
                         {3, 13, -1},
                         "08 00 18 00 20 00 28 03 28 0D 28 " + kMinusOne + " 60 00"},
                        {"CProtoNotifyDingQueOver", "0A 02 01 02", "m_dingque", {1, 2}, "08 01 08 02"},
                        {"CProtoNotifyBroadcastShow",
                         "08 00 10 00 18 00 20 00 3A 02 01 02",
                         "m_hu",
                         {1, 2},
                         "08 00 10 00 18 00 20 00 38 01 38 02"},
                        {"CProtoNotifyOutHu", "0A 02 05 04 18 01", "m_type", {5, 4}, "08 05 08 04 18 01"},
                        {"CProtoNotifyOptAfterOutHu", "0A 02 05 04", "m_type", {5, 4}, "08 05 08 04"},
                        {"CProtoNotifyOptAfterOutHu", "08 05 08 04", "m_type", {5, 4}, "08 05 08 04"},
                        {"CProtoRspUpdateScore",
                         Sub("0A", "01 " + kMinusOne),
                         "m_score",
                         {1, -1},
                         "08 01 08 FF FF FF FF FF FF FF FF FF 01"},
                    });
}

// What another peer may send beyond the schema stays with the message and is
// written back after the declared fields.
TEST(TablePlayMessages, KeepsUnknownFieldsAndOutOfRangeEnums) {
    // A row gives the input, the text form of what was read, and the bytes written back; an
    // unknown field appears in the text by number, as in 2: 7. An enum number outside the schema
    // is moved to the unknown fields, so 10 07 22 02 20 05 comes back as 22 02 20 05 10 07. A
    // plain int32 has no such check, and 99 stays in place. Values can be normalised too: a bool
    // received as 07 is written as 01. Rewritten bytes therefore need not equal those received,
    // even though the unknown data is kept.
    CheckRereads({
        {"seat kind 7 is kept as an unknown field, after the parts",
         "proto.CProtoNotifySettleAccount.CProtoScoreItem", "10 07 22 02 20 05",
         "sub_items { sub_score: 5 } 2: 7", "22 02 20 05 10 07", true},
        {"part kind 0 is outside its enum", "proto.CProtoNotifySettleAccount.CProtoUserScore", "08 00 10 03",
         "hu_type: 3 1: 0", "10 03 08 00", true},
        {"part kind 5 is outside its enum", "proto.CProtoNotifySettleAccount.CProtoUserScore", "08 05",
         "1: 5", "08 05", true},
        {"part kind 4 is the last valid one", "proto.CProtoNotifySettleAccount.CProtoUserScore", "08 04",
         "score_type: emScoreType_OppoBaoJiao", "08 04", true},
        {"self entry type is a plain int32", "proto.CProtoNotifySettleDetails.CProtoSelfItem",
         "08 63 10 00 18 00 20 00", "type: 99 fan_sum: 0 score: 0 oppo_seatid: 0", "08 63 10 00 18 00 20 00",
         true},
        {"field 11 of a seat item is unknown", "proto.CProtoNotifyRoomState.CProtoItem",
         "58 04 08 00 10 00 18 00 48 00", "seatid: 0 m_score: 0 m_CardCount: 0 m_baojiaoStatus: 0 11: 4",
         "08 00 10 00 18 00 48 00 58 04", true},
        {"field 2 of the sit-down answer is unknown", "proto.CProtoRspPlayerSitDown", "08 00 10 01 18 00",
         "err: 0 display: false 2: 1", "08 00 18 00 10 01", true},
        {"an empty body reads as a request without fields", "proto.CProtoReqGetBuBiSetting", "20 01", "4: 1",
         "20 01", true},
        {"a bool reads any non-zero value as true", "proto.CProtoNotifyBroadcastShow.CProtoGangHuaOpt",
         "08 07 12 04 08 01 10 02 18 00", "from_ming: true card { m_color: 1 m_number: 2 } action: 0",
         "08 01 12 04 08 01 10 02 18 00", true},
    });
}

// Defaults are not on the wire: the receiver takes them from its own schema when a field is
// absent. Changing one alters the meaning of messages from peers that leave the field out,
// although no byte changes, so the encoding tests would not notice.
TEST(TablePlayMessages, DeclaredDefaultsReadBackWhenAbsent) {
    proto::CProtoReqReady ready;
    EXPECT_EQ(ready.m_ready(), 1);
    EXPECT_FALSE(ready.b_mingpai());
    ready.set_m_pos(2);
    // Moves the field away from its default first; otherwise the check after Clear() would pass
    // even if Clear() did nothing.
    ready.set_m_ready(0);
    // Resets to the declared default of 1, not to zero, and drops the presence of both fields. A
    // reused object therefore reads like a new one.
    ready.Clear();
    EXPECT_EQ(ready.m_ready(), 1);
    EXPECT_EQ(proto::CProtoRspReady().m_ready(), 1);

    proto::CProtoNotifyMakeDecisionCS decision;
    // True here does not mean that a peer sent it. Absent, the field reads true and adds no bytes;
    // once set to true it is written as 30 01, as the encoding table expects.
    EXPECT_TRUE(decision.can_pass());
    decision.set_can_pass(false);
    decision.Clear();
    EXPECT_TRUE(decision.can_pass());
    // Clear() has to remove presence as well as the value. If presence stayed, the default would
    // be sent explicitly from then on.
    EXPECT_FALSE(decision.has_can_pass());

    proto::CProtoNotifyMyTurnToShow turn;
    // Presence must be asked for on the record itself. The getter used next returns a shared
    // default instance when the record is unset, so a missing tile looks the same as one sent with
    // colour 0 and number 0.
    EXPECT_FALSE(turn.has_m_peekcard());
    EXPECT_EQ(turn.m_peekcard().m_color(), 0);
    EXPECT_EQ(turn.m_peekcard().m_number(), 0);

    // The enum without a declared default reads its first value, not 0.
    proto::CProtoNotifySettleAccount_CProtoUserScore part;
    // A receiver has to ask has_score_type() before trusting this value. A part that arrives with
    // an out-of-range kind, such as 08 05, has that number among its unknown fields and also reads
    // as emScoreType_Hu here.
    EXPECT_EQ(part.score_type(), proto::CProtoNotifySettleAccount::emScoreType_Hu);
    EXPECT_FALSE(part.has_score_type());
    // Here the first value is emUserType_None, the one that the encoding table writes as 10 00
    // when it is set explicitly. Reordering the enum's values in the schema could change this
    // default while leaving their numbers alone.
    EXPECT_EQ(proto::CProtoNotifySettleAccount_CProtoScoreItem().user_type(),
              proto::CProtoNotifySettleAccount_emUserType_emUserType_None);

    proto::CProtoNotifyRoundReport_CProtoItem entry;
    // The C++ accessor is the field name in lower case, so m_baoJiaoItems in the text rows is
    // m_baojiaoitems() here.
    EXPECT_FALSE(entry.has_m_baojiaoitems());
    EXPECT_FALSE(entry.m_baojiaoitems().baojiao());
    // Shows that the reads above created nothing: const getters leave an unset record unset. The
    // size is 0 although the entry's eight required fields are missing, because computing a size
    // does not check for them.
    EXPECT_EQ(entry.ByteSizeLong(), 0u);
}

// Each message travels under the cmd value named after it less "CProto"; the
// ones that are only field types, or never sent, have none.
TEST(TablePlayMessages, TravelUnderTheirCommandIds) {
    // Pins the command numbers as literals, since peers from other builds pick the message type by
    // them and a renumbered value would still compile. Names must match in full and in their odd
    // spellings: CProtoRsqDingQue needs RsqDingQue, and CProtoRspBroadcast has no command although
    // CProtoRspBroadcastDecision has 56.
    const struct {
        const char* message;
        int id;  // 0: no value of cmd names it
    } cases[] = {
        {"CProtoBucket", 0},
        {"CProtoNotifyRoomState", 35},
        {"CProtoReqReady", 36},
        {"CProtoRspReady", 37},
        {"CProtoNotifyOffLineState", 40},
        {"CProtoNotifyRoundState", 41},
        {"CProtoNotifyDingQue", 42},
        {"CProtoReqDingQue", 43},
        {"CProtoRsqDingQue", 44},
        {"CProtoNotifyDingQueOver", 45},
        {"CProtoNotifyStartGame", 50},
        {"CProtoNotifyMyTurnToShow", 51},
        {"CProtoNotifyShowTile", 52},
        {"CProtoNotifyBroadcastShow", 53},
        {"CProtoNotifyMakeDecisionCS", 54},
        {"CProtoReqPlayerDecision", 55},
        {"CProtoRspBroadcastDecision", 56},
        {"CProtoReqChatMsg", 57},
        {"CProtoRspChatMsg", 58},
        {"CProtoNotifyRoundReport", 60},
        {"CProtoNotifyQiShouHu", 65},
        {"CProtoReqQiShouHu", 66},
        {"CProtoRspQiShouHu", 67},
        {"CProtoNotifyHaiDiLaoYue", 69},
        {"CProtoReqHaiDiLaoYue", 70},
        {"CProtoNotifyHaiDiCard", 71},
        {"CProtoNotifyFinalReport", 80},
        {"CProtoNotifyOutHu", 81},
        {"CProtoNotifyOptAfterOutHu", 82},
        {"CProtoReqOptAfterOutHu", 83},
        {"CProtoNotifyRemoveBuGang", 89},
        {"CProtoNotifyCanBaoJiao", 90},
        {"CProtoReqBaoJiaoOpt", 91},
        {"CProtoRspBaoJiaoOpt", 92},
        {"CProtoNotifyStartChooseCard", 106},
        {"CProtoReqChooseCard", 107},
        {"CProtoRspChooseCard", 108},
        {"CProtoNotifyChangeCard", 109},
        {"CProtoRspAfterGANG", 117},
        {"CProtoReqLocations", 119},
        {"CProtoRspLocations", 120},
        {"CProtoNotifySettleDetails", 123},
        {"CProtoNotifySettleAccount", 124},
        {"CProtoReqPersonalSetting", 326},
        {"CProtoRspPersonalSetting", 327},
        {"CProtoReqGetPersonalSetting", 328},
        {"CProtoRspGetPersonalSetting", 329},
        {"CProtoReqCreaterSetting", 330},
        {"CProtoRspCreaterSetting", 331},
        {"CProtoReqGetCreaterSetting", 332},
        {"CProtoRspGetCreaterSetting", 333},
        {"CProtoReqGetBuBiSetting", 334},
        {"CProtoRspGetBuBiSetting", 335},
        {"CProtoReqBuBiSetting", 336},
        {"CProtoRspBuBiSetting", 337},
        {"CProtoReqPlayerSitDown", 347},
        {"CProtoRspPlayerSitDown", 348},
        {"CProtoNotifyPlayerSitDown", 349},
        {"CProtoReqPlayerSitUp", 350},
        {"CProtoNotifyPlayerSitUp", 351},
        {"CProtoReqTuoGuan", 352},
        {"CProtoNotifyTuoGuan", 353},
        {"CProtoReqLeaveDesk", 354},
        {"CProtoNotifyLeaveDesk", 355},
        {"CProtoReqStartNewGame", 356},
        {"CProtoNotifyStartNewGame", 357},
        {"CProtoNotifyPStartGame", 0},
        {"CProtoNotifyChiPeng", 0},
        {"CProtoRspBroadcast", 0},
        {"CProtoRspUpdateScore", 0},
        {"CProtoPersonalSettingItem", 0},
        {"CProtoCreaterSettingItem", 0},
    };
    // The lookup goes through the enum's descriptor because it can also show that a name is
    // absent. Naming a missing enumerator in the code would simply not compile.
    const google::protobuf::EnumDescriptor* cmd = proto::cmd_descriptor();
    for (const auto& c : cases) {
        // The rows share the same assertion lines, so without this trace a failure would not say
        // which message it concerns.
        SCOPED_TRACE(c.message);
        // Needed above all for rows with id 0: a misspelt or removed message has no command
        // either, and would pass the null check below unnoticed. The assertion returns from the
        // test body, so the rows after a failing one are not checked in that run.
        ASSERT_NE(google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(
                      std::string("proto.") + c.message),
                  nullptr);
        // Drops the six characters of CProto, turning CProtoReqReady into ReqReady. A name that
        // does not start with that prefix would be cut in the wrong place, so new rows must have
        // it. The result is null when the enum has no such value.
        const auto* value = cmd->FindValueByName(std::string(c.message).substr(6));
        // Giving one of these messages a command later makes this branch fail, which is the cue to
        // put the new number in its row.
        if (c.id == 0) {
            EXPECT_EQ(value, nullptr);
        } else {
            // Has to be an assertion that stops, because the next line dereferences the pointer.
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->number(), c.id);
            // Keeps table commands below the end marker of the client-to-game range. The largest
            // in the table is 357, so the marker must be at least 358; a new command numbered at
            // or above it fails here even when its row is right.
            EXPECT_LT(c.id, proto::CLIENT_TO_GAME_CMD_END);
        }
    }
}

}  // namespace
