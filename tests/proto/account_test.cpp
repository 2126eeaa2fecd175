// Wire form of the wallet, transfer, payment, agent, administration, social,
// activity, task, lottery and bulletin messages of package proto: where they
// stand in the file and which command id carries each, the bytes that
// clients, the web back end and game servers expect, required fields at every
// depth, the one declared default, and what the hall passes on untouched.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game_client.pb.h"
#include "proto_checks.h"
#include "wire_bytes.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::Message;
using wiretest::CheckParses;
using wiretest::CheckRewrites;
using wiretest::FromHex;
using wiretest::NewMessage;
using wiretest::ParseCase;
using wiretest::Rewrite;
using wiretest::Sub;
using wiretest::ToHex;

// Looks among the messages compiled into the test program and gives null for a name that is not
// there. The runs test relies on that null to tell whether a neighbour is in the file, so callers
// check the result before using it. The pool owns the descriptor; nobody frees it.
const Descriptor* Find(const std::string& name) {
    return DescriptorPool::generated_pool()->FindMessageTypeByName("proto." + name);
}

// A message of the given name filled from its text form; required fields may
// be left out, as the hall's error replies do.
std::unique_ptr<Message> FromText(const std::string& name, const std::string& text) {
    // Only the package prefix is added here, so callers use the bare message name. A text that
    // leaves out required fields yields a message whose IsInitialized is false, and the
    // serialization test compares against exactly that.
    return wiretest::FromText("proto." + name, text);
}

// A stretch of messages declared one after another with nothing in between. The order of the list
// is itself checked, so a message added to the middle of a stretch in the schema needs its entry
// at the same place here.
struct MessageRun {
    // This name is used for lookup alone. If it is not found, the position of the run's first
    // message goes unchecked, while the order inside the run is still checked.
    const char* after;                                  // the message declared just before the run
    // The id is the number expected in the proto::cmd enum. Zero marks a message that is a part of
    // others and travels under no command of its own, such as SubBulletinInfo, which fills the
    // bulletin field of CProtoRspBulletin.
    std::vector<std::pair<const char*, int>> messages;  // name, command id (0: none)
};

// clang-format off
const std::vector<MessageRun> kRuns = {
    {"CProtoRspHistoryRound", {{"CProtoReqTransferCard", 1129}, {"CProtoRspTransferCard", 1130}}},
    {"CProtoNotifyRoomStatToLogger",
     {{"CProtoReqTargetInfo", 1131}, {"CProtoRspTargetInfo", 1132}, {"CProtoReqSetUserType", 1134},
      {"CProtoRspSetUserType", 1135}, {"CProtoReqGmCmd", 311}, {"CProtoRspGmCmd", 312},
      {"CProtoReqTransferLog", 1112}, {"CProtoRspTransferLog", 1113}, {"CProtoNotifyAddCardCount", 2005},
      {"CProtoNotifyPaymentNotice", 1388}}},
    {"CProtoReqOptAfterOutHu",
     {{"CProtoReqFengUser", 1136}, {"CProtoRspFengUser", 1137}, {"CProtoReqQueryRoom", 1138},
      {"CProtoRspQueryRoom", 1139}, {"CProtoReqGmDismissRoom", 1140}, {"CProtoRspGmDismissRoom", 1141},
      {"CProtoReqTransferLogByTime", 1114}, {"CProtoRspTransferLogByTime", 1115},
      {"CProtoReqTransferLogByMid", 1116}, {"CProtoRspTransferLogByMid", 1117}}},
    {"CProtoRspLocations",
     {{"CProtoReqActivity", 1120}, {"CProtoRspActivity", 1121}, {"CProtoReqGetFreeDiamond", 1122},
      {"CProtoRspGetFreeDiamond", 1123}, {"CProtoReqSharedDiamond", 1124}, {"CProtoRspSharedDiamond", 1125}}},
    {"CProtoRspMyRoomAckBorard",
     {{"CProtoReqRemarkNum", 1360}, {"CProtoRspRemarkNum", 1361}, {"CProtoReqDeleteRemark", 1362},
      {"CProtoRspDeleteRemark", 1363}, {"CProtoReqEditRemark", 1364}, {"CProtoRspEditRemark", 1365},
      {"CProtoReqRemarkList", 1366}, {"CProtoRspRemarkList", 1367}, {"CProtoReqPersonalInfoSetting", 1373},
      {"CProtoRspPersonalInfoSetting", 1374}}},
    {"CProtoRspMyCollectionList",
     {{"CProtoReqGetPersonalNikeSettingCost", 1375}, {"CProtoRspGetPersonalNikeSettingCost", 1376},
      {"CProtoReqPersonalNikeSetting", 1377}, {"CProtoRspPersonalNikeSetting", 1378},
      {"CProtoReqGetVipCfg", 1386}, {"CProtoRspGetVipCfg", 1387}, {"CProtoNotifyActionEvent", 1389},
      {"CProtoReqBindAgent", 1390}, {"CProtoRspBindAgent", 1391}, {"CProtoNotifyFundChange", 1392},
      {"CProtoReqMemberHeadImageUrl", 1394}, {"CProtoRspMemberHeadImageUrl", 1395},
      {"CProtoReqMutedUser", 1155}, {"CProtoRspMutedUser", 1156}, {"CProtoReqUserShieldInfo", 1157},
      {"CProtoRspUserShieldInfo", 1158}, {"CProtoReqShieldUser", 1258}, {"CProtoRspShieldUser", 1259},
      {"CProtoReqTurntableLog", 1260}, {"CProtoTurntableLogItem", 0}, {"CProtoRspTurntableLog", 1261},
      {"CProtoReqTasks", 1262}, {"CProtoRspTasks", 1263}, {"CProtoReqTakeTaskReward", 1264},
      {"CProtoRspTakeTaskReward", 1265}, {"CProtoReqAddTaskValue", 1266}, {"CProtoNotifyLotteryCfg", 1267}}},
    {"CProtoRspHundredRecordList",
     {{"CProtoNotifyChangeHundredConfig", 1301}, {"CProtoNotifyChangeRobotConfig", 1302},
      {"SubBulletinInfo", 0}, {"CProtoReqBulletin", 1400}, {"CProtoRspBulletin", 1401},
      {"CProtoReqBulletinList", 1402}, {"CProtoRspBulletinList", 1403}, {"CProtoNotifyBulletinInfo", 1404},
      {"CProtoReqPhpCmd", 315}, {"CProtoRspPhpCmd", 316}, {"CProtoReqPlayerClubFund", 1500},
      {"CProtoRspPlayerClubFund", 1501}}},
};
// clang-format on

