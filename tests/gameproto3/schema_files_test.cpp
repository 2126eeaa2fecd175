// File-level facts of the hundred-table, lottery, shisanshui, tournament,
// douniu and nine-point schemas: the serialized descriptor (a cheap proof that
// names, numbers, labels, types and defaults are exact), the declaration
// order that fixes descriptor indices, command ids, enum validity, imports
// and registration.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SchemaFiles.h"
#include "contest.pb.h"
#include "dezhou.pb.h"
#include "game_client.pb.h"
#include "game_client_douniu.pb.h"
#include "game_client_ninepoint.pb.h"
#include "hundred.pb.h"
#include "lottery.pb.h"
#include "proto_checks.h"
#include "shisanshui.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;
using wiretest::CheckCommandIds;
using wiretest::CheckEnumValidity;
using wiretest::CheckIdsDeclaredLast;
using wiretest::CheckSchemaFiles;
using wiretest::EnumValidity;
using wiretest::FieldLayout;
using wiretest::IdsDeclaredLast;
using wiretest::SchemaFileFacts;

// One row of expected facts for each of the six schemas, built on the first call and alive until
// the program ends, so callers may keep the reference. The order of the rows matters:
// DeclaredDefaults walks them in turn and compares its findings with an ordered list.
const std::vector<SchemaFileFacts>& Files() {
    // A row holds the file name, a way to reach its descriptor, the package, the serialized size,
    // the imports, the top-level messages in declaration order, the nested messages, the enums and
    // a closing figure. The descriptor is reached through a lambda, so it is looked up when asked
    // for, not while the table is built. Nested names carry their owners, and an owner stands
    // before what it contains, as CsubHistory does before CsubHistory.CProtoItem.
    static const std::vector<SchemaFileFacts> kFiles = {
        {"hundred.proto",
         [] { return proto_hundred::CProtoNotifyTableShotHR::descriptor()->file(); },
         "proto_hundred",
         5658,
         {"game_client.proto"},
         {"CsubPlayersInfo",
          "CsubGameConfig",
          "CProtoNotifyStartGameHR",
          "CProtoNotifyUserBetting",
          "CsubBetInfo",
          "CProtoReqUserBetting",
          "CProtoRspUserBetting",
          "CProtoNotifyUserBettingInfo",
          "CsubPositionCards",
          "CProtoNotifyEnterPlayerInfo",
          "CProtoNotifyTablePlayersInfo",
          "CProtoNotifyTableShotHR",
          "CProtoReqGetUpDealList",
          "CProtoRspGetUpDealList",
          "CProtoReqApplyUpDeal",
          "CProtoRspApplyUpDeal",
          "CProtoNotifyUpDeal",
          "CProtoReqApplyDownDeal",
          "CProtoRspApplyDownDeal",
          "CProtoNotifyDownDeal",
          "CProtoNotifyEndShowCardHR",
          "CProtoNotifyDealerScore",
          "CsubCalScoreHR",
          "CProtoNotifyCalScoreHR",
          "CProtoReqHistoryList",
          "CProtoRspHistoryList",
          "CProtoReqSetTestCards",
          "CProtoReqCleanTestCards",
          "CProtoReqPrizeHistoryList",
          "CProtoRspPrizeHistoryList",
          "CProtoNotifyPrizeAward"},
         {"CProtoNotifyDealerScore.CProtoItem", "CsubCalScoreHR.CProtoItem",
          "CProtoRspHistoryList.CsubHistory", "CProtoRspHistoryList.CsubHistory.CProtoItem",
          "CProtoRspPrizeHistoryList.CProtoItem", "CProtoNotifyPrizeAward.CProtoItem"},
         {"cmd", "emPorkerPostion", "emDealerType", "E_SCORE_ITEM_BP"},
         132},
        {"lottery.proto",
         [] { return proto_lottery::CProtoRspOpenLottery::descriptor()->file(); },
         "proto_lottery",
         5092,
         {"game_client.proto"},
         {"SubCardTypeProOdds",
          "SubCard",
          "CProtoReqLotteryButton",
          "CProtoRspLotteryButton",
          "UserInfo",
          "CProtoReqOpenLottery",
          "CProtoRspOpenLottery",
          "CProtoReqCloseLottery",
          "CProtoReqEnterDealerList",
          "CProtoRspEnterDealerList",
          "CProtoNotifyUpDealer",
          "CProtoNotifyDownDealer",
          "CProtoReqLeaveDealerList",
          "CProtoRspLeaveDealerList",
          "CProtoNotifyDealerNum",
          "CProtoReqDealerList",
          "CProtoRspDealerList",
          "CProtoNotifyStartGame",
          "CProtoNotifyUserBetting",
          "SubBetInfo",
          "CProtoReqUserBetting",
          "CProtoRspUserBetting",
          "CProtoNotifyUpdateBetPool",
          "CProtoNotifyStopUserBetting",
          "CProtoNotifyUserBettingInfo",
          "CProtoNotifyShowCard",
          "CProtoNotifySettleAccounts",
          "CProtoNotifyGameEnd",
          "CProtoReqHistoryList",
          "CProtoGameRecord",
          "CProtoRspHistoryList",
          "CProtoReqStopLottery",
          "CProtoRspStopLottery",
          "CProtoNotifyStopLottery",
          "CProtoReqLotteryChip",
          "CProtoRspLotteryChip",
          "CProtoReqExchangeLotteryChip",
          "CProtoRspExchangeLotteryChip",
          "CProtoNotifyTopThree",
          "CProtoNotifyReloadLotteryConfig"},
         {"CProtoNotifySettleAccounts.CProtoItem", "CProtoGameRecord.SubBetDesc",
          "CProtoGameRecord.GameRecord"},
         {"cmd", "CARD_TYPE"},
         119},
        {"shisanshui.proto",
         [] { return shisanshui::CProtoNotifyRoundResult::descriptor()->file(); },
         "shisanshui",
         3366,
         {},
         {"CProtoNotifyDeskStatus", "CProtoReqResultOfAssemblePoker", "CProtoRspResultOfAssemblePoker",
          "CProtoNotifyResultOfComparePoker", "CProtoNotifyPlayerAssembleFinish", "CProtoNotifyRoundResult",
          "CProtoNotifyFinalResult"},
         {"CProtoNotifyDeskStatus.CProtoPlayerStatus", "CProtoReqResultOfAssemblePoker.CProtoGroupCards",
          "CProtoRspResultOfAssemblePoker.CProtoSeatPokerType",
          "CProtoNotifyResultOfComparePoker.CProtoSeatGroupResult",
          "CProtoNotifyResultOfComparePoker.CProtoSpecialScore",
          "CProtoNotifyResultOfComparePoker.CProtoSpecial",
          "CProtoNotifyResultOfComparePoker.CProtoSeatResult",
          "CProtoNotifyResultOfComparePoker.CProtoShootSeat",
          "CProtoNotifyResultOfComparePoker.CProtoFourbaggerScore",
          "CProtoNotifyResultOfComparePoker.CProtoFourbaggerSeat",
          "CProtoNotifyResultOfComparePoker.CProtoHorseCard", "CProtoNotifyRoundResult.CProtoPokerGroup",
          "CProtoNotifyRoundResult.CProtoPokerGroups", "CProtoNotifyRoundResult.CProtoPokerSpecial",
          "CProtoNotifyRoundResult.CProtoPokers", "CProtoNotifyRoundResult.CProtoItem",
          "CProtoNotifyFinalResult.CProtoItem"},
         {"cmd"},
         72},
        {"contest.proto",
         [] { return pt_mtt::CProtoRspGetContestDetails::descriptor()->file(); },
         "pt_mtt",
         4815,
         {"game_client.proto", "dezhou.proto"},
         {"CProtoReqGetContestList",
          "CProtoContestInfo",
          "CProtoRspGetContestList",
          "CProtoContestRegInfo",
          "CProtoContestDetailInfo",
          "CProtoContestBInfo",
          "CProtoContestRankInfo",
          "CProtoContestRankInfos",
          "CProtoReqGetContestDetails",
          "CProtoRspGetContestDetails",
          "CProtoReqGetContestRegister",
          "CProtoRspGetContestRegister",
          "CProtoNotifyPlayerReady",
          "CProtoAckNotifyPlayerReady",
          "CProtoReqEnterEmptyRoom",
          "CProtoRspEnterEmptyRoom",
          "CProtoNotifyContestClose",
          "CProtoNotifyBuyChipInfo",
          "CProtoNotifyBuyChip",
          "CProtoReqBuyChip",
          "CProtoRspBuyChip",
          "CProtoReqExitContest",
          "CProtoRspExitContest",
          "CProtoNotifyRaiseBlind",
          "CProtoNotifyMergeRoom",
          "CProtoNotifyKnockedOut",
          "CProtoAckNotifyKnockedOut",
          "CProtoNotifyWaitFinals",
          "CProtoNotifyMeRank",
          "CProtoNotifyBuyChipBtn",
          "CProtoReqMTTTextGuide",
          "CProtoRspMTTTextGuide",
          "CProtoNotifyRefundRegFee"},
         {"CProtoContestRegInfo.RegConditionItem"},
         {"cmd", "CProtoContestRegInfo.RegConditionType"},
         160},
        {"game_client_douniu.proto",
         [] { return proto_douniu::CProtoNotifyTableShotDN::descriptor()->file(); },
         "proto_douniu",
         2536,
         {"game_client.proto"},
         {"CProtoReqDoubleDN",        "CProtoNotifyDoubleDN",      "CProtoReqQiangZhuanDN",
          "CProtoNotifyQiangZhuanDN", "CProtoNotifyStartQZDN",     "CProtoNotifyEndQZDN",
          "CSubFinalInfoDN",          "CProtoNotifyFinalReportDN", "CSubTableInfoDN",
          "CProtoNotifyTableShotDN",  "CProtoRspReconnectDN",      "CProtoRspOneCardDN",
          "CProtoRspShowCardDN",      "CProtoNotifyStartBetDN",    "CSubProtoCalScoreDN",
          "CProtoNotifyCalScoreDN",   "CSubStartGameDN",           "CProtoNotifyStartGameDN",
          "CProtoRspStartCardDN",     "CProtoReqShowCardDN",       "CProtoNotifyShowCardDN"},
         {},
         {"cmd", "E_SCORE_ITEM_DN", "E_BET_ROUND"},
         57},
        // No size figure: the field layouts below hold this file instead.
        {"game_client_ninepoint.proto",
         [] { return proto_ninepoint::CProtoRspReplayNP::descriptor()->file(); },
         "proto_ninepoint",
         0,
         {"game_client.proto"},
         {"CProtoReqFlowNP",           "CProtoReqGiveUpNP",       "CProtoRspUserOperationNP",
          "CProtoReqDoubleNP",         "CProtoNotifyDoubleNP",    "CProtoNotifyFlowNP",
          "CProtoRspShowCardNP",       "CProtoNotifyGiveUpNP",    "CProtoNotifyCurrentRoundNP",
          "CProtoNotifyEndShowCardNP", "CSubProtoCalScoreNP",     "CProtoNotifyCalScoreNP",
          "CSubTableInfoNP",           "CProtoNotifyTableShotNP", "CProtoNotifyCurrentSeatNP",
          "CProtoRspReconnectNP",      "CSubFinalInfoNP",         "CProtoNotifyFinalReportNP",
          "CSubStartGameNP",           "CProtoNotifyStartGameNP", "CProtoReqPreOprationNP",
          "CProtoRspPreOprationNP",    "CProtoReqReplayNP",       "CProtoStepsInfoNP",
          "CProtoRspReplayNP"},
         {},
         {"cmd", "E_SCORE_ITEM_NP", "CProtoStepsInfoNP.emActionType"},
         73},
    };
    return kFiles;
}

