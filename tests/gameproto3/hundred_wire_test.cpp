// Wire behaviour of the hundred-player table schema: exact encodings, required
// fields down to nested lists, number lists packed and unpacked, amounts sent
// with the wrong wire type, and fields the schema does not declare.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hundred.pb.h"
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
using wiretest::Malformed;
using wiretest::Reread;

// A complete table configuration, in text form.
const std::string kConfig =
    "m_GameConfig { m_iPriPool: '5' m_iBanUpMin: 1 m_iBanDownMax: 2 m_iBanMinCount: 3 m_iBanMaxCount: 4 }";

// A row holds a label, the message's name, its content in text form and the expected bytes in hex.
// The text need not follow field order: the snapshot row lists m_GameConfig first and m_iDealer
// last, yet its bytes start at field 1 (08 01) and end at field 15 (7A 0A and ten bytes).
TEST(HundredWire, ExactEncodings) {
    // In the first row 0A is field 1 with a length (1 << 3 | 2), 03 the length of '100', 31 30 30
    // its digits, 10 is field 2 as a varint (2 << 3 | 0) and 02 the position. A string set to ''
    // is still written, as its key and length 0. The result -1 takes ten bytes because a negative
    // value is sign-extended to 64 bits. Nested lengths count what they enclose: the history entry
    // holds 2 + 2 + 4 = 8 bytes, the item inside it 4.
    const std::vector<Encoding> cases = {
        {"bet of 100 on position 2", "proto_hundred.CsubBetInfo", "bet: '100' position: 2",
         "0A 03 31 30 30 10 02"},
        {"players of the table with the player id only", "proto_hundred.CProtoNotifyTablePlayersInfo",
         "m_Mid: 7", "10 07"},
        {"position without cards", "proto_hundred.CsubPositionCards", "m_State: 3 m_Ranking: 2 m_Position: 1",
         "08 01 10 02 20 03"},
        {"start of game, base scores one key each", "proto_hundred.CProtoNotifyStartGameHR",
         "m_Dealer: 1 m_BaseScore: 10 m_BaseScore: 20 m_BaseScore: 10 m_GameStep: 2 m_GameState: 3 "
         "m_GameConfig { m_iPriPool: '5' m_iBanUpMin: 1 m_iBanDownMax: 2 m_iBanMinCount: 3 m_iBanMaxCount: 4 "
         "}",
         "08 01 10 0A 10 14 10 0A 28 02 30 03 3A 0B 0A 01 35 10 01 18 02 20 03 28 04"},
        {"snapshot with every field, keys in number order", "proto_hundred.CProtoNotifyTableShotHR",
         "m_GameConfig { m_iPriPool: '' m_iBanUpMin: 0 m_iBanDownMax: 0 m_iBanMinCount: 0 m_iBanMaxCount: 0 "
         "} "
         "m_DealerCount: 14 m_iGoldType: 13 m_iBaseScore: 12 m_iPlayerBetInfo { bet: '' position: 0 } "
         "m_iPlayerTotalBet: 'u' m_iCards { m_Position: 1 m_Ranking: 2 m_cards: 'c' m_State: 3 } "
         "m_iBetInfo { bet: 'b' position: 1 } m_iBettingTime: 7 m_iTotalBet: 't' m_iPrizePool: 'p' "
         "m_iGameStatu: 4 m_iRoomStatu: 3 m_iCurRound: 2 m_iDealer: 1",
         "08 01 10 02 18 03 20 04 2A 01 70 32 01 74 38 07 42 05 0A 01 62 10 01 4A 09 08 01 10 02 1A 01 63 20 "
         "03 "
         "52 01 75 5A 04 0A 00 10 00 60 0C 68 0D 70 0E 7A 0A 0A 00 10 00 18 00 20 00 28 00"},
        {"answer to a bet with a negative result", "proto_hundred.CProtoRspUserBetting",
         "err: -1 m_TotalBet: '' m_ReqMid: 0 m_ReqFund: ''",
         "08 FF FF FF FF FF FF FF FF FF 01 12 00 30 00 3A 00"},
        {"entering player, club fund as a number", "proto_hundred.CProtoNotifyEnterPlayerInfo",
         "m_iIdentity: 1 m_iMid: 2 m_iClubFund: 3 m_iName: 'n'", "08 01 10 02 18 03 22 01 6E"},
        {"player flagged as self", "proto_hundred.CsubPlayersInfo",
         "m_iIdentity: 0 m_iClubFund: '9' m_iName: '' m_iMid: 5 m_iSelf: true",
         "08 00 12 01 39 1A 00 20 05 40 01"},
        {"showdown without entries", "proto_hundred.CProtoNotifyEndShowCardHR", "", ""},
        {"prize award winner: keys 10, 1A, 2A", "proto_hundred.CProtoNotifyPrizeAward.CProtoItem",
         "m_iPrizeName: 'n' m_iPrizeAward: 'a' m_iPrizeWinner: 1", "10 01 1A 01 61 2A 01 6E"},
        {"prize award cards keep order and empty cards", "proto_hundred.CProtoNotifyPrizeAward",
         "ranking: 1 m_TotalAward: '9' cards: 'b' cards: '' cards: 'a'",
         "12 01 62 12 00 12 01 61 18 01 22 01 39"},
        {"history entry two levels down", "proto_hundred.CProtoRspHistoryList",
         "m_HistoryInfo { m_LogId: 4 m_LogInfo { m_iPosition: 2 m_iStatus: false } }",
         "0A 08 08 04 12 04 08 02 10 00"},
        {"dealer queue answer", "proto_hundred.CProtoRspApplyDownDeal",
         "err: 0 mid: 9 m_UpList { m_iIdentity: 1 m_iClubFund: '' m_iName: '' m_iMid: 9 }",
         "08 00 10 09 22 08 08 01 12 00 1A 00 20 09"},
        {"empty lists are not written", "proto_hundred.CProtoRspPrizeHistoryList", "", ""},
    };
    // A changed field number, wire type or packed option in the schema shows up here as different
    // bytes. The start of game expects its three base scores as 10 0A 10 14 10 0A, a key before
    // each score; a packed list would read 12 03 0A 14 0A instead.
    CheckEncodings(cases);
    // A name is enough for these requests: with no declared field there is no text or byte string
    // to pair with it. One of them turns up again among the rereads below, where the fields it
    // receives stay unknown but are kept.
    CheckFieldless({"proto_hundred.CProtoReqGetUpDealList", "proto_hundred.CProtoReqApplyUpDeal",
                    "proto_hundred.CProtoReqApplyDownDeal", "proto_hundred.CProtoReqHistoryList",
                    "proto_hundred.CProtoReqCleanTestCards", "proto_hundred.CProtoReqPrizeHistoryList"});
}

