// Wire behaviour of the nine-point schema: exact encodings, required fields
// down to the shown cards and the imported replay players and play type, the
// packed factor list, the numbers the replay leaves out, and merging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_client_ninepoint.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using wiretest::CheckCompleteness;
using wiretest::CheckEncodings;
using wiretest::CheckFieldless;
using wiretest::CheckRereads;
using wiretest::Completeness;
using wiretest::Encoding;
using wiretest::FromText;
using wiretest::Reread;

// The replay's five required scalars, each given its own field number as value, so a mixed-up
// field shows at once in the bytes: 08 01 10 02 18 03 38 07 40 08. Anything appended must start
// with a space to keep the text parseable.
const std::string kReplay = "m_state: 1 m_zhuang: 2 m_time: 3 m_curCircle: 7 m_maxCircle: 8";
// The snapshot's eight required scalars, again with value equal to field number. Numbers 5 and 7
// are left out because they are the rows and the cards, which a test appends when it needs them.
const std::string kShot =
    "m_iSeatNo: 1 m_iRoomStatu: 2 m_iDealer: 3 m_iGameStatu: 4 m_iStatu: 6 m_iRound: 8 m_iTotalBase: 9 "
    "m_iPreOpType: 10";

TEST(NinePointWire, ExactEncodings) {
    // The desk has an explicit default of 0, yet presence is tracked apart from the value: setting
    // it to 0 writes 48 00, leaving it unset writes nothing.
    const std::string replay_desk = kReplay + " m_deskId: 0";
    // The text puts the play type before the desk, steps and players, but writing follows field
    // numbers. Number 14 gives the key 72 (14 * 8 + 2), and it comes out after the desk's 48 05.
    const std::string replay_full =
        kReplay +
        " m_playtype { m_comm { create_for_other: false m_roundCount: 1 m_AA: false "
        "m_baseScore: '' m_playerCount: 2 m_gameid: 3 } } m_deskId: 5 "
        "m_oper { m_seatIdx: 0 m_optType: 1 } "
        "m_userInfo { m_userid: 1 m_sex: 0 m_score: '' m_nikename: '' m_imageUrl: '' }";
    // Cards are number 7 and rows number 5, so the bytes show the row (2A) first and the cards
    // (3A) after m_iStatu, the reverse of this text.
    const std::string shot_full = kShot +
                                  " m_cardInfo { m_iRank: 1 } m_tableInfo { m_iSeatNo: 1 m_bReady: true "
                                  "m_bInGame: false m_iTotalScore: 0 m_iTotalFactor: 1 m_iStatu: 2 }";
    // A negative int32 is sign-extended to 64 bits before it is written, so -5 takes ten bytes,
    // FB, eight times FF, then 01, while 5 takes one. An empty string in a repeated field is still
    // an element and is written as 12 00.
    const std::vector<Encoding> cases = {
        {"factors offered one key each", "proto_ninepoint.CProtoRspUserOperationNP",
         "m_iFactor: 1 m_iFactor: 3", "08 01 08 03"},
        {"shown cards without seat", "proto_ninepoint.CProtoRspShowCardNP",
         "m_iRank: 2 m_sCard: 'a' m_sCard: ''", "12 01 61 12 00 18 02"},
        {"negative score", "proto_ninepoint.CSubProtoCalScoreNP",
         "m_iSeatNo: 0 m_iTheScore: -5 m_iTotalScore: 5", "08 00 10 FB FF FF FF FF FF FF FF FF 01 18 05"},
        {"replay with the desk never set", "proto_ninepoint.CProtoRspReplayNP", kReplay.c_str(),
         "08 01 10 02 18 03 38 07 40 08"},
        {"replay with the desk set to 0", "proto_ninepoint.CProtoRspReplayNP", replay_desk.c_str(),
         "08 01 10 02 18 03 38 07 40 08 48 00"},
        {"replay with every field, play type last", "proto_ninepoint.CProtoRspReplayNP", replay_full.c_str(),
         "08 01 10 02 18 03 2A 0A 08 01 10 00 1A 00 22 00 2A 00 32 04 08 00 10 01 38 07 40 08 48 05 "
         "72 0E 0A 0C 08 00 10 01 18 00 22 00 28 02 30 03"},
        {"snapshot with the current cards", "proto_ninepoint.CProtoNotifyTableShotNP", shot_full.c_str(),
         "08 01 10 02 18 03 20 04 2A 0C 08 01 10 01 18 00 20 00 28 01 30 02 30 06 3A 02 18 01 40 08 48 09 50 "
         "0A"},
    };
    CheckEncodings(cases);
    CheckFieldless({"proto_ninepoint.CProtoReqFlowNP", "proto_ninepoint.CProtoReqGiveUpNP"});
}