// A change to one of these schemas has to be matched in its row of Files(). For the five files
// with a size, even a renamed field of another length shifts the figure; the nine-point row has 0
// there and relies on NinePointLayout for its fields.
TEST(GameSchemaFiles3, DescriptorMatchesTheDeclaredSchema) { CheckSchemaFiles(Files()); }

// The imported types are those of the imported packages.
TEST(GameSchemaFiles3, ImportedTypes) {
    // Descriptors of generated types exist once per process, so equal pointers mean the very same
    // type. A look-alike message declared locally would have a descriptor of its own and fail
    // here.
    EXPECT_EQ(proto_lottery::CProtoRspOpenLottery::descriptor()->FindFieldByName("playtype")->message_type(),
              proto::CProtoPlayType::descriptor());
    // This field is the reason contest.proto imports dezhou.proto besides game_client.proto.
    EXPECT_EQ(pt_mtt::CProtoRspMTTTextGuide::descriptor()->FindFieldByName("m_oper")->message_type(),
              proto_dezhou::CProtoStepsInfoDZ::descriptor());
    // The field is repeated; message_type() gives the type of one element whatever the label.
    EXPECT_EQ(proto_ninepoint::CProtoRspReplayNP::descriptor()->FindFieldByName("m_userInfo")->message_type(),
              proto::CProtoUserInfo::descriptor());
    EXPECT_EQ(proto_ninepoint::CProtoRspReplayNP::descriptor()->FindFieldByName("m_playtype")->message_type(),
              proto::CProtoPlayType::descriptor());
}

