// File-level facts of the Korean flower-card, zhajinhua and laoyancai schemas:
// the serialized descriptor (a cheap proof that names, numbers, labels, types
// and defaults are exact), the declaration order that fixes descriptor
// indices, the command ids, enum validity and registration order.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_client.pb.h"
#include "game_client_zhajinhua.pb.h"
#include "koreahuapai.pb.h"
#include "laoyancai.pb.h"
#include "proto_checks.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;
using wiretest::CheckCommandIds;
using wiretest::CheckEnumValidity;
using wiretest::CheckIdsDeclaredLast;
using wiretest::CheckSchemaFiles;
using wiretest::EnumValidity;
using wiretest::FieldLayout;
using wiretest::IdsDeclaredLast;
using wiretest::SchemaFileFacts;

// The table is built on the first call and lives until the program ends, so callers may keep the
// returned reference. Building it inside a function also avoids depending on the initialisation
// order of globals in other translation units.
const std::vector<SchemaFileFacts>& Files() {
    // Rows give the file name, a way to reach its descriptor, the package, the size figure (0 for
    // the Korean file, which has none), the imports, the top-level messages, the nested messages
    // and the enums. Any message leads to its file through file(), so the one named in the lambda
    // is an arbitrary choice. Message order matters: a descriptor's index is its position in the
    // file, so inserting a message in the middle shifts all those after it. Nested types are
    // listed apart, under outer.inner names.
    static const std::vector<SchemaFileFacts> kFiles = {
        {"koreahuapai.proto",
         [] { return proto_korea::CProtoRspReplayKHP::descriptor()->file(); },
         "proto_korea",
         0,
         {"game_client.proto"},
         {"CprotoCard",
          "CprotoCenterCard",
          "CProtoThinkItem",
          "CProtoNotifyResuffle",
          "CProtoNotifyStartGame",
          "CProtoNotifyLiuJu",
          "CProtoRsqPresident",
          "CProtoReqPresident",
          "CProtoNotifyPresident",
          "CProtoRsqShowCard",
          "CProtoReqShowCard",
          "CProtoNotifyShowCard",
          "CProtoRspDaPai",
          "CProtoReqDaPai",
          "CProtoNotifyDaPai",
          "CProtoNotifyShouPai",
          "CProtoNotifyReturnSkin",
          "CProtoRspChooseCard",
          "CProtoReqChooseCard",
          "CProtoNotifyChooseCard",
          "CProtoRspTransferCard",
          "CProtoReqTransferCard",
          "CProtoNotifyTransferCard",
          "CProtoRspGoStop",
          "CProtoReqGoStop",
          "CProtoNotifyGoStop",
          "CProtoNotifyFanPai",
          "CProtoScoreCard",
          "CProtoStatItem",
          "CProtoNotifyUpdateScore",
          "CProtoItemRoundReport",
          "CProtoNotifyRoundReport",
          "CProtoItemFinalReport",
          "CProtoNotifyFinalReport",
          "CProtoRspReconnect",
          "CProtoItemTableShot",
          "CProtoNotifyTableShot",
          "CProtoStepsInfo",
          "CProtoReqReplayKHP",
          "CProtoRspReplayKHP"},
         {"CProtoRspReplayKHP.Item"},
         {"cmd", "emActionType", "EN_GAME_STATE", "EN_ROOM_STAT", "emThinkType"}},
        {"game_client_zhajinhua.proto",
         [] { return proto_zhajinhua::CProtoNotifyTableShotZJH::descriptor()->file(); },
         "proto_zhajinhua",
         2701,
         {"game_client.proto"},
         {"CProtoReqFlowZJH",           "CProtoReqShowCardZJH",     "CProtoReqGiveUpZJH",
          "CProtoRspUserOperationZJH",  "CProtoReqDoubleZJH",       "CProtoNotifyDoubleZJH",
          "CProtoNotifyFlowZJH",        "CProtoRspShowCardZJH",     "CProtoNotifyGiveUpZJH",
          "CProtoReqCompareZJH",        "CProtoRspCompareZJH",      "CProtoNotifyCurrentRoundZJH",
          "CProtoNotifyEndShowCardZJH", "CProtoNotifyShowStatuZJH", "CSubProtoCalScoreZJH",
          "CProtoNotifyCalScoreZJH",    "CSubTableInfoZJH",         "CProtoNotifyTableShotZJH",
          "CProtoNotifyCurrentSeatZJH", "CProtoRspReconnectZJH",    "CSubFinalInfoZJH",
          "CProtoNotifyFinalReportZJH", "CSubStartGameZJH",         "CProtoNotifyStartGameZJH",
          "CProtoReqFlowToEndZJH",      "CProtoRspFlowToEndZJH"},
         {},
         {"cmd", "E_SCORE_ITEM_ZJH"}},
        {"laoyancai.proto",
         [] { return proto_laoyancai::CProtoNotifyTableShot::descriptor()->file(); },
         "proto_laoyancai",
         3342,
         {},
         {"CProtoNotifyFixDealer", "CProtoNotifyCollectScore",  "CProtoNotifyStartHandHog",
          "CProtoRspDealerGen",    "CProtoReqHandHog",          "CProtoNotifyHandHog",
          "CProtoNotifyStartGame", "CProtoNotifyStartBet",      "CProtoReqBet",
          "CProtoNotifyBet",       "CProtoRspStartXianJiaOpt",  "CProtoNotifyXianJiaOpt",
          "CProtoNotifyZhaPai",    "CProtoNotifyXianJiaLaoPai", "CProtoNotifyStartDealerOpt",
          "CProtoReqOpt",          "CProtoNotifyDealerOpt",     "CProtoNotifyDealerLaoPai",
          "CProtoNotifyTableShot", "CProtoNotifyRoundReport",   "CProtoNotifyFinalReport"},
         {"CProtoNotifyXianJiaLaoPai.Item", "CProtoNotifyTableShot.Item", "CProtoNotifyRoundReport.Item",
          "CProtoNotifyFinalReport.Item"},
         {"cmd", "emActionType", "emRoomState", "emBettingRound"}},
    };
    return kFiles;
}

