// Wire and stored form of the record and statistics messages of package proto:
// card logs, room histories, hands of a room, replays, share codes, game
// briefs, collections, hundred-table rounds and player statistics. Game
// servers write several of them into MySQL and the hall reads them back, so
// the stored blobs below are built byte by byte, as another server would have
// written them, and must parse back whole.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game_client.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::Message;
using google::protobuf::UnknownField;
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
using wiretest::PartialParse;
using wiretest::Rewrite;
using wiretest::Sub;
using wiretest::ToHex;

// hex of a string field holding the given text.
std::string Str(const std::string& tag_hex, const std::string& text) { return Sub(tag_hex, ToHex(text)); }

// An int32 is sign-extended to 64 bits before it becomes a varint, so a negative value takes ten
// bytes: for -1 nine times FF and a last 01. The constant is hex text without a tag; the cases put
// the tag in front.
const std::string kMinusOne = "FF FF FF FF FF FF FF FF FF 01";
// Five groups of seven bits, lowest first: 0, 98, 79, 42 and 6, that is 98 * 2^7 + 79 * 2^14 + 42
// * 2^21 + 6 * 2^28. One test below searches a blob for this exact text, so its spacing matters.
const std::string kTime = "80 E2 CF AA 06";  // 1700000000
// A complete play type: hold'em, 8 rounds, base score "1", 4 players.
const std::string kPlayType = Sub("0A", "08 00 10 08 18 00 22 01 31 28 04 30 17");
// Complete room-history player: "a", score "1", uid 1001, no head image, gender 1, bubi "0".
const std::string kPlayerInfo = "0A 01 61 12 01 31 18 E9 07 22 00 28 01 32 01 30";
// Equal to the player above except for the last three bytes, 32 01 30. Field 6 is required, so a
// list with this player in it must fail to parse.
const std::string kPlayerInfoNoBubi = "0A 01 61 12 01 31 18 E9 07 22 00 28 01";
// Complete record cell: desk 5, time 0, desk guid "g", state 0, the play type, creator 1001.
const std::string kCell = "08 05 10 00 22 01 67 28 00 " + Sub("32", kPlayType) + " 38 E9 07";
const std::string kCellNoPlayType = "08 05 10 00 22 01 67 28 00 38 E9 07";
// Complete replay player: 1001, sex 1, empty score, nickname and image.
const std::string kUser = "08 E9 07 10 01 1A 00 22 00 2A 00";
// Complete replay step: seat 0, discard, tile 1/5, not from a shown set.
const std::string kStep = "08 00 10 02 1A 04 08 01 10 05 38 00";
// Complete tile-game replay head: state 0, dealer 0, time 0, circle 1 of 8.
const std::string kReplay = "08 00 10 00 18 00 38 01 40 08";
// Complete hundred-table round: player 1001, time, room "r", round id "g".
const std::string kRound = "08 E9 07 10 " + kTime + " 1A 01 72 2A 01 67";

// Each case fills a message through its generated setters and pairs the result with hex written by
// hand. Fields come out by ascending number whatever the order of the setter calls, and a changed
// number or wire type shows up as another tag. Some messages are incomplete, such as the cell
// without its play type; the expected bytes hold just what was set.
TEST(RecordMessages, SerializeToTheExpectedBytes) {
    const std::vector<MadeBytes> cases = {
        {"history request: numbers 4 to 7 stay free",
         [] {
             // Tag 40 is field 8 and 48 is field 9, each number times eight plus wire type 0. User
             // 1001 is 7 * 128 + 105, hence E9 07, and the game id goes out as hex 17, decimal 23.
             proto::CProtoReqHistoryRecord m;
             m.set_m_usertype(proto::CProtoReqHistoryRecord::emCommon);
             m.set_m_userid(1001);
             m.set_m_gameid(proto::emPlayType_DeZhou);
             m.set_limit_day(7);
             return Bytes(m);
         },
         "08 01 10 E9 07 40 17 48 07"},
        {"history reply without cells is an empty body",
         [] { return Bytes(proto::CProtoRspHistoryRecord()); }, ""},
        {"cell fields 13, 16 and 21: the default false is written once set, two-byte tags",
         [] {
             // From number 16 on a tag needs two bytes: 16 * 8 + 2 is 130, written 82 01, and 21 *
             // 8 + 2 is 170, written AA 01, while field 13 still fits in 68. Setting a field to
             // its default or to an empty text makes it present, so both appear.
             proto::CProtoRspHistoryRecord_CProtoCellData m;
             m.set_b_playing(false);
             m.set_mtt("");
             m.set_m_total_score("12.5");
             return Bytes(m);
         },
         "68 00 82 01 00 AA 01 04 31 32 2E 35"},
        {"hand entry with an empty hand summary",
         [] {
             // Calling mutable_m_pkinfo is enough to make the submessage present, and it goes out
             // as 22 00. Field 2, the score, is not set and leaves no trace between 08 05 and 1A.
             proto::CProtoRspHistoryRound_CProtoMatchData m;
             m.set_m_time(5);
             m.set_m_videoid("77");
             m.mutable_m_pkinfo();
             return Bytes(m);
         },
         "08 05 1A 02 37 37 22 00"},
        {"hands reply without entries is an empty body", [] { return Bytes(proto::CProtoRspHistoryRound()); },
         ""},
        {"player statistics with every field at zero",
         [] {
             proto::CProtoRspPlayerStat m;
             m.set_room_count(0);
             m.set_total_score("0.0");
             // A braced list of member pointers needs one common type, so this loop works as long
             // as the eleven setters take the same parameter; a field of another type has to be
             // set by itself. The order in the list does not affect the bytes.
             for (auto set :
                  {&proto::CProtoRspPlayerStat::set_game_count, &proto::CProtoRspPlayerStat::set_bet_rate,
                   &proto::CProtoRspPlayerStat::set_preflop_rate, &proto::CProtoRspPlayerStat::set_all_rate,
                   &proto::CProtoRspPlayerStat::set_allin_count,
                   &proto::CProtoRspPlayerStat::set_bet_win_rate,
                   &proto::CProtoRspPlayerStat::set_three_bet_rate,
                   &proto::CProtoRspPlayerStat::set_extreme_rate,
                   &proto::CProtoRspPlayerStat::set_showcard_rate,
                   &proto::CProtoRspPlayerStat::set_showcard_win_rate,
                   &proto::CProtoRspPlayerStat::set_perm_cost}) {
                 (m.*set)(0);
             }
             m.set_hide(false);
             m.set_has_privilege(false);
             proto::CProtoRspPlayerStat_CProtoItem* item = m.mutable_item();
             item->set_win_count(0);
             item->set_aver_carry("0");
             item->set_aver_win("0.0");
             item->set_total_score("0.0");
             item->set_preflop_active_rate("0");
             item->set_flop_active_rate("0");
             item->set_turn_active_rate("0");
             item->set_river_active_rate("0");
             item->set_fuwu_cost("0.0");
             return Bytes(m);
         },
         "08 00 12 03 30 2E 30 18 00 20 00 28 00 30 00 38 00 40 00 48 00 50 00 58 00 60 00 68 00 70 00 " +
             Sub("7A",
                 "08 00 12 01 30 1A 03 30 2E 30 22 03 30 2E 30 2A 01 30 32 01 30 3A 01 30 42 01 30 "
                 "4A 03 30 2E 30") +
             " 80 01 00"},
        {"gold cost refused",
         [] {
             proto::CProtoRspGoldCost m;
             // The error is a plain int32 and not a zigzag one, so -1 costs ten bytes instead of
             // one.
             m.set_err(-1);
             return Bytes(m);
         },
         "08 " + kMinusOne},
        {"operations figure with three values, one tag per value, UTF-8 name",
         [] {
             proto::CProtoRspStatData m;
             // add_stat_data returns a pointer into m, which owns the entry, so filling it changes
             // m. The name is given as raw UTF-8: twelve bytes for four characters, and the length
             // byte 0C counts bytes.
             proto::CProtoRspStatData_CProtoItem* item = m.add_stat_data();
             item->set_desc("\xE6\x96\xB0\xE5\xA2\x9E\xE7\x94\xA8\xE6\x88\xB7");
             item->add_value(3);
             item->add_value(2);
             item->add_value(9);
             return Bytes(m);
         },
         Sub("0A", "0A 0C E6 96 B0 E5 A2 9E E7 94 A8 E6 88 B7 10 03 10 02 10 09")},
        {"replay step: think choices and hand types one tag per element",
         [] {
             // mutable_card creates the card on the first call and returns the same one on the
             // second. from_ming is given although it is false, since a step without field 7 is
             // incomplete. emThink is 21, on the wire 15.
             proto::CProtoStepsInfo m;
             m.set_m_seatidx(0);
             m.set_m_opttype(proto::CProtoStepsInfo::emThink);
             m.mutable_card()->set_m_color(1);
             m.mutable_card()->set_m_number(5);
             m.add_m_think(5);
             m.add_m_think(6);
             m.set_from_ming(false);
             m.add_m_hutypes(1);
             return Bytes(m);
         },
         "08 00 10 15 1A 04 08 01 10 05 20 05 20 06 38 00 48 01"},
        {"replay with m_deskId 0 set and two zhongs",
         [] {
             // m_deskId declares 0 as its default, yet once set it is written as 48 00. The two
             // zhongs follow as separate 58 tags, and the rest equals kReplay, so the case shows
             // what these two fields add.
             proto::CProtoRspReplay m;
             m.set_m_state(0);
             m.set_m_zhuang(0);
             m.set_m_time(0);
             m.set_m_curcircle(1);
             m.set_m_maxcircle(8);
             m.set_m_deskid(0);
             m.add_m_zhongs(4);
             m.add_m_zhongs(5);
             return Bytes(m);
         },
         kReplay + " 48 00 58 04 58 05"},
        {"ready-hand result with one waited tile",
         [] {
             proto::CProtoRspBaoJiaoOpt m;
             m.set_seatid(2);
             m.set_baojiao(true);
             proto::CProtoRspBaoJiaoOpt_CProtoCard* c = m.add_ting_cards();
             c->set_m_color(3);
             c->set_m_number(7);
             return Bytes(m);
         },
         "08 02 10 01 22 04 08 03 10 07"},
        {"thirteen-card reply of a room without rounds is an empty body",
         [] { return Bytes(proto::CProtoRspReplaySSS()); }, ""},
        {"thirteen-card player round: hand types one tag per element",
         [] {
             proto::CProtoRspReplaySSS_CProtoReplayPlayerInfo m;
             m.set_m_uid(1001);
             m.set_m_score(-1);
             m.add_m_pokers("h2");
             m.add_m_normal_poker_types(1);
             m.add_m_normal_poker_types(2);
             m.set_m_special_poker_type(0);
             return Bytes(m);
         },
         "08 E9 07 10 " + kMinusOne + " 1A 02 68 32 28 01 28 02 30 00"},
        {"share button echoes the game id",
         [] {
             proto::CProtoRspShareBtn m;
             m.set_m_errorid(0);
             m.set_m_shareid("12345");
             return Bytes(m);
         },
         "08 00 12 05 31 32 33 34 35"},
        {"shared game not found",
         [] {
             proto::CProtoRspShareReplay m;
             m.set_m_errorid(0);
             return Bytes(m);
         },
         "08 00"},
        {"card log: a diamond transfer of 15 leaving 120",
         [] {
             // The amounts are text while type and time are numbers, so 15 becomes the characters
             // 31 35. The nickname is set to an empty text because it is required: left out, the
             // whole log would be incomplete, whereas 0A 00 satisfies the check.
             proto::CProtoRsqCardLog m;
             proto::CProtoRsqCardLog_CProtoCellData* cell = m.add_m_data();
             cell->set_m_change("15");
             cell->set_m_after_card("120");
             cell->set_m_type(2);
             cell->set_m_time(1700000000);
             cell->mutable_m_info()->set_m_nickname("");
             cell->mutable_m_info()->set_m_userid(1002);
             m.set_gold_type(1);
             m.set_type(0);
             return Bytes(m);
         },
         Sub("0A", "0A 02 31 35 12 03 31 32 30 18 02 30 " + kTime + " 42 05 0A 00 10 EA 07") +
             " 10 01 18 00"},
        {"collection add",
         [] {
             proto::CProtoReqCollection m;
             m.set_m_videoid(77);
             m.set_m_type(1);
             m.set_m_gameid(proto::emPlayType_DeZhou);
             return Bytes(m);
         },
         "08 4D 10 01 18 17"},
        {"collection entry: fields 16 and 17 take two-byte tags",
         [] {
             // m_roadinfo is touched but left empty and takes tag 82 01 with length 00. Field 4, a
             // message as well, is not touched and so is absent between 18 05 and 82 01.
             proto::CProtoRspMyCollectionList_CProtoItem m;
             m.set_mid(1);
             m.set_score(0);
             m.set_time(5);
             m.mutable_m_roadinfo();
             m.set_base_score(0);
             return Bytes(m);
         },
         "08 01 10 00 18 05 82 01 00 88 01 00"},
        {"hundred-table list without rounds: page 0 of 0",
         [] {
             proto::CProtoRspHundredRecordList m;
             m.set_m_cur_page(0);
             m.set_m_total_pages(0);
             return Bytes(m);
         },
         "10 00 18 00"},
    };
    CheckMadeBytes(cases);
}

