// File-level facts of the hold'em, big-pineapple and doudizhu schemas: the
// serialized descriptor (a cheap proof that names, numbers, labels, types and
// defaults are exact), the declaration order that fixes descriptor indices,
// the command ids, and registration after the imported file.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bigpinea.pb.h"
#include "dezhou.pb.h"
#include "doudizhu.pb.h"
#include "game_client.pb.h"
#include "proto_checks.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;
using wiretest::CheckBareProto2File;
using wiretest::CheckEnumValidity;
using wiretest::CheckIdsDeclaredLast;
using wiretest::EnumValidity;
using wiretest::IdsDeclaredLast;
using wiretest::MessagesWithoutId;

// One row of expected facts per .proto file, read by the descriptor test and the registration
// test. The byte size, the two counts and the two name lists describe the same schema from
// different sides, so a schema edit usually has to change several of them together: a new
// top-level message alters descriptor_bytes and messages, and also fields if it has any.
struct SchemaFile {
    const char* name;
    // A function rather than a stored pointer, so the descriptor is fetched from a generated class
    // of that file when a test asks for it. The lambdas in the table capture nothing, which is
    // what lets them convert to this plain function pointer.
    const FileDescriptor* (*file)();
    const char* package;
    // Size in bytes of the FileDescriptorProto for the whole file, not of any message sent at run
    // time.
    size_t descriptor_bytes;
    // Counts only the direct children of top-level messages; a type nested deeper would not be
    // added here, though its fields would still enter the field total.
    int nested_messages;
    // Total over top-level messages and everything nested in them, as CountFields sums it.
    int fields;
    // Compared as a vector, so order counts as much as spelling: the position in this list is the
    // index that message_type(i) uses, and moving a message in the .proto fails the test even when
    // nothing else changes.
    std::vector<std::string> messages;  // top-level, in declaration order
    std::vector<std::string> enums;     // top-level, in declaration order
};