// A deliberate schema change has to be carried into the matching row of Files(), and for a new
// command also into the id, validity and count checks further down.
TEST(GameSchemaFiles2, DescriptorMatchesTheDeclaredSchema) { CheckSchemaFiles(Files()); }

// The Korean flower-card schema has no size figure of its own, so what the
// stored replay records depend on is held field by field: every field of the
// three record messages and the card records, as "number label type name",
// in declaration order (the step's is not its number order).
TEST(GameSchemaFiles2, KoreanReplayRecordLayout) {
    // Both members are borrowed: generated descriptors live as long as the program, and the
    // layouts are string literals.
    struct Case {
        const Descriptor* d;
        const char* fields;
    };
    // Each field ends with "; ", the last one included, and adjacent literals are joined without a
    // separator, so a piece that lacks this ending would run into the next. An explicit default
    // follows the name, as in "m_deskId =0". Gaps in the numbers are part of the layout: the
    // replay answer goes from 3 to 5, and the stat item from 7 to 10 and from 13 to 20. Types from
    // the import appear under their own package, as in proto.CProtoUserInfo.
    const std::vector<Case> cases = {
        {proto_korea::CprotoCard::descriptor(),
         "1 required int32 value; 2 required int32 month; 3 required int32 group; 4 optional int32 from; "},
        {proto_korea::CprotoCenterCard::descriptor(),
         "1 optional proto_korea.CprotoCard card; 2 optional int32 pos; "},
        {proto_korea::CProtoThinkItem::descriptor(),
         "1 required proto_korea.emActionType action; 2 repeated proto_korea.CprotoCard cards; "
         "3 repeated proto_korea.CprotoCard targes; 4 optional bool m_go =false; "
         "5 optional bool m_game_continue =false; 6 optional int32 m_out_type; 7 optional int32 m_go_type; "},
        {proto_korea::CProtoStatItem::descriptor(),
         "1 optional int32 m_go_count; 2 optional int32 m_glue_count; 3 optional int32 m_glue_type; "
         "4 optional int32 m_boomb_count; 5 optional int32 m_show_count; 6 optional int32 m_meng_count; "
         "7 optional int32 m_rate; 10 optional int32 m_go_score; 11 optional int32 m_glue_score; "
         "12 optional int32 m_reunion_score; 13 optional int32 m_persident_score; 20 optional int32 m_pt; "},
        {proto_korea::CProtoStepsInfo::descriptor(),
         "1 required int32 m_seat; 4 required proto_korea.emThinkType m_thinktype; "
         "5 optional proto_korea.CProtoThinkItem m_option; "
         "2 repeated proto_korea.CprotoCenterCard m_out_cards; "
         "3 repeated proto_korea.CprotoCenterCard m_fan_cards; "
         "12 repeated proto_korea.CprotoCenterCard m_shou_cards; "
         "13 repeated proto_korea.CprotoCard m_add_cards; 14 repeated proto_korea.CprotoCard m_skin_cards; "
         "8 optional proto_korea.CProtoStatItem m_score_detail; 30 optional int32 m_roundid; "},
        {proto_korea::CProtoReqReplayKHP::descriptor(), "1 required int32 m_videoId; "},
        {proto_korea::CProtoRspReplayKHP::descriptor(),
         "1 required int32 m_state; 2 required int32 m_zhuang; 3 required int32 m_time; "
         "5 repeated proto.CProtoUserInfo m_userInfo; 6 repeated proto_korea.CProtoStepsInfo m_oper; "
         "7 required int32 m_curCircle; 8 required int32 m_maxCircle; 9 optional int32 m_deskId =0; "
         "10 optional proto.CProtoPlayType m_playtype; "
         "11 repeated proto_korea.CprotoCenterCard center_cards; 12 optional int32 m_liuju_count; "
         "13 optional int32 m_dcount; 14 repeated proto_korea.CProtoRspReplayKHP.Item m_seat_data; "},
        {proto_korea::CProtoRspReplayKHP_Item::descriptor(),
         "1 required int32 m_seat; 13 repeated proto_korea.CprotoCard m_handcards; "},
    };
    for (const Case& c : cases) {
        // A mismatch does not stop the loop, so the trace names the message that each failure
        // belongs to.
        SCOPED_TRACE(c.d->full_name());
        EXPECT_EQ(FieldLayout(c.d), c.fields);
    }
    // Explicit defaults of the file: the flags above, and these.
    std::vector<std::string> with_default;
    // The card serves as an entry point here; its file descriptor lists all top-level messages of
    // the schema.
    const FileDescriptor* file = proto_korea::CprotoCard::descriptor()->file();
    // message_type covers top-level messages and leaves out nested ones. The one nested type,
    // CProtoRspReplayKHP.Item, has its layout fixed above, without any default.
    for (int i = 0; i < file->message_type_count(); ++i) {
        const Descriptor* d = file->message_type(i);
        for (int j = 0; j < d->field_count(); ++j) {
            // has_default_value is true only for a default written in the schema, even one equal
            // to the implicit default. m_deskId, declared with 0, is therefore collected, while a
            // plain int32 such as m_zhuang is not, although both read as 0 when absent.
            if (d->field(j)->has_default_value()) with_default.push_back(d->field(j)->full_name());
        }
    }
    // The comparison depends on order: messages as declared, then fields as declared within each.
    // The parentheses around the expected vector are required, because the preprocessor would
    // otherwise split the macro arguments at the commas inside the braces.
    EXPECT_EQ(
        with_default,
        (std::vector<std::string>{
            "proto_korea.CProtoThinkItem.m_go", "proto_korea.CProtoThinkItem.m_game_continue",
            "proto_korea.CProtoReqPresident.m_game_continue",
            "proto_korea.CProtoNotifyPresident.m_game_continue", "proto_korea.CProtoRspDaPai.m_tuoguan",
            "proto_korea.CProtoItemRoundReport.m_win", "proto_korea.CProtoItemRoundReport.m_zorelight",
            "proto_korea.CProtoItemRoundReport.m_zoreskin", "proto_korea.CProtoNotifyFinalReport.rightway",
            "proto_korea.CProtoRspReplayKHP.m_deskId"}));
}