// Every schema file of the service, and nothing else, is registered.
TEST(GameSchemaFiles3, RegisteredSchemaFilesAreEverySchema) {
    // Vector equality includes the order, so the result has to be alphabetical as well as
    // complete. Fifteen files are expected, nine more than Files() describes, and a new schema
    // must be added here and in the text below.
    EXPECT_EQ(RegisteredSchemaFiles(),
              (std::vector<std::string>{"bigpinea.proto", "club.proto", "common.proto", "contest.proto",
                                        "dezhou.proto", "doudizhu.proto", "game_client.proto",
                                        "game_client_douniu.proto", "game_client_ninepoint.proto",
                                        "game_client_zhajinhua.proto", "hundred.proto", "koreahuapai.proto",
                                        "laoyancai.proto", "lottery.proto", "shisanshui.proto"}));
    // The same fifteen names as one string, joined by single spaces with none at the end.
    EXPECT_EQ(RegisteredSchemaFilesText(),
              "bigpinea.proto club.proto common.proto contest.proto dezhou.proto doudizhu.proto "
              "game_client.proto game_client_douniu.proto game_client_ninepoint.proto "
              "game_client_zhajinhua.proto hundred.proto koreahuapai.proto laoyancai.proto lottery.proto "
              "shisanshui.proto");
}