// Nothing is parsed or set here, so the getters can return only the schema's defaults. Giving one
// of these fields an explicit non-zero or non-empty default in the schema would break the matching
// line.
TEST(HundredWire, AbsentFieldsReadAsZeroFalseOrEmpty) {
    // This message has required fields that are never filled in. Reading it is still fine, because
    // required fields are checked when a message is parsed or serialized, not when a getter is
    // called. The generated getters carry the field names in lower case, so m_iTotalBet is read
    // through m_itotalbet().
    const proto_hundred::CProtoNotifyTableShotHR shot;
    EXPECT_EQ(shot.m_itotalbet(), "");
    // A getter returns 0 both for an absent number and for one sent as 0; a caller that must tell
    // them apart has to ask the has_ method.
    EXPECT_EQ(shot.m_ibettingtime(), 0);
    EXPECT_EQ(shot.m_dealercount(), 0);
    // A getter for an absent sub-message returns a reference to the default instance of its type,
    // not a null pointer, so the chained call needs no check first.
    EXPECT_EQ(shot.m_gameconfig().m_ipripool(), "");
    const proto_hundred::CsubPlayersInfo player;
    // The flag is optional: the encoding row for a player flagged as self sets it, and rows
    // elsewhere list complete players without it.
    EXPECT_FALSE(player.m_iself());
    EXPECT_EQ(player.m_iface(), "");
    // The getter returns a reference into the temporary message. That holds because the temporary
    // lives until the end of the full expression, which includes the comparison; keeping the
    // reference in a variable would leave it dangling.
    EXPECT_EQ(proto_hundred::CProtoRspUserBetting().m_usertotalbet(), "");
    EXPECT_EQ(proto_hundred::CProtoNotifyStartGameHR().m_timelen(), 0);
    EXPECT_EQ(proto_hundred::CProtoNotifyEndShowCardHR().m_nextstarttime(), 0);
    EXPECT_EQ(proto_hundred::CProtoNotifyCalScoreHR().m_lasttotalbet(), "");
    EXPECT_EQ(proto_hundred::CProtoNotifyDownDeal().seatno(), 0);
    EXPECT_EQ(proto_hundred::CProtoRspPrizeHistoryList().m_totalpages(), 0);
}