// Each run lies whole right after its neighbour (checked once the neighbour
// is in the file), the last one ends the file, and each message travels under
// the command id named after it.
TEST(AccountMessages, RunsStandAfterTheirNeighboursAndTravelUnderTheirIds) {
    for (const MessageRun& run : kRuns) {
        SCOPED_TRACE(std::string("run after ") + run.after);
        // A value of -1 means that no position is known yet. Descriptor indexes start at 0, so it
        // cannot be mistaken for a real one.
        int previous = -1;
        // With the neighbour at index 40, for instance, CProtoReqTransferCard must be at 41 and
        // CProtoRspTransferCard at 42.
        if (const Descriptor* after = Find(run.after)) previous = after->index();
        for (const auto& [name, id] : run.messages) {
            SCOPED_TRACE(name);
            const Descriptor* d = Find(name);
            // A failed ASSERT leaves the whole test, not just this round of the loop. The uses of
            // d below, and the unchecked Find of the last message after the loops, depend on that.
            ASSERT_NE(d, nullptr);
            // An index counts a message among its siblings. Were one of these nested in another
            // message, its index would belong to a different numbering and the comparison below
            // would mean nothing.
            ASSERT_EQ(d->containing_type(), nullptr);
            // Skipped only for the first message of a run whose neighbour was not found. From the
            // second message on, previous holds a real index.
            if (previous >= 0) {
                EXPECT_EQ(d->index(), previous + 1);
            }
            // Taken from the descriptor and not counted up from the old value, so one message out
            // of place does not make the messages after it fail as well.
            previous = d->index();

            // The enum names its values without the prefix: CProtoReqTasks is looked up as
            // ReqTasks and must be 1262. substr throws on a name shorter than six characters, so
            // the table must hold none.
            const std::string plain = std::string(name).substr(6);  // without "CProto"
            proto::cmd value;
            // Here the lookup has to fail. If the enum gained a value of this name, the message
            // would have become a command and its entry would need the new id.
            if (id == 0) {
                EXPECT_FALSE(proto::cmd_Parse(plain, &value));
            } else {
                // This must be an ASSERT: cmd_Parse sets value only when it finds the name, so
                // going on after a failure would compare an unset variable.
                ASSERT_TRUE(proto::cmd_Parse(plain, &value));
                EXPECT_EQ(value, id);
            }
        }
    }
    // Any message generated from the same schema file leads to its descriptor; CProtoCard is used
    // just to reach it.
    const auto* file = proto::CProtoCard::descriptor()->file();
    // The count covers top-level messages only, and indexes start at 0, so the last one stands at
    // count minus 1. A message appended to the schema file makes this fail until kRuns ends with
    // it.
    EXPECT_EQ(Find(kRuns.back().messages.back().first)->index(), file->message_type_count() - 1);

    // Nested messages keep the class names other code uses.
    EXPECT_EQ(proto::CProtoRspTransferLog_CProtoItem::descriptor()->full_name(),
              "proto.CProtoRspTransferLog.CProtoItem");
    // The C++ class of a nested message joins outer and inner name with an underscore, while the
    // full name joins them with a dot. Moving the inner message to the top level would break this
    // line at compile time or in the comparison.
    EXPECT_EQ(proto::CProtoRspActivity_activity::descriptor()->full_name(),
              "proto.CProtoRspActivity.activity");
    EXPECT_EQ(proto::CProtoRspRemarkList_CProtoItem::descriptor()->full_name(),
              "proto.CProtoRspRemarkList.CProtoItem");
}