// Each value X of cmd names a top-level message CProtoX of the same file, and
// exactly the listed messages travel without an id of their own.
TEST(GameSchemaFiles3, EveryCommandIdCarriesItsMessage) {
    // Each row names the file, the ids that have no message, and the messages that have no id. The
    // figures can be checked against the other tests: hundred.proto has 31 top-level messages,
    // less 5 without an id, which leaves its 26 command ids. In contest.proto 33 messages less 7
    // give 26, and CLIENT_TO_CONTEST_CMD_END, an id without a message, makes 27.
    CheckCommandIds({
        {"hundred.proto",
         {},
         {"CsubPlayersInfo", "CsubGameConfig", "CsubBetInfo", "CsubPositionCards", "CsubCalScoreHR"}},
        {"lottery.proto",
         {},
         {"SubCardTypeProOdds", "SubCard", "UserInfo", "SubBetInfo", "CProtoGameRecord"}},
        {"shisanshui.proto", {}, {}},
        {"contest.proto",
         {"CLIENT_TO_CONTEST_CMD_END"},
         {"CProtoContestInfo", "CProtoContestRegInfo", "CProtoContestDetailInfo", "CProtoContestBInfo",
          "CProtoContestRankInfo", "CProtoContestRankInfos", "CProtoNotifyBuyChipInfo"}},
        {"game_client_douniu.proto",
         {},
         {"CSubFinalInfoDN", "CSubTableInfoDN", "CSubProtoCalScoreDN", "CSubStartGameDN"}},
        {"game_client_ninepoint.proto",
         {},
         {"CSubProtoCalScoreNP", "CSubTableInfoNP", "CSubFinalInfoNP", "CSubStartGameNP",
          "CProtoStepsInfoNP"}},
    });
}

// Valid numbers of each enum, checked over a range wider than the enum.
TEST(GameSchemaFiles3, EnumValidityIsExactlyTheDeclaredNumbers) {
    // Each row gives a label, the generated validity function, the inclusive ranges of valid
    // numbers and the wider span to probe. A lone number is a range with equal ends, such as 4010
    // to 4010. Gaps must be rejected too: 4213 in the douniu ids, 6215 to 6219 and 6230 to 6231 in
    // the lottery ids. Probing from -2 covers negatives and zero, and zero is valid for the two
    // douniu enums that start there but not for those that start at 1.
    const std::vector<EnumValidity> cases = {
        {"hundred cmd", proto_hundred::cmd_IsValid, {{5801, 5826}}, {5700, 5900}},
        {"hundred positions", proto_hundred::emPorkerPostion_IsValid, {{1, 5}}, {-2, 40}},
        {"hundred dealer types", proto_hundred::emDealerType_IsValid, {{1, 2}}, {-2, 40}},
        {"hundred score items", proto_hundred::E_SCORE_ITEM_BP_IsValid, {{1, 1}, {11, 21}}, {-2, 40}},
        {"lottery cmd",
         proto_lottery::cmd_IsValid,
         {{1162, 1163}, {6201, 6214}, {6220, 6229}, {6232, 6240}},
         {1100, 6300}},
        {"lottery card types", proto_lottery::CARD_TYPE_IsValid, {{1, 10}}, {-2, 40}},
        {"shisanshui cmd",
         shisanshui::cmd_IsValid,
         {{4010, 4010}, {4020, 4021}, {4025, 4025}, {4030, 4030}, {4040, 4040}, {4045, 4045}},
         {3900, 4100}},
        {"contest cmd", pt_mtt::cmd_IsValid, {{5301, 5326}, {5350, 5350}}, {5200, 5400}},
        {"contest conditions", pt_mtt::CProtoContestRegInfo_RegConditionType_IsValid, {{1, 4}}, {-2, 40}},
        {"douniu cmd", proto_douniu::cmd_IsValid, {{4201, 4212}, {4214, 4218}}, {4100, 4300}},
        {"douniu score items", proto_douniu::E_SCORE_ITEM_DN_IsValid, {{0, 7}}, {-2, 40}},
        {"douniu rounds", proto_douniu::E_BET_ROUND_IsValid, {{0, 9}}, {-2, 40}},
        {"nine-point cmd", proto_ninepoint::cmd_IsValid, {{1153, 1154}, {4801, 4818}}, {1100, 4900}},
        {"nine-point score items", proto_ninepoint::E_SCORE_ITEM_NP_IsValid, {{1, 1}, {11, 16}}, {-2, 40}},
        {"nine-point actions", proto_ninepoint::CProtoStepsInfoNP_emActionType_IsValid, {{1, 11}}, {-2, 40}},
    };
    CheckEnumValidity(cases);
    // The validity functions see numbers, not names, so a second name for an existing number would
    // slip past the ranges above. Counting the declared values closes that gap, because each count
    // equals the sum of its ranges.
    EXPECT_EQ(proto_hundred::cmd_descriptor()->value_count(), 26);
    // The four lottery ranges hold 2, 14, 10 and 9 numbers, 35 together.
    EXPECT_EQ(proto_lottery::cmd_descriptor()->value_count(), 35);
    EXPECT_EQ(shisanshui::cmd_descriptor()->value_count(), 7);
    // 5301 to 5326 are 26 ids, and 5350 is the twenty-seventh.
    EXPECT_EQ(pt_mtt::cmd_descriptor()->value_count(), 27);
    EXPECT_EQ(proto_douniu::cmd_descriptor()->value_count(), 17);
    // The replay pair 1153 and 1154 plus the eighteen ids from 4801 to 4818.
    EXPECT_EQ(proto_ninepoint::cmd_descriptor()->value_count(), 20);
    // Nested enum values are constants of their class too.
    EXPECT_EQ(pt_mtt::CProtoContestRegInfo::E_Least_Recharge_Fund, 4);
    // The last action, equal to the upper end of the range checked above, so a new action has to
    // change both places.
    EXPECT_EQ(proto_ninepoint::CProtoStepsInfoNP::emPushCard, 11);
}

