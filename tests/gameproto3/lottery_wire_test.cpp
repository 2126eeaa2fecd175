// Wire behaviour of the lottery schema: exact encodings (two-byte keys
// included), required fields down to the imported play type and the lists of
// lists of the history, card-type lists packed and unpacked, and the numbers
// the messages leave out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lottery.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using wiretest::CheckCompleteness;
using wiretest::CheckEncodings;
using wiretest::CheckFieldless;
using wiretest::CheckMalformed;
using wiretest::CheckRereads;
using wiretest::Completeness;
using wiretest::Encoding;
using wiretest::FromHex;
using wiretest::Malformed;
using wiretest::Reread;
using wiretest::ToHex;

// The rows work as in the hundred-player test: label, message name, text, expected bytes. Field
// numbers from 16 up need a key of two bytes, since number << 3 no longer fits in seven bits.
// Field 21 as a varint is 168, written A8 01; field 16 with a length is 130, written 82 01.
TEST(LotteryWire, ExactEncodings) {
    // Presence decides what is written, not the value: a flag set to false still appears, as in A8
    // 01 00. An empty record in a page gives 0A 00, whereas a page without records gives no bytes
    // at all. The result -6206 is sign-extended to 64 bits and cut into groups of seven, low group
    // first: C2, CF, then FF seven times and a final 01. Card type 99 is simply the varint 63, as
    // the field takes numbers that CARD_TYPE does not name.
    const std::vector<Encoding> cases = {
        {"opening answer with its two required fields", "proto_lottery.CProtoRspOpenLottery",
         "err: 0 is_final_type: false", "08 00 A8 01 00"},
        {"enabled card types one key each", "proto_lottery.CProtoRspOpenLottery",
         "err: 0 enable_card_type: 1 enable_card_type: 2 is_final_type: false",
         "08 00 A0 01 01 A0 01 02 A8 01 00"},
        {"fields 16 to 21 under two-byte keys", "proto_lottery.CProtoRspOpenLottery",
         "is_final_type: true dealer { mid: 1 name: '' icon: '' chip: '' } card_type_odds { card_type: 1 "
         "odds: '2' } "
         "card_type: 3 hold_cards { card: 'a' used: false } err: 0",
         "08 00 82 01 05 0A 01 61 10 00 88 01 03 92 01 05 08 01 1A 01 32 9A 01 08 08 01 12 00 1A 00 22 00 A8 "
         "01 01"},
        {"betting opens on card types 1 and 2", "proto_lottery.CProtoNotifyUserBetting",
         "game_state: 0 time_len: 0 enable_card_type: 1 enable_card_type: 2", "08 00 10 00 18 01 18 02"},
        {"game end has field 8 only", "proto_lottery.CProtoNotifyGameEnd", "next_game_cd: 5", "40 05"},
        {"betting stops, field 2 only", "proto_lottery.CProtoNotifyStopUserBetting", "game_state: 3",
         "10 03"},
        {"page 1 of 10 entries", "proto_lottery.CProtoReqHistoryList", "cur_page: 1 num_per_page: 10",
         "08 01 10 0A"},
        {"history page with one empty record", "proto_lottery.CProtoRspHistoryList", "records { }", "0A 00"},
        {"game record with an empty win", "proto_lottery.CProtoGameRecord.GameRecord",
         "mid: 1 time: 2 sum_win: '' wins: '' cardtype: 0 is_dealer: false",
         "08 01 10 02 2A 00 32 00 40 00 60 00"},
        {"dealer list entered", "proto_lottery.CProtoRspEnterDealerList", "error: 0", "08 00"},
        {"dealer -1 comes down", "proto_lottery.CProtoNotifyDownDealer", "mid: -1",
         "08 FF FF FF FF FF FF FF FF FF 01"},
        {"bet answer with result -6206", "proto_lottery.CProtoRspUserBetting", "err: -6206",
         "08 C2 CF FF FF FF FF FF FF FF 01"},
        {"unused card still carries its flag", "proto_lottery.SubCard", "card: 'a' used: false",
         "0A 01 61 10 00"},
        {"odds are field 3", "proto_lottery.SubCardTypeProOdds", "card_type: 1 odds: '2'", "08 01 1A 01 32"},
        {"cards shown, flag written although false", "proto_lottery.CProtoNotifyShowCard",
         "card_type: 0 game_state: 0 time_len: 0 is_final_type: false", "20 00 28 00 30 00 38 00"},
        {"game start in number order", "proto_lottery.CProtoNotifyStartGame",
         "dealer_game_count: 7 card_type: 6 card_type_odds { card_type: 1 odds: '' } "
         "hold_cards { card: 'h' used: true } game_state: 3 time_len: 1",
         "08 01 18 03 22 05 0A 01 68 10 01 2A 04 08 01 1A 00 30 06 38 07"},
        {"settlement with positions one key each", "proto_lottery.CProtoNotifySettleAccounts",
         "mid: 1 after_chip: '' win_chip: '' win_info { card_type: 2 win_bet: 'w' } dealer_chip: '' "
         "dealer_win_chip: '' is_dealer: true bet_pos: 3 bet_pos: 4 return_chip: ''",
         "08 01 12 00 1A 00 22 05 08 02 12 01 77 2A 00 32 00 38 01 40 03 40 04 4A 00"},
        {"empty bet counts as present", "proto_lottery.CProtoReqUserBetting", "bet: '' card_type: 0",
         "0A 00 10 00"},
        {"card type outside CARD_TYPE travels", "proto_lottery.SubBetInfo", "bet: '1' card_type: 99",
         "0A 01 31 10 63"},
        {"empty dealer list", "proto_lottery.CProtoRspDealerList", "", ""},
        {"empty history page", "proto_lottery.CProtoRspHistoryList", "", ""},
    };
    // Lists of numbers are expected with one key per element, such as 40 03 40 04 for the two
    // positions of a settlement. Turning on packing in the schema would change these bytes,
    // although the reread cases below show that both forms are accepted on input.
    CheckEncodings(cases);
    // Requests and notices that consist of their type alone. Fields that arrive in such a message
    // are not lost; the reread of CProtoReqCloseLottery below keeps one as unknown.
    CheckFieldless({"proto_lottery.CProtoReqLotteryButton", "proto_lottery.CProtoReqOpenLottery",
                    "proto_lottery.CProtoReqCloseLottery", "proto_lottery.CProtoReqEnterDealerList",
                    "proto_lottery.CProtoReqLeaveDealerList", "proto_lottery.CProtoReqDealerList",
                    "proto_lottery.CProtoNotifyStopLottery", "proto_lottery.CProtoReqLotteryChip",
                    "proto_lottery.CProtoNotifyReloadLotteryConfig"});
}

