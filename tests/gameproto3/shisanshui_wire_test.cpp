// Wire behaviour of the thirteen-card schema: exact encodings, required fields
// through the nested hands and seat results, the packed horse-card list,
// repeated singular sub-messages and merging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto_checks.h"
#include "shisanshui.pb.h"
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

// Each row pairs a message type and its text form with the bytes expected for it. Field numbers
// set the order of the bytes, not the order in the text, so several rows deliberately list fields
// out of order. A field that was set is written even when it holds 0 or false; one that was never
// set leaves no bytes, which is why the messages without content expect an empty string.
TEST(ShisanshuiWire, ExactEncodings) {
    // A key byte is the field number times 8 plus the wire type: 0A is field 1 with a length, 10
    // is field 2 as a varint. In the final result, 0A 17 announces 23 bytes: six two-byte fields,
    // then key 38 and a ten-byte value, because a negative number is sign-extended to 64 bits
    // before it is written. The -2 in the seat result takes ten bytes for the same reason. An
    // empty element of a list still costs its key and a zero length, as in 1A 00, so the count of
    // cards survives.
    const std::vector<Encoding> cases = {
        {"seat 3 has assembled", "shisanshui.CProtoNotifyPlayerAssembleFinish", "m_seatid: 3", "08 03"},
        {"final result without items or flag", "shisanshui.CProtoNotifyFinalResult", "", ""},
        {"final result flag after the items", "shisanshui.CProtoNotifyFinalResult",
         "rightway: true items { m_pos: 1 m_special: 0 m_fourbagger: 0 m_shoot: 0 m_tonghuashun: 0 m_tiezhi: "
         "0 "
         "m_finalscore: -1 }",
         "0A 17 08 01 10 00 18 00 20 00 28 00 30 00 38 FF FF FF FF FF FF FF FF FF 01 10 01"},
        {"final result flag set to false", "shisanshui.CProtoNotifyFinalResult", "rightway: false", "10 00"},
        {"last round without items", "shisanshui.CProtoNotifyRoundResult", "m_is_last_round: true", "10 01"},
        {"round result, flag written although false, after the item", "shisanshui.CProtoNotifyRoundResult",
         "m_is_last_round: false m_item { m_seatid: 1 m_total_score: 5 m_poker { m_type: 0 } m_result_type: "
         "2 }",
         "0A 0A 08 01 10 05 1A 02 08 00 20 02 10 00"},
        {"desk status: seats between fields 2 and 4", "shisanshui.CProtoNotifyDeskStatus",
         "m_is_reconnect: 0 m_player_status { m_seat_id: 0 m_seat_status: 0 m_is_special: 0 } "
         "m_player_status { m_seat_id: 1 m_seat_status: 1 m_is_special: 1 } m_time: 2 m_gameaction: 1",
         "08 01 10 02 1A 06 08 00 10 00 18 00 1A 06 08 01 10 01 18 01 20 00"},
        {"horse card positions one key each", "shisanshui.CProtoNotifyResultOfComparePoker.CProtoHorseCard",
         "m_seat_id: 2 m_at_where: 3 m_at_where: 5", "08 02 10 03 10 05"},
        {"group result: numbers, then cards",
         "shisanshui.CProtoNotifyResultOfComparePoker.CProtoSeatGroupResult",
         "m_seat_pokers: 'a' m_seat_poker_type: 5 m_seat_extra_score: 4 m_seat_score: 3 m_seat_rank: 2 "
         "m_group: 1",
         "08 01 10 02 18 03 20 04 28 05 32 01 61"},
        {"seat result: group results first", "shisanshui.CProtoNotifyResultOfComparePoker.CProtoSeatResult",
         "m_poker_special { m_poker_type_special: 1 m_rank_special: 2 } m_is_special: 1 m_seat_score: -2 "
         "m_seat_id: 0 m_group_result { m_group: 1 m_seat_rank: 0 m_seat_score: 0 m_seat_extra_score: 0 "
         "m_seat_poker_type: 0 }",
         "0A 0A 08 01 10 00 18 00 20 00 28 00 10 00 18 FE FF FF FF FF FF FF FF FF 01 20 01 2A 04 08 01 10 "
         "02"},
        {"empty comparison", "shisanshui.CProtoNotifyResultOfComparePoker", "", ""},
        {"groups keep empty cards", "shisanshui.CProtoReqResultOfAssemblePoker",
         "m_group_cards { m_group: 1 m_group_type: 2 m_cards: '' m_cards: 'k' }",
         "0A 09 08 01 10 02 1A 00 1A 01 6B"},
    };
    CheckEncodings(cases);
}

