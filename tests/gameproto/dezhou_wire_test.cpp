// Wire behaviour of the hold'em schema: exact encodings, required fields,
// retained unknown data, and stored replays and text guides read back whole.
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dezhou.pb.h"
#include "game_client.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using wiretest::CheckCompleteness;
using wiretest::CheckEncodings;
using wiretest::CheckFieldless;
using wiretest::CheckPartialRereads;
using wiretest::Encoding;
using wiretest::FromHex;
using wiretest::ToHex;

// Built from text form, each message encodes to exactly these bytes, and the
// bytes read back to the same message.
TEST(DezhouWire, ExactEncodings) {
    // Each row gives a label, the full message name, the text form and the expected bytes in hex.
    // A key is the field number times eight plus the wire type, so 48 00 is field 9 as a varint
    // holding 0, and 0a 02 4b 68 is field 1 with two bytes, Kh. Negative int32 values are widened
    // to 64 bits first: -90 has the low seven bits 0x26, hence a6, then ff bytes and a last 01. A
    // field that is set is written even when its value equals the default, while an untouched one
    // gives no bytes.
    const std::vector<Encoding> cases = {
        // The hall's answer when no hand has the id: err alone, -90 as a ten-byte varint.
        {"replay not found", "proto_dezhou.CProtoRspReplayDZ", "err: -90",
         "08 a6 ff ff ff ff ff ff ff ff 01"},
        {"text guide not found", "proto_dezhou.CProtoRspTextGuideDZ", "err: -90",
         "08 a6 ff ff ff ff ff ff ff ff 01"},
        {"desk id never set", "proto_dezhou.CProtoRspReplayDZ", "", ""},
        {"desk id set to its default", "proto_dezhou.CProtoRspReplayDZ", "m_deskId: 0", "48 00"},
        {"text guide request without count", "proto_dezhou.CProtoReqTextGuide", "", ""},
        {"text guide request, count 0 set", "proto_dezhou.CProtoReqTextGuide", "game_count: 0", "08 00"},
        {"empty card list", "proto_dezhou.CProtoCardDZ", "", ""},
        {"card list order", "proto_dezhou.CProtoCardDZ", "cards: 'Kh' cards: '' cards: '2c'",
         "0a 02 4b 68 0a 00 0a 02 32 63"},
        {"double notice, all-in false written last", "proto_dezhou.CProtoNotifyDoubleDZ",
         "m_allin: false m_bet: 'c' m_cur_factor: 'b' m_iFactor: 'a' m_iSeatNo: 1",
         "08 01 12 01 61 1a 01 62 22 01 63 28 00"},
        {"flow notice keeps its own numbering", "proto_dezhou.CProtoNotifyFlowDZ",
         "m_iSeatNo: 1 m_iFactor: 'a' m_cur_factor: 'b' m_bet: 'c'", "08 01 12 01 62 1a 01 63 22 01 61"},
        {"required text set empty", "proto_dezhou.CProtoReqDoubleDZ", "m_iFactor: ''", "0a 00"},
        {"required flag false", "proto_dezhou.CProtoReqReturnGame", "return_game: false", "08 00"},
        {"alive seats unpacked", "proto_dezhou.CProtoRspShowCardDZ",
         "seatno: 2 rank: 0 status: 1 alive_seatno: 3 alive_seatno: 1", "18 02 20 00 28 01 30 03 30 01"},
        {"buying seats unpacked", "proto_dezhou.CProtoNotifyBuying", "seatno: 3 seatno: 4 time: 5",
         "08 03 08 04 10 05"},
        // The same amount is a number in the request and text in the reply.
        {"buy amount in a request", "proto_dezhou.CProtoReqBuyInsurance.CProtoItem",
         "pot_index: 0 buy_amount: 100", "08 00 10 64"},
        {"buy amount in a reply", "proto_dezhou.CProtoRspBuyInsurance.CProtoItem",
         "pot_index: 0 buy_amount: '100' buy_count: 1", "08 00 12 03 31 30 30 18 01"},
        {"negative seat", "proto_dezhou.CProtoNotifyHangUpGame", "seatno: -1 time: 30",
         "08 ff ff ff ff ff ff ff ff ff 01 10 1e"},
        {"negative err", "proto_dezhou.CProtoRspKickPlayer", "err: -1", "08 ff ff ff ff ff ff ff ff ff 01"},
        {"insurance notice has no field 1", "proto_dezhou.CProtoNotifyInsuranceInfo",
         "center_cards: 'Ah' max_score: '9' baoben_score: '3'", "12 02 41 68 1a 01 39 22 01 33"},
        {"optional text set empty", "proto_dezhou.CProtoAccountGuideCal", "baoxian_pot: ''", "12 00"},
        {"empty settlement", "proto_dezhou.CProtoNotifyCalScoreDZ", "", ""},
        {"empty biggest winner", "proto_dezhou.CProtoNotifyCalScoreDZ.CProtoMaxWinner", "", ""},
        {"empty final line", "proto_dezhou.CSubFinalInfoDZ", "", ""},
        {"empty base chips", "proto_dezhou.CProtoNotifyBaseChip", "", ""},
        {"empty chat costs", "proto_dezhou.CProtoRspChatCostCfg", "", ""},
        {"empty payments", "proto_dezhou.CProtoNotifyInsurancePayment", "", ""},
    };
    // A changed field number in the schema shows up here as changed bytes. The double and flow
    // rows set the same texts a, b and c, yet m_iFactor leaves as field 2 (12 01 61) in the first
    // and as field 4 (22 01 61) in the second, so one type cannot stand in for the other. Repeated
    // integers leave with one key per value, as in 30 03 30 01; the reread rows below show that a
    // packed list such as 32 02 01 02 is accepted too and written back in this form.
    CheckEncodings(cases);
}

