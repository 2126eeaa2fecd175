// Wire form of the login, server, notification, room, play-type and room-option
// messages of package proto: the bytes other servers and stored data expect,
// the required-field checks at every depth, and what happens to fields the
// schema does not declare.
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game_client.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using google::protobuf::Message;
using wiretest::Bytes;
using wiretest::CheckMadeBytes;
using wiretest::CheckPackedInts;
using wiretest::CheckParses;
using wiretest::CheckRewrites;
using wiretest::Copies;
using wiretest::FromHex;
using wiretest::MadeBytes;
using wiretest::NewMessage;
using wiretest::PackedInts;
using wiretest::ParseCase;
using wiretest::Rewrite;
using wiretest::Sub;
using wiretest::ToHex;

// A negative int32 or enum is extended to 64 bits before it is written as a varint. At seven bits
// a byte, nine bytes of FF carry 63 bits and the final 01 carries the last one, so -1 takes ten
// bytes.
const std::string kMinusOne = "FF FF FF FF FF FF FF FF FF 01";
// A complete CProtoCommonOption: not for another player, 8 rounds, no AA, base
// score "1", 4 players, hold'em.
const std::string kComm = "08 00 10 08 18 00 22 01 31 28 04 30 17";
// Field 1 as an embedded message: tag 0A, length 0D for the 13 bytes of kComm, then those bytes. A
// play type does not parse without it, so room and create-room bodies below build on this string.
const std::string kPlayType = Sub("0A", kComm);             // CProtoPlayType body
const std::string kVersion = "0A 01 31 12 01 32 1A 01 33";  // update, app, platform
// Field 3 is left out on purpose. Put inside a login, join or create request, this shows that a
// gap in an embedded message makes the outer parse fail.
const std::string kVersionNoPlatform = "0A 01 31 12 01 32";
const std::string kPlayer = "08 01 12 00 1A 00 20 01 2A 00 30 00";  // CProtoNotifyAddPlayer
// The same player without field 5, used as a second list element to show that one incomplete
// element is enough to reject the message.
const std::string kPlayerNoIp = "08 01 12 00 1A 00 20 01 30 00";
const std::string kStat = "0A 01 61 10 05 1A 00 22 01 31 28 00 30 00";  // CProtoPlayerStatInfo
// Field 6 is missing here. This body is nested two levels down in a room record, and deeper still
// in the list answers.
const std::string kStatNoTime = "0A 01 61 10 05 1A 00 22 01 31 28 00";
// Fields 1 to 8, with empty strings and zeros written out, since a required field must be present
// but may hold its zero value. Cases append the optional and undeclared fields behind it.
const std::string kLoginServer = "0A 00 10 00 18 01 22 00 28 00 30 00 38 00 40 00";  // required part

// Builds in a message what kComm spells in bytes, so the two must be changed together. The false
// values are set explicitly because proto2 writes any field that was set, which is where 08 00 and
// 18 00 come from.
void SetComm(proto::CProtoCommonOption* c) {
    c->set_create_for_other(false);
    c->set_m_roundcount(8);
    c->set_m_aa(false);
    c->set_m_basescore("1");
    c->set_m_playercount(4);
    c->set_m_gameid(proto::emPlayType_DeZhou);
}