// Absent optional fields read as 0, false or empty, and absent sub-messages
// as their types' default instances; none of them is written.
TEST(LotteryWire, AbsentFieldsAreReadButNotWritten) {
    // Not const, so that it can be parsed into. The getters called on it below are const methods
    // and leave it unchanged, which the final comparison of its bytes confirms.
    proto_lottery::CProtoRspUserBetting answer;
    // The two bytes set err to 0, the one required field of this answer. Without it
    // ParseFromString would return false, and ASSERT_TRUE would end the test before the getters
    // run.
    ASSERT_TRUE(answer.ParseFromString(FromHex("08 00")));
    // Presence is checked before the sub-message is read. Once the getter returns a default
    // instance, an absent bet can no longer be told from one holding an empty amount and card type
    // 0.
    EXPECT_FALSE(answer.has_cur_bet_info());
    EXPECT_EQ(answer.cur_bet_info().bet(), "");
    EXPECT_EQ(answer.cur_bet_info().card_type(), 0);
    EXPECT_EQ(answer.rest_chip(), "");
    EXPECT_EQ(answer.mid(), 0);
    // Reading cur_bet_info() above must not have created the sub-message. Had it been added, a
    // field 6 with key 32 would follow the two bytes; calling mutable_cur_bet_info() would have
    // that effect.
    EXPECT_EQ(ToHex(answer.SerializeAsString()), "08 00");

    proto_lottery::CProtoRspOpenLottery open;
    // Both required fields are given here, err as 08 00 and is_final_type as A8 01 00, where A8 01
    // is the two-byte key of field 21.
    ASSERT_TRUE(open.ParseFromString(FromHex("08 00 A8 01 00")));
    EXPECT_FALSE(open.has_playtype());
    // Two levels of absence: playtype() yields the default instance of the imported type, and that
    // instance has no m_comm either. No pointer is involved, so the chain cannot stop on a null.
    EXPECT_FALSE(open.playtype().has_m_comm());
    EXPECT_EQ(open.dealer().icon(), "");
    EXPECT_EQ(open.dealer_game_count(), 0);
    // The same bytes as were read: neither the play type nor the dealer was added by the getters.
    EXPECT_EQ(ToHex(open.SerializeAsString()), "08 00 A8 01 00");

    EXPECT_EQ(proto_lottery::CProtoRspDealerList().qz_cd(), 0);
    EXPECT_EQ(proto_lottery::CProtoRspHistoryList().total_page(), 0);
    // CProtoGameRecord_GameRecord is the C++ name of the nested message that the rows call
    // proto_lottery.CProtoGameRecord.GameRecord; the generated code joins outer and inner name
    // with an underscore.
    EXPECT_EQ(proto_lottery::CProtoGameRecord_GameRecord().diamond(), 0);
    EXPECT_EQ(proto_lottery::UserInfo().ip(), "");
}