// The command ids are declared in ascending order, but for the replay pair of
// the nine-point table, which comes last, and the lottery history pair, which
// stands between 6229 and 6232.
TEST(GameSchemaFiles3, CommandIdOrder) {
    // Each row pairs an enum with the ids that must close its declaration; an empty list means
    // there is no special tail. The closing contest id is listed although 5350 is in ascending
    // order anyway, since it stands apart from the run that ends at 5326.
    const std::vector<IdsDeclaredLast> cases = {
        {proto_hundred::cmd_descriptor(), {}},
        {shisanshui::cmd_descriptor(), {}},
        {pt_mtt::cmd_descriptor(), {{"CLIENT_TO_CONTEST_CMD_END", 5350}}},
        {proto_douniu::cmd_descriptor(), {}},
        {proto_ninepoint::cmd_descriptor(), {{"ReqReplayNP", 1153}, {"RspReplayNP", 1154}}},
    };
    CheckIdsDeclaredLast(cases);

    // The lottery enum does not fit the table above, because its out-of-order pair stands in the
    // middle rather than at the end. Its whole sequence is spelled out instead.
    const EnumDescriptor* lottery = proto_lottery::cmd_descriptor();
    std::vector<int> numbers;
    // value(i) goes by declaration order, not by number, which is what lets 1162 and 1163 show up
    // after 6229.
    for (int i = 0; i < lottery->value_count(); ++i) numbers.push_back(lottery->value(i)->number());
    EXPECT_EQ(numbers,
              (std::vector<int>{6201, 6202, 6203, 6204, 6205, 6206, 6207, 6208, 6209, 6210, 6211, 6212,
                                6213, 6214, 6220, 6221, 6222, 6223, 6224, 6225, 6226, 6227, 6228, 6229,
                                1162, 1163, 6232, 6233, 6234, 6235, 6236, 6237, 6238, 6239, 6240}));
    // The sequence above holds numbers alone, and two exchanged names would leave it unchanged.
    // This ties one number to its name.
    EXPECT_EQ(lottery->FindValueByNumber(6228)->name(), "NotifyUpdateBetPool");
    // The same numbers mean other messages in other packages.
    EXPECT_EQ(proto_lottery::cmd_Name(proto_lottery::RspHistoryList), "RspHistoryList");
    // The history pair lies far from the lottery block that starts at 6201, just as the nine-point
    // replay pair lies far from 4801, so an id cannot be assigned to a package by its range alone.
    EXPECT_EQ(static_cast<int>(proto_lottery::RspHistoryList), 1163);
    EXPECT_EQ(static_cast<int>(proto_ninepoint::ReqReplayNP), 1153);
}

// Explicit defaults: the only ones in these files, and what they read.
TEST(GameSchemaFiles3, DeclaredDefaults) {
    // Full names in the order they are found. That order is part of the expectation below.
    std::vector<std::string> with_default;
    // The function calls itself for nested types, which a lambda held by auto cannot do by name;
    // std::function gives it a name to capture. It captures by reference, so it must not outlive
    // this test body.
    std::function<void(const Descriptor*)> collect = [&](const Descriptor* d) {
        for (int i = 0; i < d->field_count(); ++i) {
            // has_default_value() is true just for a default written in the schema, even one equal
            // to what the type would read without it. That is why m_deskId with its 0 is collected
            // and a plain int32 is not.
            if (d->field(i)->has_default_value()) with_default.push_back(d->field(i)->full_name());
        }
        // A message's own fields are recorded before those of its nested types, which makes the
        // walk depth-first with the owner ahead.
        for (int i = 0; i < d->nested_type_count(); ++i) collect(d->nested_type(i));
    };
    // Covers the six files in table order, starting from their top-level messages.
    for (const SchemaFileFacts& f : Files()) {
        for (int i = 0; i < f.file()->message_type_count(); ++i) collect(f.file()->message_type(i));
    }
    // Three files contribute: lottery, contest and nine-point, in the order of their rows in
    // Files(). The other three must add nothing, and a default added to any of them makes the
    // lists differ. Moving a row or reordering messages changes the result too.
    EXPECT_EQ(
        with_default,
        (std::vector<std::string>{
            "proto_lottery.CProtoRspOpenLottery.is_final_type",
            "proto_lottery.CProtoNotifyShowCard.is_final_type", "pt_mtt.CProtoContestRankInfo.money_reward",
            "pt_mtt.CProtoContestRankInfo.club_reward", "pt_mtt.CProtoContestRankInfo.sng_room_id",
            "pt_mtt.CProtoContestRankInfo.rate_club_reward", "pt_mtt.CProtoRspGetContestDetails.contest_type",
            "pt_mtt.CProtoNotifyKnockedOut.money_reward", "pt_mtt.CProtoNotifyKnockedOut.club_reward",
            "pt_mtt.CProtoNotifyWaitFinals.type", "pt_mtt.CProtoReqMTTTextGuide.game_count",
            "proto_ninepoint.CProtoRspReplayNP.m_deskId"}));
    // Each declares the value its type reads anyway.
    EXPECT_FALSE(proto_lottery::CProtoRspOpenLottery().is_final_type());
    EXPECT_FALSE(proto_lottery::CProtoNotifyShowCard().is_final_type());
    EXPECT_EQ(pt_mtt::CProtoContestRankInfo().sng_room_id(), 0);
    EXPECT_EQ(pt_mtt::CProtoRspGetContestDetails().contest_type(), 0);
    EXPECT_EQ(pt_mtt::CProtoNotifyWaitFinals().type(), 0);
    // The generated accessor is all lower case, m_deskid, while the descriptor keeps the declared
    // spelling m_deskId seen in the list above.
    EXPECT_EQ(proto_ninepoint::CProtoRspReplayNP().m_deskid(), 0);
    // The counterpart in the same message as contest_type: a field without a written default still
    // has something to read, but the descriptor must not report it as declared.
    EXPECT_FALSE(
        pt_mtt::CProtoRspGetContestDetails::descriptor()->FindFieldByName("cur_blind")->has_default_value());
}