// Each row names a message inside package proto, gives its bytes and says whether a full parse
// succeeds. Required fields are checked through the whole tree, so one incomplete entry deep in a
// list makes the outer message fail even when its own fields are all there.
TEST(RecordMessages, ParseChecksRequiredFieldsAtEveryDepth) {
    // To read a row, divide the tag by eight for the field number and take the remainder as wire
    // type: 62 is 98, so field 12 with wire type 2. Thus kReplay followed by 62 02 10 01 is a
    // complete head with a shown tile that has a number but no colour, and it fails. A value
    // outside a required enumeration counts as missing, which is why record type 4 fails, while
    // step kind 66 still parses.
    const std::vector<ParseCase> cases = {
        // Requests.
        {"CProtoReqPlayerStat", "08 E9 07", false},
        {"CProtoReqPlayerStat", "08 E9 07 10 07", true},
        {"CProtoReqGoldCost", "08 01", false},
        {"CProtoReqGoldCost", "10 05", false},
        {"CProtoReqGoldCost", "08 01 10 05", true},
        {"CProtoReqStatData", "", true},
        {"CProtoReqHistoryRecord", "10 E9 07 40 17", false},        // no m_userType
        {"CProtoReqHistoryRecord", "08 04 10 E9 07 40 17", false},  // 4 is no emRecordType
        {"CProtoReqHistoryRecord", "08 01 10 E9 07", false},        // no m_gameId
        {"CProtoReqHistoryRecord", "08 03 10 E9 07 40 17", true},
        {"CProtoReqHistoryRound", "0A 01 31", false},
        {"CProtoReqHistoryRound", "0A 01 31 10 17", true},
        {"CProtoReqReplay", "", false},
        {"CProtoReqReplay", "0A 02 37 37", true},
        {"CProtoReqReplaySSS", "", false},
        {"CProtoReqShareReplay", "", false},
        {"CProtoReqShareBtn", "", false},
        {"CProtoReqCardLog", "08 01", false},
        {"CProtoReqCardLog", "20 00", false},
        {"CProtoReqCardLog", "08 01 20 00", true},
        {"CProtoReqCollection", "08 4D 10 01", false},
        {"CProtoReqCollection", "08 4D 10 01 18 17", true},
        {"CProtoReqMyCollectionList", "", false},
        {"CProtoReqHundredRecord", "08 01", false},
        {"CProtoReqHundredRecord", "08 01 10 02", true},
        // Replies and their entries.
        {"CProtoRspGoldCost", "", false},
        {"CProtoRspCollection", "", false},
        {"CProtoRspShareBtn", "12 01 37", false},
        {"CProtoRspShareBtn", "08 00", true},
        {"CProtoRspPlayerStat", "", true},
        {"CProtoRspStatData", Sub("0A", "10 01"), false},  // an item without its name
        {"CProtoRspStatData", Sub("0A", "0A 00") + " " + Sub("0A", "0A 00 10 01"), true},
        {"CProtoRspStatData", Sub("0A", "0A 00") + " " + Sub("0A", "10 01"), false},
        {"CProtoRsqCardLog", "10 01 18 00", true},
        {"CProtoRsqCardLog", Sub("0A", "0A 00 12 00 18 02"), false},  // no m_time
        {"CProtoRsqCardLog", Sub("0A", "0A 00 12 00 18 02 30 00"), true},
        {"CProtoRsqCardLog", Sub("0A", "0A 00 12 00 18 02 30 00 42 02 10 01"), false},  // receiver unnamed
        {"CProtoRspHistoryRecord", Sub("0A", kCell), true},
        {"CProtoRspHistoryRecord", Sub("0A", kCellNoPlayType), false},
        {"CProtoRspHistoryRecord", Sub("0A", kCell + " 1A 00"), false},  // an empty player
        {"CProtoRspHistoryRecord", Sub("0A", kCell + " " + Sub("1A", kPlayerInfo)), true},
        {"CProtoRspHistoryRecord",
         Sub("0A", kCell + " " + Sub("1A", kPlayerInfo) + " " + Sub("1A", kPlayerInfoNoBubi)), false},
        {"CProtoRspHistoryRecord", Sub("0A", kCell) + " " + Sub("0A", "08 05"), false},  // second cell
        {"CProtoRspHistoryRecord.CProtoCellData",
         "08 05 10 00 22 01 67 28 00 38 E9 07 " + Sub("32", Sub("0A", "08 00 10 08")), false},
        // The hall leaves m_score and m_pkInfo out where the asker has no part.
        {"CProtoRspHistoryRound", Sub("0A", "08 05 1A 02 37 37"), false},
        {"CProtoRspHistoryRound", Sub("0A", "08 05 12 00 1A 02 37 37 22 00"), true},
        {"CProtoRspHistoryRound", Sub("0A", "08 05 12 00 1A 02 37 37 " + Sub("22", "12 02 0A 00")), false},
        {"CProtoRspHistoryRound", Sub("0A", "08 05 12 00 1A 02 37 37 22 00 " + Sub("62", "52 02 10 01")),
         false},  // road without id
        {"CSubHistoryRoundPK", "", true},
        {"CSubHistoryRoundPK", "12 04 0A 00 10 01 1A 04 0A 00 10 00", true},
        {"CSubHistoryRoundPK", "12 04 0A 00 10 01 1A 02 10 00", false},
        {"CSubHistoryRoundRoadInfo", "", true},
        {"CSubHistoryRoundRoadInfo", "4A 02 08 00", false},
        {"CSubHistoryRoundRoadInfo", "4A 04 08 00 10 06 52 02 08 01", true},
        {"CSubHistoryRoundRoadInfo", "52 02 08 01 52 02 10 01", false},
        // Replays.
        {"CProtoUserInfo", kUser, true},
        {"CProtoUserInfo", "08 E9 07 10 01 1A 00 22 00", false},  // no m_imageUrl
        {"CProtoUserInfo", kUser + " 32 04 08 01 10 05 32 02 08 01", false},
        {"CProtoStepsInfo", kStep, true},
        {"CProtoStepsInfo", "08 00 10 02 1A 04 08 01 10 05", false},  // no from_ming
        {"CProtoStepsInfo", "08 00 10 02 1A 02 08 01 38 00", false},
        {"CProtoStepsInfo", kStep + " 2A 04 08 01 10 05 2A 02 10 05", false},
        {"CProtoStepsInfo", kStep + " 52 02 08 00", false},  // result without baojiao
        {"CProtoStepsInfo", kStep + " 52 08 08 00 10 01 2A 02 08 01", false},
        {"CProtoStepsInfo", kStep + " 52 0A 08 00 10 01 2A 04 08 01 10 02", true},
        {"CProtoStepsInfo", "08 00 10 42 1A 04 08 01 10 05 38 00", true},  // kind 66 is no emActionType
        {"CProtoStepsInfo.CProtoGangHuaOpt", "08 00 12 04 08 01 10 05", false},
        {"CProtoStepsInfo.CProtoGangHuaOpt", "08 00 12 04 08 01 10 05 18 00", true},
        {"CProtoRspReplay", kReplay, true},  // no players, no steps
        {"CProtoRspReplay", "08 00 10 00 18 00 38 01", false},
        {"CProtoRspReplay", kReplay + " " + Sub("2A", kUser) + " 2A 00", false},
        {"CProtoRspReplay", kReplay + " " + Sub("32", kStep) + " 32 02 08 00", false},
        {"CProtoRspReplay", kReplay + " 52 02 08 01", false},
        {"CProtoRspReplay", kReplay + " 62 02 10 01", false},
        {"CProtoRspReplay", kReplay + " 72 00", false},
        {"CProtoRspReplay", kReplay + " " + Sub("72", kPlayType), true},
        {"CProtoRspBaoJiaoOpt", "08 00", false},
        {"CProtoRspBaoJiaoOpt", "08 00 10 01", true},
        {"CProtoRspBaoJiaoOpt", "08 00 10 01 1A 04 08 01 10 02 2A 02 10 01", false},
        {"CProtoRspReplaySSS", "", false},
        {"CProtoRspReplaySSS", "0A 00", true},
        {"CProtoRspReplaySSS", Sub("0A", Sub("0A", "08 01 12 00 18 00") + " " + Sub("0A", "08 01 12 00")),
         false},
        {"CProtoRspReplaySSS", "0A 00 12 04 08 01 18 05", false},  // a round without m_round_max
        {"CProtoRspReplaySSS", "0A 00 12 06 08 01 18 05 20 03", true},
        {"CProtoRspReplaySSS", "0A 00 " + Sub("12", "08 01 12 02 08 07 18 05 20 03"), false},
        {"CProtoRspReplaySSS", "0A 00 " + Sub("12", "08 01 12 04 08 07 10 00 18 05 20 03"), true},
        // Share codes and briefs.
        {"CProtoRspShareReplay", "08 00", true},
        {"CProtoRspShareReplay", "08 01 " + Sub("12", "08 05 1A 01 37"), false},  // no entry of the asker
        {"CProtoRspShareReplay", "08 01 " + Sub("12", "08 05 12 00 1A 01 37 22 00"), true},
        {"CProtoRspShareReplay", "08 01 " + Sub("12", "08 05 12 00 1A 01 37 22 00 2A 02 4A 00"), false},
        {"CProtoGameBreif", "", true},
        {"CProtoGameBreif", "0A 02 08 01", false},
        {"CProtoGameBreif", "0A 04 08 01 12 00", true},
        {"CProtoGameBreif", "0A 04 08 01 12 00 0A 02 08 02", false},
        {"CProtoGameBreif", Sub("0A", "08 01 12 00 " + Sub("1A", "12 02 10 01")), false},
        {"CProtoGameBreif", Sub("0A", "08 01 12 00 " + Sub("82 01", "4A 02 10 01")), false},
        {"CProtoGameBreif", Sub("0A", "08 01 12 00 7A 00"), true},  // insurance entries: all optional
        // Collections and hundred-table records.
        {"CProtoRspMyCollectionList", Sub("0A", "08 01 18 05"), false},  // no score
        {"CProtoRspMyCollectionList", Sub("0A", "08 01 10 00 18 05 " + Sub("22", "12 02 0A 00")), false},
        {"CProtoRspMyCollectionList", Sub("0A", "08 01 10 00 18 05 22 00 82 01 00"), true},
        {"CProtoRspHundredRecord", "0A 00 0A 00", true},
        {"CSubHistoryRoundHundred", kRound, true},
        {"CSubHistoryRoundHundred", "08 E9 07 10 00 1A 01 72", false},  // no m_id
        {"CSubHistoryRoundHundred", kRound + " 22 02 08 05", false},    // position without m_iPost
        {"CSubHistoryRoundHundred", kRound + " 22 04 08 05 20 01", true},
        {"CProtoRspHundredRecordList", "10 01 18 01 " + Sub("0A", kRound) + " 0A 00", false},
        {"CProtoRspHundredRecordList", "10 00 18 00", true},
    };
    CheckParses("proto", cases, PartialParse::kChecked);
}