// Required fields count at any depth, across the import too.
TEST(LotteryWire, RequiredFields) {
    // The two required fields of an opening answer. It is complete as it stands, so each text
    // built on it fails or passes because of the part appended after the trailing space.
    static const std::string kOpen = "err: 0 is_final_type: false ";
    // Deliberately left open: the brace of m_comm is not closed, so that a user can add m_gameid
    // or leave it out before closing it. This string is not valid text on its own.
    static const std::string kComm =
        "m_comm { create_for_other: false m_roundCount: 1 m_AA: false m_baseScore: '1' m_playerCount: 4 ";
    // The first closing brace ends m_comm, the second ends playtype. With m_gameid added, the
    // common options are complete, and so is the answer three levels up.
    static const std::string kOpenPlayType = kOpen + "playtype { " + kComm + "m_gameid: 9 } }";
    // An absent play type is allowed, but one that is present must have its m_comm. An empty pair
    // of braces is therefore worse than leaving the field out.
    static const std::string kOpenPlayTypeWithoutComm = kOpen + "playtype { }";
    // Differs from kOpenPlayType by m_gameid alone, which shows that this field is required inside
    // m_comm.
    static const std::string kOpenCommWithoutGame = kOpen + "playtype { " + kComm + "} }";
    // The flag must be stated even for an unused card; leaving it out is not the same as sending
    // false.
    static const std::string kOpenCardWithoutFlag = kOpen + "center_cards { card: 'a' }";
    static const std::string kOpenBetWithoutAmount = kOpen + "all_bet_info { card_type: 1 }";
    static const std::string kOpenDealerWithoutIcon = kOpen + "dealer { mid: 1 name: '' chip: '' }";
    // The required fields of one game record, without a trailing space, so additions begin with
    // their own. Wins, cards and the bet lists are optional extras.
    static const std::string kRecord = "mid: 1 time: 2 sum_win: '' cardtype: 0 is_dealer: false";
    // Written out in full because kRecord already contains the is_dealer flag that must be missing
    // here. The same goes for sum_win in the next string.
    static const std::string kPageWithoutDealerFlag =
        "records { game_list { mid: 1 time: 2 sum_win: '' cardtype: 0 } }";
    static const std::string kPageWithoutSum =
        "records { game_list { mid: 1 time: 2 cardtype: 0 is_dealer: true } }";
    // The first record is empty and complete, since a record needs no games. The gap sits in the
    // second one, in a bet_info2 entry without pay_for, so the check has to go on past the first
    // record and down through records, game_list and bet_info2.
    static const std::string kPageBetWithoutPayment =
        "records { } records { game_list { " + kRecord + " bet_info2 { bet: '' odds: '' card_type: 1 } } }";
    static const std::string kPageCardWithoutFlag =
        "records { game_list { " + kRecord + " cards { card: 'a' } } }";
    // The passing counterpart of the pages above: its card has the used flag and its bet, this
    // time in bet_info3, has pay_for.
    static const std::string kPageComplete = "records { game_list { " + kRecord +
                                             " wins: '1' cards { card: 'a' used: true } bet_info3 { bet: '' "
                                             "odds: '' card_type: 1 pay_for: '' } } } "
                                             "cur_page: 1";
    // The expected result closes each row. An empty text marks a message whose required field is
    // simply absent, as for the new dealer and the game end. In the dealer list the first user is
    // complete and the second lacks the icon, so one good element does not make up for a bad one.
    const std::vector<Completeness> cases = {
        {"opening answer with err alone", "proto_lottery.CProtoRspOpenLottery", "err: 0", false},
        {"opening answer with a complete play type", "proto_lottery.CProtoRspOpenLottery",
         kOpenPlayType.c_str(), true},
        {"play type without common options", "proto_lottery.CProtoRspOpenLottery",
         kOpenPlayTypeWithoutComm.c_str(), false},
        {"common options without game id", "proto_lottery.CProtoRspOpenLottery", kOpenCommWithoutGame.c_str(),
         false},
        {"centre card without flag", "proto_lottery.CProtoRspOpenLottery", kOpenCardWithoutFlag.c_str(),
         false},
        {"bet without amount", "proto_lottery.CProtoRspOpenLottery", kOpenBetWithoutAmount.c_str(), false},
        {"dealer without icon", "proto_lottery.CProtoRspOpenLottery", kOpenDealerWithoutIcon.c_str(), false},
        {"new dealer missing", "proto_lottery.CProtoNotifyUpDealer", "", false},
        {"new dealer without chips", "proto_lottery.CProtoNotifyUpDealer",
         "dealer { mid: 1 name: '' icon: '' ip: '' }", false},
        {"dealer list entry without icon", "proto_lottery.CProtoRspDealerList",
         "user_list { mid: 1 name: '' icon: '' chip: '' } user_list { mid: 2 name: '' chip: '' }", false},
        {"dealer count without minimum", "proto_lottery.CProtoNotifyDealerNum", "dealer_num: 1", false},
        {"button answer without result", "proto_lottery.CProtoRspLotteryButton", "league_id: 1 state: 2",
         false},
        {"cards shown without the final flag", "proto_lottery.CProtoNotifyShowCard",
         "card_type: 0 game_state: 0 time_len: 0", false},
        {"game start with fields 3 and 6", "proto_lottery.CProtoNotifyStartGame",
         "game_state: 1 card_type: 2", true},
        {"game start whose odds lack the odds", "proto_lottery.CProtoNotifyStartGame",
         "game_state: 1 card_type: 2 card_type_odds { card_type: 1 }", false},
        {"settlement without returned chips", "proto_lottery.CProtoNotifySettleAccounts",
         "mid: 1 after_chip: '' win_chip: '' dealer_chip: '' dealer_win_chip: '' is_dealer: false", false},
        {"settlement whose win lacks the amount", "proto_lottery.CProtoNotifySettleAccounts",
         "mid: 1 after_chip: '' win_chip: '' dealer_chip: '' dealer_win_chip: '' is_dealer: false "
         "return_chip: '' win_info { card_type: 1 }",
         false},
        {"game end without countdown", "proto_lottery.CProtoNotifyGameEnd", "", false},
        {"history page", "proto_lottery.CProtoRspHistoryList", kPageComplete.c_str(), true},
        {"game record without dealer flag", "proto_lottery.CProtoRspHistoryList",
         kPageWithoutDealerFlag.c_str(), false},
        {"game record without sum", "proto_lottery.CProtoRspHistoryList", kPageWithoutSum.c_str(), false},
        {"second bet list entry without payment", "proto_lottery.CProtoRspHistoryList",
         kPageBetWithoutPayment.c_str(), false},
        {"record card without flag", "proto_lottery.CProtoRspHistoryList", kPageCardWithoutFlag.c_str(),
         false},
        {"history request without page size", "proto_lottery.CProtoReqHistoryList", "cur_page: 1", false},
        {"bet answer with result only", "proto_lottery.CProtoRspUserBetting", "err: 0", true},
        {"bet answer whose current bet lacks the card type", "proto_lottery.CProtoRspUserBetting",
         "err: 0 cur_bet_info { bet: '5' }", false},
        {"bet pool entry without card type", "proto_lottery.CProtoNotifyUpdateBetPool", "pool { bet: '' }",
         false},
        {"exchange request without league", "proto_lottery.CProtoReqExchangeLotteryChip",
         "caff_id: 1 chip: ''", false},
        {"exchange answer without type", "proto_lottery.CProtoRspExchangeLotteryChip",
         "err: 0 after_chip: '' after_fund: ''", false},
        {"top three whose player lacks chips", "proto_lottery.CProtoNotifyTopThree",
         "cardtype: 1 users { mid: 1 name: '' icon: '' }", false},
    };
    CheckCompleteness(cases, wiretest::PartialParse::kChecked);
}