// An absent singular sub-message reads as the default instance of its type,
// the imported play type included, and is not written.
TEST(GameSchemaFiles3, AbsentSubMessagesReadAsDefaultInstances) {
    // The comparison is of addresses, not contents: an unset sub-message is answered with the
    // shared default instance of its type. That instance is not part of the temporary message, so
    // its address stays good after the temporary is gone. An equal but separately allocated
    // message would fail.
    EXPECT_EQ(&proto_hundred::CProtoNotifyStartGameHR().m_gameconfig(),
              &proto_hundred::CsubGameConfig::default_instance());
    // A second message holding the same type must lead to the same single instance.
    EXPECT_EQ(&proto_hundred::CProtoNotifyTableShotHR().m_gameconfig(),
              &proto_hundred::CsubGameConfig::default_instance());

    // A named object, because the presence check below has to look at the message that was read.
    proto_lottery::CProtoRspOpenLottery open;
    // The play type belongs to the imported package, so the default instance comes from there and
    // not from proto_lottery.
    EXPECT_EQ(&open.playtype(), &proto::CProtoPlayType::default_instance());
    EXPECT_EQ(&open.dealer(), &proto_lottery::UserInfo::default_instance());
    // Reading through the const accessor must not create the sub-message. Had it done so, the
    // field would count as present and be written out.
    EXPECT_FALSE(open.has_playtype());
    EXPECT_EQ(&proto_lottery::CProtoNotifyUpDealer().dealer(), &proto_lottery::UserInfo::default_instance());
    EXPECT_EQ(&proto_lottery::CProtoRspUserBetting().cur_bet_info(),
              &proto_lottery::SubBetInfo::default_instance());

    // Nested messages are reached in C++ by joining owner and name with an underscore, where the
    // descriptor names in Files() use a dot.
    EXPECT_EQ(&shisanshui::CProtoNotifyResultOfComparePoker_CProtoSeatResult().m_poker_special(),
              &shisanshui::CProtoNotifyResultOfComparePoker_CProtoSpecial::default_instance());
    // From here the checks follow one chain downwards: the round result's item holds the pokers,
    // and the pokers hold the special and the groups. Each link is read from a fresh message, so
    // each is tested by itself.
    EXPECT_EQ(&shisanshui::CProtoNotifyRoundResult_CProtoItem().m_poker(),
              &shisanshui::CProtoNotifyRoundResult_CProtoPokers::default_instance());
    EXPECT_EQ(&shisanshui::CProtoNotifyRoundResult_CProtoPokers().m_special(),
              &shisanshui::CProtoNotifyRoundResult_CProtoPokerSpecial::default_instance());
    EXPECT_EQ(&shisanshui::CProtoNotifyRoundResult_CProtoPokers().m_groups(),
              &shisanshui::CProtoNotifyRoundResult_CProtoPokerGroups::default_instance());

    // Three absent parts of three different types in one message; each must answer with the
    // instance of its own type.
    pt_mtt::CProtoRspGetContestDetails details;
    EXPECT_EQ(&details.reg(), &pt_mtt::CProtoContestRegInfo::default_instance());
    EXPECT_EQ(&details.detail(), &pt_mtt::CProtoContestDetailInfo::default_instance());
    EXPECT_EQ(&details.rank(), &pt_mtt::CProtoContestRankInfos::default_instance());
    // One level further down, where the rank list holds a single entry of its own next to the
    // message that was just read through details.
    EXPECT_EQ(&pt_mtt::CProtoContestRankInfos().me(), &pt_mtt::CProtoContestRankInfo::default_instance());

    // The score entry borrows the type of the show-card answer, so the default instance is that of
    // a message which also travels under its own command id.
    EXPECT_EQ(&proto_douniu::CSubProtoCalScoreDN().m_card(),
              &proto_douniu::CProtoRspShowCardDN::default_instance());

    // The snapshot, the reconnect answer and the replay step below share one card type and hence
    // one default instance. Its rank is required, but an absent sub-message is not checked, so
    // these messages are not made incomplete by it.
    EXPECT_EQ(&proto_ninepoint::CProtoNotifyTableShotNP().m_cardinfo(),
              &proto_ninepoint::CProtoRspShowCardNP::default_instance());
    EXPECT_EQ(&proto_ninepoint::CProtoRspReconnectNP().m_cardinfo(),
              &proto_ninepoint::CProtoRspShowCardNP::default_instance());
    // A step can carry offered factors and shown cards side by side, and leaving both out is legal
    // because both are optional.
    EXPECT_EQ(&proto_ninepoint::CProtoStepsInfoNP().m_op(),
              &proto_ninepoint::CProtoRspUserOperationNP::default_instance());
    EXPECT_EQ(&proto_ninepoint::CProtoStepsInfoNP().m_cards(),
              &proto_ninepoint::CProtoRspShowCardNP::default_instance());
    // The same imported instance that the lottery check above expects, reached here from another
    // package.
    EXPECT_EQ(&proto_ninepoint::CProtoRspReplayNP().m_playtype(), &proto::CProtoPlayType::default_instance());
}