// Each case is a round trip: text to message, message to bytes, bytes back to a message, and that
// message to bytes again. The written-out hex pins field numbers and wire types, which a round
// trip alone would not, since both directions would change together.
TEST(AccountMessages, SerializeToTheExpectedBytesAndParseBack) {
    // One message may have several cases, usually one with its optional fields or list items left
    // out and one with them filled in.
    struct Case {
        const char* message;
        // A field named here is present even when its value is zero or empty, and is therefore
        // written: "level: 0" gives 28 00. A field not named gives no bytes at all.
        std::string text;
        // A tag byte is the field number times 8 plus the wire type, so 08 is field 1 as a varint
        // and 12 is field 2 with a length. Spacing is free, because the comparison brings both
        // sides to one form.
        std::string hex;
    };
    // It has 32 characters, which is why the length byte after tag 4A in the card notice is 20 in
    // hex. A sign of another length needs that byte changed too.
    const std::string sign = "0123456789abcdef0123456789abcdef";
    // Varints carry seven bits a byte, lowest first: 1001 is E9 07 (105 + 7 * 128) and 300 is AC
    // 02 (44 + 2 * 128). A negative int32 is extended to 64 bits and takes ten bytes, so -2 is FE,
    // eight times FF, then 01. In the activity case each list element has its own tag 0A and
    // length 04 before its four bytes.
    const std::vector<Case> cases = {
        // Wallet, transfers, payments, agents.
        {"CProtoReqTransferCard", "target: 7 count: \"12.5\" opt_type: 1 gold_type: 2 op_user: 2",
         "08 07 12 04 31 32 2E 35 18 01 20 02 30 02"},
        {"CProtoReqTransferCard", "target: 7 count: \"10\" opt_type: 2", "08 07 12 02 31 30 18 02"},
        {"CProtoRspTransferCard", "error: -2 gold_type: 1", "08 FE FF FF FF FF FF FF FF FF 01 18 01"},
        {"CProtoRspTransferLog", "items { name: \"a\" mid: 3 transfer_count: 10 time: \"t\" }",
         Sub("0A", "0A 01 61 10 03 18 0A 22 01 74")},
        {"CProtoRspTransferLogByTime", "items { mid: 3 name: \"a\" transfer_count: \"1.0\" log_time: \"t\" }",
         Sub("0A", "08 03 12 01 61 1A 03 31 2E 30 22 01 74")},
        {"CProtoReqTransferLogByTime", "mid: 5 start: \"20260101\" end: \"20260131\"",
         "08 05 12 08 " + ToHex("20260101") + " 1A 08 " + ToHex("20260131")},
        {"CProtoRspTransferLogByMid", "items { transfer_count: \"1.0\" log_time: \"t\" }",
         Sub("0A", "0A 03 31 2E 30 12 01 74")},
        {"CProtoNotifyAddCardCount",
         "type: 1 mid: 1001 price: 6 diamond: 60 level: 0 club_id: 0 order_id: \"A1\" pay_type: 2 sign: \"" +
             sign + "\"",
         "08 01 10 E9 07 18 06 20 3C 28 00 30 00 3A 02 41 31 40 02 4A 20 " + ToHex(sign)},
        {"CProtoNotifyPaymentNotice", "err: 0 type: 2 mid: 5 nikename: \"n\" param: 3",
         "08 00 10 02 18 05 22 01 6E 28 03"},
        {"CProtoNotifyPaymentNotice",
         "err: 0 type: 3 mid: 5 nikename: \"\" param: 30 club_id: 9 club_name: \"c\"",
         "08 00 10 03 18 05 22 00 28 1E 30 09 3A 01 63"},
        {"CProtoReqGetVipCfg", "", ""},
        {"CProtoRspGetVipCfg", "cur_vip: 0 time: \"\"", "10 00 1A 00"},
        {"CProtoRspGetVipCfg",
         "item { vip: 1 create_club_count: 2 create_room_count: 3 enable_perm: true remark_count: 50 "
         "price: 100 } cur_vip: 1 time: \"t\"",
         Sub("0A", "08 01 10 02 18 03 20 01 28 32 30 64") + " 10 01 1A 01 74"},
        {"CProtoRspBindAgent", "err: -98 bind_agent: 1001", "08 9E FF FF FF FF FF FF FF FF 01 10 E9 07"},
        {"CProtoNotifyFundChange", "mid: 5 cur_fund: \"12.5\" club_id: 9 change: \"-2.5\"",
         "08 05 12 04 31 32 2E 35 18 09 22 04 2D 32 2E 35"},
        {"CProtoRspPlayerClubFund", "mid: 5 cur_fund: \"0.0\" club_id: 9", "08 05 12 03 30 2E 30 18 09"},
        // Administration and back-end commands.
        {"CProtoReqTargetInfo", "mid: 5 gold_type: 2", "08 05 28 02"},
        {"CProtoRspTargetInfo",
         "error: 0 mid: 5 name: \"a\" user_type: 1 user_status: 0 remain_gold: \"30.0\" gold_type: 2 "
         "user_muted: 1",
         "08 00 10 05 1A 01 61 20 01 28 00 32 04 33 30 2E 30 38 02 40 01"},
        {"CProtoReqGmCmd", "cmd: \"load cfg\"", "0A 08 " + ToHex("load cfg")},
        {"CProtoRspQueryRoom", "err: 0 names: \"a\" names: \"b\"", "08 00 12 01 61 12 01 62"},
        {"CProtoNotifyActionEvent", "mid: 5 event_id: 2 room_id: 300", "08 05 10 02 28 AC 02"},
        {"CProtoNotifyChangeHundredConfig", "", ""},
        {"CProtoNotifyChangeRobotConfig", "", ""},
        {"CProtoReqPhpCmd", "cmd: \"{\\\"cmd\\\":\\\"x\\\"}\"", "0A 0B " + ToHex("{\"cmd\":\"x\"}")},
        // Social and personal settings.
        {"CProtoReqRemarkNum", "", ""},
        {"CProtoReqRemarkList", "", ""},
        {"CProtoReqGetPersonalNikeSettingCost", "", ""},
        {"CProtoRspEditRemark", "err: 0", "08 00"},  // the hall fills nothing else
        {"CProtoRspRemarkList",
         "err: 0 item { nick: \"n\" remark: \"r\" play_mark: \"p\" head_img: \"\" mid: 5 }",
         "08 00 " + Sub("12", "0A 01 6E 12 01 72 1A 01 70 22 00 28 05")},
        {"CProtoRspPersonalInfoSetting", "err: 0 head_img: \"h\" sex: -1 personal_sign: \"\"",
         "08 00 12 01 68 18 FF FF FF FF FF FF FF FF FF 01 22 00"},
        {"CProtoRspGetPersonalNikeSettingCost", "err: -85 is_first: true cost: 10 gold: 3 enable: true",
         "08 AB FF FF FF FF FF FF FF FF 01 10 01 18 0A 20 03 28 01"},
        {"CProtoRspPersonalNikeSetting", "err: -89 nike: \"n\"", "08 A7 FF FF FF FF FF FF FF FF 01 12 01 6E"},
        {"CProtoReqMemberHeadImageUrl", "", ""},
        {"CProtoReqMemberHeadImageUrl", "mids: 1 mids: 300", "08 01 08 AC 02"},
        {"CProtoRspMemberHeadImageUrl", "err: 0", "08 00"},
        {"CProtoRspMemberHeadImageUrl", "err: 0 items { name: \"a\" mid: 7 imgURL: \"u\" }",
         "08 00 " + Sub("12", "0A 01 61 10 07 1A 01 75")},
        {"CProtoRspShieldUser", "err: -257 target_mid: 7 status: 1",
         "08 FF FD FF FF FF FF FF FF FF 01 10 07 18 01"},
        {"CProtoRspUserShieldInfo", "target_mid: 7 status: 0", "08 07 10 00"},
        // Activities, tasks and the lottery.
        {"CProtoRspActivity",
         "m_activitys { m_type: 1 m_open: true } m_activitys { m_type: 2 m_open: false }",
         "0A 04 08 01 10 01 0A 04 08 02 10 00"},
        {"CProtoRspGetFreeDiamond", "m_get_diamond_count: 5", "08 05"},
        {"CProtoRspSharedDiamond", "m_diamondNum: 0", "08 00"},
        {"CProtoRspTurntableLog", "err: 0 m_Mid: 7 m_CurPage: 0 m_TotalPages: 0", "08 00 10 07 18 00 20 00"},
        {"CProtoRspTurntableLog",
         "err: 0 m_Mid: 7 m_CurPage: 1 m_TotalPages: 1 "
         "m_TruntableLog { m_Type: 5 m_Reward: 20 m_Time: \"t\" m_RewardType: 1 }",
         "08 00 10 07 18 01 20 01 " + Sub("2A", "08 05 10 14 1A 01 74 20 01")},
        {"CProtoReqTasks", "", ""},
        {"CProtoRspTasks",
         "tasks { id: 3 name: \"x\" type: 1 value: 2 condtion: 5 reward: 10 state: 0 } type: 0",
         Sub("0A", "08 03 12 01 78 18 01 20 02 28 05 30 0A 38 00") + " 10 00"},
        {"CProtoReqTakeTaskReward", "id: 1 type: 5", "08 01 18 05"},
        // A successful claim carries no err at all.
        {"CProtoRspTakeTaskReward", "id: 3 reaward: 5 type: 5 lotteryinfo { id: 2 reward: 5 name: \"x\" }",
         "10 03 18 05 20 05 " + Sub("2A", "08 02 10 05 1A 01 78")},
        {"CProtoRspTakeTaskReward", "err: 1 id: 3", "08 01 10 03"},
        {"CProtoReqAddTaskValue", "m_Mid: 5 m_TaskType: 2 m_TaskValue: 1", "08 05 10 02 18 01"},
        {"CProtoNotifyLotteryCfg", "lotteryinfo { id: 1 reward: 5 probability: 30 name: \"x\" }",
         Sub("0A", "08 01 10 05 18 1E 22 01 78")},
        // Bulletins.
        {"SubBulletinInfo", "bulletin_id: 1 read_flag: false bulletin_title_tc: \"t\"",
         "08 01 18 00 42 01 74"},
        {"CProtoReqBulletin", "", ""},
        {"CProtoRspBulletin",
         "mid: 7 bulletin { bulletin_id: 3 bulletin_message: \"m\" read_flag: true bulletin_title: \"t\" } "
         "all_read: true",
         "08 07 " + Sub("12", "08 03 12 01 6D 18 01 22 01 74") + " 18 01"},
        {"CProtoRspBulletinList", "mid: 7 cur_page: 0 total_pages: 0", "10 07 18 00 20 00"},
        {"CProtoRspBulletinList",
         "bulletin_list { bulletin_id: 4 read_flag: false } bulletin_list { bulletin_id: 3 read_flag: true } "
         "mid: 7 cur_page: 1 total_pages: 1",
         Sub("0A", "08 04 18 00") + " " + Sub("0A", "08 03 18 01") + " 10 07 18 01 20 01"},
        {"CProtoNotifyBulletinInfo",
         "bulletin_id: 3 bulletin_message: \"m\" read_flag: false mid: 7 all_read: false",
         "08 03 12 01 6D 18 00 20 07 28 00"},
    };
    for (const Case& c : cases) {
        // Several cases share a message name, so the text is part of the trace; without it a
        // failure would not show which of them broke.
        SCOPED_TRACE(std::string(c.message) + " {" + c.text + "}");
        auto m = FromText(c.message, c.text);
        std::string bytes;
        // The partial form is needed because some cases lack required fields, as
        // CProtoRspEditRemark does with just "err: 0". The ordinary call demands a complete
        // message.
        ASSERT_TRUE(m->SerializePartialToString(&bytes));
        // The expected hex goes to bytes and back so that both sides are spaced alike, however the
        // case was pieced together. Comparing hex instead of raw bytes also keeps a failure
        // readable.
        EXPECT_EQ(ToHex(bytes), ToHex(FromHex(c.hex)));

        // The same bytes parse back into the same message and are written alike.
        auto back = NewMessage(std::string("proto.") + c.message);
        // A full parse reports failure when required fields are missing, so its result must match
        // whether the original was complete. For CProtoRspEditRemark with 08 00 both sides are
        // false, and that counts as a pass.
        EXPECT_EQ(back->ParseFromString(bytes), m->IsInitialized());
        // Parsing starts by clearing the message, so nothing from the attempt above is left over.
        // This call accepts missing required fields and fails only on malformed bytes, which lets
        // incomplete replies be compared as well.
        ASSERT_TRUE(back->ParsePartialFromString(bytes));
        // The debug text shows which fields are present and prints unrecognized ones by number, so
        // a field that came back as unknown or lost its explicit zero is noticed here.
        EXPECT_EQ(back->DebugString(), m->DebugString());
        std::string again;
        ASSERT_TRUE(back->SerializePartialToString(&again));
        EXPECT_EQ(ToHex(again), ToHex(bytes));
    }
}