// Completeness is decided through the whole tree: a message counts as complete only if its own
// required fields are set and every sub-message present in it, including each list element, is
// complete too. An absent optional sub-message is not looked into, so its required fields matter
// only once it appears.
TEST(ShisanshuiWire, RequiredFields) {
    // The last column is the expected answer. A hand that is missing and a hand that is present
    // but empty both give false, the first because the item requires m_poker, the second because
    // the hand requires m_type. An empty m_groups gives true, since it requires nothing itself,
    // yet a single m_group inside it without m_poker_type makes the round result incomplete.
    // Likewise one good entry in m_group_cards does not make up for a second one that lacks its
    // type.
    const std::vector<Completeness> cases = {
        {"assembly finished without seat", "shisanshui.CProtoNotifyPlayerAssembleFinish", "", false},
        {"assembly without groups", "shisanshui.CProtoReqResultOfAssemblePoker", "", true},
        {"group without type", "shisanshui.CProtoReqResultOfAssemblePoker",
         "m_group_cards { m_group: 1 m_group_type: 1 } m_group_cards { m_group: 2 m_cards: 'a' }", false},
        {"assembly answer without result", "shisanshui.CProtoRspResultOfAssemblePoker", "", false},
        {"assembly answer whose poker type lacks its group", "shisanshui.CProtoRspResultOfAssemblePoker",
         "m_result_code: 0 m_seat_pokertype { m_seat_poker_type: 1 }", false},
        {"desk status whose seat lacks the special mark", "shisanshui.CProtoNotifyDeskStatus",
         "m_gameaction: 1 m_time: 2 m_is_reconnect: 0 m_player_status { m_seat_id: 1 m_seat_status: 1 }",
         false},
        {"final result item without four of a kind", "shisanshui.CProtoNotifyFinalResult",
         "items { m_pos: 1 m_special: 0 m_fourbagger: 0 m_shoot: 0 m_tonghuashun: 0 m_finalscore: 0 }",
         false},
        {"round result without its flag", "shisanshui.CProtoNotifyRoundResult", "", false},
        {"round item whose hand is empty", "shisanshui.CProtoNotifyRoundResult",
         "m_is_last_round: true m_item { m_seatid: 1 m_total_score: 0 m_poker { } m_result_type: 0 }", false},
        {"round item without hand", "shisanshui.CProtoNotifyRoundResult",
         "m_is_last_round: true m_item { m_seatid: 1 m_total_score: 0 m_result_type: 0 }", false},
        {"hand with empty groups", "shisanshui.CProtoNotifyRoundResult",
         "m_is_last_round: true m_item { m_seatid: 1 m_total_score: 0 m_poker { m_type: 0 m_groups { } } "
         "m_result_type: 0 }",
         true},
        {"hand whose group lacks its type", "shisanshui.CProtoNotifyRoundResult",
         "m_is_last_round: true m_item { m_seatid: 1 m_total_score: 0 m_poker { m_type: 0 m_groups { "
         "m_group { m_poker_group: 1 m_poker_type: 1 } m_group { m_poker_group: 2 } } } m_result_type: 0 }",
         false},
        {"hand whose special lacks its type", "shisanshui.CProtoNotifyRoundResult",
         "m_is_last_round: true m_item { m_seatid: 1 m_total_score: 0 m_poker { m_type: 0 m_special { "
         "m_special_pokers: 'a' } } m_result_type: 0 }",
         false},
        {"seat result without special hand", "shisanshui.CProtoNotifyResultOfComparePoker",
         "m_seat_result { m_seat_id: 1 m_seat_score: 0 m_is_special: 0 m_group_result { m_group: 1 "
         "m_seat_rank: 1 m_seat_score: 1 m_seat_extra_score: 0 m_seat_poker_type: 1 } }",
         true},
        {"special hand without rank", "shisanshui.CProtoNotifyResultOfComparePoker",
         "m_seat_result { m_seat_id: 1 m_seat_score: 0 m_is_special: 1 m_poker_special { "
         "m_poker_type_special: 1 } }",
         false},
        {"special score without score", "shisanshui.CProtoNotifyResultOfComparePoker",
         "m_seat_result { m_seat_id: 1 m_seat_score: 0 m_is_special: 1 m_poker_special { "
         "m_poker_type_special: 1 m_rank_special: 1 m_score_special { m_seat_id: 2 } } }",
         false},
        {"group result without extra score", "shisanshui.CProtoNotifyResultOfComparePoker",
         "m_seat_result { m_seat_id: 1 m_seat_score: 0 m_is_special: 0 m_group_result { m_group: 1 "
         "m_seat_rank: 1 m_seat_score: 1 m_seat_poker_type: 1 } }",
         false},
        {"shooting without the shot seat's score", "shisanshui.CProtoNotifyResultOfComparePoker",
         "m_shoot { m_shooter: 1 m_shooter_score: 3 m_beshot: 2 }", false},
        {"four-bagger score without score", "shisanshui.CProtoNotifyResultOfComparePoker",
         "m_fourbagger { m_fourbagger_id: 1 m_fourbagger_score { m_seat_id: 1 } }", false},
        {"horse card without seat", "shisanshui.CProtoNotifyResultOfComparePoker",
         "m_horsecard { m_at_where: 1 }", false},
    };
    CheckCompleteness(cases, wiretest::PartialParse::kChecked);
}

