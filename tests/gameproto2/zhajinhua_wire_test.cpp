// Wire behaviour of the zhajinhua schema: exact encodings, packed and unpacked
// factors, required fields reaching into records, undeclared numbers and
// merging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_client_zhajinhua.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using wiretest::CheckCompleteness;
using wiretest::CheckEncodings;
using wiretest::CheckMalformed;
using wiretest::CheckRereads;
using wiretest::Completeness;
using wiretest::Encoding;
using wiretest::FromText;
using wiretest::Malformed;
using wiretest::Reread;

// This is a macro, not a constant, so that it joins with neighbouring literals at compile time.
// The trailing space is needed: without it "false" would run into the next field name in texts
// such as ZJH_SHOT "m_cardInfo { ... }". Its values take fields 1 to 4, 6, 8 and 9. Seats are
// field 5 and the cards field 7, so added records land inside the encoding and not at its end.
#define ZJH_SHOT \
    "m_iSeatNo: 0 m_iRoomStatu: 0 m_iDealer: 0 m_iGameStatu: 0 m_iStatu: 0 m_iRound: 0 m_bFlow: false "
// A complete seat: six fields of one key byte and one value byte, which gives the length 0c (12)
// of the seat record below. It has no trailing space, so the text after it must open with one, as
// " }" does.
#define ZJH_SEAT "m_iSeatNo: 1 m_bReady: true m_bInGame: true m_iTotalScore: 5 m_iTotalFactor: 2 m_iStatu: 1"

TEST(ZhajinhuaWire, ExactEncodings) {
    // A row holds a label, the message type, its text form and the expected bytes. Fields come out
    // in number order whatever order the text sets them in, and a field set to zero or false is
    // still written. A key is the field number times 8 plus the wire type, so 3a is field 7 with a
    // length, and its 05 counts 12 01 61 18 02. A negative number is extended to 64 bits and takes
    // ten bytes, which makes the score entry 2 + 11 + 2 = 15 bytes long, the 0f after its key.
    const std::vector<Encoding> cases = {
        {"follow request", "proto_zhajinhua.CProtoReqFlowZJH", "", ""},
        {"show-card request", "proto_zhajinhua.CProtoReqShowCardZJH", "", ""},
        {"give-up request", "proto_zhajinhua.CProtoReqGiveUpZJH", "", ""},
        {"operation with factors, unpacked", "proto_zhajinhua.CProtoRspUserOperationZJH",
         "m_bCompare: true m_iFactor: 1 m_iFactor: 2", "08 01 10 01 10 02"},
        {"operation without factors", "proto_zhajinhua.CProtoRspUserOperationZJH", "m_bCompare: true",
         "08 01"},
        {"current seat -1", "proto_zhajinhua.CProtoNotifyCurrentSeatZJH", "m_iSeatNo: -1",
         "08 ff ff ff ff ff ff ff ff ff 01"},
        {"double notice set source first", "proto_zhajinhua.CProtoNotifyDoubleZJH",
         "m_iSource: 3 m_iFactor: 2 m_iSeatNo: 1", "08 01 10 02 18 03"},
        {"snapshot with its seven required fields zero", "proto_zhajinhua.CProtoNotifyTableShotZJH", ZJH_SHOT,
         "08 00 10 00 18 00 20 00 30 00 40 00 48 00"},
        {"snapshot with seats and cards", "proto_zhajinhua.CProtoNotifyTableShotZJH",
         ZJH_SHOT "m_cardInfo { m_iRank: 2 m_sCard: 'a' } m_tableInfo { " ZJH_SEAT " }",
         "08 00 10 00 18 00 20 00 2a 0c 08 01 10 01 18 01 20 05 28 02 30 01 "
         "30 00 3a 05 12 01 61 18 02 40 00 48 00"},
        {"cards with an empty and a non-UTF-8 card", "proto_zhajinhua.CProtoRspShowCardZJH",
         "m_iRank: 1 m_sCard: '' m_sCard: '\\377\\376' m_iSeatNo: 3", "08 03 12 00 12 02 ff fe 18 01"},
        {"end show", "proto_zhajinhua.CProtoNotifyEndShowCardZJH",
         "m_stInfo { m_iRank: 1 } m_stInfo { m_iRank: 2 }", "0a 02 18 01 0a 02 18 02"},
        {"give-up notice, active 2", "proto_zhajinhua.CProtoNotifyGiveUpZJH",
         "m_iSeatNo: 1 m_iSeatNo2: 2 m_bActive: 2 m_iPkSeat: 3", "08 01 10 02 18 02 20 03"},
        {"score calculation", "proto_zhajinhua.CProtoNotifyCalScoreZJH",
         "m_bEnd: false m_score { m_iSeatNo: 1 m_iTheScore: -1 m_iTotalScore: 4 }",
         "0a 0f 08 01 10 ff ff ff ff ff ff ff ff ff 01 18 04 10 00"},
        {"reconnect", "proto_zhajinhua.CProtoRspReconnectZJH", "m_iFactor: 4 m_cardInfo { m_iRank: 0 }",
         "0a 02 18 00 10 04"},
        {"final report", "proto_zhajinhua.CProtoNotifyFinalReportZJH",
         "m_bRightNow: true m_info { m_iSeatNo: 2 }", "0a 02 30 02 10 01"},
        {"start of game", "proto_zhajinhua.CProtoNotifyStartGameZJH",
         "m_info { m_iSeatNo: 0 m_iScore: 10 } m_info { m_iSeatNo: 1 m_iScore: 0 }",
         "0a 04 08 00 10 0a 0a 04 08 01 10 00"},
        {"follow to the end", "proto_zhajinhua.CProtoRspFlowToEndZJH", "m_bFlow: false", "08 00"},
    };
    CheckEncodings(cases);
}