// Each case gives a message, a body and whether a full parse must accept it. The refusals mostly
// come in near pairs with an accepted body that differs by one field, so a field that turns from
// required to optional, or the reverse, flips a result.
TEST(AccountMessages, ParseChecksRequiredFieldsAtEveryDepth) {
    // One complete item of six fields, ending in 28 32 (field 5, 50) and 30 64 (field 6, 100). The
    // refused variant further down stops after 28 32 and so lacks the price.
    const std::string kVipItem = "08 01 10 02 18 03 20 01 28 32 30 64";
    // One complete task of seven fields. The refused list below puts a second task after it that
    // lacks the closing 38 00, the state, and that single gap must fail the whole reply.
    const std::string kTask = "08 03 12 01 78 18 01 20 02 28 05 30 0A 38 00";
    // A field sent with the wrong wire type is treated as unknown, not as an error in itself. In
    // 08 07 10 0A 18 01 the 10 says field 2 is a varint where a string is declared, so count stays
    // absent and the parse fails for the missing field. The two malformed bodies fail earlier: 08
    // is a tag without a value, and 12 05 61 announces five bytes but brings one.
    const std::vector<ParseCase> cases = {
        // Requests without required fields take an empty body; so do the
        // requests whose body the hall never reads.
        {"CProtoReqGetVipCfg", "", true},
        {"CProtoReqRemarkNum", "", true},
        {"CProtoReqRemarkList", "", true},
        {"CProtoReqGetPersonalNikeSettingCost", "", true},
        {"CProtoReqMemberHeadImageUrl", "", true},
        {"CProtoReqActivity", "", true},
        {"CProtoReqGetFreeDiamond", "", true},
        {"CProtoReqSharedDiamond", "", true},
        {"CProtoReqTasks", "", true},
        {"CProtoReqBulletin", "", true},
        {"CProtoReqBulletinList", "", true},
        {"CProtoNotifyChangeHundredConfig", "", true},
        {"CProtoNotifyChangeRobotConfig", "", true},
        {"CProtoRspTakeTaskReward", "", true},
        {"CProtoRspBulletinList", "", true},
        // Required fields of the message itself.
        {"CProtoReqTransferCard", "08 07 12 00", false},
        {"CProtoReqTransferCard", "08 07 12 00 18 01", true},
        {"CProtoReqTransferCard", "08 07 10 0A 18 01", false},  // count as a number is no count
        {"CProtoNotifyAddCardCount", "08 01 10 02 18 03 20 04 28 00 30 00", true},
        {"CProtoNotifyAddCardCount", "08 01 10 02 18 03 20 04 28 00 3A 00 40 01 4A 00", false},
        {"CProtoNotifyPaymentNotice", "08 00 10 01 18 05 28 03", false},
        {"CProtoReqSetUserType", "08 05", false},
        {"CProtoReqSetUserType", "08 05 10 01", true},
        {"CProtoReqFengUser", "08 05", false},
        {"CProtoReqFengUser", "08 05 10 01", true},
        {"CProtoReqMutedUser", "08 05", false},
        {"CProtoReqMutedUser", "08 05 10 01", true},
        {"CProtoReqTargetInfo", "28 01", false},
        {"CProtoReqGmCmd", "", false},
        {"CProtoReqPhpCmd", "", false},
        {"CProtoNotifyActionEvent", "08 05", false},
        {"CProtoNotifyActionEvent", "08 05 10 02", true},
        {"CProtoNotifyFundChange", "08 05 12 03 30 2E 30", false},
        {"CProtoReqPlayerClubFund", "08 05", false},
        {"CProtoReqTransferLogByTime", "08 05 12 00", false},
        {"CProtoReqTransferLogByMid", "08 05", false},
        {"CProtoReqEditRemark", "08 05 12 00", false},
        {"CProtoReqEditRemark", "08 05 12 00 1A 00", true},
        {"CProtoRspEditRemark", "08 00", false},
        {"CProtoReqPersonalInfoSetting", "0A 00 1A 00", false},
        {"CProtoReqPersonalNikeSetting", "", false},
        {"CProtoReqShieldUser", "08 07", false},
        {"CProtoReqTakeTaskReward", "08 01", false},
        {"CProtoReqTakeTaskReward", "08 01 10 05", false},  // field 2 is not the type
        {"CProtoReqTakeTaskReward", "08 01 10 09 18 05", true},
        {"CProtoReqAddTaskValue", "08 05 10 02", false},
        {"CProtoRspGetVipCfg", Sub("0A", kVipItem) + " 1A 00", false},  // no cur_vip
        {"CProtoNotifyBulletinInfo", "08 03", false},
        {"CProtoNotifyBulletinInfo", "12 01 6D", false},
        {"CProtoNotifyBulletinInfo", "08 03 12 00", true},
        {"SubBulletinInfo", "08 03", false},
        // Inside embedded messages, singly or in any element of a list.
        {"CProtoRspTransferLog", Sub("0A", "0A 00 10 03 18 0A 22 00"), true},
        {"CProtoRspTransferLog", Sub("0A", "0A 00 10 03 18 0A 22 00") + " " + Sub("0A", "0A 00 10 03 18 0A"),
         false},
        {"CProtoRspTransferLogByTime", Sub("0A", "08 03 12 00 1A 00"), false},
        {"CProtoRspTransferLogByMid", Sub("0A", "0A 00"), false},
        {"CProtoRspGetVipCfg", Sub("0A", kVipItem) + " 10 01 1A 00", true},
        {"CProtoRspGetVipCfg", Sub("0A", "08 01 10 02 18 03 20 01 28 32") + " 10 01 1A 00", false},
        {"CProtoRspRemarkList", "08 00 " + Sub("12", "0A 00 12 00 1A 00 22 00"), false},
        {"CProtoRspMemberHeadImageUrl", "08 00 " + Sub("12", "0A 00 10 07"), false},
        {"CProtoRspMemberHeadImageUrl", "08 00 " + Sub("12", "0A 00 10 07 1A 00"), true},
        {"CProtoRspActivity", Sub("0A", "08 01 10 01") + " " + Sub("0A", "08 02"), false},
        {"CProtoRspTurntableLog", "08 00 10 07 " + Sub("2A", "08 05 10 14 1A 00"), true},  // no reward type
        {"CProtoRspTurntableLog", "08 00 10 07 " + Sub("2A", "08 05 10 14 20 01"), false},
        {"CProtoRspTasks", Sub("0A", kTask), true},
        {"CProtoRspTasks", Sub("0A", kTask) + " " + Sub("0A", "08 03 12 01 78 18 01 20 02 28 05 30 0A"),
         false},
        {"CProtoRspTakeTaskReward", "10 03 " + Sub("2A", "08 02 10 05"), false},
        {"CProtoNotifyLotteryCfg", Sub("0A", "08 01 10 05 18 1E"), false},
        {"CProtoRspBulletin", Sub("12", "08 03"), false},
        {"CProtoRspBulletin", Sub("12", "08 03 18 01"), true},
        {"CProtoRspBulletinList", Sub("0A", "08 04 18 00") + " " + Sub("0A", "08 03 12 01 6D"), false},
        // Malformed data.
        {"CProtoReqBulletin", "08", false},
        {"CProtoRspQueryRoom", "08 00 12 05 61", false},
    };
    // The cases carry bare message names; the package is passed once for all of them.
    CheckParses("proto", cases);
}