// The table is built on the first call and then shared by reference, so the tests that loop over
// it see the same rows and must not expect a private copy.
const std::vector<SchemaFile>& Files() {
    static const std::vector<SchemaFile> kFiles = {
        {"dezhou.proto",
         [] { return proto_dezhou::CProtoRspReplayDZ::descriptor()->file(); },
         "proto_dezhou",
         11269,
         12,
         301,
         {"CProtoNotifyShowHandCard",
          "CProtoReqPlayerInfo",
          "CProtoRspPlayerInfo",
          "CProtoNotifyPotChips",
          "CProtoNotifyInsuranceInfo",
          "CProtoNotifyBuying",
          "CProtoReqBuyInsurance",
          "CProtoRspBuyInsurance",
          "CProtoReqFlowDZ",
          "CProtoReqGiveUpDZ",
          "CProtoRspUserOperationDZ",
          "CProtoReqDoubleDZ",
          "CProtoNotifyDoubleDZ",
          "CProtoNotifyFlowDZ",
          "CProtoBestCard",
          "CProtoNotifyPlayerHoldCard",
          "CProtoRspShowCardDZ",
          "CProtoNotifyGiveUpDZ",
          "CProtoNotifyEndShowCardDZ",
          "CProtoAccountGuide",
          "CProtoAccountGuideCal",
          "CSubProtoCalScoreDZ",
          "CProtoNotifyCalScoreDZ",
          "CSubTableInfoDZ",
          "CProtoNotifyTableShotDZ",
          "CProtoNotifyCurrentSeatDZ",
          "CProtoRspReconnectDZ",
          "CSubFinalInfoDZ",
          "CProtoNotifyFinalReportDZ",
          "CSubStartGameDZ",
          "CProtoNotifyStartGameDZ",
          "CProtoReqPreOprationDZ",
          "CProtoRspPreOprationDZ",
          "CProtoReqTextGuideDZ",
          "CProtoRspTextGuideDZ",
          "CProtoReqTextGuide",
          "CProtoRspTextGuide",
          "CProtoReqCollectionDZ",
          "CProtoRspCollectionDZ",
          "CProtoReqReplayDZ",
          "CProtoCardDZ",
          "CProtoStepsInfoDZ",
          "CProtoRspReplayDZ",
          "CProtoNotifyBaseScore",
          "CProtoNotifyHangUpGame",
          "CProtoReqReturnGame",
          "CProtoRspReturnGame",
          "CProtoReqPauseGame",
          "CProtoRspPauseGame",
          "CProtoReqContinueGame",
          "CProtoRspContinueGame",
          "CProtoReqRoomPlayers",
          "CProtoRspRoomPlayers",
          "CProtoReqChatCostCfg",
          "CProtoRspChatCostCfg",
          "CProtoReqSetRemark",
          "CProtoRspSetRemark",
          "CProtoReqKickPlayer",
          "CProtoRspKickPlayer",
          "CProtoNotifyPlayerKick",
          "CProtoReqShowRemainCard",
          "CProtoRspShowRemainCard",
          "CProtoNotifyShowReminCard",
          "CProtoReqAddDelayTime",
          "CProtoRspAddDelayTime",
          "CProtoReqHideRecord",
          "CProtoRspHideRecord",
          "CProtoNotifyInsurancePayment",
          "CProtoPlayerGold",
          "CProtoReqShowFoldCard",
          "CProtoRspShowFoldCard",
          "CProtoNotifyBaseChip",
          "CProtoNotifyCanShowRemainCard",
          "CProtoReqGetHideCost",
          "CProtoRspGetHideCost",
          "CProtoNotifyHangUpReturn",
          "CProtoReqGiftGiving",
          "CProtoRspGiftGiving"},
         {"cmd", "E_SCORE_ITEM_DZ"}},
        {"bigpinea.proto",
         [] { return proto_bigpinea::CProtoRspReplayBP::descriptor()->file(); },
         "proto_bigpinea",
         5450,
         3,
         133,
         {"CSubStartGameBP",
          "CProtoNotifyStartGameBP",
          "CProtoReqUserPlaceCards",
          "CProtoRspUserPlaceCards",
          "CProtoNotifyUserPlaceCards",
          "CProtoRspUserOperationBP",
          "CProtoRoadInfo",
          "CProtoRoadCards",
          "CProtoRspShowCardBP",
          "CProtoNotifyEndShowCardBP",
          "CProtoAccountGuideCalBP",
          "CSubTableInfoBP",
          "CProtoCurOpInfo",
          "CProtoNotifyTableShotBP",
          "CProtoNotifyCurrentSeatBP",
          "CProtoRspReconnectBP",
          "CSubFinalInfoBP",
          "CProtoNotifyFinalReportBP",
          "CProtoReqTextGuideBP",
          "CProtoRspTextGuideBP",
          "CProtoReqReplayBP",
          "CProtoCardBP",
          "CProtoStepsInfoBP",
          "CProtoRspReplayBP",
          "CProtoReqShowRemainCardBP",
          "CProtoRspShowRemainCardBP",
          "CProtoReqAddDelayTimeBP",
          "CProtoRspAddDelayTimeBP",
          "RoadScore",
          "AllWinScore",
          "CSubProtoEndScoreBP",
          "CProtoNotifyCalScoreBP",
          "CProtoReqCardReader",
          "CProtoRspCardReader",
          "CProtoReqSetTestCards"},
         {"cmd", "E_SCORE_ITEM_BP"}},
        {"doudizhu.proto",
         [] { return proto_doudizhu::CProtoRspReplayDDZ::descriptor()->file(); },
         "proto_doudizhu",
         5661,
         2,
         137,
         {"CProtoReqJiaoFen",        "CProtoNotifyJiaoFen",     "CProtoNotifyResultJiaoFen",
          "CProtoReqQiangDiZhu",     "CProtoNotifyQiangDiZhu",  "CProtoNotifyResultDiZhu",
          "CProtoReqMingCard",       "CProtoNotifyMingCard",    "CProtoNotifyResultMingCard",
          "CProtoReqDouble",         "CProtoNotifyDouble",      "CProtoThinkItem",
          "CProtoReqDaPai",          "CProtoNotifyDaPai",       "CProtoRspTurnMyShow",
          "CProtoReqTuoGuan",        "CProtoNotifyTuoGuan",     "CProtoPublicMulit",
          "CProtoNotifyUpdateMulit", "CProtoItemRoundReport",   "CProtoNotifyRoundReport",
          "CProtoItemFinalReport",   "CProtoNotifyFinalReport", "CProtoRspReconnect",
          "CProtoNotifyStartGame",   "CProtoItemTableShot",     "CProtoNotifyTableShot",
          "CProtoStepsInfo",         "CProtoReqReplayDDZ",      "CProtoRspReplayDDZ"},
         {"cmd", "emActionType", "emThinkType", "EN_GAME_STATE", "EN_ROOM_STAT"}},
    };
    return kFiles;
}

// Adds the fields of a message to those of its nested types, recursively at any depth. A message
// with 3 fields that holds one nested type with 2 fields counts as 5. A field whose type is
// another message counts once here; the fields of that type are counted where it is declared.
int CountFields(const Descriptor* d) {
    int n = d->field_count();
    for (int i = 0; i < d->nested_type_count(); ++i) n += CountFields(d->nested_type(i));
    return n;
}