// The nine-point file has no size figure, so every field of every message is
// held as "number label type name", in declaration order, with its enums.
TEST(GameSchemaFiles3, NinePointLayout) {
    // Each field is followed by a semicolon and a space, the last one included, and a message
    // without fields gives an empty string. Message types appear with their package, which
    // separates imported ones such as proto.CProtoUserInfo from local ones. A declared default
    // follows the name, as in "m_deskId =0". The replay has no numbers 4 and 10 to 13, which is
    // why the wire test reads them as unknown fields.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"CProtoReqFlowNP", ""},
        {"CProtoReqGiveUpNP", ""},
        {"CProtoRspUserOperationNP", "1 repeated int32 m_iFactor; "},
        {"CProtoReqDoubleNP", "1 required int32 m_iFactor; "},
        {"CProtoNotifyDoubleNP",
         "1 required int32 m_iSeatNo; 2 required int32 m_iFactor; 3 required int32 m_iSource; "
         "4 required int32 m_iRealFac; "},
        {"CProtoNotifyFlowNP", "1 required int32 m_iSeatNo; 2 required int32 m_iFactor; "},
        {"CProtoRspShowCardNP",
         "1 optional int32 m_iSeatNo; 2 repeated string m_sCard; 3 required int32 m_iRank; "},
        {"CProtoNotifyGiveUpNP", "1 required int32 m_iSeatNo; 2 required int32 m_iActive; "},
        {"CProtoNotifyCurrentRoundNP", "1 required int32 m_iRound; "},
        {"CProtoNotifyEndShowCardNP", "1 repeated proto_ninepoint.CProtoRspShowCardNP m_stInfo; "},
        {"CSubProtoCalScoreNP",
         "1 required int32 m_iSeatNo; 2 required int32 m_iTheScore; 3 required int32 m_iTotalScore; "},
        {"CProtoNotifyCalScoreNP",
         "1 repeated proto_ninepoint.CSubProtoCalScoreNP m_score; 2 optional bool m_bEnd; "
         "3 repeated proto_ninepoint.CProtoRspShowCardNP m_stInfo; "},
        {"CSubTableInfoNP",
         "1 required int32 m_iSeatNo; 2 required bool m_bReady; 3 required bool m_bInGame; "
         "4 required int32 m_iTotalScore; 5 required int32 m_iTotalFactor; 6 required int32 m_iStatu; "},
        {"CProtoNotifyTableShotNP",
         "1 required int32 m_iSeatNo; 2 required int32 m_iRoomStatu; 3 required int32 m_iDealer; "
         "4 required int32 m_iGameStatu; 5 repeated proto_ninepoint.CSubTableInfoNP m_tableInfo; "
         "6 required int32 m_iStatu; 7 optional proto_ninepoint.CProtoRspShowCardNP m_cardInfo; "
         "8 required int32 m_iRound; 9 required int32 m_iTotalBase; 10 required int32 m_iPreOpType; "},
        {"CProtoNotifyCurrentSeatNP", "1 required int32 m_iSeatNo; 2 required int32 m_iOpTime; "},
        {"CProtoRspReconnectNP",
         "1 optional proto_ninepoint.CProtoRspShowCardNP m_cardInfo; 2 optional int32 m_iFactor; "},
        {"CSubFinalInfoNP",
         "1 optional int32 m_iSeatNo; 2 optional int32 m_iMaxNiu; 3 optional int32 m_iBaoZi; "
         "4 optional int32 m_iHuaShun; 5 optional int32 m_iShunZi; 6 optional int32 m_iPkFace; "
         "7 optional int32 m_iTongHua; 8 optional int32 m_iTotalScore; "},
        {"CProtoNotifyFinalReportNP",
         "1 repeated proto_ninepoint.CSubFinalInfoNP m_info; 2 optional bool m_bRightNow; "},
        {"CSubStartGameNP", "1 required int32 m_iSeatNo; 2 required int32 m_iScore; "},
        {"CProtoNotifyStartGameNP",
         "1 repeated proto_ninepoint.CSubStartGameNP m_info; 2 required int32 m_iDealer; "},
        {"CProtoReqPreOprationNP", "1 required int32 m_iPreOpType; "},
        {"CProtoRspPreOprationNP", "1 required int32 m_iPreOpType; "},
        {"CProtoReqReplayNP", "1 required int32 m_videoId; "},
        {"CProtoStepsInfoNP",
         "1 required int32 m_seatIdx; 2 required int32 m_optType; "
         "3 optional proto_ninepoint.CProtoRspUserOperationNP m_op; 4 optional int32 m_optValue; "
         "5 optional int32 m_currentRound; 6 optional proto_ninepoint.CProtoRspShowCardNP m_cards; "},
        {"CProtoRspReplayNP",
         "1 required int32 m_state; 2 required int32 m_zhuang; 3 required int32 m_time; "
         "5 repeated proto.CProtoUserInfo m_userInfo; 6 repeated proto_ninepoint.CProtoStepsInfoNP m_oper; "
         "7 required int32 m_curCircle; 8 required int32 m_maxCircle; 9 optional int32 m_deskId =0; "
         "14 optional proto.CProtoPlayType m_playtype; "},
    };
    // Any message of the schema would lead to the same file descriptor.
    const FileDescriptor* file = proto_ninepoint::CProtoRspReplayNP::descriptor()->file();
    // An assertion that ends the test, since the loop below uses the table's index to fetch
    // messages, and a table longer than the file would reach past its last message.
    ASSERT_EQ(file->message_type_count(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Descriptor* d = file->message_type(static_cast<int>(i));
        // Puts the message's name into each failure inside the loop, where the expressions alone
        // would not tell which row was meant.
        SCOPED_TRACE(d->full_name());
        // Names are compared position by position, so the table also fixes each message's index.
        // One message moved in the schema fails at each place it shifts.
        EXPECT_EQ(d->name(), cases[i].first);
        EXPECT_EQ(FieldLayout(d), cases[i].second);
    }

    // Renders an enum as "name=number " in declaration order. The space follows each value, the
    // last one too, so the expected strings below end in a space.
    auto values = [](const EnumDescriptor* e) {
        std::string out;
        for (int i = 0; i < e->value_count(); ++i) {
            out += e->value(i)->name() + "=" + std::to_string(e->value(i)->number()) + " ";
        }
        return out;
    };
    // Holds names, numbers and order at once, which the range and count checks do not: exchanging
    // two ids would pass those and fail here. The replay pair comes last although its numbers are
    // the lowest.
    EXPECT_EQ(values(proto_ninepoint::cmd_descriptor()),
              "RspUserOperationNP=4801 ReqDoubleNP=4802 NotifyDoubleNP=4803 ReqFlowNP=4804 NotifyFlowNP=4805 "
              "ReqGiveUpNP=4806 NotifyGiveUpNP=4807 NotifyCurrentRoundNP=4808 NotifyEndShowCardNP=4809 "
              "NotifyCalScoreNP=4810 NotifyCurrentSeatNP=4811 RspReconnectNP=4812 NotifyStartGameNP=4813 "
              "NotifyTableShotNP=4814 NotifyFinalReportNP=4815 ReqPreOprationNP=4816 RspPreOprationNP=4817 "
              "RspShowCardNP=4818 ReqReplayNP=1153 RspReplayNP=1154 ");
    // The numbering jumps from 1 to 11, matching the two ranges expected in the validity test.
    EXPECT_EQ(values(proto_ninepoint::E_SCORE_ITEM_NP_descriptor()),
              "emStat_NP_MaxNiu=1 emStat_NP_TongHua=11 emStat_NP_PkFace=12 emStat_NP_ShunZi=13 "
              "emStat_NP_HuaShun=14 emStat_NP_BaoZi=15 emStat_NP_MaxStat=16 ");
    // This enum is nested in the step message, so its descriptor function carries the owner's
    // name. The numbers run from 1 to 11 without a gap, and 0 is not an action.
    EXPECT_EQ(
        values(proto_ninepoint::CProtoStepsInfoNP_emActionType_descriptor()),
        "emBase=1 emDoubleCtoS=2 emDoubleStoC=3 emGiveUpCtoS=4 emGiveUpStoC=5 emFlowCtoS=6 emFlowStoC=7 "
        "emPreOperation=8 emPlayerOp=9 emWin=10 emPushCard=11 ");
}

}  // namespace