// An absent record or an empty list asks for nothing. Once a record is present its own required
// fields count, and a single incomplete list entry makes the whole message incomplete.
TEST(ZhajinhuaWire, RequiredFields) {
    // The last column says whether the message is complete. Being set is what counts, not the
    // value: "m_iRank: 0" satisfies the rank. An empty reconnect is complete, but adding
    // m_cardInfo without its rank makes it incomplete. Entries of the final report require
    // nothing, so "m_info { }" passes.
    const std::vector<Completeness> cases = {
        {"empty follow request", "proto_zhajinhua.CProtoReqFlowZJH", "", true},
        {"operation without compare flag", "proto_zhajinhua.CProtoRspUserOperationZJH", "m_iFactor: 1",
         false},
        {"double notice without source", "proto_zhajinhua.CProtoNotifyDoubleZJH", "m_iSeatNo: 1 m_iFactor: 2",
         false},
        {"cards with the rank only", "proto_zhajinhua.CProtoRspShowCardZJH", "m_iRank: 0", true},
        {"cards without rank", "proto_zhajinhua.CProtoRspShowCardZJH", "m_iSeatNo: 1 m_sCard: 'a'", false},
        {"give-up notice without PK seat", "proto_zhajinhua.CProtoNotifyGiveUpZJH",
         "m_iSeatNo: 1 m_iSeatNo2: 2 m_bActive: 0", false},
        {"end show, second entry without rank", "proto_zhajinhua.CProtoNotifyEndShowCardZJH",
         "m_stInfo { m_iRank: 1 } m_stInfo { m_iSeatNo: 2 }", false},
        {"empty end show", "proto_zhajinhua.CProtoNotifyEndShowCardZJH", "", true},
        {"score entry without total", "proto_zhajinhua.CProtoNotifyCalScoreZJH",
         "m_score { m_iSeatNo: 1 m_iTheScore: 2 }", false},
        {"empty score calculation", "proto_zhajinhua.CProtoNotifyCalScoreZJH", "m_bEnd: true", true},
        {"snapshot", "proto_zhajinhua.CProtoNotifyTableShotZJH", ZJH_SHOT, true},
        {"snapshot without round", "proto_zhajinhua.CProtoNotifyTableShotZJH",
         "m_iSeatNo: 0 m_iRoomStatu: 0 m_iDealer: 0 m_iGameStatu: 0 m_iStatu: 0 m_bFlow: false", false},
        {"snapshot whose cards lack the rank", "proto_zhajinhua.CProtoNotifyTableShotZJH",
         ZJH_SHOT "m_cardInfo { m_iSeatNo: 1 }", false},
        {"snapshot seat without status", "proto_zhajinhua.CProtoNotifyTableShotZJH",
         ZJH_SHOT
         "m_tableInfo { m_iSeatNo: 1 m_bReady: true m_bInGame: true m_iTotalScore: 5 m_iTotalFactor: 2 }",
         false},
        {"snapshot with a complete seat", "proto_zhajinhua.CProtoNotifyTableShotZJH",
         ZJH_SHOT "m_tableInfo { " ZJH_SEAT " }", true},
        {"empty reconnect", "proto_zhajinhua.CProtoRspReconnectZJH", "", true},
        {"reconnect whose cards lack the rank", "proto_zhajinhua.CProtoRspReconnectZJH",
         "m_cardInfo { m_sCard: 'a' }", false},
        {"empty final report", "proto_zhajinhua.CProtoNotifyFinalReportZJH", "", true},
        {"final report entries with any fields", "proto_zhajinhua.CProtoNotifyFinalReportZJH",
         "m_info { } m_info { m_iMaxWin: 3 }", true},
        {"start entry without score", "proto_zhajinhua.CProtoNotifyStartGameZJH", "m_info { m_iSeatNo: 1 }",
         false},
        {"follow to the end without flag", "proto_zhajinhua.CProtoReqFlowToEndZJH", "", false},
        {"comparison without result", "proto_zhajinhua.CProtoRspCompareZJH", "", false},
    };
    CheckCompleteness(cases);
}