// Messages without fields: zero bytes both ways, always complete.
TEST(DezhouWire, FieldlessMessagesAreEmptyAndComplete) {
    // Having no declared fields does not mean that incoming bytes are dropped: a reread row below
    // sends 08 05 to CProtoReqFlowDZ and gets the same two bytes back as unknown field 1. A type
    // that gains a field no longer belongs in this list, and a required one would also make its
    // empty form incomplete.
    CheckFieldless({"proto_dezhou.CProtoNotifyShowHandCard", "proto_dezhou.CProtoReqFlowDZ",
                    "proto_dezhou.CProtoReqGiveUpDZ", "proto_dezhou.CProtoReqPauseGame",
                    "proto_dezhou.CProtoReqContinueGame", "proto_dezhou.CProtoReqRoomPlayers",
                    "proto_dezhou.CProtoReqChatCostCfg", "proto_dezhou.CProtoReqShowRemainCard",
                    "proto_dezhou.CProtoReqAddDelayTime", "proto_dezhou.CProtoReqGetHideCost"});
}

// Text of a complete player entry and play type of package proto.
#define DZ_USER "m_userid: 7 m_sex: 1 m_score: '0' m_nikename: 'n' m_imageUrl: ''"
// Holds an m_comm block alone. The row that uses it expects a complete replay, so no other part of
// the play type is required. The 23 in m_gameid is the number RecordedHand stores through
// proto::emPlayType_DeZhou. The macro expands to adjacent string literals, which the compiler
// joins with those around it, so it can stand inside a row's text.
#define DZ_PLAYTYPE                                                                                    \
    "m_comm { create_for_other: false m_roundCount: 10 m_AA: false m_baseScore: '1' m_playerCount: 6 " \
    "m_gameid: 23 }"
// The six required fields of a replay, so that the result of a row depends on what it appends. The
// trailing blank matters: rows paste the next literal straight on, and without it the last number
// and a following field name would run together as 5m_oper.
#define DZ_REPLAY_HEAD "err: 0 m_state: 1 m_zhuang: 2 m_time: 3 m_curCircle: 4 m_maxCircle: 5 "

// Completeness belongs to the whole tree: a replay whose own six fields are set still fails when a
// nested message that is present lacks a required field. In the board-card row the gap sits three
// levels down, through m_oper, m_startcards and m_centercard. An absent optional submessage costs
// nothing, but an empty one, such as m_playtype { }, counts as present and is checked.
TEST(DezhouWire, RequiredFieldsOfReplaysAndTextGuides) {
    // Each row holds a label, a type, a text form and whether the message built from it has its
    // required fields. Six rows drop one field each from the replay's head, so a field that turns
    // optional is caught by its own row. m_optType is an integer field rather than an enum one, so
    // the kinds 0 and 23 are accepted and the replay stays complete. The two text guides differ in
    // the type of m_pot: a number in CProtoRspTextGuideDZ, text in CProtoRspTextGuide.
    CheckCompleteness({
        {"replay, six required and nothing else", "proto_dezhou.CProtoRspReplayDZ", DZ_REPLAY_HEAD, true},
        {"replay without err", "proto_dezhou.CProtoRspReplayDZ",
         "m_state: 1 m_zhuang: 2 m_time: 3 m_curCircle: 4 m_maxCircle: 5", false},
        {"replay without m_state", "proto_dezhou.CProtoRspReplayDZ",
         "err: 0 m_zhuang: 2 m_time: 3 m_curCircle: 4 m_maxCircle: 5", false},
        {"replay without m_zhuang", "proto_dezhou.CProtoRspReplayDZ",
         "err: 0 m_state: 1 m_time: 3 m_curCircle: 4 m_maxCircle: 5", false},
        {"replay without m_time", "proto_dezhou.CProtoRspReplayDZ",
         "err: 0 m_state: 1 m_zhuang: 2 m_curCircle: 4 m_maxCircle: 5", false},
        {"replay without m_curCircle", "proto_dezhou.CProtoRspReplayDZ",
         "err: 0 m_state: 1 m_zhuang: 2 m_time: 3 m_maxCircle: 5", false},
        {"replay without m_maxCircle", "proto_dezhou.CProtoRspReplayDZ",
         "err: 0 m_state: 1 m_zhuang: 2 m_time: 3 m_curCircle: 4", false},
        {"replay with a complete player and play type", "proto_dezhou.CProtoRspReplayDZ",
         DZ_REPLAY_HEAD "m_userInfo { " DZ_USER " } m_playtype { " DZ_PLAYTYPE " }", true},
        {"replay with a player lacking its nickname", "proto_dezhou.CProtoRspReplayDZ",
         DZ_REPLAY_HEAD "m_userInfo { m_userid: 7 m_sex: 1 m_score: '0' m_imageUrl: '' }", false},
        {"replay with an empty play type", "proto_dezhou.CProtoRspReplayDZ", DZ_REPLAY_HEAD "m_playtype { }",
         false},
        {"replay with a step without its kind", "proto_dezhou.CProtoRspReplayDZ",
         DZ_REPLAY_HEAD "m_oper { m_seatIdx: 1 }", false},
        {"replay with a step whose board card lacks m_used", "proto_dezhou.CProtoRspReplayDZ",
         DZ_REPLAY_HEAD "m_oper { m_seatIdx: 0 m_optType: 11 m_startcards { seatno: 0 rank: 0 status: 0 "
                        "m_centercard { m_card: 'Ah' m_same: false } } }",
         false},
        {"step kinds outside the enum still parse", "proto_dezhou.CProtoRspReplayDZ",
         DZ_REPLAY_HEAD "m_oper { m_seatIdx: 1 m_optType: 0 } m_oper { m_seatIdx: 1 m_optType: 23 }", true},
        {"step with an incomplete user operation", "proto_dezhou.CProtoStepsInfoDZ",
         "m_seatIdx: 1 m_optType: 9 m_op { m_iFactor: '1' m_sFactor: '2' m_eFactor: '3' m_check: true "
         "m_allin: false m_call: true m_curOp { molecule: 1 Denominator: 2 factor: '' m_exist: true } }",
         false},
        {"step with an incomplete pot", "proto_dezhou.CProtoStepsInfoDZ",
         "m_seatIdx: 1 m_optType: 13 m_pot { pot: '10' }", false},
        {"step with an incomplete settlement line", "proto_dezhou.CProtoStepsInfoDZ",
         "m_seatIdx: 1 m_optType: 14 m_report { m_score { m_iSeatNo: 1 m_iTheScore: '1' m_bWinner: true "
         "m_iXuHao: 0 } }",
         false},
        {"step with an incomplete settlement text", "proto_dezhou.CProtoStepsInfoDZ",
         "m_seatIdx: 1 m_optType: 15 m_text { m_text { nickname: 'a' seatno: 1 win_score: '1' give_up: false "
         "rank: 1 } }",
         false},
        {"step with a purchase lacking err", "proto_dezhou.CProtoStepsInfoDZ",
         "m_seatIdx: 1 m_optType: 19 buy { seatno: 2 }", false},
        {"step with a base chip lacking its final score", "proto_dezhou.CProtoStepsInfoDZ",
         "m_seatIdx: 1 m_optType: 22 base_chip { item { seatno: 1 factor: '2' } }", false},
        {"step with an empty card list", "proto_dezhou.CProtoStepsInfoDZ",
         "m_seatIdx: 1 m_optType: 10 cards { }", true},
        {"text guide with its pot alone", "proto_dezhou.CProtoRspTextGuideDZ", "m_pot: 0", true},
        {"text guide without its pot", "proto_dezhou.CProtoRspTextGuideDZ",
         "err: 0 videoId: 5 collection: true m_time: 1700000000", false},
        {"text guide with an incomplete step", "proto_dezhou.CProtoRspTextGuideDZ",
         "m_pot: 0 m_oper { m_optType: 1 }", false},
        {"game server text guide without its pot", "proto_dezhou.CProtoRspTextGuide", "game_count: 1", false},
        {"game server text guide with its pot", "proto_dezhou.CProtoRspTextGuide", "m_pot: '12.5'", true},
        {"collection answer lacking the flag", "proto_dezhou.CProtoRspCollectionDZ",
         "err: 0 m_type: 1 m_videoId: 9", false},
        {"replay request lacking the play type", "proto_dezhou.CProtoReqReplayDZ", "m_videoId: 9", false},
        {"text guide request complete", "proto_dezhou.CProtoReqTextGuideDZ", "m_videoId: 9 m_gameId: 24",
         true},
    });
}