// Each row pairs a function that fills a message with the hex it must produce. Some rows leave
// required fields unset, so they pin how the set fields are encoded, not whether the message is
// complete.
TEST(CoreMessages, SerializeToTheExpectedBytes) {
    const std::vector<MadeBytes> cases = {
        {"registration body the hall sends", [] { return Bytes(proto::CProtoReqServerRegist()); }, ""},
        {"heartbeat", [] { return Bytes(proto::CProtoReqHeartbeat()); }, ""},
        {"write-log with an empty statement",
         [] {
             // Setting an empty string still makes the field present, as a tag and a zero length.
             // Without the call the required statement would be missing and a reader would refuse
             // the body.
             proto::CProtoReqWriteLog m;
             m.set_sql("");
             return Bytes(m);
         },
         "0A 00"},
        {"write-log keeps non-UTF-8 statement bytes",
         [] {
             proto::CProtoReqWriteLog m;
             // D6 opens a two-byte UTF-8 character, but D0 cannot continue it. The bytes must pass
             // through unchanged, so this field must not gain a UTF-8 check or conversion.
             m.set_sql("\xD6\xD0");
             return Bytes(m);
         },
         "0A 02 D6 D0"},
        {"diamond count 5",
         [] {
             // The three zero counts have to be set as well: they are written as 10 00, 18 00 and
             // 20 00, and a body that stops after field 2 is refused by the parse test below.
             proto::CProtoNotifyFortune m;
             m.set_m_card1(5);
             m.set_m_card2(0);
             m.set_m_card3(0);
             m.set_m_diamondnum(0);
             return Bytes(m);
         },
         "08 05 10 00 18 00 20 00"},
        {"error notice for 1144",
         [] {
             proto::CProtoNotifyErrorCode m;
             m.set_err(proto::ERROR_MSG_PARSE_FAILED);
             // The notice carries the command's name, not its number: 0B is the length of the 11
             // letters of ReqUserData.
             m.set_err_msg(proto::cmd_Name(proto::ReqUserData));
             return Bytes(m);
         },
         "08 " + kMinusOne + " 12 0B 52 65 71 55 73 65 72 44 61 74 61"},
        {"error notice for an unnamed command",
         [] {
             proto::CProtoNotifyErrorCode m;
             m.set_err(-1);
             // 1160 names no command, so the text is empty. It is set all the same, and the field
             // goes out as 12 00.
             m.set_err_msg(proto::cmd_Name(1160));
             return Bytes(m);
         },
         "08 " + kMinusOne + " 12 00"},
        {"card 0 0",
         [] {
             proto::CProtoCard m;
             m.set_m_color(0);
             m.set_m_number(0);
             return Bytes(m);
         },
         "08 00 10 00"},
        {"card of colour -1",
         [] {
             // A negative colour takes ten bytes because the field is a plain varint. A zigzag
             // type would write -1 as the single byte 01 and break existing readers.
             proto::CProtoCard m;
             m.set_m_color(-1);
             m.set_m_number(0);
             return Bytes(m);
         },
         "08 " + kMinusOne + " 10 00"},
        {"join refused with -1",
         [] {
             proto::CProtoRspJoinRoom m;
             m.set_m_errorcode(-1);
             return Bytes(m);
         },
         "08 " + kMinusOne},
        {"registration answer -17 in the enum field",
         [] {
             proto::CProtoRspServerRegist m;
             // Enum fields are sign-extended like int32. The low seven bits of -17 are 6F, and
             // with the continuation bit they become EF; the rest is the same filling as for -1.
             m.set_err(proto::ERROR_REGIST_ID_CONFLICT);
             return Bytes(m);
         },
         "08 EF FF FF FF FF FF FF FF FF 01"},
        {"rights one tag per element",
         [] {
             // Repeated numbers are written unpacked: tag 10 comes before 1 and again before 3.
             // Packed output would be 12 02 01 03.
             proto::CProtoRspUserData m;
             m.set_error_code(0);
             m.add_m_rights(1);
             m.add_m_rights(3);
             m.set_m_user_type(2);
             return Bytes(m);
         },
         "08 00 10 01 10 03 18 02"},
        {"login-server rights use tag 0x68",
         [] {
             // The tag is the field number times eight plus the wire type, so 0x68, or 104, is
             // field 13 as a varint.
             proto::CProtoRspLoginServer m;
             m.add_rights(4);
             m.add_rights(5);
             return Bytes(m);
         },
         "68 04 68 05"},
        {"room created",
         [] {
             proto::CProtoRspCreateCsRoom m;
             m.set_m_errorcode(0);
             // 300 is 2 times 128 plus 44. The low part goes first with its continuation bit, 2C
             // becoming AC, and 02 follows.
             m.set_room_id(300);
             return Bytes(m);
         },
         "08 00 10 AC 02"},
        {"robot count 0 set explicitly",
         [] {
             proto::CProtoReqCreateCsRoom m;
             // Zero is also this field's default, yet an explicit set is written. A reader can
             // therefore tell a chosen 0 from a field that was left out.
             m.set_m_robotnum(0);
             return Bytes(m);
         },
         "30 00"},
        {"create request in field-number order",
         [] {
             // The setters run in a different order from the output on purpose. Robots (field 6)
             // are set last but come first, followed by fields 7, 12, 13 and 14.
             proto::CProtoReqCreateCsRoom m;
             auto* v = m.mutable_m_clientversion();
             v->set_update_ver("1");
             v->set_app_ver("2");
             v->set_platform("3");
             SetComm(m.mutable_m_playtype()->mutable_m_comm());
             m.add_m_cardming(1);
             m.add_m_cardvalue(17);
             m.add_m_cardvalue(18);
             m.set_m_robotnum(3);
             return Bytes(m);
         },
         "30 03 38 11 38 12 60 01 " + Sub("6A", kPlayType) + " " + Sub("72", kVersion)},
        {"ka-er-tiao options with m_renPao set",
         [] {
             proto::CProtoKaErTiaoOption m;
             // True is the default of this field, so the case shows that setting a default value
             // still puts it on the wire.
             m.set_m_renpao(true);
             return Bytes(m);
         },
         "18 01"},
        {"ka-er-tiao options with m_fanMax 8",
         [] {
             proto::CProtoKaErTiaoOption m;
             m.set_m_fanmax(8);
             return Bytes(m);
         },
         "08 08"},
        {"hold'em options: float, two-byte tags",
         [] {
             proto::CProtoDeZhouOption m;
             // Tag 25 is field 4 with the fixed 32-bit wire type. 1.5f is 3FC00000, stored low
             // byte first. From field 16 on a tag needs two bytes: 16 times 8 plus 2 is 130,
             // written 82 01.
             m.set_m_min_multiple(1.5f);
             m.set_down_dealer_gold("");
             m.set_allow_qz(false);
             return Bytes(m);
         },
         "25 00 00 C0 3F 82 01 00 A8 01 00"},
        {"play type with the common options only",
         [] {
             proto::CProtoPlayType m;
             SetComm(m.mutable_m_comm());
             return Bytes(m);
         },
         kPlayType},
        {"empty option messages are present, fields 21 to 25 take two-byte tags",
         [] {
             proto::CProtoPlayType m;
             SetComm(m.mutable_m_comm());
             // Calling a mutable accessor is enough to make an embedded message present, even when
             // nothing is set in it; it then costs its tag and a zero length. The hold'em options
             // have required fields that stay unset, so this body can be written here but would
             // not parse, as the parse table shows for CA 01 00.
             m.mutable_m_kaertiao();
             m.mutable_m_dezhou();
             m.mutable_m_koreahuapai();
             m.mutable_m_laoyancai();
             m.mutable_m_douniu();
             m.mutable_m_zhajinhua();
             return Bytes(m);
         },
         kPlayType + " 12 00 AA 01 00 B2 01 00 BA 01 00 C2 01 00 CA 01 00"},
        {"room record lists and two-byte tags",
         [] {
             proto::CProtoRoomInfo m;
             // The list is field 9, with its tag repeated for 7 and 300. The other two are fields
             // 16 and 23, whose tags 128 and 184 become 80 01 and B8 01.
             m.add_mids(7);
             m.add_mids(300);
             m.set_league_id(5);
             m.set_gold_type(1);
             return Bytes(m);
         },
         "48 07 48 AC 02 80 01 05 B8 01 01"},
        {"room player count",
         [] {
             proto::CProtoNotifyRoomPlayerCount m;
             // 1001 is 7 times 128 plus 105, which gives E9 07. The output skips tag 18 because
             // field 3 is not set.
             m.set_roomid(1001);
             m.set_curr_player_count(3);
             m.set_room_state(2);
             return Bytes(m);
         },
         "08 E9 07 10 03 20 02"},
        {"free play off",
         [] {
             proto::CProtoRspLimitFree m;
             // False and the empty text are real values here and must be written. The refused row
             // without 22 00 in the parse test shows that the text is required.
             m.set_enable(false);
             m.set_game_id(9);
             m.set_desc("");
             return Bytes(m);
         },
         "08 00 10 09 22 00"},
        {"game configuration with one price row",
         [] {
             proto::CProtoRspGameConfig m;
             m.set_game_id(9);
             m.set_player_room_max(5);
             // The row belongs to the message, and the pointer only fills it in place. It is field
             // 1, so it comes out ahead of the two numbers set before it, with length 0A for five
             // fields of two bytes.
             auto* row = m.add_card_items();
             row->set_game_max(8);
             row->set_aa_pay(1);
             row->set_creater_pay_2(4);
             row->set_creater_pay_3(3);
             row->set_creater_pay_4(2);
             return Bytes(m);
         },
         "0A 0A 08 08 10 01 18 04 20 03 28 02 18 09 20 05"},
    };
    CheckMadeBytes(cases);
}