// The imported types of the replay record are those of package proto.
TEST(GameSchemaFiles2, ImportedTypes) {
    // Each generated type has one descriptor per process, so equal pointers mean the same type,
    // not just one of the same name. FindFieldByName returns null for an undeclared name, so both
    // fields must exist for these lines to run.
    EXPECT_EQ(proto_korea::CProtoRspReplayKHP::descriptor()->FindFieldByName("m_playtype")->message_type(),
              proto::CProtoPlayType::descriptor());
    EXPECT_EQ(proto_korea::CProtoRspReplayKHP::descriptor()->FindFieldByName("m_userInfo")->message_type(),
              proto::CProtoUserInfo::descriptor());
}

// Each value X of cmd names a top-level message CProtoX of the same file, and
// exactly the listed messages travel without an id of their own.
TEST(GameSchemaFiles2, EveryCommandIdCarriesItsMessage) {
    // A row names the file, the ids that have no message and the messages that have no id. The
    // counts agree with the value counts checked below: the Korean file has 40 top-level messages,
    // less 9 without an id, plus NotifyChouPai, which gives 32 ids. Likewise 26 less 4 gives 22
    // for zhajinhua, and laoyancai has 21 of each.
    CheckCommandIds({
        {"koreahuapai.proto",
         {"NotifyChouPai"},
         {"CprotoCard", "CprotoCenterCard", "CProtoThinkItem", "CProtoScoreCard", "CProtoStatItem",
          "CProtoItemRoundReport", "CProtoItemFinalReport", "CProtoItemTableShot", "CProtoStepsInfo"}},
        {"game_client_zhajinhua.proto",
         {},
         {"CSubProtoCalScoreZJH", "CSubTableInfoZJH", "CSubFinalInfoZJH", "CSubStartGameZJH"}},
        {"laoyancai.proto", {}, {}},
    });
}