// Several rows come in pairs, one form that passes and one that differs by a single field, so that
// a failure points at that field. The delay answer, for example, fails without m_second and passes
// with m_second: 10.
TEST(DezhouWire, RequiredFieldsOfTableMessages) {
    // A repeated field may be empty, yet an entry that is there must be complete: the insurance
    // terms pass with no item and fail with one that lacks min_score. An entry without required
    // fields passes empty, as max_winner { } does. The snapshot requires a submessage, m_cardInfo,
    // which must itself have its status. An err field is not required everywhere: the gift answer
    // passes without it but fails without its sender.
    CheckCompleteness({
        {"final report with its three fields", "proto_dezhou.CProtoNotifyFinalReportDZ",
         "game_count: 3 max_pool: '100' total_gold: '0'", true},
        {"final report without game_count", "proto_dezhou.CProtoNotifyFinalReportDZ",
         "max_pool: '100' total_gold: '0'", false},
        {"final report without max_pool", "proto_dezhou.CProtoNotifyFinalReportDZ",
         "game_count: 3 total_gold: '0'", false},
        {"final report without total_gold", "proto_dezhou.CProtoNotifyFinalReportDZ",
         "game_count: 3 max_pool: '100'", false},
        {"final line with an incomplete player", "proto_dezhou.CProtoNotifyFinalReportDZ",
         "game_count: 3 max_pool: '1' total_gold: '0' m_info { m_userInfo { m_userid: 1 } }", false},
        {"final line with a complete player", "proto_dezhou.CProtoNotifyFinalReportDZ",
         "game_count: 3 max_pool: '1' total_gold: '0' m_info { m_userInfo { " DZ_USER " } }", true},
        {"settlement line with all six", "proto_dezhou.CProtoAccountGuide",
         "nickname: 'a' seatno: 1 win_score: '-2' give_up: true rank: 3 m_Identification: 0", true},
        {"settlement line with a payment lacking its count", "proto_dezhou.CProtoAccountGuide",
         "nickname: 'a' seatno: 1 win_score: '-2' give_up: true rank: 3 m_Identification: 0 "
         "item { pot_index: 0 pay_amount: '1' }",
         false},
        {"settlement line with a hole card lacking m_same", "proto_dezhou.CProtoAccountGuide",
         "nickname: 'a' seatno: 1 win_score: '-2' give_up: true rank: 3 m_Identification: 0 "
         "m_holdcard { m_card: 'Ah' m_used: true }",
         false},
        {"settlement with an empty biggest winner", "proto_dezhou.CProtoNotifyCalScoreDZ", "max_winner { }",
         true},
        {"card without eye and show", "proto_dezhou.CProtoBestCard",
         "m_card: 'Td' m_used: false m_same: true", true},
        {"card without m_same", "proto_dezhou.CProtoBestCard", "m_card: 'Td' m_used: false", false},
        {"card view without cards", "proto_dezhou.CProtoRspShowCardDZ", "seatno: 1 rank: 0 status: 2", true},
        {"card view with a card lacking m_used", "proto_dezhou.CProtoRspShowCardDZ",
         "seatno: 1 rank: 0 status: 2 m_holdcard { m_card: 'Td' m_same: true }", false},
        {"showdown with an incomplete seat", "proto_dezhou.CProtoNotifyEndShowCardDZ",
         "m_stInfo { seatno: 1 rank: 0 }", false},
        {"hole cards entry without seat", "proto_dezhou.CProtoNotifyPlayerHoldCard", "item { m_card: 'Ah' }",
         false},
        {"start without seats", "proto_dezhou.CProtoNotifyStartGameDZ", "m_iDealer: 1 m_sb: 2 m_bb: 3", true},
        {"start with a seat lacking its factor", "proto_dezhou.CProtoNotifyStartGameDZ",
         "m_iDealer: 1 m_sb: 2 m_bb: 3 m_info { m_iSeatNo: 1 m_state: 0 m_iScore: '5' }", false},
        {"delay answer with a short current seat", "proto_dezhou.CProtoRspAddDelayTime",
         "err: 0 info { m_iSeatNo: 1 m_iOpTime: 15 m_cost: 2 }", false},
        {"delay answer complete", "proto_dezhou.CProtoRspAddDelayTime",
         "err: 0 info { m_iSeatNo: 1 m_iOpTime: 15 m_cost: 2 m_second: 10 }", true},
        {"double and flow notices need no all-in", "proto_dezhou.CProtoNotifyFlowDZ",
         "m_iSeatNo: 1 m_cur_factor: '' m_bet: '' m_iFactor: ''", true},
        {"snapshot with its required fields only", "proto_dezhou.CProtoNotifyTableShotDZ",
         "m_iRoomStatu: 1 m_iDealer: 2 m_iGameStatu: 3 pot: '0' m_cardInfo { seatno: 0 rank: 0 status: 0 }",
         true},
        {"snapshot without cards", "proto_dezhou.CProtoNotifyTableShotDZ",
         "m_iRoomStatu: 1 m_iDealer: 2 m_iGameStatu: 3 pot: '0'", false},
        {"snapshot whose cards lack status", "proto_dezhou.CProtoNotifyTableShotDZ",
         "m_iRoomStatu: 1 m_iDealer: 2 m_iGameStatu: 3 pot: '0' m_cardInfo { seatno: 0 rank: 0 }", false},
        {"snapshot with a short seat entry", "proto_dezhou.CProtoNotifyTableShotDZ",
         "m_iRoomStatu: 1 m_iDealer: 2 m_iGameStatu: 3 pot: '0' m_cardInfo { seatno: 0 rank: 0 status: 0 } "
         "m_tableInfo { m_iSeatNo: 1 m_cur_factor: '' m_roubd_bet: '' }",
         false},
        {"reconnect with nothing", "proto_dezhou.CProtoRspReconnectDZ", "", true},
        {"reconnect with incomplete cards", "proto_dezhou.CProtoRspReconnectDZ", "m_cardInfo { seatno: 1 }",
         false},
        {"return request without its flag", "proto_dezhou.CProtoReqReturnGame", "", false},
        {"room player without m_in_room", "proto_dezhou.CProtoRspRoomPlayers",
         "roomplayers { m_uid: 1 m_nickname: '' m_img_url: '' m_take_gold: '1' m_final_gold: '2' m_sitdown: "
         "1 }",
         false},
        {"gold entry without gold", "proto_dezhou.CProtoPlayerGold", "item { mid: 1 }", false},
        {"insurance terms without entries", "proto_dezhou.CProtoNotifyInsuranceInfo",
         "max_score: '1' baoben_score: '2'", true},
        {"insurance entry lacking min_score", "proto_dezhou.CProtoNotifyInsuranceInfo",
         "max_score: '1' baoben_score: '2' item { pot_index: 0 bupai_count: 1 rate: '2' pot_count: '3' "
         "baoben_score: '4' max_score: '5' }",
         false},
        {"insurance entry with its seven", "proto_dezhou.CProtoNotifyInsuranceInfo",
         "max_score: '1' baoben_score: '2' item { pot_index: 0 bupai_count: 1 rate: '2' pot_count: '3' "
         "min_score: -4 baoben_score: '4' max_score: '5' }",
         true},
        {"buying without time", "proto_dezhou.CProtoNotifyBuying", "seatno: 1", false},
        {"buying with time and no seats", "proto_dezhou.CProtoNotifyBuying", "time: 10", true},
        {"purchase request with its type only", "proto_dezhou.CProtoReqBuyInsurance", "type: 1", true},
        {"purchase answer with err only", "proto_dezhou.CProtoRspBuyInsurance", "err: 0", true},
        {"profile without statistics", "proto_dezhou.CProtoRspPlayerInfo",
         "gender: 1 nickname: '' img_url: '' mid: 3 gold: '0' remarks: '' playmark: '' hide: false", true},
        {"profile without hide", "proto_dezhou.CProtoRspPlayerInfo",
         "gender: 1 nickname: '' img_url: '' mid: 3 gold: '0' remarks: '' playmark: ''", false},
        {"chat cost entry without its cost", "proto_dezhou.CProtoRspChatCostCfg", "item { type: 1 }", false},
        {"hide answer with err only", "proto_dezhou.CProtoRspHideRecord", "err: 0", true},
        {"gift answer without err", "proto_dezhou.CProtoRspGiftGiving", "gift_id: 1 recver: 2 sender: 3",
         true},
        {"gift answer without its sender", "proto_dezhou.CProtoRspGiftGiving", "err: 0 gift_id: 1 recver: 2",
         false},
    });
}