TEST(CoreMessages, ParseChecksRequiredFieldsAtEveryDepth) {
    // Rows give a message name, a body and whether a full parse accepts it. Many come in pairs
    // that differ by one field, so a refusal can be put down to that field. A join request passes
    // without its optional version, but a version that lacks its platform makes the whole request
    // fail. The malformed rows at the end are a tag without a value, a length of five with one
    // byte behind it, and a varint of eleven bytes where ten is the limit.
    const std::vector<ParseCase> cases = {
        // Messages without required fields take an empty body.
        {"action", "", true},
        {"CProtoClientHead", "", true},
        {"CProtoReqServerRegist", "", true},
        {"CProtoReqHeartbeat", "", true},
        {"CProtoRspHeartbeat", "", true},
        {"CProtoReqDismissRoom", "", true},
        {"CProtoReqQuitRoom", "", true},
        {"CProtoReqMyRoomList", "", true},
        {"CProtoReqLimitFree", "", true},
        {"CProtoReqGameConfig", "", true},
        {"CProtoReqApplyScoreBoardList", "", true},
        {"CProtoRspApplyScoreBoardList", "", true},
        {"CProtoNotifyBridgeGameServer", "", true},
        // Required fields of the message itself.
        {"CProtoReqUserData", "", false},
        {"CProtoReqWriteLog", "", false},
        {"CProtoNotifyErrorCode", "", false},
        {"CProtoNotifyClubFund", "", false},
        {"CProtoNotifyFortune", "08 05 10 00", false},
        {"CProtoNotifyNotice", "08 03", false},
        {"CProtoNotifyNotice", "08 03 12 00", true},  // a type outside emType is fine
        {"CProtoRspLogin", "08 00 10 00 18 00 20 00 2A 00", false},
        {"CProtoRspLogin", "08 00 10 00 18 00 30 00", true},
        {"CProtoRspQueryRoomInfo", "08 00 10 00 18 00 20 00", false},  // a default is no value
        {"CProtoRspQueryRoomInfo", "08 00 10 00 18 00 20 00 28 01", true},
        {"CProtoReqApplyScoreBoard", "", false},
        {"CProtoReqApplyScoreBoard", "08 00", true},
        {"CProtoNotifyAckScoreBoard", "08 01 10 02", false},
        {"CProtoNotifyAckScoreBoard", "08 01 10 02 18 03", true},
        {"CProtoRspLimitFree", "08 00 10 09", false},
        {"CProtoRspLimitFree", "08 00 10 09 22 00", true},
        {"CProtoNotifyRoomPlayerCount", "08 E9 07 10 03", false},
        {"CProtoRspServerRegist", "", false},
        {"CProtoRspServerRegist", "08 EF FF FF FF FF FF FF FF FF 01", true},   // -17
        {"CProtoRspServerRegist", "08 EB FF FF FF FF FF FF FF FF 01", false},  // -21, not a code
        {"CProtoRspMyRoomApplyBoardFromDB", "08 00", false},
        {"CProtoRspMyRoomApplyBoardFromDB", "08 00 12 00", true},
        // A required field that arrives with another wire type counts as missing.
        {"CProtoCard", "0A 00 10 00", false},
        // Into embedded messages, singly or in any element of a list.
        {"CProtoReqLogin", "08 01 12 00 18 00", false},
        {"CProtoReqLogin", "08 01 12 00 18 00 " + Sub("22", kVersion), true},
        {"CProtoReqLogin", "08 01 12 00 18 00 " + Sub("22", kVersionNoPlatform), false},
        {"CProtoReqJoinRoom", "08 05", true},
        {"CProtoReqJoinRoom", "08 05 " + Sub("12", kVersionNoPlatform), false},
        {"CProtoNotifyOtherPlayerToMe", "08 01", true},
        {"CProtoNotifyOtherPlayerToMe", "08 01 " + Sub("12", kPlayer), true},
        {"CProtoNotifyOtherPlayerToMe", "08 01 " + Sub("12", kPlayer) + " " + Sub("12", kPlayerNoIp), false},
        {"CProtoNotifyRoomStatToLogger", "08 01 18 02", true},
        {"CProtoNotifyRoomStatToLogger", "08 01 12 04 08 05 10 00 18 02", true},
        {"CProtoNotifyRoomStatToLogger", "08 01 12 02 08 05 18 02", false},
        {"CProtoPlayType", "", false},
        {"CProtoPlayType", kPlayType, true},
        {"CProtoPlayType", Sub("0A", "08 00 10 08 18 00 22 01 31 28 04"), false},  // no m_gameid
        {"CProtoPlayType", kPlayType + " 22 04 08 01 20 01", false},               // no m_yingLan
        {"CProtoPlayType", kPlayType + " 22 06 08 01 18 00 20 01", true},
        {"CProtoPlayType", kPlayType + " CA 01 00", false},  // hold'em options lack theirs
        {"CProtoPlayType", kPlayType + " 12 00 1A 00 2A 00", true},
        {"CProtoRoomInfo", Sub("0A", kPlayType), true},
        {"CProtoRoomInfo", "10 01 48 07 60 05", false},
        {"CProtoRoomInfo", Sub("0A", kPlayType) + " " + Sub("52", Sub("0A", kStat)), true},
        {"CProtoRoomInfo", Sub("0A", kPlayType) + " " + Sub("52", Sub("0A", kStatNoTime)), false},
        {"CProtoRspMyRoomList", Sub("0A", Sub("0A", Sub("0A", "08 00"))), false},
        {"CProtoRspMyRoomApplyBoard", "08 00 " + Sub("12", Sub("0A", kStatNoTime)), false},
        {"CProtoNotifyEnterRoom", "08 00 10 01 18 04 22 00", true},
        {"CProtoNotifyEnterRoom", "08 00 10 01 18 04 22 00 32 00", false},
        {"CProtoReqCreateCsRoom", "08 01", false},
        {"CProtoReqCreateCsRoom", "08 01 " + Sub("6A", kPlayType), true},
        {"CProtoReqCreateCsRoom", Sub("6A", kPlayType) + " " + Sub("72", kVersionNoPlatform), false},
        {"CProtoRspCreateCsRoom", "08 00", true},
        {"CProtoRspCreateCsRoom", "08 00 1A 00", false},
        {"CProtoRspGameConfig", "18 09", false},
        {"CProtoRspGameConfig", "18 09 20 05", true},
        {"CProtoRspGameConfig", "18 09 20 05 " + Sub("0A", "08 08 10 01 18 04 20 03"), false},
        {"CProtoRspGameConfig", "18 09 20 05 " + Sub("2A", "08 01 10 01 18 01 20 01 28 01 30 01 38 01 40 01"),
         false},
        {"CProtoRspGameConfig",
         "18 09 20 05 " + Sub("2A", "08 01 10 01 18 01 20 01 28 01 30 01 38 01 40 01 48 01"), true},
        // Malformed data.
        {"CProtoClientHead", "08", false},
        {"CProtoClientHead", "0A 05 01", false},
        {"CProtoClientHead", "08 80 80 80 80 80 80 80 80 80 80 01", false},
    };
    CheckParses("proto", cases);
}