// Valid numbers of each enum, checked over a range wider than the enum.
TEST(GameSchemaFiles2, EnumValidityIsExactlyTheDeclaredNumbers) {
    // A row holds a label, the generated validity function, the valid ranges with both ends
    // included, and the span of numbers to probe. The gaps count as much as the ranges: 4805 and
    // 4810 must be invalid, as must 5033, and the Korean think type has no 0. The parser relies on
    // the same validity, so a number outside the ranges goes to the unknown fields instead of the
    // enum field.
    const std::vector<EnumValidity> cases = {
        {"korea cmd",
         proto_korea::cmd_IsValid,
         {{1160, 1161}, {5001, 5021}, {5025, 5027}, {5030, 5032}, {5034, 5036}},
         {1100, 5100}},
        {"korea action", proto_korea::emActionType_IsValid, {{0, 14}}, {-2, 40}},
        {"korea game state", proto_korea::EN_GAME_STATE_IsValid, {{0, 2}}, {-2, 40}},
        {"korea room state", proto_korea::EN_ROOM_STAT_IsValid, {{0, 2}}, {-2, 40}},
        {"korea think", proto_korea::emThinkType_IsValid, {{1, 2}}, {-2, 40}},
        {"zhajinhua cmd", proto_zhajinhua::cmd_IsValid, {{4401, 4422}}, {4300, 4500}},
        {"zhajinhua score items", proto_zhajinhua::E_SCORE_ITEM_ZJH_IsValid, {{0, 4}}, {-2, 40}},
        {"laoyancai cmd",
         proto_laoyancai::cmd_IsValid,
         {{4801, 4804}, {4806, 4809}, {4811, 4823}},
         {4700, 4900}},
        {"laoyancai action", proto_laoyancai::emActionType_IsValid, {{0, 4}}, {-2, 40}},
        {"laoyancai room state", proto_laoyancai::emRoomState_IsValid, {{0, 2}}, {-2, 40}},
        {"laoyancai round", proto_laoyancai::emBettingRound_IsValid, {{0, 13}}, {-2, 40}},
    };
    CheckEnumValidity(cases);
    // Validity works on numbers, so it cannot reveal two names sharing one; the value count can.
    // The ranges above add up to the same totals: 2 + 21 + 3 + 3 + 3 is 32 here, and 4 + 4 + 13 is
    // 21 for laoyancai.
    EXPECT_EQ(proto_korea::cmd_descriptor()->value_count(), 32);
    EXPECT_EQ(proto_zhajinhua::cmd_descriptor()->value_count(), 22);
    EXPECT_EQ(proto_laoyancai::cmd_descriptor()->value_count(), 21);
}