// A has_ call tells an absent field from one sent with its default value; the getter returns the
// same in both cases. One request object goes through several parses below, which works because
// each parse clears it first.
TEST(RecordMessages, AbsentFieldsReadTheirDefaultsWithoutBeingPresent) {
    // The two explicit defaults of these messages read like the implicit ones.
    proto::CProtoRspHistoryRecord_CProtoCellData cell;
    ASSERT_TRUE(cell.ParseFromString(FromHex(kCell)));
    EXPECT_FALSE(cell.has_b_playing());
    EXPECT_FALSE(cell.b_playing());
    EXPECT_FALSE(cell.has_m_total_score());
    EXPECT_EQ(cell.m_total_score(), "");
    // The getters cannot show whether the schema spells out a default of false, as an unset flag
    // reads false anyway, so the descriptor is asked.
    EXPECT_TRUE(cell.GetDescriptor()->FindFieldByName("b_playing")->has_default_value());

    proto::CProtoRspReplay replay;
    ASSERT_TRUE(replay.ParseFromString(FromHex(kReplay)));
    EXPECT_FALSE(replay.has_m_deskid());
    EXPECT_EQ(replay.m_deskid(), 0);
    EXPECT_FALSE(replay.has_m_playtype());
    // Descriptors know the schema's own spelling, m_deskId, while the generated accessors are in
    // lower case. The lookup needs the exact name, as it returns null for a name it does not find.
    EXPECT_TRUE(replay.GetDescriptor()->FindFieldByName("m_deskId")->has_default_value());

    proto::CProtoReqHistoryRecord req;
    ASSERT_TRUE(req.ParseFromString(FromHex("08 01 10 E9 07 40 17")));
    EXPECT_FALSE(req.has_limit_day());
    EXPECT_EQ(req.limit_day(), 0);
    EXPECT_FALSE(req.has_desk_guid());
    // The partial parse skips the required-field check, so a request without its type gets
    // through. The getter then gives emCommon, the first declared value, which is 1 and not 0;
    // without has_m_usertype it would pass for a request that really sent 1.
    ASSERT_TRUE(req.ParsePartialFromString(FromHex("10 E9 07 40 17")));
    EXPECT_FALSE(req.has_m_usertype());
    EXPECT_EQ(req.m_usertype(), proto::CProtoReqHistoryRecord::emCommon);

    // A record type outside the enumeration is set apart, not taken.
    const std::string type4 = FromHex("08 04 10 E9 07 40 17");
    // The same bytes fail the full parse, since the required type is missing once 4 is set apart,
    // and pass the partial one. The partial parse clears the object first, so exactly one unknown
    // field remains afterwards.
    EXPECT_FALSE(req.ParseFromString(type4));
    ASSERT_TRUE(req.ParsePartialFromString(type4));
    EXPECT_FALSE(req.has_m_usertype());
    EXPECT_EQ(req.m_userid(), 1001);
    const auto& unknown = req.GetReflection()->GetUnknownFields(req);
    // The count is asserted first because field(0) needs an element, and the type before varint()
    // because that accessor is valid for varint fields only.
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 1);
    ASSERT_EQ(unknown.field(0).type(), UnknownField::TYPE_VARINT);
    EXPECT_EQ(unknown.field(0).varint(), 4u);
    // On writing, the rejected type goes behind the declared fields: 08 04 moves from the front to
    // the end, with its number and value unchanged.
    EXPECT_EQ(ToHex(Bytes(req)), "10 E9 07 40 17 08 04");

    // Statistics: nothing set reads as zeros, empty texts and an empty item.
    proto::CProtoRspPlayerStat stat;
    ASSERT_TRUE(stat.ParseFromString(""));
    std::vector<const google::protobuf::FieldDescriptor*> set_fields;
    // ListFields returns the fields that are present, so an empty list covers the whole message in
    // one check.
    stat.GetReflection()->ListFields(stat, &set_fields);
    EXPECT_TRUE(set_fields.empty());
    EXPECT_EQ(stat.total_score(), "");
    EXPECT_FALSE(stat.hide());
    // item() on an unset item returns the shared default instance and does not create one, so
    // reading through it is allowed and gives empty texts.
    EXPECT_EQ(stat.item().aver_win(), "");

    // The hall may send a hand entry without the asker's result; a receiver
    // that skips the required-field check still gets the rest.
    proto::CProtoRspHistoryRound round;
    // 2A 02 34 30 is the pot as the text 40, and 40 01 is field 8, the collection mark. Fields 2
    // and 4 are absent, and the parse table above shows a full parse refusing such an entry.
    ASSERT_TRUE(round.ParsePartialFromString(FromHex(Sub("0A", "08 05 1A 02 37 37 2A 02 34 30 40 01"))));
    ASSERT_EQ(round.m_match_size(), 1);
    EXPECT_FALSE(round.m_match(0).has_m_score());
    EXPECT_FALSE(round.m_match(0).has_m_pkinfo());
    EXPECT_EQ(round.m_match(0).m_videoid(), "77");
    EXPECT_EQ(round.m_match(0).pot(), "40");
    EXPECT_TRUE(round.m_match(0).collection());
    EXPECT_FALSE(round.m_match(0).has_base_score());
}