// Bytes as another writer may send them.
TEST(LotteryWire, RereadsOfOtherWriters) {
    // In the second row A0 01 05 is field 20 with a single value, and A2 01 02 01 02 is the same
    // field packed, two bytes long; together they give 5, 1, 2, written back with one key each.
    // The opening answer does not declare fields 6, 10 and 12: they arrive between the known ones
    // and are written back behind them in the order received, 30 01, 50 02, 62 01 61.
    const std::vector<Reread> cases = {
        {"enabled card types packed", "proto_lottery.CProtoNotifyUserBetting", "08 00 10 00 1A 02 01 02",
         "game_state: 0 time_len: 0 enable_card_type: 1 enable_card_type: 2", "08 00 10 00 18 01 18 02",
         true},
        {"two-byte key, packed after unpacked", "proto_lottery.CProtoRspOpenLottery",
         "A0 01 05 A2 01 02 01 02 08 00 A8 01 00",
         "err: 0 enable_card_type: 5 enable_card_type: 1 enable_card_type: 2 is_final_type: false",
         "08 00 A0 01 05 A0 01 01 A0 01 02 A8 01 00", true},
        {"positions packed", "proto_lottery.CProtoNotifySettleAccounts",
         "08 01 12 00 1A 00 2A 00 32 00 38 00 42 02 03 04 4A 00",
         "mid: 1 after_chip: \"\" win_chip: \"\" dealer_chip: \"\" dealer_win_chip: \"\" is_dealer: false "
         "bet_pos: 3 bet_pos: 4 return_chip: \"\"",
         "08 01 12 00 1A 00 2A 00 32 00 38 00 40 03 40 04 4A 00", true},
        {"the numbers an opening answer leaves out", "proto_lottery.CProtoRspOpenLottery",
         "30 01 08 00 50 02 62 01 61 A8 01 00", "err: 0 is_final_type: false 6: 1 10: 2 12: \"a\"",
         "08 00 A8 01 00 30 01 50 02 62 01 61", true},
        {"game start with a field 2", "proto_lottery.CProtoNotifyStartGame", "10 09 18 01 30 02",
         "game_state: 1 card_type: 2 2: 9", "18 01 30 02 10 09", true},
        {"odds with a field 2", "proto_lottery.SubCardTypeProOdds", "08 01 12 01 78 1A 00",
         "card_type: 1 odds: \"\" 2: \"x\"", "08 01 1A 00 12 01 78", true},
        {"game end with a field 1 only", "proto_lottery.CProtoNotifyGameEnd", "08 05", "1: 5", "08 05",
         false},
        {"request without fields carrying some", "proto_lottery.CProtoReqCloseLottery", "0A 01 61",
         "1: \"a\"", "0A 01 61", true},
        {"current bet twice is merged", "proto_lottery.CProtoRspUserBetting",
         "08 00 32 03 0A 01 61 32 02 10 05", "err: 0 cur_bet_info { bet: \"a\" card_type: 5 }",
         "08 00 32 05 0A 01 61 10 05", true},
        {"final flag read from 7", "proto_lottery.CProtoNotifyShowCard", "20 00 28 00 30 00 38 07",
         "card_type: 0 game_state: 0 time_len: 0 is_final_type: true", "20 00 28 00 30 00 38 01", true},
        {"bet amount sent as a number", "proto_lottery.CProtoReqUserBetting", "08 05 10 01",
         "card_type: 1 1: 5", "10 01 08 05", false},
        {"card type sent as text", "proto_lottery.SubBetInfo", "0A 00 12 01 31", "bet: \"\" 2: \"1\"",
         "0A 00 12 01 31", false},
    };
    // A single sub-message that arrives twice is merged, unlike list entries. 32 03 0A 01 61
    // brings the amount and 32 02 10 05 the card type; each half lacks a required field, but the
    // merged 32 05 0A 01 61 10 05 is complete. A flag sent as 7 reads as true and goes back out as
    // 1. The rows ending in false lack a required field, because it was not sent or came with the
    // wrong wire type and was stored as unknown.
    CheckRereads(cases);
}

// Covers the places where a read can run out of bytes: inside a key, inside a packed list and
// inside a nested record.
TEST(LotteryWire, MalformedInputFails) {
    // A8 has its top bit set, which promises another key byte, but the input ends there. 1A 03
    // announces three packed bytes and two follow. In 0A 04 0A 02 08 the record claims four bytes
    // while three are left, and the inner length of 2 has one byte behind it.
    const std::vector<Malformed> cases = {
        {"two-byte key cut short", "proto_lottery.CProtoRspOpenLottery", "08 00 A8"},
        {"packed card types running past their length", "proto_lottery.CProtoNotifyUserBetting",
         "1A 03 01 02"},
        {"record running past its page", "proto_lottery.CProtoRspHistoryList", "0A 04 0A 02 08"},
    };
    CheckMalformed(cases);
}

}  // namespace