TEST(CoreMessages, UndeclaredFieldsAreKeptAndWrittenAfterTheDeclaredOnes) {
    // Rows give a message, its input and the bytes written back. Declared fields come out in
    // number order, then the undeclared ones in the order they arrived. In the first row field 3
    // arrives first and moves behind fields 1 and 2. In the score-board row it is field 2 that is
    // undeclared, so 10 02 goes to the end although its number is lower.
    const std::vector<Rewrite> cases = {
        {"CProtoCard", "18 07 08 01 10 02", "08 01 10 02 18 07"},
        {"CProtoRspLoginServer", kLoginServer + " 48 09 52 01 41 58 0B 68 01 68 02",
         kLoginServer + " 68 01 68 02 48 09 52 01 41 58 0B"},
        {"CProtoNotifyAckScoreBoard", "08 01 10 02 18 03", "08 01 18 03 10 02"},
        {"CProtoPlayType", "48 01 A2 01 00 " + kPlayType + " C2 01 00",
         kPlayType + " C2 01 00 48 01 A2 01 00"},
        {"CProtoRoomInfo", "C0 01 07 " + Sub("0A", kPlayType), Sub("0A", kPlayType) + " C0 01 07"},
        {"CProtoRspLimitFree", "1A 01 78 08 01 10 02 22 00", "08 01 10 02 22 00 1A 01 78"},
        {"CProtoReqCreateCsRoom", "08 01 " + Sub("6A", kPlayType), Sub("6A", kPlayType) + " 08 01"},
        // A declared field with another wire type stays aside, unread.
        {"CProtoClientHead", "0D 01 00 00 00 10 02", "10 02 0D 01 00 00 00"},
    };
    CheckRewrites("proto", cases, Copies::kChecked);

    proto::CProtoClientHead head;
    // 0D is field 1 with the fixed 32-bit wire type, while route_type is a varint. The parse
    // succeeds and the four bytes are set aside, so the field must read as absent.
    ASSERT_TRUE(head.ParseFromString(FromHex("0D 01 00 00 00")));
    EXPECT_FALSE(head.has_route_type());

    // A stored room record reaches the my-room list whole.
    proto::CProtoRoomInfo room;
    // C0 01 07 is field 24 with the value 7, which the room record does not declare. It stands in
    // for data stored under another schema.
    ASSERT_TRUE(room.ParseFromString(FromHex(Sub("0A", kPlayType) + " C0 01 07")));
    proto::CProtoRspMyRoomList list;
    *list.add_info() = room;
    // Copying a message takes its undeclared fields along, and they stay inside the embedded
    // record instead of moving to the end of the list. The record is 17 bytes of play type plus 3
    // undeclared ones, so its length byte is 14 in hex. Both sides pass through ToHex, so the
    // spacing of the expected text does not matter.
    EXPECT_EQ(ToHex(Bytes(list)), ToHex(FromHex(Sub("0A", Sub("0A", kPlayType) + " C0 01 07"))));
}