// Each row gives a type, the bytes received and the bytes written back. A message writes its
// declared fields by number and then its unknown ones in order of arrival. In the replay row field
// 4 arrives between the time and the circle and ends up behind field 8, ahead of the unknown 13,
// which arrived later.
TEST(RecordMessages, UndeclaredFieldsAreKeptAndWrittenAfterTheDeclaredOnes) {
    // F2 03 is 114 + 3 * 128 = 498, number 62 with wire type 2, here a one-character text. In the
    // brief row both levels have an unknown field, and each stays on its level: A0 01 05 moves to
    // the end of the entry, 50 03 remains on the outer message.
    const std::vector<Rewrite> cases = {
        {"CProtoStepsInfo", "30 09 " + kStep, kStep + " 30 09"},
        {"CProtoRspReplay", "08 00 10 00 18 00 20 01 38 01 40 08 6A 01 78", kReplay + " 20 01 6A 01 78"},
        {"CProtoRspReplaySSS.CProtoReplayPlayerInfo", "08 01 10 00 20 07 28 01", "08 01 10 00 28 01 20 07"},
        {"CProtoRspHistoryRecord.CProtoCellData", "F2 03 01 41 " + kCell, kCell + " F2 03 01 41"},
        // Inside a list the unknown field stays with its cell.
        {"CProtoRspHistoryRecord", Sub("0A", "F2 03 01 41 " + kCell), Sub("0A", kCell + " F2 03 01 41")},
        {"CProtoGameBreif", Sub("0A", "08 01 A0 01 05 12 00") + " 50 03",
         Sub("0A", "08 01 12 00 A0 01 05") + " 50 03"},
        {"CSubHistoryRoundHundred", "40 01 " + kRound, kRound + " 40 01"},
        {"CProtoRspStatData", "10 01 " + Sub("0A", "18 02 0A 00"), Sub("0A", "0A 00 18 02") + " 10 01"},
    };
    CheckRewrites("proto", cases, Copies::kChecked);
}

// Each row gives the type, the bytes received, the field to read, its expected values and the
// bytes written back. These fields are written with one tag of wire type 0 per value, but a parser
// has to accept the packed form, wire type 2, under the same number.
TEST(RecordMessages, RepeatedIntegersAcceptPackedInputAndAreWrittenUnpacked) {
    // The packed tag is the plain one plus 2, such as 12 for 10 or 22 for 20. The length counts
    // bytes, not values: the zhongs 4 and -1 take 0B, eleven bytes, one for 4 and ten for -1. In
    // the second row a plain 1 comes before a packed 2 and 3, and the values join in that order.
    const std::vector<PackedInts> cases = {
        {"CProtoRspStatData.CProtoItem",
         "0A 00 12 03 03 02 09",
         "value",
         {3, 2, 9},
         "0A 00 10 03 10 02 10 09"},
        {"CProtoRspStatData.CProtoItem",
         "0A 00 10 01 12 02 02 03",
         "value",
         {1, 2, 3},
         "0A 00 10 01 10 02 10 03"},
        {"CProtoStepsInfo",
         "08 00 10 15 1A 04 08 01 10 05 22 02 05 06 38 00",
         "m_think",
         {5, 6},
         "08 00 10 15 1A 04 08 01 10 05 20 05 20 06 38 00"},
        {"CProtoStepsInfo", kStep + " 4A 02 01 07", "m_huTypes", {1, 7}, kStep + " 48 01 48 07"},
        {"CProtoRspReplay",
         kReplay + " 5A 0B 04 " + kMinusOne,
         "m_zhongs",
         {4, -1},
         kReplay + " 58 04 58 " + kMinusOne},
        {"CProtoRspReplaySSS.CProtoReplayPlayerInfo",
         "08 01 10 00 2A 02 01 03",
         "m_normal_poker_types",
         {1, 3},
         "08 01 10 00 28 01 28 03"},
    };
    CheckPackedInts("proto", cases);
}

// ---- Stored blobs, as the game servers write them ----

// A hold'em player's hand summary: rank 7, A-spades and K-hearts held (the ace
// used), 2-clubs on the board, not folded, dealer, 1001, "-12.5", "ann".
const std::string kStoredPk = "08 07 " + Sub("12", Str("0A", "As") + " 10 01") + " " +
                              Sub("12", Str("0A", "Kh") + " 10 00") + " " +
                              Sub("1A", Str("0A", "2c") + " 10 01") + " 20 00 28 01 30 E9 07 " +
                              Str("3A", "-12.5") + " " + Str("42", "ann");
// A big-pineapple player's rows: stake "2", dealer, "12", "bob", 1002, winner,
// not exploded, two discards, two all-win scores, one road.
const std::string kStoredRoad =
    Str("0A", "2") + " 10 01 " + Str("1A", "12") + " " + Str("22", "bob") + " 28 EA 07 30 01 38 00 " +
    Str("42", "2c") + " " + Str("42", "3d") + " " + Sub("4A", "08 00 10 06") + " " +
    Sub("4A", "08 01 10 FA FF FF FF FF FF FF FF FF 01") + " " +
    Sub("52", "08 01 10 03 18 02 20 05 " + Str("2A", "Ah") + " " + Str("2A", "Ad") + " " + Str("32", "1.5"));