TEST(ZhajinhuaWire, RereadsOfOtherWriters) {
    // The columns after the type are the bytes received, the text they read as, the bytes written
    // back and whether the result is complete. In the mixed row 10 01, 12 02 02 03, 10 04 and 12
    // 01 05 yield 1 to 5 in arrival order, although the flag arrives between them. A flag read
    // from 2 is written back as 1, while m_bActive is a number despite its prefix and keeps 2. A
    // fixed32 under number 1 (0d) does not match the declared varint, so it is kept as an unknown
    // field and the required seat stays missing. Unknown fields are written after the declared
    // ones.
    const std::vector<Reread> cases = {
        {"factors packed", "proto_zhajinhua.CProtoRspUserOperationZJH", "08 01 12 02 01 02",
         "m_bCompare: true m_iFactor: 1 m_iFactor: 2", "08 01 10 01 10 02", true},
        {"factors packed and unpacked, mixed", "proto_zhajinhua.CProtoRspUserOperationZJH",
         "10 01 12 02 02 03 08 00 10 04 12 01 05",
         "m_bCompare: false m_iFactor: 1 m_iFactor: 2 m_iFactor: 3 m_iFactor: 4 m_iFactor: 5",
         "08 00 10 01 10 02 10 03 10 04 10 05", true},
        {"compare flag alone", "proto_zhajinhua.CProtoRspUserOperationZJH", "08 00", "m_bCompare: false",
         "08 00", true},
        {"compare flag read from 2", "proto_zhajinhua.CProtoRspUserOperationZJH", "08 02", "m_bCompare: true",
         "08 01", true},
        {"active keeps 2", "proto_zhajinhua.CProtoNotifyGiveUpZJH", "08 01 10 02 18 02 20 03",
         "m_iSeatNo: 1 m_iSeatNo2: 2 m_bActive: 2 m_iPkSeat: 3", "08 01 10 02 18 02 20 03", true},
        {"fields of the fieldless request", "proto_zhajinhua.CProtoReqGiveUpZJH", "08 01 12 01 61",
         "1: 1 2: \"a\"", "08 01 12 01 61", true},
        {"seat read back from -1", "proto_zhajinhua.CProtoNotifyCurrentSeatZJH",
         "08 ff ff ff ff ff ff ff ff ff 01", "m_iSeatNo: -1", "08 ff ff ff ff ff ff ff ff ff 01", true},
        {"required seat sent as fixed32", "proto_zhajinhua.CProtoReqCompareZJH", "0d 01 00 00 00",
         "1: 0x00000001", "0d 01 00 00 00", false},
        {"undeclared number after the declared ones", "proto_zhajinhua.CProtoRspCompareZJH", "38 07 08 01",
         "m_bWin: true 7: 7", "08 01 38 07", true},
        {"cards parsed in order, rank first", "proto_zhajinhua.CProtoRspShowCardZJH",
         "18 05 12 01 62 12 01 61", "m_sCard: \"b\" m_sCard: \"a\" m_iRank: 5", "12 01 62 12 01 61 18 05",
         true},
    };
    CheckRereads(cases);
}

