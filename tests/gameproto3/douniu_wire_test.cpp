// Wire behaviour of the douniu schema: exact encodings, required fields that
// only list elements carry, number lists packed and unpacked, and the one
// singular sub-message, which has no required field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_client_douniu.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using wiretest::CheckCompleteness;
using wiretest::CheckEncodings;
using wiretest::CheckFieldless;
using wiretest::CheckPackedInts;
using wiretest::CheckRereads;
using wiretest::Completeness;
using wiretest::Encoding;
using wiretest::FromHex;
using wiretest::PackedInts;
using wiretest::Reread;

TEST(DouniuWire, ExactEncodings) {
    // The seat row sets its fields in reverse to show that the number decides the place: cards are
    // field 6 (key 32), the card type field 7 and the bets field 8. An empty card still takes an
    // entry, 32 00. A score of -5 is extended to 64 bits: its low seven bits with the continuation
    // bit give FB, and the number fills ten bytes. The settlement entry is 0A (10) bytes long, of
    // which 22 02 18 07 is the card record. A declined grab is written as 08 00, because false was
    // set explicitly.
    const std::vector<Encoding> cases = {
        {"multiple chosen", "proto_douniu.CProtoReqDoubleDN", "m_iFactor: 2", "08 02"},
        {"grab declined", "proto_douniu.CProtoReqQiangZhuanDN", "m_bQiang: false", "08 00"},
        {"grab as a number", "proto_douniu.CProtoNotifyQiangZhuanDN", "m_iSeatNo: 1 m_iQiang: 1",
         "08 01 10 01"},
        {"grab over, seats one key each", "proto_douniu.CProtoNotifyEndQZDN",
         "m_iDealer: 2 m_iSeatNo: 0 m_iSeatNo: 3", "08 02 10 00 10 03"},
        {"table seat: cards between fields 5 and 7", "proto_douniu.CSubTableInfoDN",
         "m_iBetList: 4 m_iCardType: 9 m_sCard: 'a' m_sCard: '' m_iQiangZ: 5 m_iTotalFactor: 4 "
         "m_iTotalScore: 3 m_bReady: true m_iSeatNo: 1",
         "08 01 10 01 18 03 20 04 28 05 32 01 61 32 00 38 09 40 04"},
        {"settlement with a negative score", "proto_douniu.CSubProtoCalScoreDN",
         "m_iSeatNo: 1 m_iTheScore: -5 m_iTotalScore: 0", "08 01 10 FB FF FF FF FF FF FF FF FF 01 18 00"},
        {"settlement with the shown cards", "proto_douniu.CProtoNotifyCalScoreDN",
         "m_iDealer: 2 m_bEnd: true m_score { m_iSeatNo: 1 m_iTheScore: 1 m_iTotalScore: 1 m_card { m_iRank: "
         "7 } }",
         "0A 0A 08 01 10 01 18 01 22 02 18 07 10 01 18 02"},
        {"one card and its place", "proto_douniu.CProtoRspOneCardDN", "m_iCardPos: 4 m_sCard: 'q'",
         "0A 01 71 10 04"},
        {"final report", "proto_douniu.CProtoNotifyFinalReportDN",
         "m_bRightNow: false m_info { m_iSeatNo: 2 m_iTongSha: 1 }", "0A 04 08 01 38 02 10 00"},
        {"empty final report", "proto_douniu.CProtoNotifyFinalReportDN", "", ""},
    };
    CheckEncodings(cases);
    CheckFieldless({"proto_douniu.CProtoNotifyStartQZDN"});
}

TEST(DouniuWire, RequiredFields) {
    // The lists may be empty, so a snapshot without seats or a settlement without entries is
    // complete, while an entry that is present must carry its own required fields. The card record
    // requires nothing: a settlement entry with only m_sCard in it passes. The seat that fails
    // sets four fields but not m_iQiangZ; its missing cards and bets do not matter, being lists.
    const std::vector<Completeness> cases = {
        {"empty multiple", "proto_douniu.CProtoReqDoubleDN", "", false},
        {"empty betting start", "proto_douniu.CProtoNotifyStartBetDN", "", true},
        {"multiple notice without source", "proto_douniu.CProtoNotifyDoubleDN", "m_iSeatNo: 1 m_iFactor: 2",
         false},
        {"empty grab", "proto_douniu.CProtoReqQiangZhuanDN", "", false},
        {"grab over without dealer", "proto_douniu.CProtoNotifyEndQZDN", "m_iSeatNo: 1", false},
        {"settlement without entries", "proto_douniu.CProtoNotifyCalScoreDN", "m_bEnd: true", true},
        {"settlement whose entry lacks the score", "proto_douniu.CProtoNotifyCalScoreDN",
         "m_score { m_iSeatNo: 1 m_iTotalScore: 2 }", false},
        {"settlement whose cards are partly filled", "proto_douniu.CProtoNotifyCalScoreDN",
         "m_score { m_iSeatNo: 1 m_iTheScore: 1 m_iTotalScore: 2 m_card { m_sCard: 'a' } }", true},
        {"snapshot without seats", "proto_douniu.CProtoNotifyTableShotDN",
         "m_iSeatNo: 1 m_iRoomStatu: 2 m_iDealer: 3 m_iGameStatu: 4", true},
        {"snapshot without game state", "proto_douniu.CProtoNotifyTableShotDN",
         "m_iSeatNo: 1 m_iRoomStatu: 2 m_iDealer: 3", false},
        {"snapshot whose seat lacks the grab", "proto_douniu.CProtoNotifyTableShotDN",
         "m_iSeatNo: 1 m_iRoomStatu: 2 m_iDealer: 3 m_iGameStatu: 4 m_tableInfo { m_iSeatNo: 1 m_bReady: "
         "true "
         "m_iTotalScore: 0 m_iTotalFactor: 1 }",
         false},
        {"game start whose seat lacks the score", "proto_douniu.CProtoNotifyStartGameDN",
         "m_info { m_iSeatNo: 1 m_iScore: 0 } m_info { m_iSeatNo: 2 }", false},
        {"final report never incomplete", "proto_douniu.CProtoNotifyFinalReportDN", "m_info { }", true},
        {"empty reconnect answer", "proto_douniu.CProtoRspReconnectDN", "", true},
        {"empty shown cards", "proto_douniu.CProtoNotifyShowCardDN", "", true},
    };
    CheckCompleteness(cases, wiretest::PartialParse::kChecked);
}