// Two players in one brief: the first carries a hand summary in field 3 and an insurance entry in
// field 15, the second just the required id and score and its rows in field 16. The parts stand in
// ascending field order at each level, because the serializer writes them so and the tests compare
// the rewritten bytes with this text. A field added here has to go to its place by number.
const std::string kStoredBrief =
    Sub("0A", "08 E9 07 " + Str("12", "-12.5") + " " + Sub("1A", kStoredPk) + " " + Str("22", "0.5") +
                  " 28 02 30 03 " + Str("3A", "100") + " " + Str("42", "87.5") + " " + Str("4A", "1") + " " +
                  Str("52", "100") + " " + Str("5A", "0.5") + " " + Str("62", "1") + " 68 02 " +
                  Str("72", "20") + " " + Sub("7A", Str("0A", "1") + " " + Str("12", "9"))) +
    " " + Sub("0A", "08 EA 07 " + Str("12", "12") + " " + Sub("82 01", kStoredRoad)) + " " +
    Str("12", "bob") + " " + Str("1A", "40") + " " + Str("22", "c1") + " 28 02 30 06 " +
    Str("3A", "mtt_room") + " " + Str("42", "0.5") + " " + Str("4A", "1");

// A tile-game replay: two players, a draw and a ready-hand offer, king and
// shown tiles, play options.
const std::string kStoredUser1 = "08 E9 07 10 01 " + Str("1A", "12.5") + " " + Str("22", "ann") + " " +
                                 Str("2A", "http://h/1") + " " + Sub("32", "08 01 10 05") + " " +
                                 Sub("32", "08 02 10 09") + " " + Str("3A", "As") + " " + Str("3A", "Kh") +
                                 " 40 01 48 00";
// The image address is present but empty, 2A 00, as field 5 is required. This player has no tiles
// or cards and no normal_game flag, and sits at seat 1.
const std::string kStoredUser2 =
    "08 EA 07 10 02 " + Str("1A", "-12.5") + " " + Str("22", "bob") + " 2A 00 48 01";
const std::string kStoredStep1 = "08 00 10 01 1A 04 08 01 10 05 38 00 40 03";
// Kind 3F is 63, emBaoJiao_Hint. The nested offer in field 10 has its three tile lists in fields
// 3, 4 and 5 with a different tile in each, 2/9, 3/1 and 1/1, so the lists can be told apart when
// the replay is read back.
const std::string kStoredStep2 =
    "08 01 10 3F 1A 04 08 02 10 09 20 05 20 06 2A 04 08 02 10 09 38 01 48 01 48 07 " +
    Sub("52", "08 01 10 01 " + Sub("1A", "08 02 10 09") + " " + Sub("22", "08 03 10 01") + " " +
                  Sub("2A", "08 01 10 01")) +
    " 58 02 60 03";
// Desk 87 AD 4B is 7 + 45 * 128 + 75 * 16384 = 1234567. Numbers 4 and 13 do not occur: they are
// undeclared, and a field under either would be counted as unknown by the round-trip test.
const std::string kStoredReplay =
    "08 02 10 01 18 " + kTime + " " + Sub("2A", kStoredUser1) + " " + Sub("2A", kStoredUser2) + " " +
    Sub("32", kStoredStep1) + " " + Sub("32", kStoredStep2) + " 38 03 40 08 48 87 AD 4B " +
    Sub("52", "08 04 10 01") + " 58 02 " + Sub("62", "08 03 10 03") + " " + Sub("72", kPlayType);

// A thirteen-card round (game_log.data) and the room's players (game_log.brief).
const std::string kStoredSssRound =
    "08 02 " +
    Sub("12", "08 E9 07 10 05 " + Str("1A", "h2") + " " + Str("1A", "s13") + " 28 01 28 03 30 00") + " " +
    Sub("12", "08 EA 07 10 FB FF FF FF FF FF FF FF FF 01 28 02") + " 18 " + kTime + " 20 03";
// The totals are 5 and -5. The second takes ten bytes that begin with FB, since the low seven bits
// of -5 are 123 and the continuation bit adds 128.
const std::string kStoredSssUsers =
    Sub("0A", "08 E9 07 " + Str("12", "ann") + " 18 05") + " " +
    Sub("0A", "08 EA 07 " + Str("12", "bob") + " 18 FB FF FF FF FF FF FF FF FF 01");

// A hundred-table round (player_texas_hundred_log.data): two positions.
const std::string kStoredHundredRound = "08 E9 07 10 " + kTime + " " + Str("1A", "r01") + " " +
                                        Sub("22", "08 05 " + Str("12", "Ah") + " " + Str("12", "Kd") + " " +
                                                      Str("1A", "100") + " 20 01 " + Str("2A", "10")) +
                                        " " + Sub("22", "08 02 20 02") + " " + Str("2A", "26-1700000000-7") +
                                        " " + Str("32", "-10") + " 38 0C";
// Its table's record cell (player_texas_hundred_log.brief), with a field that
// the schema does not declare.
const std::string kStoredHundredCellHead =
    "08 05 10 00 " + Sub("1A", kPlayerInfo) + " " + Str("22", "guid") + " 28 01 " + Sub("32", kPlayType) +
    " 38 E9 07 " + Str("42", "bob") + " " + Str("4A", "c1") + " 50 07 58 0C " + Str("62", "100") + " 68 01 " +
    Str("72", "0") + " " + Str("7A", "5") + " " + Str("82 01", "") + " 88 01 0A 90 01 01 98 01 00";
// The undeclared field, number 62, is kept apart from the head so that the last stored test can
// put fields 20 and 21 between the two: declared fields are written before unknown ones.
const std::string kStoredHundredCell = kStoredHundredCellHead + " F2 03 01 41";

// Three checks work together. The full parse proves that no required field is missing, the unknown
// count that the tags of the outer message are declared ones, and the byte comparison that nothing
// was lost or reordered. The bytes alone would not reveal a wrong tag, since an unknown field is
// kept and written back too.
TEST(StoredRecords, ParseCompleteAndWriteBackTheSameBytes) {
    struct Case {
        const char* message;
        std::string hex;
    };
    const std::vector<Case> cases = {
        {"CProtoGameBreif", kStoredBrief},
        {"CSubHistoryRoundPK", kStoredPk},
        {"CSubHistoryRoundRoadInfo", kStoredRoad},
        {"CProtoRspReplay", kStoredReplay},
        {"CProtoUserInfo", kStoredUser1},
        {"CProtoRspReplaySSS.CProtoReplayInfo", kStoredSssRound},
        {"CProtoRspReplaySSS.CProtoUsers", kStoredSssUsers},
        {"CSubHistoryRoundHundred", kStoredHundredRound},
        {"CProtoRspHistoryRecord.CProtoCellData", kStoredHundredCell},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto m = NewMessage(std::string("proto.") + c.message);
        ASSERT_TRUE(m->ParseFromString(FromHex(c.hex)));
        EXPECT_TRUE(m->IsInitialized());
        // Nothing was read into the wrong place: only the cell carries an
        // undeclared field.
        EXPECT_EQ(m->GetReflection()->GetUnknownFields(*m).field_count(),
                  std::string(c.message) == "CProtoRspHistoryRecord.CProtoCellData" ? 1 : 0);
        std::string out;
        ASSERT_TRUE(m->SerializeToString(&out));
        EXPECT_EQ(ToHex(out), ToHex(FromHex(c.hex)));
    }
}

