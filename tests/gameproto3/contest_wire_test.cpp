// Wire behaviour of the tournament schema: exact encodings (two-byte keys
// included), required fields through the contest details and the imported
// hold'em steps, fields that declare a default of 0, the packed rank bonus,
// and how a flag beyond 32 bits reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contest.pb.h"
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

// Complete registration and detail views, in text form.
const std::string kReg =
    "name: '' start_time: 0 max_num: 0 min_num: 0 initial_chip: 0 re_buy_num: 0 re_buy_time: 0 "
    "re_cost_club: 0 re_buy_chip: 0 add_buy_num: 0 add_buy_time: 0 add_cost_club: 0 add_buy_chip: 0 "
    "delay_time: 0 state: 0 countdown: 30 fee: 0 money_reward_sum: 0 club_reward_sum: 0";
// Lacks only delayed_time among the required fields, so a test can show the incomplete form or add
// that one field to complete it. There is no trailing space; whatever is appended must start with
// one.
const std::string kDetailWithoutDelay =
    "name: '' start_time: 0 duration: 0 fee: 0 initial_chip: 0 max_num: 0 cur_num: 0 raise_blind_time: 0 "
    "reward_num: 0 money_reward_sum: 0 club_reward_sum: 0 bb: 0 sb: 0 pb: 0 reg_num: 0 wait_num: 0 rank: 0 "
    "re_buy_num: 0 re_buy_number: 0 re_buy_fee: '' add_buy_num: 0 add_buy_number: 0 add_buy_fee: ''";
// A complete ranking row. It serves both as "me" and as an entry of the "rank" list, since both
// hold the same record type.
const std::string kRow = "id: 1 rank: 1 name: '' chip: 0 money_reward: 0 club_reward: 0";