// Completeness is recursive: a message needs its own required fields, and every sub-message that
// is present needs its own as well. An absent optional or repeated sub-message asks for nothing.
// What counts is presence, so a field set to 0 or to an empty string satisfies the rule.
TEST(NinePointWire, RequiredFields) {
    static const std::string kShotWithRows =
        kShot +
        " m_tableInfo { m_iSeatNo: 1 m_bReady: true m_bInGame: true m_iTotalScore: 0 m_iTotalFactor: 1 "
        "m_iStatu: 0 }";
    // Same row as above without m_iStatu. The snapshot has a field of that name too, and the one
    // set in kShot does not stand in for the row's.
    static const std::string kShotRowWithoutState =
        kShot +
        " m_tableInfo { m_iSeatNo: 1 m_bReady: true m_bInGame: true m_iTotalScore: 0 m_iTotalFactor: 1 }";
    static const std::string kShotCardsWithoutRank = kShot + " m_cardInfo { m_iSeatNo: 1 m_sCard: 'a' }";
    // Written out in full because kShot already contains m_iTotalBase and appending cannot take a
    // field away.
    static const std::string kShotWithoutBase =
        "m_iSeatNo: 1 m_iRoomStatu: 2 m_iDealer: 3 m_iGameStatu: 4 m_iStatu: 6 m_iRound: 8 m_iPreOpType: 10";
    // An empty m_op is complete, since its one field is a repeated list, and a rank of 0 counts as
    // set.
    static const std::string kReplayWithSteps =
        kReplay + " m_oper { m_seatIdx: 1 m_optType: 2 m_op { } m_cards { m_iRank: 0 } }";
    // The gap sits two levels down, replay to step to cards, so the check has to descend through
    // the repeated steps.
    static const std::string kReplayStepCardsWithoutRank =
        kReplay + " m_oper { m_seatIdx: 1 m_optType: 2 m_cards { m_iSeatNo: 1 } }";
    static const std::string kReplayStepWithoutType = kReplay + " m_oper { m_seatIdx: 1 }";
    // The player type comes from the imported package, and its required fields bind the replay
    // just as local ones do.
    static const std::string kReplayPlayerWithoutImage =
        kReplay + " m_userInfo { m_userid: 1 m_sex: 0 m_score: '' m_nikename: '' }";
    // The play type is optional and may be absent, but once present, even empty, it must bring its
    // m_comm.
    static const std::string kReplayPlayTypeWithoutComm = kReplay + " m_playtype { }";
    static const std::string kReplayWithoutMaxCircle = "m_state: 1 m_zhuang: 2 m_time: 3 m_curCircle: 7";
    const std::vector<Completeness> cases = {
        {"shown cards without rank", "proto_ninepoint.CProtoRspShowCardNP", "m_iSeatNo: 1 m_sCard: 'a'",
         false},
        {"shown cards with rank alone", "proto_ninepoint.CProtoRspShowCardNP", "m_iRank: 0", true},
        {"end of showing whose entry lacks the rank", "proto_ninepoint.CProtoNotifyEndShowCardNP",
         "m_stInfo { m_iRank: 1 } m_stInfo { m_iSeatNo: 2 }", false},
        {"score calculation without flag and lists", "proto_ninepoint.CProtoNotifyCalScoreNP", "", true},
        {"score calculation whose cards lack the rank", "proto_ninepoint.CProtoNotifyCalScoreNP",
         "m_stInfo { m_sCard: 'a' }", false},
        {"score calculation whose entry lacks the total", "proto_ninepoint.CProtoNotifyCalScoreNP",
         "m_score { m_iSeatNo: 1 m_iTheScore: 2 }", false},
        {"snapshot without rows", "proto_ninepoint.CProtoNotifyTableShotNP", kShot.c_str(), true},
        {"snapshot with rows", "proto_ninepoint.CProtoNotifyTableShotNP", kShotWithRows.c_str(), true},
        {"snapshot without total base", "proto_ninepoint.CProtoNotifyTableShotNP", kShotWithoutBase.c_str(),
         false},
        {"snapshot whose row lacks the state", "proto_ninepoint.CProtoNotifyTableShotNP",
         kShotRowWithoutState.c_str(), false},
        {"snapshot whose cards lack the rank", "proto_ninepoint.CProtoNotifyTableShotNP",
         kShotCardsWithoutRank.c_str(), false},
        {"reconnect answer whose cards lack the rank", "proto_ninepoint.CProtoRspReconnectNP",
         "m_iFactor: 1 m_cardInfo { }", false},
        {"game start without dealer", "proto_ninepoint.CProtoNotifyStartGameNP",
         "m_info { m_iSeatNo: 1 m_iScore: 0 }", false},
        {"game start whose seat lacks the score", "proto_ninepoint.CProtoNotifyStartGameNP",
         "m_iDealer: 1 m_info { m_iSeatNo: 1 }", false},
        {"final report never incomplete", "proto_ninepoint.CProtoNotifyFinalReportNP",
         "m_info { } m_info { }", true},
        {"double notice without real factor", "proto_ninepoint.CProtoNotifyDoubleNP",
         "m_iSeatNo: 1 m_iFactor: 2 m_iSource: 3", false},
        {"replay with its own fields only", "proto_ninepoint.CProtoRspReplayNP", kReplay.c_str(), true},
        {"replay without maximum circle", "proto_ninepoint.CProtoRspReplayNP",
         kReplayWithoutMaxCircle.c_str(), false},
        {"replay steps with an empty factor list", "proto_ninepoint.CProtoRspReplayNP",
         kReplayWithSteps.c_str(), true},
        {"replay step whose cards lack the rank", "proto_ninepoint.CProtoRspReplayNP",
         kReplayStepCardsWithoutRank.c_str(), false},
        {"replay step without type", "proto_ninepoint.CProtoRspReplayNP", kReplayStepWithoutType.c_str(),
         false},
        {"replay player without image", "proto_ninepoint.CProtoRspReplayNP",
         kReplayPlayerWithoutImage.c_str(), false},
        {"replay play type without common options", "proto_ninepoint.CProtoRspReplayNP",
         kReplayPlayTypeWithoutComm.c_str(), false},
        {"replay request without video", "proto_ninepoint.CProtoReqReplayNP", "", false},
    };
    CheckCompleteness(cases, wiretest::PartialParse::kChecked);
}