// Bytes as another writer may send them: the fields read, and what the
// message writes back (declared fields in number order, then the rest).
TEST(DezhouWire, RereadsKeepWhatTheSchemaDoesNotDeclare) {
    // Each row gives a label, a type, the incoming bytes, the text of the message read and the
    // bytes it writes. Unknown fields show in the text by number, as in 1: 5. The key a0 01 is 32
    // plus 128, which is 160, or field 20 as a varint. Required fields may be missing, so a replay
    // with err alone will do. For a singular number the last value wins, while a singular
    // submessage merges: 08 07 and 10 01 end up in one entry of four bytes. The varint 85 80 80 80
    // 10 is 2^32 plus 5, of which an int32 keeps 5.
    CheckPartialRereads({
        {"field in a fieldless request", "proto_dezhou.CProtoReqFlowDZ", "08 05", "1: 5", "08 05"},
        {"field 1 of the insurance notice", "proto_dezhou.CProtoNotifyInsuranceInfo",
         "0a 01 41 1a 01 31 22 01 32", "max_score: \"1\" baoben_score: \"2\" 1: \"A\"",
         "1a 01 31 22 01 32 0a 01 41"},
        {"declared number with another wire type", "proto_dezhou.CProtoNotifyHangUpGame", "0a 01 41 10 02",
         "time: 2 1: \"A\"", "10 02 0a 01 41"},
        {"undeclared number in a replay", "proto_dezhou.CProtoRspReplayDZ", "a0 01 07 08 00", "err: 0 20: 7",
         "08 00 a0 01 07"},
        {"fields out of order", "proto_dezhou.CProtoNotifyCurrentSeatDZ", "20 04 18 03 10 02 08 01",
         "m_iSeatNo: 1 m_iOpTime: 2 m_cost: 3 m_second: 4", "08 01 10 02 18 03 20 04"},
        {"singular field twice keeps the last", "proto_dezhou.CProtoNotifyCalScoreDZ.CProtoMaxWinner",
         "10 01 10 02", "max_rank: 2", "10 02"},
        {"player entry twice is merged", "proto_dezhou.CSubFinalInfoDZ", "12 02 08 07 12 02 10 01",
         "m_userInfo { m_userid: 7 m_sex: 1 }", "12 04 08 07 10 01"},
        {"packed alive seats", "proto_dezhou.CProtoRspShowCardDZ", "32 02 01 02",
         "alive_seatno: 1 alive_seatno: 2", "30 01 30 02"},
        {"mixed packed and unpacked seats", "proto_dezhou.CProtoRspShowCardDZ", "30 05 32 02 01 02 30 07",
         "alive_seatno: 5 alive_seatno: 1 alive_seatno: 2 alive_seatno: 7", "30 05 30 01 30 02 30 07"},
        {"packed buying seats", "proto_dezhou.CProtoNotifyBuying", "0a 02 03 04 10 05",
         "seatno: 3 seatno: 4 time: 5", "08 03 08 04 10 05"},
        // The double and flow notices read the same bytes as different fields.
        {"field 2 of the double notice", "proto_dezhou.CProtoNotifyDoubleDZ", "12 01 78", "m_iFactor: \"x\"",
         "12 01 78"},
        {"field 2 of the flow notice", "proto_dezhou.CProtoNotifyFlowDZ", "12 01 78", "m_cur_factor: \"x\"",
         "12 01 78"},
        // An int32 keeps the low 32 bits of a wider varint.
        {"int32 from a 64-bit varint", "proto_dezhou.CProtoRspKickPlayer", "08 85 80 80 80 10", "err: 5",
         "08 05"},
    });
}