// The command ids are declared in ascending order, except that the Korean
// flower-card replay ids, which the hall serves, come last.
TEST(GameSchemaFiles2, CommandIdOrder) {
    // Each row lists the ids expected at the end of the enum. For zhajinhua and laoyancai that is
    // also the highest number. The Korean enum ends with 1160 and 1161, far below the 5001 where
    // its other ids begin, so sorting the declarations by number would move them to the front.
    const std::vector<IdsDeclaredLast> cases = {
        {proto_korea::cmd_descriptor(), {{"ReqReplayKHP", 1160}, {"RspReplayKHP", 1161}}},
        {proto_zhajinhua::cmd_descriptor(), {{"RspFlowToEndZJH", 4422}}},
        {proto_laoyancai::cmd_descriptor(), {{"ReqOpt", 4823}}},
    };
    CheckIdsDeclaredLast(cases);
    // The two meanings of 1161: the replay answer here, a club request there.
    EXPECT_EQ(proto_korea::cmd_Name(proto_korea::RspReplayKHP), "RspReplayKHP");
    // The line before fixes the name and this one the number. The cast makes it a comparison of
    // plain integers.
    EXPECT_EQ(static_cast<int>(proto_korea::RspReplayKHP), 1161);
}

// An absent singular sub-message reads as the default instance of its type,
// the imported play type included.
TEST(GameSchemaFiles2, AbsentSubMessagesReadAsDefaultInstances) {
    // Nothing is set on this message, so the reads below have no stored sub-message to return.
    proto_korea::CProtoRspReplayKHP replay;
    EXPECT_FALSE(replay.has_m_playtype());
    // Addresses are compared, not contents: the getter returns the shared default instance and
    // allocates nothing. An equal but separate object would fail here. Callers can thus read
    // nested fields without a null check, but need has_m_playtype to learn whether a play type was
    // sent.
    EXPECT_EQ(&replay.m_playtype(), &proto::CProtoPlayType::default_instance());
    proto_korea::CprotoCenterCard center;
    EXPECT_EQ(&center.card(), &proto_korea::CprotoCard::default_instance());
    proto_korea::CProtoStepsInfo step;
    EXPECT_EQ(&step.m_option(), &proto_korea::CProtoThinkItem::default_instance());
    EXPECT_EQ(&step.m_score_detail(), &proto_korea::CProtoStatItem::default_instance());
    // The outer message is a temporary, but the address taken belongs to the default instance,
    // which outlives it.
    EXPECT_EQ(&proto_korea::CProtoNotifyUpdateScore().m_score_detail(),
              &proto_korea::CProtoStatItem::default_instance());
    EXPECT_EQ(&proto_korea::CProtoItemRoundReport().m_score_detail(),
              &proto_korea::CProtoStatItem::default_instance());
    EXPECT_EQ(&proto_korea::CProtoItemTableShot().m_score_detail(),
              &proto_korea::CProtoStatItem::default_instance());
    // Both zhajinhua messages embed the show-card answer as m_cardinfo, so their absent fields
    // resolve to the same default object.
    EXPECT_EQ(&proto_zhajinhua::CProtoNotifyTableShotZJH().m_cardinfo(),
              &proto_zhajinhua::CProtoRspShowCardZJH::default_instance());
    EXPECT_EQ(&proto_zhajinhua::CProtoRspReconnectZJH().m_cardinfo(),
              &proto_zhajinhua::CProtoRspShowCardZJH::default_instance());
    // Presence is checked again after the reads, because a const getter must not mark the field as
    // set. The mutable_ accessor would create the sub-message and set it, and it would then be
    // sent even if left empty.
    EXPECT_FALSE(step.has_m_option());
    EXPECT_FALSE(replay.has_m_playtype());
}

}  // namespace