TEST(NinePointWire, RereadsOfOtherWriters) {
    // Each row gives input bytes, the text they read as and the bytes written back. Packed factors
    // (0A, length 3) and single ones are both accepted and come back with one key each, in order
    // of arrival. Unknown numbers are kept and written after the known fields, so the leading 20
    // 04 moves behind 40 08. A bool sent as 2 returns as 1, and E4 B8, a cut-off UTF-8 sequence,
    // passes unchanged.
    const std::vector<Reread> cases = {
        {"factors packed", "proto_ninepoint.CProtoRspUserOperationNP", "0A 03 01 02 03",
         "m_iFactor: 1 m_iFactor: 2 m_iFactor: 3", "08 01 08 02 08 03", true},
        {"factors in both forms", "proto_ninepoint.CProtoRspUserOperationNP", "08 05 0A 01 06 08 07",
         "m_iFactor: 5 m_iFactor: 6 m_iFactor: 7", "08 05 08 06 08 07", true},
        {"replay with numbers 4 and 10 to 13", "proto_ninepoint.CProtoRspReplayNP",
         "20 04 08 01 10 02 18 03 50 0A 5A 01 62 38 07 40 08 60 0C 68 0D",
         "m_state: 1 m_zhuang: 2 m_time: 3 m_curCircle: 7 m_maxCircle: 8 4: 4 10: 10 11: \"b\" 12: 12 13: 13",
         "08 01 10 02 18 03 38 07 40 08 20 04 50 0A 5A 01 62 60 0C 68 0D", true},
        {"ready flag read from 2", "proto_ninepoint.CSubTableInfoNP", "08 00 10 02 18 00 20 00 28 00 30 00",
         "m_iSeatNo: 0 m_bReady: true m_bInGame: false m_iTotalScore: 0 m_iTotalFactor: 0 m_iStatu: 0",
         "08 00 10 01 18 00 20 00 28 00 30 00", true},
        {"cards twice are merged", "proto_ninepoint.CProtoRspReconnectNP", "0A 02 18 01 0A 03 12 01 61",
         "m_cardInfo { m_sCard: \"a\" m_iRank: 1 }", "0A 05 12 01 61 18 01", true},
        {"round read twice keeps the later", "proto_ninepoint.CProtoNotifyCurrentRoundNP", "08 01 08 04",
         "m_iRound: 4", "08 04", true},
        {"request without fields carrying some", "proto_ninepoint.CProtoReqGiveUpNP", "08 01", "1: 1",
         "08 01", true},
        {"card that is not UTF-8", "proto_ninepoint.CProtoRspShowCardNP", "12 02 E4 B8 18 00",
         "m_sCard: \"\\344\\270\" m_iRank: 0", "12 02 E4 B8 18 00", true},
    };
    CheckRereads(cases);
}