// Text fields carry any bytes: nothing checks UTF-8 on the way in or out.
TEST(DezhouWire, TextFieldsTakeAnyBytes) {
    google::protobuf::LogSilencer quiet;  // debug builds of the runtime warn about non-UTF-8 text
    // The length is passed because the text contains a zero byte. Built from the pointer alone,
    // the string would end after five bytes and the test would not cover embedded zeros.
    const std::string raw("\xb7\xbf\xbc\xe4\xff\x00\x01", 7);
    proto_dezhou::CProtoNotifyPlayerKick kick;
    kick.set_room_name(raw);
    kick.set_kick_mid(1);
    const std::string bytes = kick.SerializeAsString();
    // 0a 07 is the key of field 1 with the length 7, and 10 01 is field 2 holding 1. The raw bytes
    // sit between them untouched, which is why the expected string is joined from three parts.
    EXPECT_EQ(bytes, FromHex("0a 07") + raw + FromHex("10 01"));
    proto_dezhou::CProtoNotifyPlayerKick back;
    ASSERT_TRUE(back.ParseFromString(bytes));
    EXPECT_EQ(back.room_name(), raw);
    EXPECT_EQ(back.SerializeAsString(), bytes);
}

// This runtime reads a bool as true for any non-zero varint, also one whose
// low 32 bits are zero (the older runtime read that as false), and writes 1.
TEST(DezhouWire, FlagsFromWideVarints) {
    // Each pair is the incoming bytes of field 1 and the flag expected from them. In 80 80 80 80
    // 10 the last group is 16 shifted by 28 bits, which is 2^32. Its low 32 bits are zero, so a
    // reader that narrowed the number before testing it would get false.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"08 00", false},
        {"08 01", true},
        {"08 02", true},
        {"08 80 80 80 80 10", true},
        {"08 ff ff ff ff ff ff ff ff ff 01", true},
    };
    for (const auto& c : cases) {
        // Adds the hex input to a failure message, since the loop runs the same checks for each
        // row.
        SCOPED_TRACE(c.first);
        proto_dezhou::CProtoReqReturnGame m;
        ASSERT_TRUE(m.ParseFromString(FromHex(c.first)));
        EXPECT_EQ(m.return_game(), c.second);
        // Writing uses the flag and not the number it came from: 08 02 is read as true and leaves
        // as 08 01. A declared bool therefore does not preserve unusual encodings, unlike a field
        // number the schema does not declare.
        EXPECT_EQ(ToHex(m.SerializeAsString()), c.second ? "08 01" : "08 00");
    }
}