// Checks that the values land in the right fields, which a round trip cannot show: two texts that
// swapped their meaning would be written back unchanged.
TEST(StoredRecords, GameBriefReadsBackEveryField) {
    proto::CProtoGameBreif brief;
    ASSERT_TRUE(brief.ParseFromString(FromHex(kStoredBrief)));
    EXPECT_EQ(brief.create_name(), "bob");
    EXPECT_EQ(brief.pot(), "40");
    EXPECT_EQ(brief.club_name(), "c1");
    EXPECT_EQ(brief.player_count(), 2);
    EXPECT_EQ(brief.max_player(), 6);
    EXPECT_EQ(brief.room_name(), "mtt_room");
    EXPECT_EQ(brief.small_blind(), "0.5");
    EXPECT_EQ(brief.base_score(), "1");
    ASSERT_EQ(brief.items_size(), 2);

    const proto::CProtoGameBreif_CProtoItem& a = brief.items(0);
    EXPECT_EQ(a.mid(), 1001);
    EXPECT_EQ(a.score(), "-12.5");
    EXPECT_EQ(a.fuwu_cost(), "0.5");
    EXPECT_EQ(a.buy_insure(), 2);
    EXPECT_EQ(a.inusre(), 3);
    EXPECT_EQ(a.start_score(), "100");
    // Agrees with the other amounts: 100 at the start and a result of -12.5 leave 87.5. The
    // amounts are texts, so they are compared as characters and 87.50 would not match.
    EXPECT_EQ(a.final_score(), "87.5");
    EXPECT_EQ(a.base_score(), "1");
    EXPECT_EQ(a.bubi(), "100");
    EXPECT_EQ(a.small_blind(), "0.5");
    EXPECT_EQ(a.big_blind(), "1");
    EXPECT_EQ(a.pos(), 2);
    EXPECT_EQ(a.total_bet(), "20");
    ASSERT_EQ(a.m_inusre_size(), 1);
    EXPECT_EQ(a.m_inusre(0).buy_insure(), "1");
    EXPECT_EQ(a.m_inusre(0).inusre(), "9");
    // The first player has a hand summary and no rows, the second the reverse. An absent part
    // reads as an empty message, so the has_ calls are what tells them apart.
    EXPECT_FALSE(a.has_m_roadinfo());
    const proto::CSubHistoryRoundPK& pk = a.m_pkinfo();
    EXPECT_EQ(pk.m_irank(), 7);
    ASSERT_EQ(pk.m_holdcard_size(), 2);
    EXPECT_EQ(pk.m_holdcard(0).m_card(), "As");
    EXPECT_TRUE(pk.m_holdcard(0).m_used());
    EXPECT_EQ(pk.m_holdcard(1).m_card(), "Kh");
    EXPECT_FALSE(pk.m_holdcard(1).m_used());
    ASSERT_EQ(pk.m_centercard_size(), 1);
    EXPECT_EQ(pk.m_centercard(0).m_card(), "2c");
    // The fold flag was sent as 20 00; presence is checked first because an unsent flag reads
    // false as well.
    EXPECT_TRUE(pk.has_m_bfold());
    EXPECT_FALSE(pk.m_bfold());
    EXPECT_TRUE(pk.m_bdeal());
    EXPECT_EQ(pk.m_iuserid(), 1001);
    EXPECT_EQ(pk.m_iscore(), "-12.5");
    EXPECT_EQ(pk.m_sname(), "ann");

    const proto::CProtoGameBreif_CProtoItem& b = brief.items(1);
    EXPECT_EQ(b.mid(), 1002);
    EXPECT_FALSE(b.has_m_pkinfo());
    const proto::CSubHistoryRoundRoadInfo& road = b.m_roadinfo();
    EXPECT_EQ(road.m_ibet(), "2");
    EXPECT_TRUE(road.m_ideal());
    EXPECT_EQ(road.m_iscore(), "12");
    EXPECT_EQ(road.m_iname(), "bob");
    EXPECT_EQ(road.m_iuserid(), 1002);
    EXPECT_TRUE(road.m_ibwinner());
    EXPECT_TRUE(road.has_m_selfexplode());
    EXPECT_FALSE(road.m_selfexplode());
    ASSERT_EQ(road.m_discardcards_size(), 2);
    EXPECT_EQ(road.m_discardcards(1), "3d");
    ASSERT_EQ(road.m_allwinscore_size(), 2);
    EXPECT_EQ(road.m_allwinscore(1).m_seatno(), 1);
    // Stored as FA, eight times FF and 01: the low seven bits of -6 are 122, and the continuation
    // bit makes that FA.
    EXPECT_EQ(road.m_allwinscore(1).m_score(), -6);
    ASSERT_EQ(road.m_iroadinfo_size(), 1);
    const proto::CSubHistoryRoundRoadInfo_CProtoRoadInfo& r = road.m_iroadinfo(0);
    EXPECT_EQ(r.m_roadid(), 1);
    EXPECT_EQ(r.m_ranking(), 3);
    EXPECT_EQ(r.m_face(), 2);
    EXPECT_EQ(r.m_rankingscore(), 5);
    ASSERT_EQ(r.m_cards_size(), 2);
    EXPECT_EQ(r.m_cards(0), "Ah");
    EXPECT_EQ(r.m_roadscore(), "1.5");

    // Copied whole into the replies that show a player's part.
    proto::CProtoRspShareReplay share;
    share.set_m_errorid(1);
    proto::CProtoRspShareReplay_CProtoReplayItem* item = share.add_m_data();
    item->set_m_time(1700000000);
    item->set_m_score(a.score());
    item->set_m_videoid("12345x");
    *item->mutable_m_pkinfo() = a.m_pkinfo();
    *item->mutable_m_roadinfo() = b.m_roadinfo();
    EXPECT_TRUE(share.IsInitialized());
    // The assignments are deep copies, so the stored hand and rows must appear byte for byte
    // inside the reply, now under tags 22 and 2A instead of the brief's 1A and 82 01.
    EXPECT_EQ(ToHex(Bytes(share)),
              ToHex(FromHex("08 01 " +
                            Sub("12", "08 " + kTime + " " + Str("12", "-12.5") + " " + Str("1A", "12345x") +
                                          " " + Sub("22", kStoredPk) + " " + Sub("2A", kStoredRoad)))));
}

TEST(StoredRecords, ReplayReadsBackEveryField) {
    proto::CProtoRspReplay replay;
    ASSERT_TRUE(replay.ParseFromString(FromHex(kStoredReplay)));
    EXPECT_EQ(replay.m_state(), 2);
    EXPECT_EQ(replay.m_zhuang(), 1);
    EXPECT_EQ(replay.m_time(), 1700000000);
    EXPECT_EQ(replay.m_curcircle(), 3);
    EXPECT_EQ(replay.m_maxcircle(), 8);
    EXPECT_EQ(replay.m_deskid(), 1234567);
    ASSERT_EQ(replay.m_kingcard_size(), 1);
    EXPECT_EQ(replay.m_kingcard(0).m_color(), 4);
    ASSERT_EQ(replay.m_zhongs_size(), 1);
    EXPECT_EQ(replay.m_zhongs(0), 2);
    ASSERT_EQ(replay.m_mingcards_size(), 1);
    EXPECT_EQ(replay.m_mingcards(0).m_number(), 3);
    // The play type is two levels deep: field 14 of the replay holds it, its field 1 holds the
    // common part, and the game id is field 6 there, hex 17.
    EXPECT_EQ(replay.m_playtype().m_comm().m_gameid(), proto::emPlayType_DeZhou);

    ASSERT_EQ(replay.m_userinfo_size(), 2);
    const proto::CProtoUserInfo& u = replay.m_userinfo(0);
    EXPECT_EQ(u.m_userid(), 1001);
    EXPECT_EQ(u.m_sex(), 1);
    EXPECT_EQ(u.m_score(), "12.5");
    EXPECT_EQ(u.m_nikename(), "ann");
    EXPECT_EQ(u.m_imageurl(), "http://h/1");
    ASSERT_EQ(u.m_cardlist_size(), 2);
    EXPECT_EQ(u.m_cardlist(1).m_color(), 2);
    EXPECT_EQ(u.m_cardlist(1).m_number(), 9);
    ASSERT_EQ(u.m_pokerlist_size(), 2);
    EXPECT_EQ(u.m_pokerlist(0), "As");
    EXPECT_EQ(u.m_pokerlist(1), "Kh");
    EXPECT_TRUE(u.normal_game());
    // Seat 0 is a real value here, sent as 48 00. An unsent seat would read 0 too, so its presence
    // is checked as well.
    EXPECT_TRUE(u.has_seatno());
    EXPECT_EQ(u.seatno(), 0);
    EXPECT_EQ(replay.m_userinfo(1).m_imageurl(), "");
    EXPECT_EQ(replay.m_userinfo(1).seatno(), 1);

    ASSERT_EQ(replay.m_oper_size(), 2);
    EXPECT_EQ(replay.m_oper(0).m_opttype(), proto::CProtoStepsInfo::emZhuaPai);
    EXPECT_EQ(replay.m_oper(0).m_from(), 3);
    const proto::CProtoStepsInfo& s = replay.m_oper(1);
    EXPECT_EQ(s.m_seatidx(), 1);
    EXPECT_EQ(s.m_opttype(), proto::CProtoStepsInfo::emBaoJiao_Hint);
    EXPECT_EQ(s.card().m_number(), 9);
    ASSERT_EQ(s.m_think_size(), 2);
    EXPECT_EQ(s.m_think(1), 6);
    ASSERT_EQ(s.m_cardlist_size(), 1);
    EXPECT_TRUE(s.from_ming());
    ASSERT_EQ(s.m_hutypes_size(), 2);
    EXPECT_EQ(s.m_hutypes(1), 7);
    EXPECT_EQ(s.m_changeshift(), 2);
    EXPECT_EQ(s.m_dingque(), 3);
    const proto::CProtoRspBaoJiaoOpt& bj = s.m_baojiaoopt();
    EXPECT_EQ(bj.seatid(), 1);
    EXPECT_TRUE(bj.baojiao());
    ASSERT_EQ(bj.baojiao_cards_size(), 1);
    EXPECT_EQ(bj.baojiao_cards(0).m_number(), 9);
    ASSERT_EQ(bj.ting_cards_size(), 1);
    EXPECT_EQ(bj.ting_cards(0).m_color(), 3);
    ASSERT_EQ(bj.an_cards_size(), 1);
    EXPECT_EQ(bj.an_cards(0).m_number(), 1);
}