// Merging a replay appends its players and steps, overwrites the scalars the
// source has, and merges the play type into the target's own.
TEST(NinePointWire, MergeReplay) {
    // These messages lack required fields such as m_zhuang; merging and printing do not ask for
    // completeness.
    auto target = FromText("proto_ninepoint.CProtoRspReplayNP",
                           "m_state: 1 m_time: 3 m_oper { m_seatIdx: 0 } m_userInfo { m_userid: 1 }");
    // MergeFrom copies, so the temporary source may go away with the statement. The source has no
    // m_time, and the target's 3 survives.
    target->MergeFrom(*FromText("proto_ninepoint.CProtoRspReplayNP",
                                "m_state: 2 m_oper { m_seatIdx: 1 } m_userInfo { m_userid: 2 } "
                                "m_playtype { m_comm { m_gameid: 4 } }"));
    // The target already holds a play type with m_gameid 4. Adding m_roundCount must leave that in
    // place, which replacing the sub-message would not.
    target->MergeFrom(
        *FromText("proto_ninepoint.CProtoRspReplayNP", "m_playtype { m_comm { m_roundCount: 8 } }"));
    // Printing goes by field number, hence players (5) before steps (6), and m_roundCount before
    // m_gameid although it was merged later.
    EXPECT_EQ(target->ShortDebugString(),
              "m_state: 2 m_time: 3 m_userInfo { m_userid: 1 } m_userInfo { m_userid: 2 } "
              "m_oper { m_seatIdx: 0 } m_oper { m_seatIdx: 1 } m_playtype { m_comm { m_roundCount: 8 "
              "m_gameid: 4 } }");
}

}  // namespace