TEST(GameSchemaFiles, DescriptorMatchesTheStoredDataExactly) {
    for (const SchemaFile& f : Files()) {
        SCOPED_TRACE(f.name);
        const FileDescriptor* file = f.file();
        // A fatal assertion leaves the whole test body, so a failure here also skips the remaining
        // files, while a failed EXPECT lets the loop go on. It has to be fatal because the pointer
        // is dereferenced below.
        ASSERT_NE(file, nullptr);
        const FileDescriptorProto fdp = CheckBareProto2File(file, f.name, f.package);
        // Adding a field, a name or a default changes this size, so the number in the table has to
        // be renewed with a deliberate schema change.
        EXPECT_EQ(fdp.ByteSizeLong(), f.descriptor_bytes);
        // Must hold before dependency(0) is read, since that accessor needs a valid index. It also
        // pins game_client.proto as the sole import.
        ASSERT_EQ(fdp.dependency_size(), 1);
        EXPECT_EQ(fdp.dependency(0), "game_client.proto");

        std::vector<std::string> messages;
        int nested = 0, fields = 0;
        for (int i = 0; i < file->message_type_count(); ++i) {
            const Descriptor* d = file->message_type(i);
            messages.push_back(d->name());
            nested += d->nested_type_count();
            // With at most one nested type per message, the nested total is also the number of
            // messages that have one: 12 for dezhou.proto means 12 different top-level messages.
            EXPECT_LE(d->nested_type_count(), 1) << d->name();
            fields += CountFields(d);
        }
        EXPECT_EQ(messages, f.messages);
        EXPECT_EQ(nested, f.nested_messages);
        EXPECT_EQ(fields, f.fields);

        std::vector<std::string> enums;
        // Only file-level enums are listed. Those declared inside a message, such as the
        // emActionType of CProtoStepsInfoDZ, are reached through their message and do not appear
        // here.
        for (int i = 0; i < file->enum_type_count(); ++i) enums.push_back(file->enum_type(i)->name());
        EXPECT_EQ(enums, f.enums);
    }
}

// Every file registers in the generated pool, behind the file it imports.
TEST(GameSchemaFiles, RegisteredAfterTheImportedFile) {
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    const FileDescriptor* imported = pool->FindFileByName("game_client.proto");
    ASSERT_NE(imported, nullptr);
    // Compares addresses, not contents: the generated pool holds a single FileDescriptor per file
    // name, so the lookup by name and the path through a compiled class must end at the same
    // object.
    EXPECT_EQ(imported, proto::CProtoPlayType::descriptor()->file());
    for (const SchemaFile& f : Files()) {
        SCOPED_TRACE(f.name);
        const FileDescriptor* file = pool->FindFileByName(f.name);
        ASSERT_NE(file, nullptr);
        // The same identity check for the importing file, this time between the pool and the
        // function in the table row.
        EXPECT_EQ(file, f.file());
        ASSERT_EQ(file->dependency_count(), 1);
        // The import must resolve to the very descriptor found above. This is what lets a field
        // typed in package proto share its type with code that uses game_client.pb.h directly.
        EXPECT_EQ(file->dependency(0), imported);
    }
}