// Required fields count at any depth: in the message, in a present
// sub-message and in every element of a list.
TEST(HundredWire, RequiredFields) {
    // The three required plain fields of a start message, without its configuration, so this text
    // alone is already an incomplete case. The trailing space matters: it keeps the number 3 apart
    // from the field name that gets appended. Named strings also keep the pointers from c_str()
    // valid for the whole check, which temporaries built inside the rows would not.
    static const std::string kStart = "m_Dealer: 1 m_GameStep: 2 m_GameState: 3 ";
    // The required plain fields of a snapshot, again with a trailing space for what follows. The
    // empty prize pool and the gold type 0 count as present, since a required field has to be set
    // but may hold any value.
    static const std::string kShot =
        "m_iDealer: 1 m_iCurRound: 2 m_iRoomStatu: 3 m_iGameStatu: 4 m_iPrizePool: '' m_iGoldType: 0 ";
    // The complete counterpart of the variants below. Because this one must pass, a variant that
    // leaves out one field can be rejected for that field alone.
    static const std::string kStartComplete = kStart + kConfig;
    // The configuration is spelled out instead of taken from kConfig because it must lack
    // m_iPriPool. The sub-message itself is present, so the gap lies one level down.
    static const std::string kStartWithoutPool =
        kStart + "m_GameConfig { m_iBanUpMin: 1 m_iBanDownMax: 2 m_iBanMinCount: 3 m_iBanMaxCount: 4 }";
    // The start and its configuration are complete here; only the single element of the player
    // list has a gap, the missing m_iName. The list itself may be empty, as kStartComplete shows,
    // but an element that is present must be whole.
    static const std::string kStartPlayerWithoutName =
        kStart + kConfig + " m_TablePlayerinfo { m_iIdentity: 1 m_iClubFund: '' m_iMid: 2 }";
    // Lists and the optional m_iBettingTime, m_iTotalBet and m_DealerCount are left out, and the
    // snapshot still counts as complete.
    static const std::string kShotComplete = kShot + kConfig;
    // The cards entry has its position and ranking but no m_State, so an otherwise complete
    // snapshot becomes incomplete.
    static const std::string kShotCardsWithoutState =
        kShot + kConfig + " m_iCards { m_Position: 1 m_Ranking: 1 }";
    // The last value of a row says whether the message is complete. Several rows come in pairs
    // that differ by one field, such as the dealer's result with and without m_PrizePool, which
    // pins the result on that field. In the history row without a log id the first entry is
    // complete and the second is not, so a check that stopped at the first element would wrongly
    // accept it.
    const std::vector<Completeness> cases = {
        {"start without lists, time or dealer count", "proto_hundred.CProtoNotifyStartGameHR",
         kStartComplete.c_str(), true},
        {"start without configuration", "proto_hundred.CProtoNotifyStartGameHR", kStart.c_str(), false},
        {"start whose configuration lacks the prize pool", "proto_hundred.CProtoNotifyStartGameHR",
         kStartWithoutPool.c_str(), false},
        {"start whose listed player lacks the name", "proto_hundred.CProtoNotifyStartGameHR",
         kStartPlayerWithoutName.c_str(), false},
        {"snapshot", "proto_hundred.CProtoNotifyTableShotHR", kShotComplete.c_str(), true},
        {"snapshot without configuration", "proto_hundred.CProtoNotifyTableShotHR", kShot.c_str(), false},
        {"snapshot whose cards lack the state", "proto_hundred.CProtoNotifyTableShotHR",
         kShotCardsWithoutState.c_str(), false},
        {"players listed without player id", "proto_hundred.CProtoNotifyTablePlayersInfo",
         "m_TablePlayerinfo { m_iIdentity: 1 m_iClubFund: '' m_iName: '' m_iMid: 2 }", false},
        {"bet without position", "proto_hundred.CProtoReqUserBetting",
         "m_total_bet: 1 m_BetInfo { bet: '1' }", false},
        {"answer to a bet without the fund", "proto_hundred.CProtoRspUserBetting",
         "err: 0 m_TotalBet: '' m_ReqMid: 1", false},
        {"answer to a bet, one of all bets lacks the amount", "proto_hundred.CProtoRspUserBetting",
         "err: 0 m_TotalBet: '' m_ReqMid: 1 m_ReqFund: '' m_ALLBetInfo { position: 1 }", false},
        {"position cards without state", "proto_hundred.CsubPositionCards",
         "m_Position: 1 m_Ranking: 2 m_cards: 'x'", false},
        {"dealer's result without entries", "proto_hundred.CProtoNotifyDealerScore",
         "m_DealerMid: 1 m_DealerWinBet: '' m_DealerLoseBet: '' m_WinBet: '' m_DealerFund: '' m_PrizePool: "
         "''",
         true},
        {"dealer's result without the prize pool", "proto_hundred.CProtoNotifyDealerScore",
         "m_DealerMid: 1 m_DealerWinBet: '' m_DealerLoseBet: '' m_WinBet: '' m_DealerFund: ''", false},
        {"dealer's result whose entry lacks the flag", "proto_hundred.CProtoNotifyDealerScore",
         "m_DealerMid: 1 m_DealerWinBet: '' m_DealerLoseBet: '' m_WinBet: '' m_DealerFund: '' m_PrizePool: "
         "'' "
         "m_Iter { m_iPosition: 1 }",
         false},
        {"winnings with both lists empty", "proto_hundred.CsubCalScoreHR",
         "m_Mid: 1 m_WinMoney: '' m_iSelf: 0 m_GoldNum: ''", true},
        {"settlement whose entry lacks the gold", "proto_hundred.CProtoNotifyCalScoreHR",
         "m_Mid: 1 m_PlayerWinInfo { m_Mid: 1 m_WinMoney: '' m_iSelf: 0 }", false},
        {"settlement whose prize item lacks the amount", "proto_hundred.CProtoNotifyCalScoreHR",
         "m_Mid: 1 m_PlayerWinInfo { m_Mid: 1 m_WinMoney: '' m_iSelf: 0 m_GoldNum: '' "
         "m_winPrize { m_iPosition: 2 } }",
         false},
        {"prize award with its two fields only", "proto_hundred.CProtoNotifyPrizeAward",
         "ranking: 1 m_TotalAward: ''", true},
        {"prize award without ranking", "proto_hundred.CProtoNotifyPrizeAward", "m_TotalAward: '' cards: 'a'",
         false},
        {"prize award winner without name", "proto_hundred.CProtoNotifyPrizeAward",
         "ranking: 1 m_TotalAward: '' m_AwardList { m_iPrizeWinner: 1 m_iPrizeAward: '' }", false},
        {"applicants list, one lacks the id", "proto_hundred.CProtoRspGetUpDealList",
         "m_UpList { m_iIdentity: 1 m_iClubFund: '' m_iName: '' }", false},
        {"dealer application answer with empty list", "proto_hundred.CProtoRspApplyUpDeal", "err: 0 mid: 1",
         true},
        {"dealer application answer without player", "proto_hundred.CProtoRspApplyUpDeal", "err: 0", false},
        {"dealer notice without flag", "proto_hundred.CProtoNotifyUpDeal",
         "m_userId: 1 m_nike: '' m_fund: '' m_pos: 1", false},
        {"dealer notice with fields 1 to 5", "proto_hundred.CProtoNotifyUpDeal",
         "m_userId: 1 m_nike: '' m_fund: '' m_pos: 1 m_dealer_flag: 0", true},
        {"stepping down without seat", "proto_hundred.CProtoNotifyDownDeal", "err: 0 mid: 1", true},
        {"history entry without items", "proto_hundred.CProtoRspHistoryList", "m_HistoryInfo { m_LogId: 1 }",
         true},
        {"history entry without log id", "proto_hundred.CProtoRspHistoryList",
         "m_HistoryInfo { m_LogId: 1 } m_HistoryInfo { m_LogInfo { m_iPosition: 1 m_iStatus: true } }",
         false},
        {"history item two levels down without flag", "proto_hundred.CProtoRspHistoryList",
         "m_HistoryInfo { m_LogId: 1 m_LogInfo { m_iPosition: 1 } }", false},
        {"test cards whose entry lacks the ranking", "proto_hundred.CProtoReqSetTestCards",
         "m_PostCards { m_Position: 1 m_State: 0 }", false},
        {"prize history item without time", "proto_hundred.CProtoRspPrizeHistoryList",
         "m_ListInfo { m_iPrizeRanking: 1 m_iPrizeWinner: 2 m_iPrizeAward: '' m_iPrizeName: '' }", false},
    };
    CheckCompleteness(cases, wiretest::PartialParse::kChecked);
}