// A hold'em hand as a game server records it: two players, blinds, a bet,
// the flop and the river, insurance, base chips, the pot and the settlement.
proto_dezhou::CProtoRspReplayDZ RecordedHand() {
    // Builds a new message on each call, so a test may change its copy without touching another's.
    // The tests below rely on the contents: two players, thirteen steps, two of them centre-card
    // steps, and particular cards and seats. A change here has to be carried into the strings and
    // pairs they expect.
    proto_dezhou::CProtoRspReplayDZ r;
    r.set_err(0);
    r.set_m_state(2);
    r.set_m_zhuang(1);
    r.set_m_time(1700000000);
    r.set_m_curcircle(3);
    r.set_m_maxcircle(20);
    r.set_m_deskid(778899);
    r.set_creater_uid(100001);
    r.set_creater_name("host");
    // Player 0 gets id 100001, sex 0 and score 12.5; player 1 gets 100002, sex 1 and -12.5. The
    // image URL is set to an empty text rather than left out, because a required field counts as
    // present once it is set, whatever its value. The hole cards are added in the order in which
    // the read-back test joins them.
    for (int i = 0; i < 2; ++i) {
        proto::CProtoUserInfo* u = r.add_m_userinfo();
        u->set_m_userid(100001 + i);
        u->set_m_sex(i);
        u->set_m_score(i == 0 ? "12.5" : "-12.5");
        u->set_m_nikename(i == 0 ? "east" : "west");
        u->set_m_imageurl("");
        u->add_m_pokerlist(i == 0 ? "Ah" : "9c");
        u->add_m_pokerlist(i == 0 ? "Kd" : "9s");
    }
    // A mutable_ call creates the submessage on first use and marks it present. m_comm gets the
    // same six fields as DZ_PLAYTYPE, which already make the play type complete; m_dezhou comes on
    // top, and its small blind is read back in the test below.
    proto::CProtoPlayType* pt = r.mutable_m_playtype();
    pt->mutable_m_comm()->set_create_for_other(false);
    pt->mutable_m_comm()->set_m_roundcount(20);
    pt->mutable_m_comm()->set_m_aa(false);
    pt->mutable_m_comm()->set_m_basescore("2");
    pt->mutable_m_comm()->set_m_playercount(2);
    pt->mutable_m_comm()->set_m_gameid(proto::emPlayType_DeZhou);
    pt->mutable_m_dezhou()->set_m_room_name("room");
    pt->mutable_m_dezhou()->set_m_small_blind("1");
    pt->mutable_m_dezhou()->set_m_game_time(30);
    pt->mutable_m_dezhou()->set_m_min_multiple(1);
    pt->mutable_m_dezhou()->set_m_max_multiple(2);

    using Step = proto_dezhou::CProtoStepsInfoDZ;
    // Appends a step with the two fields a step must have and returns it for the caller to fill
    // in. The step belongs to r, so the pointer must not outlive that message. Appending more
    // steps keeps earlier pointers valid, because a repeated message field stores pointers to its
    // elements.
    auto step = [&r](int seat, int kind) {
        Step* s = r.add_m_oper();
        s->set_m_seatidx(seat);
        s->set_m_opttype(kind);
        return s;
    };
    // Fills in what a card needs to be complete. m_used and m_same are required, so false is set
    // explicitly instead of being left to the default; m_eye and m_show stay unset, which the
    // check allows. Board cards and the hole card of the settlement text share this type.
    auto card = [](proto_dezhou::CProtoBestCard* c, const char* text) {
        c->set_m_card(text);
        c->set_m_used(false);
        c->set_m_same(false);
    };
    step(1, Step::em_Sb)->set_m_optvalue("1");
    step(2, Step::em_Bb)->set_m_optvalue("2");
    Step* op = step(1, Step::emPlayerOp);
    op->mutable_m_op()->set_m_ifactor("2");
    op->mutable_m_op()->set_m_sfactor("4");
    op->mutable_m_op()->set_m_efactor("200");
    op->mutable_m_op()->set_m_check(false);
    op->mutable_m_op()->set_m_allin(false);
    op->mutable_m_op()->set_m_call(true);
    auto* item = op->mutable_m_op()->add_m_curop();
    item->set_molecule(1);
    item->set_denominator(2);
    item->set_factor("3");
    item->set_m_exist(true);
    // Required even though it is false: the row with an incomplete user operation sets the other
    // four fields of this entry and is expected to fail. Without this call the whole hand would be
    // incomplete, and the read-back test would stop at its first assertion.
    item->set_all_in(false);
    // This step ends up in the list of seat steps that the read-back test builds, as the pair {1,
    // 7}. The player operation before it has seat 1 too but is left out there, because its kind is
    // not one the switch picks.
    Step* flow = step(1, Step::emFlowStoC);
    flow->set_m_nike("east");
    flow->set_m_mid(100001);
    step(0, Step::emFlowCtoS);  // not a seat step: seat 0
    // A centre-card step carries the whole board as it stands, not just the cards added: three
    // here and five in the later one. A reader can thus replace its board at each such step
    // instead of appending to it.
    Step* flop = step(0, Step::emCenterCard);
    for (const char* c : {"2h", "7d", "Jc"}) card(flop->mutable_m_startcards()->add_m_centercard(), c);
    flop->mutable_m_startcards()->set_seatno(0);
    flop->mutable_m_startcards()->set_rank(0);
    flop->mutable_m_startcards()->set_status(0);
    // The purchase answer requires err; a step whose buy has only a seat fails the check. The
    // amount is text both in the answer and in its item, whereas the item of a purchase request
    // carries it as a number.
    Step* buy = step(2, Step::em_Insure_Buy);
    buy->mutable_buy()->set_err(0);
    buy->mutable_buy()->set_buy_amount("5");
    auto* bought = buy->mutable_buy()->add_item();
    bought->set_pot_index(0);
    bought->set_buy_amount("5");
    bought->set_buy_count(1);
    step(2, Step::em_Insure_Pay)->set_pay("0");
    // The board goes from three cards straight to five, as the hand holds no step with four.
    // Reading it back therefore replaces the board once, from 2h_7d_Jc to the full five.
    Step* river = step(0, Step::emCenterCard);
    for (const char* c : {"2h", "7d", "Jc", "Qs", "3s"})
        card(river->mutable_m_startcards()->add_m_centercard(), c);
    river->mutable_m_startcards()->set_seatno(0);
    river->mutable_m_startcards()->set_rank(0);
    river->mutable_m_startcards()->set_status(0);
    river->mutable_m_startcards()->add_alive_seatno(1);
    river->mutable_m_startcards()->add_alive_seatno(2);
    // A separate list on the same step, independent of m_startcards. The board string in the
    // read-back test is built from the latter and does not look at this one.
    river->mutable_cards()->add_cards("Qs");
    Step* chips = step(0, Step::em_base_chip);
    auto* chip = chips->mutable_base_chip()->add_item();
    chip->set_seatno(1);
    chip->set_factor("1");
    // The final score completes the entry: the row that gives a base chip only its seat and factor
    // is expected to fail.
    chip->set_final_score("12.5");
    // recy is set although it is false, because a pot with its text alone is incomplete.
    // inert_chip is a repeated field and could stay empty; the one entry brings it into the
    // comparison after the round trip.
    Step* pot = step(0, Step::emPot);
    pot->mutable_m_pot()->add_inert_chip("4");
    pot->mutable_m_pot()->set_pot("25");
    pot->mutable_m_pot()->set_recy(false);
    Step* report = step(0, Step::emReport);
    auto* line = report->mutable_m_report()->add_m_score();
    line->set_m_iseatno(1);
    line->set_m_ithescore("12.5");
    line->set_m_bwinner(true);
    line->set_m_ixuhao(0);
    // The total completes the settlement line: the row with just the other four fields is expected
    // to fail. The biggest winner has no such demand and would pass even when empty; here it gets
    // its name alone.
    line->set_m_itotalscore("12.5");
    report->mutable_m_report()->add_max_winner()->set_max_winner_nikename("east");
    // The m_text of the step and the repeated m_text inside it are different levels:
    // mutable_m_text opens the first, add_m_text appends a settlement line to the second. Such a
    // line needs its six plain fields, m_Identification included, and a payment in it needs its
    // count even when that is 0.
    Step* text = step(0, Step::emText);
    auto* guide = text->mutable_m_text()->add_m_text();
    guide->set_nickname("east");
    guide->set_seatno(1);
    guide->set_win_score("12.5");
    guide->set_give_up(false);
    guide->set_rank(2);
    guide->set_m_identification(1);
    card(guide->add_m_holdcard(), "Ah");
    auto* pay = guide->add_item();
    pay->set_pot_index(0);
    pay->set_pay_amount("0");
    pay->set_pay_count(0);
    text->mutable_m_text()->set_xitong_pay("0");
    return r;
}