TEST(CoreMessages, UnknownEnumNumberIsKeptAsAnUndeclaredField) {
    // The low seven bits of -21 are 6B, and with the continuation bit they become EB. The number
    // lies in a gap of error_code.
    const std::string minus21 = FromHex("08 EB FF FF FF FF FF FF FF FF 01");
    proto::CProtoRspServerRegist m;
    // The enum is closed in proto2, so the unknown number is not stored in err. As err is
    // required, the full parse fails as if the field had never been sent.
    EXPECT_FALSE(m.ParseFromString(minus21));
    // The partial parse skips the check for required fields, which makes it possible to look at
    // what the refused body left behind.
    ASSERT_TRUE(m.ParsePartialFromString(minus21));
    EXPECT_FALSE(m.has_err());
    // An absent err reads as ERROR_OK, so the getter alone would make an unrecognised code look
    // like success. Code that accepts partial messages must ask has_err first.
    EXPECT_EQ(m.err(), proto::ERROR_OK);
    const auto& unknown = m.GetReflection()->GetUnknownFields(m);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 1);
    // The type must be settled before the value is read, because the varint getter may only be
    // called on a field of that type.
    ASSERT_EQ(unknown.field(0).type(), google::protobuf::UnknownField::TYPE_VARINT);
    // Undeclared varints are held as unsigned 64-bit numbers. Only the cast back to signed turns
    // the sign-extended value into -21 again.
    EXPECT_EQ(static_cast<int64_t>(unknown.field(0).varint()), -21);
    std::string out;
    // err is still missing, so the partial form is needed here too. The number comes back byte for
    // byte, so a server that only passes the message on does not lose it.
    ASSERT_TRUE(m.SerializePartialToString(&out));
    EXPECT_EQ(ToHex(out), ToHex(minus21));

    // A later valid number sets err; the unknown one stays aside.
    ASSERT_TRUE(m.ParseFromString(minus21 + FromHex("08 EE FF FF FF FF FF FF FF FF 01")));
    // EE is the first byte of -18. This valid value satisfies the required field, so the full
    // parse now succeeds even with the unknown number in front.
    EXPECT_EQ(m.err(), proto::ERROR_REGIST_TYPE_CONFLICT);
    // Parsing clears the message first, so the count is one and not two: the undeclared field left
    // from the earlier parse is gone.
    EXPECT_EQ(m.GetReflection()->GetUnknownFields(m).field_count(), 1);
}