TEST(ContestWire, ExactEncodings) {
    // A named string keeps the pointer from c_str() valid until the checks have run. Taken from a
    // temporary, it would be left dangling once the table was built.
    const std::string reg_with_condition = kReg + " conditions { type: 1 value: '5' }";
    // Field numbers from 16 up need a two-byte key. The countdown is field 16, so its key is 16 *
    // 8 = 128, written 80 01, followed by 1E for 30. Conditions are field 25: 25 * 8 + 2 = 202,
    // written CA 01. The rank bonus is field 27, so its key is 216, D8 01. In the purchase rows 0A
    // occurs first as the key of field 1, then as the length 10, and at the end as the countdown's
    // value. A field with a declared default is left out when never set, yet written when set to
    // that same default, as the 18 00 20 00 of the knocked-out row shows.
    const std::vector<Encoding> cases = {
        {"details of contest 7", "pt_mtt.CProtoReqGetContestDetails", "id: 7 type: 1", "08 07 10 01"},
        {"registration view: countdown under 80 01, conditions after field 24", "pt_mtt.CProtoContestRegInfo",
         reg_with_condition.c_str(),
         "0A 00 10 00 18 00 20 00 28 00 30 00 38 00 40 00 48 00 50 00 58 00 60 00 68 00 70 00 78 00 80 01 1E "
         "88 01 00 B8 01 00 C0 01 00 CA 01 05 08 01 12 01 35"},
        {"rank bonus one key each", "pt_mtt.CProtoContestDetailInfo", "rank_bonus: 100 rank_bonus: 50",
         "D8 01 64 D8 01 32"},
        {"purchase on offer without field 2", "pt_mtt.CProtoNotifyBuyChipInfo",
         "seatno: 5 rest_count: 4 buy_chip: 3 cost_club: 2 buy_type: 1", "08 01 18 02 20 03 28 04 30 05"},
        {"purchases on offer, then the countdown", "pt_mtt.CProtoNotifyBuyChip",
         "countdown: 10 infos { buy_type: 1 cost_club: 2 buy_chip: 3 rest_count: 4 seatno: 5 }",
         "0A 0A 08 01 18 02 20 03 28 04 30 05 10 0A"},
        {"ready acknowledged", "pt_mtt.CProtoAckNotifyPlayerReady", "id: 7", "08 07"},
        {"knocked out, won, no name", "pt_mtt.CProtoNotifyKnockedOut",
         "id: 1 rank: 2 money_reward: 0 club_reward: 0 reward_player_num: 3 distance: 4 iswin: true",
         "08 01 10 02 18 00 20 00 28 03 30 04 38 01"},
        {"knocked out, not won", "pt_mtt.CProtoNotifyKnockedOut",
         "id: 1 rank: 2 money_reward: 5 club_reward: 6 reward_player_num: 3 distance: 4 iswin: false "
         "contest_name: 'c'",
         "08 01 10 02 18 05 20 06 28 03 30 04 38 00 42 01 63"},
        {"waiting for the finals, type never set", "pt_mtt.CProtoNotifyWaitFinals", "id: 1", "08 01"},
        {"rank row with defaults left unset", "pt_mtt.CProtoContestRankInfo", kRow.c_str(),
         "08 01 10 01 1A 00 20 00 28 00 30 00"},
        {"purchase answer with result -1", "pt_mtt.CProtoRspBuyChip",
         "errcode: -1 buy_type: 0 rest_num: 0 seatno: 0 add_chip: 0 cur_chip: 0",
         "08 FF FF FF FF FF FF FF FF FF 01 10 00 18 00 20 00 28 00 30 00"},
        {"text guide: steps between fields 3 and 5", "pt_mtt.CProtoRspMTTTextGuide",
         "max_game_count: 8 is_creater: true m_time: 6 m_pot: 5 m_oper { m_seatIdx: 1 m_optType: 2 } "
         "collection: false videoId: 2 game_count: 1",
         "08 01 10 02 18 00 22 04 08 01 28 02 28 05 30 06 38 01 40 08"},
        {"contest details with only the answer's own fields", "pt_mtt.CProtoRspGetContestDetails",
         "errcode: -1 type: 2", "08 FF FF FF FF FF FF FF FF FF 01 10 02"},
        {"request for a text guide without count", "pt_mtt.CProtoReqMTTTextGuide", "", ""},
        {"refund without fields", "pt_mtt.CProtoNotifyRefundRegFee", "", ""},
    };
    CheckEncodings(cases);
    // RereadsOfOtherWriters sends undeclared fields to these same two types and expects them to be
    // kept.
    CheckFieldless({"pt_mtt.CProtoReqGetContestList", "pt_mtt.CProtoNotifyMergeRoom"});
}

TEST(ContestWire, AbsentFieldsReadAsZeroFalseOrEmpty) {
    // Getters on an absent sub-message return its default instance and do not create the record.
    // That lets a chain such as rank().me() be read without checking presence first.
    pt_mtt::CProtoRspGetContestDetails details;
    // These four bytes set errcode to 0 and type to 1, the two fields the answer itself requires;
    // without either of them ParseFromString would return false. The test stops here on failure,
    // because the reads below would then prove nothing.
    ASSERT_TRUE(details.ParseFromString(FromHex("08 00 10 01")));
    EXPECT_FALSE(details.has_reg());
    EXPECT_EQ(details.reg().countdown(), 0);
    EXPECT_FALSE(details.reg().can_enter());
    EXPECT_EQ(details.detail().mtt_condition(), "");
    EXPECT_EQ(details.rank().me().rate_club_reward(), 0);
    // The value alone cannot tell an absent field from one sent as 0; only the has_ call on the
    // next line can.
    EXPECT_EQ(details.contest_type(), 0);
    EXPECT_FALSE(details.has_contest_type());
    EXPECT_EQ(details.reward_mark(), "");
    // Writing gives back the same four bytes, so none of the reads above added a sub-message.
    // Going through a mutable_ accessor instead would have added an empty record.
    EXPECT_EQ(details.SerializeAsString(), FromHex("08 00 10 01"));

    // Fresh messages that were never parsed give the same defaults, so the zero and empty values
    // do not depend on input.
    EXPECT_EQ(pt_mtt::CProtoContestInfo().room_fee(), 0);
    EXPECT_EQ(pt_mtt::CProtoNotifyKnockedOut().contest_name(), "");
    EXPECT_EQ(pt_mtt::CProtoReqMTTTextGuide().game_count(), 0);
    EXPECT_EQ(pt_mtt::CProtoNotifyRefundRegFee().fee(), 0);
}