// Each repeated int32 reads one key per value and packed runs alike, and is
// written one key per value.
TEST(DouniuWire, NumberListsPackedOrNot) {
    // A row names the message without its package, then gives the bytes, the list field, the
    // values expected and the bytes written back. In the first row 12 02 01 02 brings 1 and 2, 08
    // 03 sets the dealer, and 10 04 appends 4; the dealer is then written first because its number
    // is lower. Equal values are kept, as 2, 3, 3 shows, and an empty list writes nothing.
    const std::vector<PackedInts> cases = {
        {"CProtoNotifyEndQZDN", "12 02 01 02 08 03 10 04", "m_iSeatNo", {1, 2, 4}, "08 03 10 01 10 02 10 04"},
        {"CSubTableInfoDN",
         "08 01 10 00 18 00 20 00 28 00 42 03 05 06 07",
         "m_iBetList",
         {5, 6, 7},
         "08 01 10 00 18 00 20 00 28 00 40 05 40 06 40 07"},
        {"CProtoRspReconnectDN", "18 02 1A 02 03 03", "m_iDouble", {2, 3, 3}, "18 02 18 03 18 03"},
        {"CProtoNotifyStartBetDN", "0A 03 01 02 04", "m_iDouble", {1, 2, 4}, "08 01 08 02 08 04"},
        {"CProtoNotifyStartBetDN", "", "m_iDouble", {}, ""},
    };
    // The package is passed once here and has to match the short names in the rows.
    CheckPackedInts("proto_douniu", cases);
}

TEST(DouniuWire, RereadsOfOtherWriters) {
    // The two card records merge into one of seven bytes: the seat comes from the second, and the
    // card lists are joined as "a" then "". Field 6 of the snapshot is undeclared and moves to the
    // end. In the last row 0A 01 32 sends field 1 with a length. A repeated number would take that
    // as a packed run, but m_iFactor is singular, so the bytes stay an unknown field and the
    // required factor is missing.
    const std::vector<Reread> cases = {
        {"grab read from 2", "proto_douniu.CProtoReqQiangZhuanDN", "08 02", "m_bQiang: true", "08 01", true},
        {"cards twice are merged", "proto_douniu.CSubProtoCalScoreDN",
         "08 01 10 00 18 00 22 03 12 01 61 22 04 08 02 12 00",
         "m_iSeatNo: 1 m_iTheScore: 0 m_iTotalScore: 0 m_card { m_iSeatNo: 2 m_sCard: \"a\" m_sCard: \"\" }",
         "08 01 10 00 18 00 22 07 08 02 12 01 61 12 00", true},
        {"snapshot with a field 6", "proto_douniu.CProtoNotifyTableShotDN", "30 01 08 00 10 00 18 00 20 00",
         "m_iSeatNo: 0 m_iRoomStatu: 0 m_iDealer: 0 m_iGameStatu: 0 6: 1", "08 00 10 00 18 00 20 00 30 01",
         true},
        {"card that is not UTF-8", "proto_douniu.CProtoReqShowCardDN", "0A 01 FF", "m_sCard: \"\\377\"",
         "0A 01 FF", true},
        {"multiple as text", "proto_douniu.CProtoReqDoubleDN", "0A 01 32", "1: \"2\"", "0A 01 32", false},
    };
    CheckRereads(cases);
}

TEST(DouniuWire, AbsentCardsReadEmptyAndAreNotWritten) {
    proto_douniu::CSubProtoCalScoreDN score;
    // Only the three required scalars are sent. The card record is optional, so parsing succeeds
    // without it.
    ASSERT_TRUE(score.ParseFromString(FromHex("08 01 10 02 18 03")));
    EXPECT_FALSE(score.has_m_card());
    // m_card() falls back to an empty default record here, so its list has size 0 and its rank
    // reads 0 without the record becoming present.
    EXPECT_EQ(score.m_card().m_scard_size(), 0);
    EXPECT_EQ(score.m_card().m_irank(), 0);
    // No key 22 appears in the output, which shows that reading through m_card() left the message
    // unchanged.
    EXPECT_EQ(score.SerializeAsString(), FromHex("08 01 10 02 18 03"));
}

}  // namespace