TEST(DezhouStoredHands, RecordedReplayReadsBackWhole) {
    const proto_dezhou::CProtoRspReplayDZ stored = RecordedHand();
    // An incomplete hand stops the test here with the names of the missing fields, rather than
    // later as a parse that merely returns false.
    ASSERT_TRUE(stored.IsInitialized()) << stored.InitializationErrorString();
    const std::string data = stored.SerializeAsString();

    proto_dezhou::CProtoRspReplayDZ read;
    ASSERT_TRUE(read.ParseFromString(data));
    // Equals compares values, presence and list order, so a field that was set to 0 and came back
    // unset would count as a difference. The byte comparison after it also pins down the encoding.
    EXPECT_TRUE(MessageDifferencer::Equals(stored, read));
    EXPECT_EQ(read.SerializeAsString(), data);

    // What the hall summarises from a stored hand is there in stored order.
    ASSERT_EQ(read.m_userinfo_size(), 2);
    // A separator goes in only when something already stands before it, so the cards join as Ah_Kd
    // and 9c_9s, and the players as Ah_Kd,9c_9s, with no mark at either end. The result follows
    // the stored order of players and cards.
    std::string holes;
    for (const auto& u : read.m_userinfo()) {
        std::string one;
        for (const auto& c : u.m_pokerlist()) one += (one.empty() ? "" : "_") + c;
        holes += (holes.empty() ? "" : ",") + one;
    }
    EXPECT_EQ(holes, "Ah_Kd,9c_9s");
    std::string board;
    std::vector<std::pair<int, int>> seat_steps;
    for (const auto& s : read.m_oper()) {
        if (s.m_opttype() == proto_dezhou::CProtoStepsInfoDZ::emCenterCard) {
            // Clearing first makes the board follow the newest centre-card step. Without it the
            // three cards of the flop and the five of the river would be joined into one string of
            // eight.
            board.clear();
            for (const auto& c : s.m_startcards().m_centercard())
                board += (board.empty() ? "" : "_") + c.m_card();
        }
        // Keeps five kinds of step and drops the rest. From the recorded hand that leaves the two
        // blinds and the flow step, in stored order: {1, 16}, {2, 17}, {1, 7}. The player
        // operation, the purchase and the payment carry a seat as well but fall into the default
        // branch.
        switch (s.m_opttype()) {
            case proto_dezhou::CProtoStepsInfoDZ::emDoubleStoC:
            case proto_dezhou::CProtoStepsInfoDZ::emGiveUpStoC:
            case proto_dezhou::CProtoStepsInfoDZ::emFlowStoC:
            case proto_dezhou::CProtoStepsInfoDZ::em_Sb:
            case proto_dezhou::CProtoStepsInfoDZ::em_Bb:
                // Seat 0 stands for a step that belongs to no seat, so a step of a listed kind is
                // still skipped when it has no real seat number.
                if (s.m_seatidx() > 0) seat_steps.emplace_back(s.m_seatidx(), s.m_opttype());
                break;
            default:
                break;
        }
    }
    EXPECT_EQ(board, "2h_7d_Jc_Qs_3s");  // the later board step wins
    EXPECT_EQ(seat_steps, (std::vector<std::pair<int, int>>{{1, 16}, {2, 17}, {1, 7}}));
    EXPECT_EQ(read.m_zhuang(), 1);
    // The hand was built with the constant proto::emPlayType_DeZhou. Comparing with the plain
    // number pins down the value that stored hands contain, even if the enum is edited.
    EXPECT_EQ(read.m_playtype().m_comm().m_gameid(), 23);
    EXPECT_EQ(read.m_playtype().m_comm().m_basescore(), "2");
    EXPECT_EQ(read.m_playtype().m_dezhou().m_small_blind(), "1");
}

// A stored hand is sent on as parsed: unknown numbers come back after the
// declared fields, and a hand that fails the required check keeps all it read.
TEST(DezhouStoredHands, StoredBytesThatTheSchemaDoesNotFullyCover) {
    // The damaged hand below makes the parser log its missing field; the silencer keeps that out
    // of the test output until the scope ends.
    google::protobuf::LogSilencer quiet;
    const std::string data = RecordedHand().SerializeAsString();
    const std::string extra = FromHex("e8 07 2a");  // field 125, varint 42
    proto_dezhou::CProtoRspReplayDZ read;
    // The unknown field goes in at the front and comes back at the end, so input and output hold
    // the same fields in a different order, and the next line expects data followed by extra. The
    // key e8 07 is 104 plus 7 times 128, which is 1000, or field 125 as a varint.
    ASSERT_TRUE(read.ParseFromString(extra + data));
    EXPECT_EQ(ToHex(read.SerializeAsString()), ToHex(data + extra));

    // The board card of the first centre step loses its m_used.
    proto_dezhou::CProtoRspReplayDZ damaged = RecordedHand();
    // The loop stops at the first centre-card step, so the river keeps its five complete cards.
    // One cleared flag three levels down is enough to make the whole replay incomplete.
    for (auto& s : *damaged.mutable_m_oper()) {
        if (s.m_opttype() == proto_dezhou::CProtoStepsInfoDZ::emCenterCard) {
            s.mutable_m_startcards()->mutable_m_centercard(0)->clear_m_used();
            break;
        }
    }
    // The partial writer skips the required check, which is needed to get bytes from a message
    // that lacks a required field.
    const std::string damaged_data = damaged.SerializePartialAsString();
    proto_dezhou::CProtoRspReplayDZ partial;
    // The required check comes after the content has been read, so false does not mean that the
    // content is gone: the steps and players are there, and the message writes out the same bytes.
    // A caller that threw the message away on false would lose them.
    EXPECT_FALSE(partial.ParseFromString(damaged_data));
    EXPECT_EQ(partial.m_oper_size(), damaged.m_oper_size());
    EXPECT_EQ(partial.m_userinfo_size(), 2);
    EXPECT_EQ(partial.SerializePartialAsString(), damaged_data);
}