TEST(ZhajinhuaWire, MalformedInputFails) {
    // The rows break different length rules. 08 ff ff ends while the last byte still announces
    // another, and ten ff bytes followed by 01 make an eleven-byte varint. 12 05 61 promises five
    // bytes and has one. In 0a 03 18 01 12 the record's last byte is a key with nothing behind it.
    // In 12 01 ff 01 the packed run is one byte long, but its number continues past that. Where
    // the rank or the compare flag comes first, its absence cannot be the cause of the failure.
    const std::vector<Malformed> cases = {
        {"truncated seat", "proto_zhajinhua.CProtoNotifyCurrentSeatZJH", "08 ff ff"},
        {"varint longer than ten bytes", "proto_zhajinhua.CProtoNotifyCurrentSeatZJH",
         "08 ff ff ff ff ff ff ff ff ff ff 01"},
        {"card longer than the body", "proto_zhajinhua.CProtoRspShowCardZJH", "18 01 12 05 61"},
        {"record that does not end at its length", "proto_zhajinhua.CProtoNotifyEndShowCardZJH",
         "0a 03 18 01 12"},
        {"packed factors running past their length", "proto_zhajinhua.CProtoRspUserOperationZJH",
         "08 01 12 01 ff 01"},
    };
    CheckMalformed(cases);
}

// Merging appends records and list entries, copies scalars that are set and
// merges the card record field by field.
TEST(ZhajinhuaWire, MergeOfSnapshots) {
    // The seat and the cards here lack required fields. That is deliberate input for this test: it
    // relies on FromText returning incomplete messages, and MergeFrom does not check completeness.
    auto target = FromText("proto_zhajinhua.CProtoNotifyTableShotZJH",
                           ZJH_SHOT "m_tableInfo { m_iSeatNo: 0 } m_cardInfo { m_iSeatNo: 1 m_sCard: 'a' }");
    // Only the round is set among the scalars, so it is the only one the merge may change at the
    // top level.
    auto source = FromText("proto_zhajinhua.CProtoNotifyTableShotZJH",
                           "m_iRound: 3 m_tableInfo { m_iSeatNo: 1 } m_cardInfo { m_iRank: 2 m_sCard: 'b' }");
    target->MergeFrom(*source);
    // The round goes from 0 to 3 while the other scalars keep the target's values. The seats stay
    // two separate entries, since nothing matches them by seat number. The single card record
    // keeps seat 1, gains rank 2 and lists "a" before "b". The text prints in field number order,
    // which puts the seats before m_iStatu.
    EXPECT_EQ(
        target->ShortDebugString(),
        "m_iSeatNo: 0 m_iRoomStatu: 0 m_iDealer: 0 m_iGameStatu: 0 m_tableInfo { m_iSeatNo: 0 } "
        "m_tableInfo { m_iSeatNo: 1 } m_iStatu: 0 m_cardInfo { m_iSeatNo: 1 m_sCard: \"a\" m_sCard: \"b\" "
        "m_iRank: 2 } m_iRound: 3 m_bFlow: false");

    // The same merge through the generated classes, this time into a message that has no card
    // record yet, so the merge has to create one.
    proto_zhajinhua::CProtoRspReconnectZJH reconnect;
    proto_zhajinhua::CProtoRspReconnectZJH with_cards;
    // Calling the mutable accessor is what makes the record present; setting the rank then fills
    // it.
    with_cards.mutable_m_cardinfo()->set_m_irank(1);
    reconnect.MergeFrom(with_cards);
    EXPECT_TRUE(reconnect.has_m_cardinfo());
    // The factor was never set in the source, so merging must not mark it as set in the target.
    EXPECT_FALSE(reconnect.has_m_ifactor());
    EXPECT_EQ(reconnect.m_cardinfo().m_irank(), 1);
}

}  // namespace