TEST(ContestWire, RequiredFields) {
    // The condition sets its type but not its value. The text that follows sets the value to an
    // empty string, which is enough to make the record complete. Static storage keeps the c_str()
    // pointers in the table valid for as long as the test runs.
    static const std::string kRegWithoutValue =
        "errcode: 0 type: 0 reg { " + kReg + " conditions { type: 1 } }";
    static const std::string kRegComplete =
        "errcode: 0 type: 0 reg { " + kReg + " conditions { type: 1 value: '' } }";
    static const std::string kDetailIncomplete = "errcode: 0 type: 0 detail { " + kDetailWithoutDelay + " }";
    // The delay is what completes the detail. The rank bonus is a list and could be left out
    // without changing the result.
    static const std::string kDetailComplete =
        "errcode: 0 type: 0 detail { " + kDetailWithoutDelay + " delayed_time: 0 rank_bonus: 1 }";
    // The outer type here is the ranking itself, whose "me" is required while its list of rows may
    // be empty. That is why the next text, with "me" and no rows, counts as complete.
    static const std::string kRankWithoutMe = "rank { " + kRow + " }";
    static const std::string kMeOnly = "me { " + kRow + " }";
    // "me" is complete, so the result hangs on the second row, which leaves out money_reward. A
    // declared default gives the getter a value but does not count as setting a required field.
    static const std::string kRowWithoutReward =
        "me { " + kRow + " } rank { id: 2 rank: 2 name: '' chip: 0 club_reward: 0 }";
    // The first "rank" is the ranking inside the answer, the second its list of rows. This places
    // the missing "me" one level deeper, to show that the check descends through an optional
    // record.
    static const std::string kDetailsRankWithoutMe = "errcode: 0 type: 0 rank { rank { " + kRow + " } }";
    // Completeness is judged through nested records: a gap in a condition, a blind level or a
    // purchase makes the enclosing message incomplete. The answer to a details request is complete
    // with only errcode and type, since reg, detail, rank and blind are optional, but whichever of
    // them is present must be complete itself.
    const std::vector<Completeness> cases = {
        {"details request without type", "pt_mtt.CProtoReqGetContestDetails", "id: 7", false},
        {"contest without room fee or type", "pt_mtt.CProtoContestInfo",
         "id: 1 name: '' start_time: 0 duration: 0 max_num: 0 cur_num: 0 fee: 0 contest_state: 0", true},
        {"contest list whose second contest lacks the name", "pt_mtt.CProtoRspGetContestList",
         "items { id: 1 name: '' start_time: 0 duration: 0 max_num: 0 cur_num: 0 fee: 0 contest_state: 0 } "
         "items { id: 2 start_time: 0 duration: 0 max_num: 0 cur_num: 0 fee: 0 contest_state: 0 }",
         false},
        {"empty contest list", "pt_mtt.CProtoRspGetContestList", "", true},
        {"ranking without me", "pt_mtt.CProtoContestRankInfos", kRankWithoutMe.c_str(), false},
        {"ranking with me and no rows", "pt_mtt.CProtoContestRankInfos", kMeOnly.c_str(), true},
        {"row without money reward, though it declares a default", "pt_mtt.CProtoContestRankInfos",
         kRowWithoutReward.c_str(), false},
        {"details with the answer's own fields", "pt_mtt.CProtoRspGetContestDetails", "errcode: 0 type: 0",
         true},
        {"details whose detail lacks the delay", "pt_mtt.CProtoRspGetContestDetails",
         kDetailIncomplete.c_str(), false},
        {"details with a complete detail", "pt_mtt.CProtoRspGetContestDetails", kDetailComplete.c_str(),
         true},
        {"details whose condition lacks the value", "pt_mtt.CProtoRspGetContestDetails",
         kRegWithoutValue.c_str(), false},
        {"details with a complete registration view", "pt_mtt.CProtoRspGetContestDetails",
         kRegComplete.c_str(), true},
        {"details whose ranking lacks me", "pt_mtt.CProtoRspGetContestDetails", kDetailsRankWithoutMe.c_str(),
         false},
        {"details whose blind level lacks a flag", "pt_mtt.CProtoRspGetContestDetails",
         "errcode: 0 type: 0 blind { id: 1 levelr: true levela: false sb: 1 bb: 2 pb: 0 duration: 60 }",
         false},
        {"purchases without countdown", "pt_mtt.CProtoNotifyBuyChip",
         "infos { buy_type: 1 cost_club: 2 buy_chip: 3 rest_count: 4 seatno: 5 }", false},
        {"countdown without purchases", "pt_mtt.CProtoNotifyBuyChip", "countdown: 1", true},
        {"purchase without seat", "pt_mtt.CProtoNotifyBuyChip",
         "countdown: 1 infos { buy_type: 1 cost_club: 2 buy_chip: 3 rest_count: 4 }", false},
        {"knocked out without club reward, though it declares a default", "pt_mtt.CProtoNotifyKnockedOut",
         "id: 1 rank: 2 money_reward: 0 reward_player_num: 3 distance: 4 iswin: true", false},
        {"text guide without pot", "pt_mtt.CProtoRspMTTTextGuide",
         "game_count: 1 videoId: 2 collection: true m_time: 6 is_creater: false max_game_count: 8", false},
        {"text guide whose step lacks the operation", "pt_mtt.CProtoRspMTTTextGuide",
         "m_pot: 1 m_oper { m_seatIdx: 1 m_optType: 2 } m_oper { m_seatIdx: 2 }", false},
        {"empty text guide request", "pt_mtt.CProtoReqMTTTextGuide", "", true},
        {"purchase button without its flag", "pt_mtt.CProtoNotifyBuyChipBtn",
         "buy_type: 1 cost_club: 3 buy_chip: 4 rest_count: 5", false},
        {"raised blinds without small blind", "pt_mtt.CProtoNotifyRaiseBlind", "id: 1 pb: 2 bb: 3", false},
        {"exit without id", "pt_mtt.CProtoReqExitContest", "", false},
    };
    CheckCompleteness(cases, wiretest::PartialParse::kChecked);
}