// Bytes as another writer may send them.
TEST(HundredWire, RereadsOfOtherWriters) {
    // A row gives the received bytes, the text they must read as, the bytes written back and
    // whether the message is complete. In the first row 12 02 0A 14 is field 2 as a packed list of
    // two bytes, 10 and 20; it is written back unpacked as 10 0A 10 14. The snapshot row mixes
    // both forms: 60 07 and then 62 02 01 01 give 7, 1, 1 in arrival order.
    const std::vector<Reread> cases = {
        {"base scores packed", "proto_hundred.CProtoNotifyStartGameHR",
         "08 01 12 02 0A 14 28 02 30 03 3A 0B 0A 01 35 10 01 18 02 20 03 28 04",
         "m_Dealer: 1 m_BaseScore: 10 m_BaseScore: 20 m_GameStep: 2 m_GameState: 3 m_GameConfig { "
         "m_iPriPool: "
         "\"5\" m_iBanUpMin: 1 m_iBanDownMax: 2 m_iBanMinCount: 3 m_iBanMaxCount: 4 }",
         "08 01 10 0A 10 14 28 02 30 03 3A 0B 0A 01 35 10 01 18 02 20 03 28 04", true},
        {"snapshot base scores packed among unpacked, duplicates kept",
         "proto_hundred.CProtoNotifyTableShotHR",
         "60 07 08 00 10 00 18 00 20 00 2A 00 68 00 62 02 01 01 7A 0A 0A 00 10 00 18 00 20 00 28 00",
         "m_iDealer: 0 m_iCurRound: 0 m_iRoomStatu: 0 m_iGameStatu: 0 m_iPrizePool: \"\" m_iBaseScore: 7 "
         "m_iBaseScore: 1 m_iBaseScore: 1 m_iGoldType: 0 m_GameConfig { m_iPriPool: \"\" m_iBanUpMin: 0 "
         "m_iBanDownMax: 0 m_iBanMinCount: 0 m_iBanMaxCount: 0 }",
         "08 00 10 00 18 00 20 00 2A 00 60 07 60 01 60 01 68 00 7A 0A 0A 00 10 00 18 00 20 00 28 00", true},
        {"amount sent as a number", "proto_hundred.CsubBetInfo", "08 05 10 02", "position: 2 1: 5",
         "10 02 08 05", false},
        {"player's club fund sent as a number", "proto_hundred.CsubPlayersInfo", "08 00 10 07 1A 00 20 00",
         "m_iIdentity: 0 m_iName: \"\" m_iMid: 0 2: 7", "08 00 1A 00 20 00 10 07", false},
        {"entering player's club fund sent as text", "proto_hundred.CProtoNotifyEnterPlayerInfo",
         "08 00 10 00 1A 01 35 22 00", "m_iIdentity: 0 m_iMid: 0 m_iName: \"\" 3: \"5\"",
         "08 00 10 00 22 00 1A 01 35", false},
        {"prize award winner with fields 1 and 4", "proto_hundred.CProtoNotifyPrizeAward.CProtoItem",
         "08 09 10 01 22 01 74 1A 01 61 2A 01 6E",
         "m_iPrizeWinner: 1 m_iPrizeAward: \"a\" m_iPrizeName: \"n\" 1: 9 4: \"t\"",
         "10 01 1A 01 61 2A 01 6E 08 09 22 01 74", true},
        {"request without fields carrying some", "proto_hundred.CProtoReqPrizeHistoryList", "10 02 08 01",
         "2: 2 1: 1", "10 02 08 01", true},
        {"self flag read from 2", "proto_hundred.CsubPlayersInfo", "08 00 12 00 1A 00 20 00 40 02",
         "m_iIdentity: 0 m_iClubFund: \"\" m_iName: \"\" m_iMid: 0 m_iSelf: true",
         "08 00 12 00 1A 00 20 00 40 01", true},
        {"result beyond 32 bits keeps the low ones", "proto_hundred.CProtoNotifyDownDeal",
         "08 85 80 80 80 10 10 01", "err: 5 mid: 1", "08 05 10 01", true},
        {"player id read twice keeps the last", "proto_hundred.CProtoNotifyDownDeal", "08 00 10 01 10 03",
         "err: 0 mid: 3", "08 00 10 03", true},
        {"amount that is not UTF-8", "proto_hundred.CsubBetInfo", "0A 02 FF FE 10 01",
         "bet: \"\\377\\376\" position: 1", "0A 02 FF FE 10 01", true},
        {"two history entries are never merged", "proto_hundred.CProtoRspHistoryList",
         "0A 02 08 01 0A 02 08 02", "m_HistoryInfo { m_LogId: 1 } m_HistoryInfo { m_LogId: 2 }",
         "0A 02 08 01 0A 02 08 02", true},
    };
    // A known field with the wrong wire type is kept as an unknown field, shown by number and
    // written after the known ones: 08 05 10 02 comes back as 10 02 08 05. The required bet is
    // then still missing, hence false. In 85 80 80 80 10 the last byte adds 16 << 28, or 2^32, so
    // the value is 2^32 + 5 and its low 32 bits are 5. A repeated single number keeps the last
    // value, while list entries stay separate.
    CheckRereads(cases);
}

// These inputs break the wire format itself, unlike the incomplete messages above, whose bytes can
// be read but lack a field. The rows therefore have no expected text or completeness.
TEST(HundredWire, MalformedInputFails) {
    // 08 announces a varint that never comes. 0A 05 31 promises five bytes and has one, and 12 02
    // 01 promises two packed bytes and has one. In 0A 01 08 01 the entry is one byte long, so it
    // ends after the key 08; the 01 that follows lies outside it and cannot serve as its value.
    const std::vector<Malformed> cases = {
        {"truncated value", "proto_hundred.CProtoNotifyDownDeal", "08"},
        {"length past the end", "proto_hundred.CsubBetInfo", "0A 05 31"},
        {"packed base scores running past their length", "proto_hundred.CProtoNotifyStartGameHR", "12 02 01"},
        {"entry not ending on a field boundary", "proto_hundred.CProtoRspHistoryList", "0A 01 08 01"},
    };
    CheckMalformed(cases);
}

}  // namespace