// These bytes are valid but not what this schema's own writer produces. Each row gives the input,
// the text it must be read as, and the bytes expected when the message is written again, so input
// and output may differ while the content stays the same.
TEST(ShisanshuiWire, RereadsOfOtherWriters) {
    // For the positions, 12 is field 2 with a length: 12 02 03 05 holds 3 and 5, and comes back as
    // 10 03 10 05. Packed and single entries may mix, and the list keeps arrival order: 1, then 2
    // and 3, then 4. The unknown field 9 (key 48) is kept and moves behind the known ones. For the
    // hand sent twice, the later m_type 2 replaces 1, while the empty m_special of the first copy
    // gains type 3 from the second. Any nonzero varint reads as true and is rewritten as 1.
    const std::vector<Reread> cases = {
        {"horse card positions packed", "shisanshui.CProtoNotifyResultOfComparePoker.CProtoHorseCard",
         "08 02 12 02 03 05", "m_seat_id: 2 m_at_where: 3 m_at_where: 5", "08 02 10 03 10 05", true},
        {"positions packed between unpacked ones",
         "shisanshui.CProtoNotifyResultOfComparePoker.CProtoHorseCard", "10 01 12 02 02 03 10 04 08 00",
         "m_seat_id: 0 m_at_where: 1 m_at_where: 2 m_at_where: 3 m_at_where: 4",
         "08 00 10 01 10 02 10 03 10 04", true},
        {"desk status with a field 9", "shisanshui.CProtoNotifyDeskStatus", "48 07 08 01 10 02 20 00",
         "m_gameaction: 1 m_time: 2 m_is_reconnect: 0 9: 7", "08 01 10 02 20 00 48 07", true},
        {"seat read twice keeps the later", "shisanshui.CProtoNotifyPlayerAssembleFinish", "08 01 08 02",
         "m_seatid: 2", "08 02", true},
        {"hand read twice is merged", "shisanshui.CProtoNotifyRoundResult.CProtoItem",
         "08 01 10 00 20 00 1A 04 08 01 12 00 1A 06 08 02 12 02 08 03",
         "m_seatid: 1 m_total_score: 0 m_poker { m_type: 2 m_special { m_special_type: 3 } } m_result_type: "
         "0",
         "08 01 10 00 1A 06 08 02 12 02 08 03 20 00", true},
        {"last-round flag read from 2", "shisanshui.CProtoNotifyRoundResult", "10 02",
         "m_is_last_round: true", "10 01", true},
        {"cards that are not UTF-8", "shisanshui.CProtoRspResultOfAssemblePoker.CProtoSeatPokerType",
         "08 00 10 00 1A 01 C3", "m_seat_poker_group: 0 m_seat_poker_type: 0 m_seat_pokers: \"\\303\"",
         "08 00 10 00 1A 01 C3", true},
    };
    CheckRereads(cases);

    // Both inputs announce more bytes than follow: 1A 05 promises five and two remain, 12 03
    // promises three packed bytes and one remains. A reader must reject them rather than keep the
    // part it got.
    const std::vector<Malformed> malformed = {
        {"hand running past its item", "shisanshui.CProtoNotifyRoundResult.CProtoItem", "1A 05 08 00"},
        {"packed positions cut short", "shisanshui.CProtoNotifyResultOfComparePoker.CProtoHorseCard",
         "12 03 01"},
    };
    CheckMalformed(malformed);
}