// Covers two separate questions for an optional field: what it reads as, and whether it counts as
// present. The loop checks both through reflection on empty messages, and the part after it
// follows op_user, whose default is not zero, through parsing, setting, writing and clearing.
TEST(AccountMessages, AbsentFieldsReadTheirDefaultsWithoutBeingPresent) {
    struct Case {
        const char* message;
        const char* field;
        // Written as text format prints it, so that numbers, booleans and strings fit one type.
        // Strings come with their quotes, which is why an empty one is two quote characters and
        // not an empty text.
        const char* value;
    };
    // The fields here must be single ones, not lists, because they are printed below without an
    // element index and asked for presence.
    const Case cases[] = {
        {"CProtoReqTransferCard", "op_user", "1"},  // the only declared default
        {"CProtoReqTransferCard", "gold_type", "0"},
        {"CProtoReqTransferCard", "gm_type", "0"},
        {"CProtoRspTransferCard", "remain_card", "0"},
        {"CProtoNotifyAddCardCount", "pay_type", "0"},
        {"CProtoNotifyAddCardCount", "sign", "\"\""},
        {"CProtoReqTargetInfo", "gold_type", "0"},
        {"CProtoReqTasks", "type", "0"},
        {"CProtoRspTakeTaskReward", "err", "0"},
        {"CProtoTurntableLogItem", "m_RewardType", "0"},
        {"CProtoReqBulletin", "bulletin_id", "0"},
        {"CProtoNotifyBulletinInfo", "read_flag", "false"},
        {"SubBulletinInfo", "bulletin_message", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message) + "." + c.field);
        auto m = NewMessage(std::string("proto.") + c.message);
        const auto* f = m->GetDescriptor()->FindFieldByName(c.field);
        // A misspelt or renamed field gives null, and the reflection calls below must not be
        // reached with it.
        ASSERT_NE(f, nullptr);
        // Parsed from a body that lacks it: absent, and reads the default.
        ASSERT_TRUE(m->ParsePartialFromString(""));
        // Code that tells "not sent" from "sent as 0" depends on this staying false even though
        // reading the field gives a usable value.
        EXPECT_FALSE(m->GetReflection()->HasField(*m, f));
        std::string value;
        // The -1 is the index that text format expects for a field that is not a list. The field
        // is absent at this point, so what gets printed is its default.
        google::protobuf::TextFormat::PrintFieldValueToString(*m, f, -1, &value);
        EXPECT_EQ(value, c.value);
    }

    // A default is not written; the same value set on purpose is.
    proto::CProtoReqTransferCard transfer;
    // The body holds target 7, count "10" and opt_type 1, which is enough for a full parse, and
    // has no field 6, where op_user travels.
    ASSERT_TRUE(transfer.ParseFromString(FromHex("08 07 12 02 31 30 18 01")));
    EXPECT_FALSE(transfer.has_op_user());
    EXPECT_EQ(transfer.op_user(), 1);
    std::string bytes;
    // Serializing replaces what the string held before, so the same variable serves again below
    // without being cleared.
    ASSERT_TRUE(transfer.SerializeToString(&bytes));
    EXPECT_EQ(ToHex(bytes), "08 07 12 02 31 30 18 01");
    // Setting a field marks it present even when the value equals its default, so two bytes are
    // added: 30 is field 6 as a varint, followed by 01.
    transfer.set_op_user(1);
    ASSERT_TRUE(transfer.SerializeToString(&bytes));
    EXPECT_EQ(ToHex(bytes), "08 07 12 02 31 30 18 01 30 01");
    // An explicit 0 is kept apart from the default.
    ASSERT_TRUE(transfer.ParseFromString(FromHex("08 07 12 02 31 30 18 01 30 00")));
    // Presence decides here, not the value: an op_user sent as 0 must not be turned into 1.
    EXPECT_TRUE(transfer.has_op_user());
    EXPECT_EQ(transfer.op_user(), 0);
    // Clearing removes presence and brings back the declared default, so the field reads 1 again
    // and not the 0 it was sent with.
    transfer.clear_op_user();
    EXPECT_EQ(transfer.op_user(), 1);
}