TEST(DezhouStoredHands, TextGuideReadsBackAndTakesTheHallsFields) {
    proto_dezhou::CProtoRspTextGuideDZ stored;
    const proto_dezhou::CProtoRspReplayDZ hand = RecordedHand();
    // The assignment copies each step in full, so the guide owns its steps and hand stays
    // unchanged for the comparison further down.
    for (const auto& s : hand.m_oper()) *stored.add_m_oper() = s;
    stored.set_m_pot(25);
    stored.set_err(7);  // whatever the game server left in the four fields the hall sets
    stored.set_videoid(1);
    stored.set_collection(true);
    stored.set_m_time(5);
    ASSERT_TRUE(stored.IsInitialized());
    const std::string text_data = stored.SerializeAsString();

    proto_dezhou::CProtoRspTextGuideDZ answer;
    ASSERT_TRUE(answer.ParseFromString(text_data));
    EXPECT_TRUE(MessageDifferencer::Equals(stored, answer));
    // These setters overwrite what the stored guide held, such as the 7 in err, while the steps
    // and m_pot stay as parsed. A setter left out would let the stored value go out with the
    // answer.
    answer.set_err(0);
    answer.set_videoid(4242);
    answer.set_collection(false);
    answer.set_m_time(1700000123);

    proto_dezhou::CProtoRspTextGuideDZ sent;
    ASSERT_TRUE(sent.ParseFromString(answer.SerializeAsString()));
    EXPECT_EQ(sent.err(), 0);
    EXPECT_EQ(sent.videoid(), 4242);
    // The new value equals the default of a flag, so presence is checked separately: a false that
    // was set is written and arrives as present.
    EXPECT_TRUE(sent.has_collection());
    EXPECT_FALSE(sent.collection());
    EXPECT_EQ(sent.m_time(), 1700000123);
    EXPECT_EQ(sent.m_pot(), 25);
    // The loop below indexes both lists, so a difference in size has to stop the test first.
    ASSERT_EQ(sent.m_oper_size(), hand.m_oper_size());
    for (int i = 0; i < hand.m_oper_size(); ++i) {
        EXPECT_TRUE(MessageDifferencer::Equals(sent.m_oper(i), hand.m_oper(i))) << i;
    }

    // A stored guide without its pot: the parse fails, the steps stay, and the
    // answer built on it carries the hall's four fields but no pot.
    google::protobuf::LogSilencer quiet;
    stored.clear_m_pot();
    proto_dezhou::CProtoRspTextGuideDZ potless;
    EXPECT_FALSE(potless.ParseFromString(stored.SerializePartialAsString()));
    EXPECT_EQ(potless.m_oper_size(), hand.m_oper_size());
    potless.set_err(0);
    potless.set_videoid(4242);
    potless.set_collection(false);
    potless.set_m_time(1700000123);
    EXPECT_FALSE(potless.has_m_pot());
    // Setting the four fields does not make up for the missing pot, so the answer has to travel
    // through the partial functions. ParsePartialFromString leaves out the required check and
    // fails on malformed bytes alone.
    EXPECT_FALSE(potless.IsInitialized());
    proto_dezhou::CProtoRspTextGuideDZ potless_sent;
    ASSERT_TRUE(potless_sent.ParsePartialFromString(potless.SerializePartialAsString()));
    EXPECT_EQ(potless_sent.videoid(), 4242);
    EXPECT_FALSE(potless_sent.has_m_pot());
}

// Defaults of fields never set: read as 0 and reported absent.
TEST(DezhouWire, UnsetFieldsReadTheirDefaults) {
    // The getter returns 0 both for a desk id that was never set and for one set to 0. Code that
    // must tell them apart has to ask has_m_deskid; on the wire the difference is no bytes against
    // 48 00.
    proto_dezhou::CProtoRspReplayDZ replay;
    EXPECT_FALSE(replay.has_m_deskid());
    EXPECT_EQ(replay.m_deskid(), 0);
    proto_dezhou::CProtoReqTextGuide request;
    EXPECT_FALSE(request.has_game_count());
    EXPECT_EQ(request.game_count(), 0);
    proto_dezhou::CProtoNotifyTableShotDZ shot;
    // 10 01 sets field 2 alone. The snapshot still lacks required fields such as pot and
    // m_cardInfo, so the plain parse would return false here.
    ASSERT_TRUE(shot.ParsePartialFromString(FromHex("10 01")));
    EXPECT_EQ(shot.m_iseatno(), 0);
    EXPECT_EQ(shot.m_ipreoptype(), 0);
    EXPECT_EQ(shot.pause_time(), 0);
    EXPECT_EQ(shot.m_iprefactor(), "");
    proto_dezhou::CProtoBestCard card;
    // The bytes give fields 1 to 3: the text Ah, then 1, then 0. That is enough for the plain
    // parse to succeed, so m_eye and m_show are optional and read as false when absent.
    ASSERT_TRUE(card.ParseFromString(FromHex("0a 02 41 68 10 01 18 00")));
    EXPECT_FALSE(card.has_m_eye());
    EXPECT_FALSE(card.m_eye());
    EXPECT_FALSE(card.m_show());
}

}  // namespace