TEST(CoreMessages, RepeatedScalarsAcceptPackedInputAndAreWrittenUnpacked) {
    // Rows give a message, the packed input, the list's name as the schema spells it, the values
    // read and the bytes written back. 12 02 01 03 is field 2 with two bytes of values, and it
    // returns as 10 01 10 03. Packed and single elements may be mixed: 07 09 followed by 10 0B
    // reads as 7, 9, 11 in order of arrival. In the last row the length 0B covers ten bytes for -1
    // and one for 0.
    const std::vector<PackedInts> cases = {
        {"CProtoRspUserData", "08 00 12 02 01 03 18 02", "m_rights", {1, 3}, "08 00 10 01 10 03 18 02"},
        {"CProtoRspLoginServer",
         kLoginServer + " 6A 02 04 05",
         "rights",
         {4, 5},
         kLoginServer + " 68 04 68 05"},
        {"CProtoLinCangOption",
         "08 01 12 02 07 09 10 0B 18 00 20 01",
         "m_huTypes",
         {7, 9, 11},
         "08 01 10 07 10 09 10 0B 18 00 20 01"},
        {"CProtoRoomInfo",
         Sub("0A", kPlayType) + " 4A 03 07 AC 02",
         "mids",
         {7, 300},
         Sub("0A", kPlayType) + " 48 07 48 AC 02"},
        {"CProtoReqCreateCsRoom",
         "3A 02 11 12 62 01 05 " + Sub("6A", kPlayType),
         "m_cardValue",
         {17, 18},
         "38 11 38 12 60 05 " + Sub("6A", kPlayType)},
        {"CProtoNotifyBridgeGameServer", "0A 02 01 02 08 03", "mid_list", {1, 2, 3}, "08 01 08 02 08 03"},
        {"CProtoLinCangOption",
         "12 0B FF FF FF FF FF FF FF FF FF 01 00 08 01 18 00 20 01",
         "m_huTypes",
         {-1, 0},
         "08 01 10 " + kMinusOne + " 10 00 18 00 20 01"},
    };
    CheckPackedInts("proto", cases);
}

