// Command ids, result codes and the small enumerations of package proto.
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "game_client.pb.h"

namespace {

using google::protobuf::EnumDescriptor;

// "name=number name=number ..." in declaration order.
std::string Values(const EnumDescriptor* e) {
    // The whole enumeration becomes one string, so a single comparison notices a value that was
    // added, dropped, renamed, renumbered or moved. The blank goes in front of every value but the
    // first, which leaves none at either end.
    std::string out;
    for (int i = 0; i < e->value_count(); ++i) {
        if (i) out += ' ';
        out += e->value(i)->name() + "=" + std::to_string(e->value(i)->number());
    }
    return out;
}

// An index here is a place in the declaration, not a command number. The count fixes the length,
// the table pins chosen places, and the loop below checks how neighbouring numbers relate.
TEST(CommandIds, DeclarationOrderCountAndChosenValues) {
    const EnumDescriptor* e = proto::cmd_descriptor();
    // This has to stop the test on a mismatch, because the code below reads fixed places up to
    // index 230, and the descriptor must not be asked for a place it does not have.
    ASSERT_EQ(e->value_count(), 231);

    struct Case {
        int index;
        const char* name;
        int number;
    };
    // The chosen rows sit mostly where the numbering jumps. Places 111 and 112 go from 359 to
    // 1000, and places 194 and 195 fall back from 1395 to 1150. Place 230 is the last one of 231.
    const Case cases[] = {
        {0, "ReqLogin", 1},
        {1, "RspLogin", 2},
        {2, "ReqLoginServer", 11},
        {111, "NotifyPlayerResule", 359},
        {112, "CLIENT_TO_GAME_CMD_END", 1000},
        {113, "ReqHistoryRecord", 1090},
        {150, "RsqCardLog", 1143},
        {173, "NotifyMyRoomAckBorard", 1372},
        {194, "RspMemberHeadImageUrl", 1395},
        {195, "ReqReplaySSS", 1150},
        {219, "RspPlayerClubFund", 1501},
        {220, "CLIENT_CMD_END", 2000},
        {221, "ReqServerRegist", 2001},
        {226, "RspServerRegist", 2008},
        {227, "SERVER_INNER_CMD_END", 3000},
        {228, "ReqWriteLog", 3001},
        {229, "NotifyRoomStatToLogger", 3002},
        {230, "CLINENT_TO_POKER_CMD_END", 8000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(e->value(c.index)->name(), c.name) << c.index;
        EXPECT_EQ(e->value(c.index)->number(), c.number) << c.index;
    }

    // Rising numbers everywhere but at the one run declared out of order.
    std::set<int> numbers;
    // Comparing neighbours cannot rule out duplicates, because the run that starts again at 1150
    // overlaps numbers declared before it. The set covers that: a number used twice would leave it
    // with fewer than 231 entries.
    for (int i = 0; i < e->value_count(); ++i) {
        numbers.insert(e->value(i)->number());
        // Place 0 has no predecessor, and place 195 is where the order breaks. Both are left out
        // of the comparison.
        if (i > 0 && i != 195) {
            EXPECT_LT(e->value(i - 1)->number(), e->value(i)->number()) << e->value(i)->name();
        }
    }
    EXPECT_EQ(numbers.size(), 231u);
    // This pins the one exception. If the late run were moved into numeric order, the skipped
    // place above would no longer be the right one, and this line would fail.
    EXPECT_GT(e->value(194)->number(), e->value(195)->number());

    EXPECT_EQ(proto::cmd_MIN, 1);
    EXPECT_EQ(proto::cmd_MAX, 8000);
    // The array size is the highest number plus one, so an array indexed directly by command needs
    // 8001 slots although only 231 numbers are named.
    EXPECT_EQ(proto::cmd_ARRAYSIZE, 8001);
    EXPECT_EQ(proto::ReqUserData, 1144);
    EXPECT_EQ(proto::NotifyErrorCode, 325);
}

// Three lookups must agree on a number: the validity function, the descriptor search and the name
// function. A number without a name is no failure for the last one; it gives an empty string.
TEST(CommandIds, ValidityAndNamesByNumber) {
    struct Case {
        int number;
        bool valid;
        const char* name;  // what a failed request's error notice carries
    };
    // The invalid rows lie in gaps and just past the ends of runs. For example 3 falls between 2
    // and 11, 999 comes right before 1000, and 1502 and 3003 follow the last numbers of their
    // runs.
    const Case cases[] = {
        {1000, true, "CLIENT_TO_GAME_CMD_END"},
        {2000, true, "CLIENT_CMD_END"},
        {3000, true, "SERVER_INNER_CMD_END"},
        {8000, true, "CLINENT_TO_POKER_CMD_END"},
        {1144, true, "ReqUserData"},
        {1146, true, "ReqPlayerStat"},  // shared with another package; ours wins here
        {1153, true, "RspGoldCost"},
        {2002, true, "NotifyClientClosed"},
        {3, false, ""},
        {999, false, ""},
        {1160, false, ""},
        {1502, false, ""},
        {3003, false, ""},
        {0, false, ""},
        {-1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(proto::cmd_IsValid(c.number), c.valid);
        const auto* v = proto::cmd_descriptor()->FindValueByNumber(c.number);
        // The search returns null for an unknown number, so the name is read only after the test,
        // and an empty string stands in to match the table.
        EXPECT_EQ(v ? v->name() : std::string(), c.name);
        EXPECT_EQ(proto::cmd_Name(c.number), c.name);
    }
}

// Result codes start at 0 and fall strictly. That alone rules out duplicates, so no set is needed
// here as it is for the commands.
TEST(ResultCodes, FallingOrderCountAndValidity) {
    const EnumDescriptor* e = proto::error_code_descriptor();
    ASSERT_EQ(e->value_count(), 133);
    for (int i = 1; i < e->value_count(); ++i) {
        EXPECT_GT(e->value(i - 1)->number(), e->value(i)->number()) << e->value(i)->name();
    }
    struct Named {
        int index;
        const char* name;
        int number;
    };
    // Places and numbers together show where gaps can be. Places 117 to 132 are 16 codes for the
    // 16 numbers from -6200 to -6215, so that run has none. Places 1 to 21 are 21 codes for 24
    // numbers, so three are unused, -21 among them.
    const Named named[] = {
        {0, "ERROR_OK", 0},
        {1, "ERROR_MSG_PARSE_FAILED", -1},
        {21, "ERROR_SERVER_REDIS_ERROR", -24},
        {46, "EROOR_GOLD_INVALID", -86},
        {62, "ERROR_PHP_WX_TOKEN_AUTH_FAILED", -102},
        {63, "ERROR_CLUB_ONLY_AGENCY_CAN_CREATE", -201},
        {104, "ERROR_ROOM_FREEZING_ERROR", -259},
        {105, "ERROR_BET_DEALER_POSITION", -301},
        {117, "ERROR_REQ_PARAM_ERROR", -6200},
        {132, "ERROR_IN_GAME_NO_EXCHANGE_CHIP", -6215},
    };
    for (const Named& n : named) {
        EXPECT_EQ(e->value(n.index)->name(), n.name) << n.index;
        EXPECT_EQ(e->value(n.index)->number(), n.number) << n.index;
    }

    struct Case {
        int number;
        bool valid;
    };
    // -103, -260, -313 and -6216 each lie just past the end of a run, while -21 and -211 are holes
    // inside one.
    const Case cases[] = {{0, true},      {-24, true},  {-259, true},  {-6215, true},
                          {-17, true},    {-21, false}, {-211, false}, {-260, false},
                          {-6216, false}, {1, false},   {-103, false}, {-313, false}};
    for (const Case& c : cases) EXPECT_EQ(proto::error_code_IsValid(c.number), c.valid) << c.number;
    // As codes fall, the minimum is the code declared last. A new code appended below -6215 moves
    // this bound.
    EXPECT_EQ(proto::error_code_MIN, -6215);
    EXPECT_EQ(proto::error_code_MAX, 0);
}

// The expected texts are written in the format Values builds. Adjacent literals join into one
// string, so a piece that continues on the next line must end in a blank.
TEST(SmallEnumerations, ValuesInDeclarationOrder) {
    struct Case {
        const EnumDescriptor* e;
        const char* values;
    };
    const Case cases[] = {
        {proto::emPlayType_descriptor(),
         "emPlayType_KaErTiao=3 emPlayType_KaXinWu=4 emPlayType_LinCang=5 emPlayType_XueZhan=6 "
         "emPlayType_XiangYun=7 emPlayType_ShiSanShui=8 emPlayType_DouDiZhu=9 emPlayType_LaoYanCai=10 "
         "emPlayType_KoreaHuaPai=11 emPlayType_ZhaJinHua=21 emPlayType_DouNiu=22 emPlayType_DeZhou=23 "
         "emPlayType_OMaHa=24 emPlayType_BigPinea=25 emPlayType_Hundred=26 emPlayType_Lottery=27"},
        {proto::action_emAction_descriptor(),
         "kDaPai=1 kHu=2 kAnGang=3 kMingGang=4 kPeng=5 kChi=6 kBaoJiao=7 kGangShangHua=9 kShuangHua=10 "
         "kAnBu=11 kMingBu=12 kGuo=20 kSanJinDao=21 kTianHu=22 kDiHu=23 kQiangJinWithQueLong=24 "
         "kQiangJin=25 kQingYiSe=26 kJinLong=27 kJinQue=28 kWuHuaWuGang=29 kJinKan=30 kNone=255"},
        {proto::CProtoClientHead_emRouteType_descriptor(),
         "emRT_Common=0 emRT_ByRoomID=1 emRT_ByLatestGame=2 emRT_ByGameType=3 emRT_ByAll=4"},
        {proto::CProtoCommonOption_emPayType_descriptor(),
         "emPayType_Creater=1 emPayType_AA=2 emPayType_PresidentPay=3"},
        {proto::CProtoLinCangOption_emPrio_descriptor(), "emOutHuFirst=1 emOtherOptFirst=2 emBothExist=3"},
        {proto::CProtoNotifyNotice_emType_descriptor(), "emType_Dialog=1 emType_Tips=2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Values(c.e), c.values) << c.e->full_name();

    // action_event: 201 to 234 without 209.
    const EnumDescriptor* ev = proto::action_event_descriptor();
    // The range 201 to 234 holds 34 numbers, and one is unused, which leaves 33. The reads at
    // fixed places below rely on this count.
    ASSERT_EQ(ev->value_count(), 33);
    EXPECT_EQ(ev->value(0)->name(), "KESTO_EVENT_DYNAMIC");
    EXPECT_EQ(ev->value(7)->name(), "KESTO_EVENT_JOIN_ROOM_FROM_ME");
    EXPECT_EQ(ev->value(8)->name(), "KESTO_EVENT_ROOM_NOT_FULL");
    EXPECT_EQ(ev->value(32)->name(), "KESTO_EVENT_SHARE");
    for (int i = 0; i < ev->value_count(); ++i) {
        // Places 0 to 7 give 201 to 208. From place 8 on the offset is one higher to step over
        // 209, so place 8 gives 210 and place 32 gives 234.
        EXPECT_EQ(ev->value(i)->number(), i < 8 ? 201 + i : 202 + i) << ev->value(i)->name();
    }

    // Without this option the protobuf compiler rejects two names for one number, so a number
    // leads back to a single name.
    EXPECT_FALSE(proto::emPlayType_descriptor()->options().has_allow_alias());
    EXPECT_FALSE(proto::action_event_descriptor()->options().has_allow_alias());
}

TEST(SmallEnumerations, Validity) {
    struct Case {
        // The generated validity functions share this signature, which lets one loop test
        // different enumerations.
        bool (*valid)(int);
        int number;
        bool expected;
    };
    // Rows probe both sides of a gap or an end: 11 is valid and 12 is not, 20 is not and 21 is.
    const Case cases[] = {
        {proto::emPlayType_IsValid, 3, true},
        {proto::emPlayType_IsValid, 11, true},
        {proto::emPlayType_IsValid, 21, true},
        {proto::emPlayType_IsValid, 27, true},
        {proto::emPlayType_IsValid, 0, false},
        {proto::emPlayType_IsValid, 12, false},
        {proto::emPlayType_IsValid, 20, false},
        {proto::emPlayType_IsValid, 28, false},
        {proto::action_event_IsValid, 201, true},
        {proto::action_event_IsValid, 234, true},
        {proto::action_event_IsValid, 209, false},
        {proto::action_event_IsValid, 235, false},
        {proto::action_emAction_IsValid, 255, true},
        {proto::action_emAction_IsValid, 30, true},
        {proto::action_emAction_IsValid, 8, false},
        {proto::action_emAction_IsValid, 31, false},
        {proto::CProtoClientHead_emRouteType_IsValid, 0, true},
        {proto::CProtoClientHead_emRouteType_IsValid, 4, true},
        {proto::CProtoClientHead_emRouteType_IsValid, 5, false},
        {proto::CProtoNotifyNotice_emType_IsValid, 3, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.valid(c.number), c.expected) << c.number;

    EXPECT_EQ(proto::emPlayType_MIN, 3);
    EXPECT_EQ(proto::emPlayType_MAX, 27);
    EXPECT_EQ(proto::action_event_MIN, 201);
    EXPECT_EQ(proto::action_event_MAX, 234);
    // The bounds do not describe a closed range. kNone lifts the maximum to 255 although the next
    // lower value is 30, so a number between the bounds still needs the validity function.
    EXPECT_EQ(proto::action_emAction_emAction_MIN, 1);
    EXPECT_EQ(proto::action_emAction_emAction_MAX, 255);
    // A nested enumeration's values can be reached through the message class or by the long
    // prefixed name, and both must give the same number.
    EXPECT_EQ(proto::action::kDaPai, proto::action_emAction_kDaPai);
    EXPECT_EQ(proto::CProtoClientHead::emRT_ByAll, proto::CProtoClientHead_emRouteType_emRT_ByAll);
    EXPECT_EQ(proto::CProtoCommonOption::emPayType_AA, 2);
    EXPECT_EQ(proto::CProtoLinCangOption::emBothExist, 3);
}

}  // namespace