// A room replay is put together from two kinds of stored blob: the players with their totals, and
// a blob for a round. Both are parsed by themselves first, then copied into one reply.
TEST(StoredRecords, ThirteenCardRoundsMakeTheRoomReplay) {
    proto::CProtoRspReplaySSS_CProtoReplayInfo round;
    ASSERT_TRUE(round.ParseFromString(FromHex(kStoredSssRound)));
    EXPECT_EQ(round.m_round_id(), 2);
    EXPECT_EQ(round.m_time(), 1700000000);
    EXPECT_EQ(round.m_round_max(), 3);
    ASSERT_EQ(round.m_round_info_size(), 2);
    EXPECT_EQ(round.m_round_info(0).m_uid(), 1001);
    EXPECT_EQ(round.m_round_info(0).m_score(), 5);
    ASSERT_EQ(round.m_round_info(0).m_pokers_size(), 2);
    EXPECT_EQ(round.m_round_info(0).m_pokers(1), "s13");
    ASSERT_EQ(round.m_round_info(0).m_normal_poker_types_size(), 2);
    EXPECT_EQ(round.m_round_info(0).m_normal_poker_types(1), 3);
    // The first player's type was sent as 30 00, the second's not at all. Both read 0, so has_ is
    // needed to show the difference.
    EXPECT_TRUE(round.m_round_info(0).has_m_special_poker_type());
    EXPECT_EQ(round.m_round_info(1).m_score(), -5);
    EXPECT_FALSE(round.m_round_info(1).has_m_special_poker_type());

    proto::CProtoRspReplaySSS_CProtoUsers users;
    ASSERT_TRUE(users.ParseFromString(FromHex(kStoredSssUsers)));
    ASSERT_EQ(users.m_userinfo_size(), 2);
    EXPECT_EQ(users.m_userinfo(0).m_nickname(), "ann");
    EXPECT_EQ(users.m_userinfo(1).m_uid(), 1002);
    EXPECT_EQ(users.m_userinfo(1).m_total_score(), -5);

    // The reply takes the row's time over the stored one.
    proto::CProtoRspReplaySSS reply;
    *reply.mutable_m_users() = users;
    // add_m_items returns an entry owned by the reply. The whole round is assigned to it first and
    // the time afterwards, as the assignment replaces all fields and would undo an earlier
    // set_m_time.
    proto::CProtoRspReplaySSS_CProtoReplayInfo* item = reply.add_m_items();
    *item = round;
    item->set_m_time(5);
    EXPECT_TRUE(reply.IsInitialized());
    // The expected text is the stored round with its five time bytes replaced by 05. The tag 18 in
    // front stays, find hits the single occurrence of kTime, and Sub works out the shorter length.
    std::string round_with_row_time = kStoredSssRound;
    round_with_row_time.replace(round_with_row_time.find(kTime), kTime.size(), "05");
    EXPECT_EQ(ToHex(Bytes(reply)),
              ToHex(FromHex(Sub("0A", kStoredSssUsers) + " " + Sub("12", round_with_row_time))));

    // Players present but none listed when no round closes the room.
    proto::CProtoRspReplaySSS no_last_round;
    // mutable_m_users makes the required field present without listing anyone, giving 0A 00;
    // without this call the reply would not be initialized.
    no_last_round.mutable_m_users();
    EXPECT_TRUE(no_last_round.IsInitialized());
    EXPECT_EQ(ToHex(Bytes(no_last_round)), "0A 00");
}

// Follows two stored blobs to the replies that carry them: the round into a page of the
// hundred-table list, the cell into a history reply after three of its fields are set.
TEST(StoredRecords, HundredTableRoundAndCellReachTheClient) {
    proto::CSubHistoryRoundHundred round;
    ASSERT_TRUE(round.ParseFromString(FromHex(kStoredHundredRound)));
    EXPECT_EQ(round.m_imid(), 1001);
    EXPECT_EQ(round.m_itime(), 1700000000);
    EXPECT_EQ(round.m_iroommame(), "r01");
    EXPECT_EQ(round.m_id(), "26-1700000000-7");
    EXPECT_EQ(round.m_winbet(), "-10");
    EXPECT_EQ(round.m_game_count(), 12);
    ASSERT_EQ(round.m_ipostinfo_size(), 2);
    const proto::CSubHistoryRoundHundred_CsubItem& p = round.m_ipostinfo(0);
    EXPECT_EQ(p.m_irank(), 5);
    ASSERT_EQ(p.m_icards_size(), 2);
    EXPECT_EQ(p.m_icards(1), "Kd");
    EXPECT_EQ(p.m_iallbet(), "100");
    EXPECT_EQ(p.m_ipost(), 1);
    EXPECT_EQ(p.m_iplayerbet(), "10");
    EXPECT_FALSE(round.m_ipostinfo(1).has_m_iallbet());
    EXPECT_EQ(round.m_ipostinfo(1).m_ipost(), 2);

    proto::CProtoRspHundredRecordList page;
    *page.add_m_info() = round;
    page.set_m_cur_page(1);
    page.set_m_total_pages(1);
    EXPECT_EQ(ToHex(Bytes(page)), ToHex(FromHex(Sub("0A", kStoredHundredRound) + " 10 01 18 01")));

    proto::CProtoRspHistoryRecord_CProtoCellData cell;
    ASSERT_TRUE(cell.ParseFromString(FromHex(kStoredHundredCell)));
    EXPECT_EQ(cell.m_deskid(), 5);
    EXPECT_EQ(cell.m_id(), "guid");
    EXPECT_EQ(cell.m_state(), 1);
    EXPECT_EQ(cell.m_creater_uid(), 1001);
    EXPECT_EQ(cell.m_creater_name(), "bob");
    EXPECT_EQ(cell.club_name(), "c1");
    EXPECT_EQ(cell.club_id(), 7);
    EXPECT_EQ(cell.game_count(), 12);
    EXPECT_EQ(cell.sum_bubi(), "100");
    EXPECT_TRUE(cell.b_playing());
    EXPECT_EQ(cell.baoxian_pot(), "0");
    EXPECT_EQ(cell.xitong_pay(), "5");
    // mtt was stored as 82 01 00, present with an empty text; the getter would not tell this from
    // an absent one.
    EXPECT_TRUE(cell.has_mtt());
    EXPECT_EQ(cell.m_max_base(), 10);
    EXPECT_EQ(cell.m_min_base(), 1);
    EXPECT_EQ(cell.m_room_type(), 0);
    ASSERT_EQ(cell.m_info_size(), 1);
    EXPECT_EQ(cell.m_info(0).m_uid(), 1001);
    EXPECT_EQ(cell.m_info(0).m_bubi(), "0");
    EXPECT_FALSE(cell.m_info(0).has_m_fuwuscore());
    EXPECT_EQ(cell.m_play_type().m_comm().m_playercount(), 4);
    EXPECT_FALSE(cell.has_m_mid());
    EXPECT_FALSE(cell.has_m_total_score());

    // The hall sets time, player and total on the stored cell; everything
    // else, the undeclared field included, goes out as stored.
    cell.set_m_time(1700000000);
    cell.set_m_mid(1001);
    cell.set_m_total_score("-10.0");
    proto::CProtoRspHistoryRecord reply;
    *reply.add_m_data() = cell;
    // Starts from the head without the undeclared field, so that the added fields can be placed in
    // front of it.
    std::string expected = kStoredHundredCellHead;
    // find returns the first match, and the first 10 00 in the text is the time field right after
    // 08 05. Its five characters are exchanged for the tag with the new time; a head in which 10
    // 00 stood any earlier would have the wrong bytes replaced.
    expected.replace(expected.find("10 00"), 5, "10 " + kTime);
    // Number 20 gives tag A0 01 and 21 gives AA 01, both after the room type, number 19 under 98
    // 01. The undeclared 62 comes last.
    expected += " A0 01 E9 07 " + Str("AA 01", "-10.0") + " F2 03 01 41";
    EXPECT_EQ(ToHex(Bytes(reply)), ToHex(FromHex(Sub("0A", expected))));
}

// ---- Names, nesting and command ids ----