TEST(CoreMessages, AbsentFieldsReadTheirDefaultsWithoutBeingPresent) {
    struct Case {
        const char* message;
        const char* field;
        const char* value;
    };
    // Values are compared as printed text, so a string default appears as a pair of quotes.
    // route_type prints as 0 and not as a name, since the field is a plain number and not of the
    // enum type.
    const Case cases[] = {
        {"CProtoKaErTiaoOption", "m_fanMax", "4"},
        {"CProtoKaErTiaoOption", "m_chaJiao", "false"},
        {"CProtoKaErTiaoOption", "m_renPao", "true"},
        {"CProtoKaXinWuOption", "m_fanMax", "4"},
        {"CProtoLinCangOption", "m_hasFeng", "true"},
        {"CProtoDeZhouOption", "allow_qz", "true"},
        {"CProtoDeZhouOption", "m_think_time", "0"},
        {"CProtoCommonOption", "m_mtt_id", "0"},
        {"CProtoRspQueryRoomInfo", "m_is_fix_players", "true"},
        {"CProtoRspQueryRoomInfo", "m_is_aa", "false"},
        {"CProtoReqCreateCsRoom", "m_robotNum", "0"},
        {"CProtoReqApplyScoreBoard", "gold", "0"},
        {"CProtoClientHead", "route_type", "0"},
        {"CProtoRspLogin", "m_errorMsg", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message) + "." + c.field);
        // Creating messages by their full name lets one loop cover different types, with fields
        // reached through reflection instead of generated getters.
        auto m = NewMessage(std::string("proto.") + c.message);
        // The lookup needs the schema's spelling, such as m_fanMax, not the lower-case accessor
        // name. A misspelt name gives null, which must stop the test before the field is used.
        const auto* f = m->GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(f, nullptr);
        // Set a value, then clear: the default is back and the field absent.
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFieldValueFromString(f->type() == f->TYPE_BOOL ? "true"
                                                                            : f->type() == f->TYPE_STRING
                                                                                ? "\"x\""
                                                                                : "9",
                                                                            f, m.get()));
        // A value that differs from the default makes this step count: m_fanMax is set to 9 and
        // must then read 4, neither the old value nor a plain zero.
        m->Clear();
        EXPECT_FALSE(m->GetReflection()->HasField(*m, f));
        std::string value;
        // The index -1 is what the printer expects for a field that is not repeated.
        google::protobuf::TextFormat::PrintFieldValueToString(*m, f, -1, &value);
        EXPECT_EQ(value, c.value);
    }

    // An absent option message reads as its defaults and stays absent.
    proto::CProtoPlayType pt;
    ASSERT_TRUE(pt.ParseFromString(FromHex(kPlayType)));
    EXPECT_FALSE(pt.has_m_kaertiao());
    // The const getter returns a shared default instance when the message is absent, so 4 can be
    // read without a null check.
    EXPECT_EQ(pt.m_kaertiao().m_fanmax(), 4);
    // Asked again after the read, because reading must not create the message. If it did, a later
    // write would add 12 00 to the stored bytes.
    EXPECT_FALSE(pt.has_m_kaertiao());
    // A present but empty one reads the same defaults and is present.
    ASSERT_TRUE(pt.ParseFromString(FromHex(kPlayType + " 12 00")));
    // Readers that care whether options were sent must ask for presence, since the values alone
    // are the same in both cases.
    EXPECT_TRUE(pt.has_m_kaertiao());
    EXPECT_TRUE(pt.m_kaertiao().m_renpao());
}

}  // namespace