// Merging appends every list and merges present sub-messages field by field,
// creating them in the target where it has none.
TEST(ShisanshuiWire, Merge) {
    // The two sides are chosen so that m_shoot is only in the target, m_fourbagger only in the
    // source, and the other lists in both. The messages lack required fields, which is fine here
    // because merging does not check completeness.
    auto target =
        FromText("shisanshui.CProtoNotifyResultOfComparePoker",
                 "m_seat_result { m_seat_id: 1 } m_shoot { m_shooter: 1 } m_horsecard { m_seat_id: 1 }");
    auto source = FromText("shisanshui.CProtoNotifyResultOfComparePoker",
                           "m_seat_result { m_seat_id: 2 } m_fourbagger { m_fourbagger_id: 3 } "
                           "m_horsecard { m_seat_id: 2 m_at_where: 1 }");
    // Both messages must be of the same type. List elements are appended and not matched by
    // content, so the entries for seats 1 and 2 stay separate, target first.
    target->MergeFrom(*source);
    // The text form prints known fields by field number, so m_shoot comes before m_fourbagger
    // although they came from different messages.
    EXPECT_EQ(target->ShortDebugString(),
              "m_seat_result { m_seat_id: 1 } m_seat_result { m_seat_id: 2 } m_shoot { m_shooter: 1 } "
              "m_fourbagger { m_fourbagger_id: 3 } m_horsecard { m_seat_id: 1 } "
              "m_horsecard { m_seat_id: 2 m_at_where: 1 }");

    // Unlike the lists above, m_special and m_groups are singular, so a second one is merged into
    // the first instead of being added beside it.
    auto hand = FromText("shisanshui.CProtoNotifyRoundResult.CProtoPokers",
                         "m_type: 1 m_special { m_special_type: 1 m_special_pokers: 'a' } "
                         "m_groups { m_group { m_poker_group: 1 } }");
    // The source leaves m_special_type unset, to show that only fields set in the source overwrite
    // the target.
    hand->MergeFrom(
        *FromText("shisanshui.CProtoNotifyRoundResult.CProtoPokers",
                  "m_type: 2 m_special { m_special_pokers: 'b' } m_groups { m_group { m_poker_group: 2 } }"));
    // m_type goes from 1 to 2 and m_special_type stays 1. The lists inside the merged sub-messages
    // still append, giving cards a and b and groups 1 and 2 under one m_groups.
    EXPECT_EQ(hand->ShortDebugString(),
              "m_type: 2 m_special { m_special_type: 1 m_special_pokers: \"a\" m_special_pokers: \"b\" } "
              "m_groups { m_group { m_poker_group: 1 } m_group { m_poker_group: 2 } }");

    auto bare = FromText("shisanshui.CProtoNotifyRoundResult.CProtoPokers", "m_type: 1");
    // An empty sub-message still counts as present, so merging it must create m_groups in a target
    // that had none, even though there is no content to copy.
    bare->MergeFrom(*FromText("shisanshui.CProtoNotifyRoundResult.CProtoPokers", "m_groups { }"));
    EXPECT_EQ(bare->ShortDebugString(), "m_type: 1 m_groups { }");
    // The reverse case: a source without m_groups must not clear the one already in the target,
    // while m_type moves on from 1 to 3.
    bare->MergeFrom(*FromText("shisanshui.CProtoNotifyRoundResult.CProtoPokers", "m_type: 3"));
    EXPECT_EQ(bare->ShortDebugString(), "m_type: 3 m_groups { }");
}

}  // namespace