TEST(RecordMessages, NestedTypesAndCommandIds) {
    struct Case {
        const char* message;
        const char* command;  // "" when it travels under no id
        int id;
        const char* nested;  // nested message names in declaration order
    };
    // Where both a request and its reply have an id, the reply's is one higher, as with 1090 and
    // 1091. The nested column lists direct children alone, so CProtoInusre is in the row of
    // CProtoGameBreif.CProtoItem and not in that of CProtoGameBreif. The spelling RsqCardLog has
    // to be the same in the message and the command, because one is derived from the other below.
    const Case cases[] = {
        {"CProtoReqCardLog", "ReqCardLog", 1142, ""},
        {"CProtoRsqCardLog", "RsqCardLog", 1143, "CProtoPlayerInfo CProtoCellData"},
        {"CProtoReqHistoryRecord", "ReqHistoryRecord", 1090, ""},
        {"CProtoRspHistoryRecord", "RspHistoryRecord", 1091, "CProtoPlayerInfo CProtoCellData"},
        {"CProtoReqGoldCost", "ReqGoldCost", 1152, ""},
        {"CProtoRspGoldCost", "RspGoldCost", 1153, ""},
        {"CProtoReqPlayerStat", "ReqPlayerStat", 1146, ""},
        {"CProtoRspPlayerStat", "RspPlayerStat", 1147, "CProtoItem"},
        {"CProtoReqReplay", "ReqReplay", 1092, ""},
        {"CProtoUserInfo", "", 0, ""},
        {"CProtoStepsInfo", "", 0, "CProtoGangHuaOpt"},
        {"CProtoRspReplay", "RspReplay", 1093, ""},
        {"CProtoReqShareReplay", "ReqShareReplay", 1105, ""},
        {"CProtoRspShareReplay", "RspShareReplay", 1106, "CProtoReplayItem"},
        {"CProtoReqReplaySSS", "ReqReplaySSS", 1150, ""},
        {"CProtoRspReplaySSS", "RspReplaySSS", 1151,
         "CProtoReplayPlayerInfo CProtoReplayInfo CProtoUserInfo CProtoUsers"},
        {"CProtoGameBreif", "", 0, "CProtoItem"},
        {"CProtoGameBreif.CProtoItem", "", 0, "CProtoInusre"},
        {"CProtoReqShareBtn", "ReqShareBtn", 1107, ""},
        {"CProtoRspShareBtn", "RspShareBtn", 1108, ""},
        {"CProtoReqHistoryRound", "ReqHistoryRound", 1110, ""},
        {"CSubHistoryRoundPK", "", 0, "CProtoCard"},
        {"CSubHistoryRoundRoadInfo", "", 0, "AllWinScore CProtoRoadInfo"},
        {"CProtoRspHistoryRound", "RspHistoryRound", 1111, "CProtoMatchData"},
        {"CProtoReqStatData", "ReqStatData", 1118, ""},
        {"CProtoRspStatData", "RspStatData", 1119, "CProtoItem"},
        {"CProtoRspBaoJiaoOpt", "RspBaoJiaoOpt", 92, "CProtoCard"},
        {"CProtoReqCollection", "ReqCollection", 1379, ""},
        {"CProtoRspCollection", "RspCollection", 1380, ""},
        {"CProtoReqMyCollectionList", "ReqMyCollectionList", 1381, ""},
        {"CProtoRspMyCollectionList", "RspMyCollectionList", 1382, "CProtoItem"},
        {"CProtoReqHundredRecord", "", 0, ""},
        {"CProtoRspHundredRecord", "RspHundredRecord", 1268, "CsubItem"},
        {"CSubHistoryRoundHundred", "", 0, "CsubItem"},
        {"CProtoRspHundredRecordList", "RspHundredRecordList", 1269, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Descriptor* d =
            DescriptorPool::generated_pool()->FindMessageTypeByName(std::string("proto.") + c.message);
        ASSERT_NE(d, nullptr);
        std::string nested;
        // Joining the names with single spaces makes one string, so the comparison covers count,
        // names and order together.
        for (int i = 0; i < d->nested_type_count(); ++i) {
            nested += (i ? " " : "") + d->nested_type(i)->name();
        }
        EXPECT_EQ(nested, c.nested);

        // CProtoX travels under X; the others have no value of their own.
        std::string short_name = d->name().substr(d->name().rfind("CProto") == 0 ? 6 : 0);
        // CProtoReqReplay loses its six-character prefix and becomes ReqReplay, id 1092;
        // CSubHistoryRoundPK does not start with CProto and stays whole. For a nested type name()
        // is the last part alone, so CProtoGameBreif.CProtoItem is looked up as Item.
        proto::cmd id;
        // cmd_Parse writes id when the name is known and otherwise returns false and leaves it
        // unset, so id is read only in rows that expect a command.
        const bool named = proto::cmd_Parse(short_name, &id);
        EXPECT_EQ(named, c.id != 0);
        if (c.id != 0) {
            EXPECT_EQ(short_name, c.command);
            EXPECT_EQ(id, c.id);
        }
    }

    // Each nested type is its own, not the top-level one of the same name.
    EXPECT_NE(proto::CProtoRspReplaySSS_CProtoUserInfo::descriptor(), proto::CProtoUserInfo::descriptor());
    // Each type has a single descriptor in the pool, so comparing pointers compares types. Short
    // names would not do, as CProtoCard exists at top level and inside two of the messages checked
    // here.
    EXPECT_EQ(proto::CProtoRspReplaySSS_CProtoUsers::descriptor()->field(0)->message_type(),
              proto::CProtoRspReplaySSS_CProtoUserInfo::descriptor());
    EXPECT_EQ(proto::CProtoRspBaoJiaoOpt::descriptor()->FindFieldByName("an_cards")->message_type(),
              proto::CProtoRspBaoJiaoOpt_CProtoCard::descriptor());
    EXPECT_EQ(proto::CSubHistoryRoundPK::descriptor()->FindFieldByName("m_holdCard")->message_type(),
              proto::CSubHistoryRoundPK_CProtoCard::descriptor());
    EXPECT_EQ(proto::CProtoStepsInfo::descriptor()->FindFieldByName("card")->message_type(),
              proto::CProtoCard::descriptor());
}

TEST(RecordMessages, NestedEnumerations) {
    // The numbers have gaps at 11 to 13, 18 to 20, 27 to 52 and 57 to 60. A kind added to the
    // schema must be added here and to the count below.
    const std::vector<int> steps = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 14, 15, 16, 17, 21,
                                    22, 23, 24, 25, 26, 53, 54, 55, 56, 61, 62, 63, 64, 65};
    std::vector<int> valid;
    // Scans past both ends of the list, from -1 to 70, so a value just outside 1 to 65 would be
    // noticed.
    for (int n = -1; n <= 70; ++n) {
        if (proto::CProtoStepsInfo_emActionType_IsValid(n)) valid.push_back(n);
    }
    EXPECT_EQ(valid, steps);
    const google::protobuf::EnumDescriptor* e = proto::CProtoStepsInfo_emActionType_descriptor();
    // The list above has 29 entries and the enumeration 29 values, so nothing is declared beyond
    // the scanned range and no number has two names. The indexes below follow declaration order,
    // not numbers: value(28) is the last one declared.
    ASSERT_EQ(e->value_count(), 29);
    EXPECT_EQ(e->value(0)->name(), "emZhuaPai");
    EXPECT_EQ(e->value(10)->name(), "emQueYiSe");
    EXPECT_EQ(e->value(19)->name(), "emDingQue");
    EXPECT_EQ(e->value(20)->name(), "emHaiDiHint");
    EXPECT_EQ(e->value(28)->name(), "emBaoJiao_No");
    EXPECT_EQ(proto::CProtoStepsInfo::emBaoJiao_Yes, 64);
    EXPECT_EQ(proto::CProtoStepsInfo::emLiuLiuShun, 17);

    const google::protobuf::EnumDescriptor* r = proto::CProtoReqHistoryRecord_emRecordType_descriptor();
    ASSERT_EQ(r->value_count(), 3);
    // The first declared value is what an unset m_userType reads as, so putting another in front
    // would change that default.
    EXPECT_EQ(r->value(0)->name(), "emCommon");
    EXPECT_EQ(r->value(0)->number(), 1);
    EXPECT_EQ(r->value(1)->name(), "emCreater");
    EXPECT_EQ(r->value(2)->name(), "emDeskGuid");
    EXPECT_EQ(r->value(2)->number(), 3);
    // Ties the field to this very enumeration, which is what makes the parser set type 4 apart in
    // the tests above.
    EXPECT_EQ(proto::CProtoReqHistoryRecord::descriptor()->FindFieldByName("m_userType")->enum_type(), r);
}

}  // namespace