// Bytes as another writer may send them.
TEST(ContestWire, RereadsOfOtherWriters) {
    // DA 01 is field 27 with a length: 02 64 32 holds 100 and 50, which are written back under one
    // D8 01 key each. A condition kind of 9 stays in its own field and still satisfies the
    // requirement. The undeclared 10 09 of a purchase moves behind field 6. In 80 80 80 80 10 four
    // empty groups of seven bits come before 16, giving 16 * 2^28 = 2^32. A detail sent twice
    // becomes one record: the name from the first, start_time 6 from the second. Rows ending in
    // false lack other required fields but are still read and written back.
    const std::vector<Reread> cases = {
        {"rank bonus packed", "pt_mtt.CProtoContestDetailInfo", "DA 01 02 64 32",
         "rank_bonus: 100 rank_bonus: 50", "D8 01 64 D8 01 32", false},
        {"rank bonus in both forms, in arrival order", "pt_mtt.CProtoContestDetailInfo",
         "D8 01 07 DA 01 02 64 32", "rank_bonus: 7 rank_bonus: 100 rank_bonus: 50",
         "D8 01 07 D8 01 64 D8 01 32", false},
        {"condition kind outside the enum", "pt_mtt.CProtoContestRegInfo.RegConditionItem", "08 09 12 00",
         "type: 9 value: \"\"", "08 09 12 00", true},
        {"registration answer with condition kind 9", "pt_mtt.CProtoRspGetContestRegister",
         "08 01 10 01 20 09", "id: 1 reg: 1 condition_type: 9", "08 01 10 01 20 09", true},
        {"countdown before the purchases", "pt_mtt.CProtoNotifyBuyChip",
         "10 0A 0A 0A 08 01 18 02 20 03 28 04 30 05",
         "infos { buy_type: 1 cost_club: 2 buy_chip: 3 rest_count: 4 seatno: 5 } countdown: 10",
         "0A 0A 08 01 18 02 20 03 28 04 30 05 10 0A", true},
        {"purchase with a field 2", "pt_mtt.CProtoNotifyBuyChipInfo", "08 01 10 09 18 02 20 03 28 04 30 05",
         "buy_type: 1 cost_club: 2 buy_chip: 3 rest_count: 4 seatno: 5 2: 9",
         "08 01 18 02 20 03 28 04 30 05 10 09", true},
        {"merged rooms with fields", "pt_mtt.CProtoNotifyMergeRoom", "08 01 12 01 61", "1: 1 2: \"a\"",
         "08 01 12 01 61", true},
        {"list request with a field", "pt_mtt.CProtoReqGetContestList", "18 03", "3: 3", "18 03", true},
        {"purchase flag read from 2", "pt_mtt.CProtoNotifyBuyChipBtn", "08 00 10 02 18 00 20 00 28 00",
         "buy_type: 0 can_buy_chip: true cost_club: 0 buy_chip: 0 rest_count: 0",
         "08 00 10 01 18 00 20 00 28 00", true},
        // A flag whose low 32 bits are all zero still reads true here: any
        // non-zero varint does.
        {"win flag read from 2^32", "pt_mtt.CProtoNotifyKnockedOut",
         "08 01 10 02 18 00 20 00 28 03 30 04 38 80 80 80 80 10",
         "id: 1 rank: 2 money_reward: 0 club_reward: 0 reward_player_num: 3 distance: 4 iswin: true",
         "08 01 10 02 18 00 20 00 28 03 30 04 38 01", true},
        {"id read twice keeps the later", "pt_mtt.CProtoReqExitContest", "08 01 08 02", "id: 2", "08 02",
         true},
        {"detail read twice is merged", "pt_mtt.CProtoRspGetContestDetails",
         "08 00 10 00 22 05 0A 01 61 10 05 22 02 10 06",
         "errcode: 0 type: 0 detail { name: \"a\" start_time: 6 }", "08 00 10 00 22 05 0A 01 61 10 06",
         false},
        {"contest name that is not UTF-8", "pt_mtt.CProtoNotifyContestClose", "08 01 12 02 C0 80",
         "id: 1 name: \"\\300\\200\"", "08 01 12 02 C0 80", true},
    };
    CheckRereads(cases);
}

TEST(ContestWire, MalformedInputFails) {
    // 0C is field 1 with wire type 4, the end of a group that was never opened; it must fail at
    // the top level and inside a record alike. 0A 0A promises ten bytes where four follow, so the
    // 10 0A meant as the countdown would be swallowed by the purchase. In 22 01 08 the step
    // consists of a key without its value. DA 01 03 64 promises three bytes of bonuses and has
    // one.
    const std::vector<Malformed> cases = {
        {"end-group tag after the id", "pt_mtt.CProtoAckNotifyPlayerReady", "08 07 0C"},
        {"end-group tag inside a purchase", "pt_mtt.CProtoNotifyBuyChip", "0A 03 08 01 0C 10 01"},
        {"purchase running past its length", "pt_mtt.CProtoNotifyBuyChip", "0A 0A 08 01 10 0A"},
        {"step not ending on a field boundary", "pt_mtt.CProtoRspMTTTextGuide", "28 01 22 01 08"},
        {"packed bonus cut short", "pt_mtt.CProtoContestDetailInfo", "DA 01 03 64"},
    };
    CheckMalformed(cases);
}

}  // namespace