// What the hall relays (payment notices to game servers, action events to the
// logger, configuration notices) and what it parses then writes again keeps
// every field it does not know, nested ones included, after the declared ones.
TEST(AccountMessages, UndeclaredFieldsAreKeptAndWrittenAfterTheDeclaredOnes) {
    // Fields 1 to 6 of the card notice, enough for a full parse; the parsing test shows that a
    // body without field 6 is refused. The case using it can thus add fields around it freely.
    const std::string kPay = "08 01 10 02 18 03 20 04 28 00 30 00";
    // Each case gives the bytes read and the bytes expected when they are written again. In the
    // card notice, 50 05 (field 10) arrives first and leaves last, behind the known 4A 00. An
    // unknown field inside a list element moves to the end of that element, not of the whole
    // message. In the last case 0A 03 01 AC 02 packs ids 1 and 300, then 08 05 adds 5, and all
    // three come out with their own 08 tag in the same order.
    const std::vector<Rewrite> cases = {
        {"CProtoNotifyChangeHundredConfig", "0A 02 68 69", "0A 02 68 69"},
        {"CProtoNotifyChangeRobotConfig", "08 01 15 01 00 00 00", "08 01 15 01 00 00 00"},
        {"CProtoNotifyAddCardCount", "50 05 " + kPay + " 4A 00", kPay + " 4A 00 50 05"},
        {"CProtoNotifyActionEvent", "30 09 08 05 10 02", "08 05 10 02 30 09"},
        // The numbers the target-info request does not use stay aside.
        {"CProtoReqTargetInfo", "10 02 18 03 08 05", "08 05 10 02 18 03"},
        {"CProtoReqTakeTaskReward", "10 09 08 01 18 05", "08 01 18 05 10 09"},
        {"CProtoReqGetVipCfg", "08 01", "08 01"},
        {"CProtoRspTransferLog", Sub("0A", "2A 01 78 0A 00 10 03 18 0A 22 00"),
         Sub("0A", "0A 00 10 03 18 0A 22 00 2A 01 78")},
        {"CProtoRspBulletinList", Sub("0A", "4A 01 78 08 03 18 01") + " 10 07",
         Sub("0A", "08 03 18 01 4A 01 78") + " 10 07"},
        // A packed list of ids is accepted and written one tag per id.
        {"CProtoReqMemberHeadImageUrl", "0A 03 01 AC 02 08 05", "08 01 08 AC 02 08 05"},
    };
    // Order matters in this comparison, so a case whose unknown fields come back intact but in
    // front of the declared ones fails.
    CheckRewrites("proto", cases);

    // gold_type travels as number 5 only: a 2 on the wire is not it.
    proto::CProtoReqTargetInfo target;
    // An unknown number does not fail a parse: 10 02 is field 2, it is set aside, and the required
    // mid from 08 05 is enough.
    ASSERT_TRUE(target.ParseFromString(FromHex("08 05 10 02")));
    EXPECT_FALSE(target.has_gold_type());
    // Tag 28 is field 5 as a varint. Parsing into the same object clears it first, so the value
    // read next comes from this body alone.
    ASSERT_TRUE(target.ParseFromString(FromHex("08 05 28 02")));
    EXPECT_EQ(target.gold_type(), 2);

    // The field 2 of a claim plays no part in it.
    proto::CProtoReqTakeTaskReward claim;
    // Here 10 09 is the undeclared field 2 and 18 05 is field 3, the type. If type were ever moved
    // to number 2, it would read 9 below instead of 5.
    ASSERT_TRUE(claim.ParseFromString(FromHex("08 01 10 09 18 05")));
    EXPECT_EQ(claim.id(), 1);
    EXPECT_EQ(claim.type(), 5);
}

}  // namespace