// Each value X of cmd names a top-level message CProtoX of the same file, and
// exactly the listed messages travel without an id of their own.
TEST(GameSchemaFiles, EveryCommandIdCarriesItsMessage) {
    struct Case {
        const char* file;
        // Names of the top-level messages that have no value in cmd. A set, so the order of the
        // entries below does not matter.
        std::set<std::string> without_id;
    };
    // These lists complement the ids. dezhou.proto has 78 top-level messages, 10 of them listed
    // here, which leaves the 68 values of its cmd; bigpinea.proto gives 35 - 13 = 22 and
    // doudizhu.proto 30 - 6 = 24. A new message therefore needs either an id or an entry here.
    // CProtoReqReplayBP is listed although its reply has an id.
    const std::vector<Case> cases = {
        {"dezhou.proto",
         {"CProtoBestCard", "CProtoAccountGuide", "CProtoAccountGuideCal", "CSubProtoCalScoreDZ",
          "CSubTableInfoDZ", "CSubFinalInfoDZ", "CSubStartGameDZ", "CProtoCardDZ", "CProtoStepsInfoDZ",
          "CProtoNotifyBaseScore"}},
        {"bigpinea.proto",
         {"CSubStartGameBP", "CProtoRoadInfo", "CProtoRoadCards", "CProtoAccountGuideCalBP",
          "CProtoCurOpInfo", "CSubFinalInfoBP", "CProtoCardBP", "CProtoStepsInfoBP", "RoadScore",
          "AllWinScore", "CSubProtoEndScoreBP", "CSubTableInfoBP", "CProtoReqReplayBP"}},
        {"doudizhu.proto",
         {"CProtoThinkItem", "CProtoPublicMulit", "CProtoItemRoundReport", "CProtoItemFinalReport",
          "CProtoItemTableShot", "CProtoStepsInfo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const FileDescriptor* file =
            google::protobuf::DescriptorPool::generated_pool()->FindFileByName(c.file);
        ASSERT_NE(file, nullptr);
        // Each of the three packages has its own enum called cmd, so it is looked up within the
        // file by its short name.
        const EnumDescriptor* cmd = file->FindEnumTypeByName("cmd");
        ASSERT_NE(cmd, nullptr);
        for (int i = 0; i < cmd->value_count(); ++i) {
            // The value RspReplayDZ, for example, requires a message CProtoRspReplayDZ. This
            // covers the direction from id to message; the set comparison after the loop covers
            // messages that have no id.
            EXPECT_NE(file->FindMessageTypeByName("CProto" + cmd->value(i)->name()), nullptr)
                << cmd->value(i)->name();
        }
        EXPECT_EQ(MessagesWithoutId(file, cmd), c.without_id);
    }
}

// Valid numbers of each enum, checked over a range wider than the enum.
TEST(GameSchemaFiles, EnumValidityIsExactlyTheDeclaredNumbers) {
    // Each row gives a label, the generated validity function, the inclusive runs of valid numbers
    // and the range to probe. Runs are split where numbers are unused: 5208 is missing between
    // {5201, 5207} and {5209, 5218}. Probing from -2 shows that 0 is refused where an enum starts
    // at 1, and the card types go up to 300 because 255 stands apart from 0 to 12. The exact set
    // matters because proto2 parsing puts an undeclared enum number among the unknown fields
    // instead of setting the field.
    const std::vector<EnumValidity> cases = {
        {"dezhou cmd",
         proto_dezhou::cmd_IsValid,
         {{1170, 1173}, {5201, 5207}, {5209, 5218}, {5220, 5222}, {5224, 5229}, {5232, 5267}, {5272, 5273}},
         {1100, 5400}},
        {"dezhou score items", proto_dezhou::E_SCORE_ITEM_DZ_IsValid, {{1, 1}, {11, 21}}, {-2, 40}},
        {"dezhou step kinds", proto_dezhou::CProtoStepsInfoDZ_emActionType_IsValid, {{1, 22}}, {-2, 40}},
        {"bigpinea cmd", proto_bigpinea::cmd_IsValid, {{1274, 1274}, {5601, 5621}}, {1200, 5700}},
        {"bigpinea score items", proto_bigpinea::E_SCORE_ITEM_BP_IsValid, {{1, 1}, {11, 21}}, {-2, 40}},
        {"bigpinea step kinds", proto_bigpinea::CProtoStepsInfoBP_emActionType_IsValid, {{1, 4}}, {-2, 40}},
        {"doudizhu cmd",
         proto_doudizhu::cmd_IsValid,
         {{1146, 1147}, {4601, 4603}, {4606, 4624}},
         {1100, 4700}},
        {"doudizhu action", proto_doudizhu::emActionType_IsValid, {{1, 9}}, {-2, 40}},
        {"doudizhu think", proto_doudizhu::emThinkType_IsValid, {{1, 2}}, {-2, 40}},
        {"doudizhu game state", proto_doudizhu::EN_GAME_STATE_IsValid, {{0, 9}}, {-2, 40}},
        {"doudizhu room state", proto_doudizhu::EN_ROOM_STAT_IsValid, {{0, 2}}, {-2, 40}},
        {"doudizhu card type",
         proto_doudizhu::CProtoThinkItem_emCardType_IsValid,
         {{0, 12}, {255, 255}},
         {-2, 300}},
    };
    CheckEnumValidity(cases);
}

// The ids the hall answers with are declared last, out of numeric order.
TEST(GameSchemaFiles, HallIdsAreDeclaredLast) {
    // Entries are in declaration order. With 68 values in the dezhou enum, its four ids sit at
    // indices 64 to 67 although 1170 is smaller than 5201, so an index in cmd says nothing about
    // numeric order.
    const std::vector<IdsDeclaredLast> cases = {
        {proto_dezhou::cmd_descriptor(),
         {{"ReqReplayDZ", 1170}, {"RspReplayDZ", 1171}, {"ReqTextGuideDZ", 1172}, {"RspTextGuideDZ", 1173}}},
        {proto_bigpinea::cmd_descriptor(), {{"RspReplayBP", 1274}}},
        {proto_doudizhu::cmd_descriptor(), {{"ReqReplayDDZ", 1146}, {"RspReplayDDZ", 1147}}},
    };
    CheckIdsDeclaredLast(cases);
    // These totals agree with the runs in the validity test: for dezhou 4 + 7 + 10 + 3 + 6 + 36 +
    // 2 = 68. A new id must be added in both places.
    EXPECT_EQ(proto_dezhou::cmd_descriptor()->value_count(), 68);
    EXPECT_EQ(proto_bigpinea::cmd_descriptor()->value_count(), 22);
    EXPECT_EQ(proto_doudizhu::cmd_descriptor()->value_count(), 24);
    // Name lookup goes by number, so it has to work for values declared out of order too.
    EXPECT_EQ(proto_dezhou::cmd_Name(proto_dezhou::RspReplayDZ), "RspReplayDZ");
    EXPECT_EQ(proto_bigpinea::cmd_Name(proto_bigpinea::RspReplayBP), "RspReplayBP");
    // The doudizhu replay ids are the player-statistics ids of package proto;
    // the hall reads 1146 as the statistics request.
    EXPECT_EQ(static_cast<int>(proto_doudizhu::ReqReplayDDZ), static_cast<int>(proto::ReqPlayerStat));
    // Both numbers of the pair coincide, 1147 for the reply, so the number alone does not tell
    // which package's message follows. The casts are there because the two enums are unrelated
    // types.
    EXPECT_EQ(static_cast<int>(proto_doudizhu::RspReplayDDZ), static_cast<int>(proto::RspPlayerStat));
}

// An absent singular sub-message reads as the default instance of its type,
// imported types included.
TEST(GameSchemaFiles, AbsentSubMessagesReadAsDefaultInstances) {
    proto_dezhou::CProtoRspReplayDZ replay;
    EXPECT_FALSE(replay.has_m_playtype());
    // The addresses are compared to show that the getter hands out the shared default instance
    // rather than an equal copy. Code that reads an absent sub-message gets a valid reference, and
    // only the has_ call tells absent from present.
    EXPECT_EQ(&replay.m_playtype(), &proto::CProtoPlayType::default_instance());
    proto_dezhou::CSubFinalInfoDZ final_dz;
    EXPECT_FALSE(final_dz.has_m_userinfo());
    EXPECT_EQ(&final_dz.m_userinfo(), &proto::CProtoUserInfo::default_instance());
    proto_dezhou::CProtoRspPlayerInfo info;
    EXPECT_FALSE(info.has_stat());
    EXPECT_EQ(&info.stat(), &proto::CProtoRspPlayerStat::default_instance());
    proto_dezhou::CProtoRspReconnectDZ reconnect;
    EXPECT_FALSE(reconnect.has_m_cardinfo());
    // Checked by value this time: a scalar read through an absent sub-message gives its default
    // and a repeated field is empty, with no has_ test needed first.
    EXPECT_EQ(reconnect.m_cardinfo().seatno(), 0);
    EXPECT_EQ(reconnect.m_cardinfo().m_centercard_size(), 0);
    proto_bigpinea::CProtoRspReplayBP replay_bp;
    EXPECT_EQ(&replay_bp.m_playtype(), &proto::CProtoPlayType::default_instance());
    proto_bigpinea::CSubTableInfoBP seat_bp;
    EXPECT_FALSE(seat_bp.has_m_roadinfo());
    // Here the sub-message type belongs to the same file, unlike the imported types above, and the
    // rule is the same.
    EXPECT_EQ(&seat_bp.m_roadinfo(), &proto_bigpinea::CProtoRoadInfo::default_instance());
    proto_doudizhu::CProtoRspReplayDDZ replay_ddz;
    EXPECT_EQ(&replay_ddz.m_playtype(), &proto::CProtoPlayType::default_instance());
    proto_doudizhu::CProtoStepsInfo step;
    EXPECT_FALSE(step.has_m_multi());
    EXPECT_FALSE(step.m_multi().has_room_mulit());
    // Reads through two absent levels: the outer getter returns a default instance, whose own
    // getter returns another, and the number at the end is 0.
    EXPECT_EQ(step.m_multi().room_mulit().m_total_mulit(), 0);
    // Repeated after the reads on purpose: const getters must not create the sub-message, or
    // merely looking at a step would change what is later serialized.
    EXPECT_FALSE(step.has_m_multi());
}

}  // namespace
