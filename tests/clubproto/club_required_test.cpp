// Required fields of the club messages: which ones each message demands, that
// embedded and repeated messages are checked too, and how parsing treats a
// request that lacks one.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "club.pb.h"
#include "club_test_util.h"
#include "wire_bytes.h"

namespace {

using clubtest::Full;
using google::protobuf::Descriptor;
using google::protobuf::Message;
using wiretest::FromHex;

// Required field numbers of every message of the file, nested ones included.
const std::map<std::string, std::set<int>>& RequiredFields() {
    // The table is built on the first call and the same object is returned afterwards. The test
    // below relies on that: it compares an iterator from one call with end() from another, which
    // is valid only within a single map. A nested message is keyed by its outer name, a dot and
    // its own name. An empty set means that nothing is demanded, and a gap as in {1, 2, 4} means
    // that the skipped number is not required.
    static const std::map<std::string, std::set<int>> table = {
        {"CProtoReqCreateClub", {1, 2}},
        {"CProtoRspCreateClub", {1}},
        {"CProtoReqClubSetting", {1, 2}},
        {"CProtoRspClubSetting", {1}},
        {"CProtoReqMyClubList", {}},
        {"CProtoMyClubItem", {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 18, 19}},
        {"CProtoRspMyClubList", {}},
        {"CProtoReqMyLastClubInfo", {1}},
        {"CProtoRspMyLastClubInfo", {1}},
        {"CProtoReqSetIntroduction", {1}},
        {"CProtoRspSetIntroduction", {1, 2}},
        {"CProtoReqGetIntroduction", {1}},
        {"CProtoRspGetIntroduction", {1, 2}},
        {"CProtoReqQueryClubInfo", {1}},
        {"CProtoRspQueryClubInfo", {1}},
        {"CProtoReqChangeClubInfo", {1, 2}},
        {"CProtoRspChangeClubInfo", {1, 2, 3}},
        {"CProtoReqCurrentClubNum", {}},
        {"CProtoRspCurrentClubNum", {1, 2, 3}},
        {"CProtoReqAllClubList", {1}},
        {"CProtoRspAllClubList", {1}},
        {"CProtoRspAllClubList.CProtoClubItem", {1, 2, 3, 4}},
        {"CProtoReqDismissClub", {1}},
        {"CProtoRspDismissClub", {1, 2}},
        {"CProtoNotifyDismissClub", {1, 2, 3, 4}},
        {"CProtoReqGetClubLevelCfg", {1}},
        {"CProtoRspGetClubLevelCfg", {2, 3}},
        {"CProtoRspGetClubLevelCfg.CProtoItem", {1, 2, 3, 4}},
        {"CProtoOfficialClubRoom", {1}},
        {"CProtoOfficialClubRoom.CProtoItem", {1}},
        {"CProtoReqGetOfficialClub", {}},
        {"CProtoRspGetOfficialClub", {1}},
        {"CProtoReqJoinClub", {1, 2}},
        {"CProtoRspJoinClub", {1}},
        {"CProtoReqApplyList", {1}},
        {"CProtoRspApplyList", {1}},
        {"CProtoRspApplyList.CProtoItem", {1, 2, 3, 4, 5}},
        {"CProtoReqSetPosition", {1, 2, 3}},
        {"CProtoRspSetPosition", {1}},
        {"CProtoReqRemoveMember", {1, 2}},
        {"CProtoRspRemoveMember", {1}},
        {"CProtoReqAuditApply", {1, 2, 3}},
        {"CProtoRspAuditApply", {1}},
        {"CProtoReqExitClub", {1}},
        {"CProtoRspExitClub", {1, 2}},
        {"CProtoNotifyAuditApply", {1, 2}},
        {"CProtoNotifyExitClub", {1, 2, 3, 4}},
        {"CProtoNotifyRemoveMember", {1, 2, 3, 4}},
        {"CProtoReqAutoJoinClub", {1, 2, 3}},
        {"CProtoRspAutoJoinClub", {1, 2, 3, 4, 5}},
        {"CProtoReqMemberList", {1, 2}},
        {"CProtoRspMemberList", {1}},
        {"CProtoMemberInfo", {1, 2, 3, 4, 5, 6}},
        {"CProtoReqSearchMember", {1, 2}},
        {"CProtoRspSearchMember", {1}},
        {"CProtoReqMemberInfo", {1}},
        {"CProtoRspMemberInfo", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"CProtoReqSetMemberRemark", {1, 2, 3}},
        {"CProtoRspSetMemberRemark", {1}},
        {"CProtoReqRoomList", {1}},
        {"CProtoRedisRoomList", {}},
        {"CProtoRspRoomList", {1}},
        {"CProtoReqStatData", {1}},
        {"CProtoRspStatData", {1, 2, 3, 4}},
        {"CProtoRspStatData.CProtoItem", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"CProtoReqRoomRecord", {1}},
        {"CProtoRspRoomRecord", {1, 2, 4}},
        {"CProtoReqDynamicNews", {}},
        {"CProtoRspDynamicNews", {1}},
        {"CProtoRspDynamicNews.CProtoNew", {1, 2}},
        {"CProtoChatMessage", {1, 2}},
        {"CProtoReqAddChatMessage", {1, 2}},
        {"CProtoNotifyAddChatMessage", {1, 2}},
        {"CProtoReqChatMessageList", {1, 2}},
        {"CProtoRspChatMessageList", {1, 2}},
        {"CProtoNotifyDismissClubRoom", {2}},
        {"CProtoNotifyResetLeague", {1}},
        {"CProtoReqTransferGold", {1, 3, 4}},
        {"CProtoRspTransferGold", {1, 2}},
        {"CProtoReqTransferGoldLog", {1}},
        {"CProtoTransferGoldMessage", {1, 2, 5, 6}},
        {"CProtoRspTransferGoldLog", {1}},
        {"CProtoNotifyRegisAgent", {1, 2}},
        {"CProtoNotifyChangeAgencyFound", {1, 2, 3, 5}},
        {"CProtoReqJoinLeague", {1, 2}},
        {"CProtoRspJoinLeague", {1}},
        {"CProtoNotifyHasApply", {1, 2, 3}},
        {"CProtoReqCreateLeague", {1, 2}},
        {"CProtoRspCreateLeague", {1}},
        {"CProtoReqAuditLeagueJoin", {1, 2, 3}},
        {"CProtoNotifyLeagueApplyAuditResult", {1, 2, 3, 4, 5}},
        {"CProtoRspAuditLeagueJoin", {1}},
        {"CProtoReqLeagueJoinApplyList", {1}},
        {"CProtoRspLeagueJoinApplyList", {1}},
        {"CProtoRspLeagueJoinApplyList.CProtoApplyItem", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"CProtoReqDismissLeague", {1}},
        {"CProtoRspDismissLeague", {1, 2}},
        {"CProtoReqExitLeague", {1, 2}},
        {"CProtoRspExitLeague", {1}},
        {"CProtoReqLeagueClubInfo", {1}},
        {"CProtoRspLeagueClubInfo", {1, 2, 4}},
        {"CProtoRspLeagueClubInfo.CProtoLeaguer", {1, 2, 3, 4, 5}},
        {"CProtoReqRemoveLeagueClub", {1, 2}},
        {"CProtoRspRemoveLeagueClub", {1}},
        {"CProtoNotifyExitLeague", {1, 2, 3, 4, 5}},
        {"CProtoNotifyDismissLeague", {1, 2, 3, 4, 5}},
        {"CProtoNotifyRemoveLeagueClub", {1, 2, 3, 4, 5}},
        {"CProtoReqLeaguePermission", {1, 2}},
        {"CProtoRspLeaguePermission", {1, 2, 3}},
    };
    return table;
}

// Walks the type tree depth first and appends to the vector, so one vector can gather the results
// of several calls. The stored pointers belong to the descriptor pool and must not be deleted.
void CollectMessages(const Descriptor* d, std::vector<const Descriptor*>* out) {
    out->push_back(d);
    for (int i = 0; i < d->nested_type_count(); ++i) CollectMessages(d->nested_type(i), out);
}

// Starting from a message with every field set, leaving out one field makes the
// message incomplete exactly when that field is required.
TEST(ClubRequired, EachMessageDemandsExactlyItsRequiredFields) {
    const auto* file = pt_club::CProtoMyClubItem::descriptor()->file();
    std::vector<const Descriptor*> all;
    // message_type(i) covers the top-level messages alone, so the nested ones have to come from
    // the recursion.
    for (int i = 0; i < file->message_type_count(); ++i) CollectMessages(file->message_type(i), &all);
    // The loop below looks up each schema message in the table. As names are unique on both sides,
    // equal sizes also rule out a table row whose message no longer exists. A new message
    // therefore needs a new row.
    ASSERT_EQ(all.size(), RequiredFields().size());

    // The factory keeps ownership of its prototypes, which are shared constant instances. New() on
    // a prototype gives a separate message owned by the caller, hence the unique_ptr.
    auto* factory = google::protobuf::MessageFactory::generated_factory();
    for (const Descriptor* d : all) {
        // Cuts the package prefix, so "pt_club.CProtoRspAllClubList.CProtoClubItem" becomes
        // "CProtoRspAllClubList.CProtoClubItem", the form used as a key in the table.
        const std::string name = d->full_name().substr(std::string("pt_club.").size());
        SCOPED_TRACE(name);
        auto it = RequiredFields().find(name);
        ASSERT_NE(it, RequiredFields().end());

        std::unique_ptr<Message> full(factory->GetPrototype(d)->New());
        clubtest::FillAll(full.get());
        // The baseline has to be complete. Otherwise the copies below could be incomplete
        // whichever field was cleared, and the comparison would say nothing about that field.
        ASSERT_TRUE(full->IsInitialized());
        for (int i = 0; i < d->field_count(); ++i) {
            const auto* f = d->field(i);
            // A fresh copy per field leaves full untouched, so exactly one field is absent at a
            // time. Clearing a repeated field empties it, and clearing an embedded message drops
            // everything inside it.
            std::unique_ptr<Message> less(full->New());
            less->CopyFrom(*full);
            less->GetReflection()->ClearField(less.get(), f);
            // The table holds field numbers while i is a position in the declaration, hence
            // f->number(). For CProtoReqClubSetting with {1, 2}, clearing field 1 gives count 1
            // and expects an incomplete message; clearing a field outside the set gives count 0
            // and expects a complete one.
            EXPECT_EQ(less->IsInitialized(), it->second.count(f->number()) == 0) << "without " << f->name();
        }
        // The empty message is complete exactly when nothing is required.
        EXPECT_EQ(factory->GetPrototype(d)->IsInitialized(), it->second.empty());
    }
}

// One message and the answer expected from both the required-field test and the checked parse.
// Most cases start from Full and take out one field, so that field alone explains the result.
struct NestedCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> make;
    bool complete;
};

// Embedded messages, single or repeated, imported room types included, must be
// complete for their carrier to be complete.
TEST(ClubRequired, EmbeddedAndRepeatedMessagesAreChecked) {
    // A refused parse logs an error listing the missing fields. The silencer works as long as the
    // object lives, so it stands ahead of the loop and lasts to the end of the test.
    google::protobuf::LogSilencer quiet;  // failed parses are expected here
    const std::vector<NestedCase> cases = {
        {"club list item without league_nick",
         [] {
             auto m = Full<pt_club::CProtoRspMyClubList>();
             // Full puts one item in the list. Only the appended copy is damaged, so the case
             // fails if the check stops at the first element. Growing the list does not move
             // items(0), because repeated messages are held by pointer.
             m->add_items()->CopyFrom(m->items(0));
             m->mutable_items(1)->clear_league_nick();
             return m;
         },
         false},
        {"club list with complete items", [] { return Full<pt_club::CProtoRspMyClubList>(); }, true},
        {"created club item without my_position",
         [] {
             auto m = Full<pt_club::CProtoRspCreateClub>();
             // CProtoRspCreateClub itself demands only field 1, so club_info may be left out. Once
             // it is present, its own required fields count, and my_position is one of them.
             m->mutable_club_info()->clear_my_position();
             return m;
         },
         false},
        {"query reply without club item",
         [] {
             auto m = Full<pt_club::CProtoRspQueryClubInfo>();
             // The counterpart of the case above: the whole optional item is gone, so there is
             // nothing inside it to check.
             m->clear_club_info();
             return m;
         },
         true},
        {"directory item without address",
         [] {
             auto m = Full<pt_club::CProtoRspAllClubList>();
             m->mutable_item(0)->clear_address();
             return m;
         },
         false},
        {"empty directory",
         [] {
             pt_club::CProtoRspAllClubList m;
             // Only the required result code is set. A repeated field without elements does not
             // make its message incomplete.
             m.set_err(0);
             return std::make_unique<pt_club::CProtoRspAllClubList>(m);
         },
         true},
        {"level table entry without price",
         [] {
             auto m = Full<pt_club::CProtoRspGetClubLevelCfg>();
             m->mutable_item(0)->clear_price();
             return m;
         },
         false},
        {"level reply without entries",
         [] {
             auto m = std::make_unique<pt_club::CProtoRspGetClubLevelCfg>();
             // Built from nothing rather than from Full: these two setters cover the required
             // fields 2 and 3 of the reply. The time is plain text to the schema, so its format is
             // not checked.
             m->set_cur_level(2);
             m->set_time("2024-01-02 03:04:05");
             return m;
         },
         true},
        {"room option set without play type",
         [] {
             auto m = Full<pt_club::CProtoOfficialClubRoom>();
             m->mutable_items(0)->clear_room_options();
             return m;
         },
         false},
        {"room option set whose play type lacks its common options",
         [] {
             auto m = Full<pt_club::CProtoOfficialClubRoom_CProtoItem>();
             auto* pt = m->mutable_room_options();
             // The play type is an imported message, so its field is found by number at run time
             // instead of through a generated accessor. The expected result depends on field 1
             // being required in that type. The gap lies one level below the item, which still has
             // room_options set.
             pt->GetReflection()->ClearField(pt, pt->GetDescriptor()->FindFieldByNumber(1));
             return m;
         },
         false},
        {"room option set without md5_sign",
         [] {
             auto m = Full<pt_club::CProtoOfficialClubRoom_CProtoItem>();
             m->clear_md5_sign();
             return m;
         },
         true},
        {"room page with a room lacking its play type",
         [] {
             auto m = Full<pt_club::CProtoRspRoomList>();
             m->mutable_items(0)->clear_play_type();
             return m;
         },
         false},
        {"room record page with an incomplete cell",
         [] {
             auto m = Full<pt_club::CProtoRspRoomRecord>();
             auto* cell = m->mutable_items(0);
             const auto* d = cell->GetDescriptor();
             // Clears the first required field in declaration order, whatever its name, and stops,
             // so exactly one is missing. If the cell type had no required field, nothing would be
             // cleared and the case would be reported as unexpectedly complete.
             for (int i = 0; i < d->field_count(); ++i) {
                 if (d->field(i)->is_required()) {
                     cell->GetReflection()->ClearField(cell, d->field(i));
                     break;
                 }
             }
             return m;
         },
         false},
        {"news item whose room lacks its play type",
         [] {
             auto m = Full<pt_club::CProtoRspDynamicNews>();
             // The gap is two levels down: the page holds a news item, the item holds the room in
             // info, and the room lacks play_type.
             m->mutable_item(0)->mutable_info()->clear_play_type();
             return m;
         },
         false},
        {"chat post whose message lacks mid",
         [] {
             auto m = Full<pt_club::CProtoReqAddChatMessage>();
             // A chat message demands two fields, type and mid. This case takes out one in a
             // single embedded message, the next case the other in a repeated one.
             m->mutable_info()->clear_mid();
             return m;
         },
         false},
        {"chat page with a message lacking type",
         [] {
             auto m = Full<pt_club::CProtoRspChatMessageList>();
             m->mutable_info(0)->clear_type();
             return m;
         },
         false},
        {"statistics without yesterday's counts of the finance officer",
         [] {
             auto m = Full<pt_club::CProtoRspStatData>();
             m->mutable_yesterday_data()->clear_cfo_cards();
             return m;
         },
         false},
        {"transfer log entry without time",
         [] {
             auto m = Full<pt_club::CProtoRspTransferGoldLog>();
             m->mutable_info(0)->clear_time();
             return m;
         },
         false},
        {"league owner without creater_name",
         [] {
             auto m = Full<pt_club::CProtoRspLeagueClubInfo>();
             // The owner loses creater_name here and league_id in the next case, with opposite
             // results: the first is required in the embedded type, the second optional.
             m->mutable_owner()->clear_creater_name();
             return m;
         },
         false},
        {"league owner without league_id",
         [] {
             auto m = Full<pt_club::CProtoRspLeagueClubInfo>();
             m->mutable_owner()->clear_league_id();
             return m;
         },
         true},
        {"league club item without room_count",
         [] {
             auto m = Full<pt_club::CProtoRspLeagueClubInfo>();
             m->mutable_item(0)->clear_room_count();
             return m;
         },
         false},
        {"league application without apply_time",
         [] {
             auto m = Full<pt_club::CProtoRspLeagueJoinApplyList>();
             m->mutable_apply_items(0)->clear_apply_time();
             return m;
         },
         false},
        {"member page with a member lacking linestate",
         [] {
             auto m = Full<pt_club::CProtoRspMemberList>();
             // The page keeps its own required field, so the refusal comes from the member alone.
             m->mutable_items(0)->clear_linestate();
             return m;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Message> m = c.make();
        // On a mismatch the error string gives the path of a missing field, for the first case
        // items[1].league_nick.
        EXPECT_EQ(m->IsInitialized(), c.complete) << m->InitializationErrorString();
        // The checked parse agrees with the required-field test.
        std::unique_ptr<Message> back(m->New());
        // The partial variant is needed because ordinary serialization requires a complete
        // message. The bytes are well formed either way, so a false result from ParseFromString
        // comes from the missing field and not from damaged input.
        EXPECT_EQ(back->ParseFromString(m->SerializePartialAsString()), c.complete);
    }
}

// Here make supplies an empty message that only fixes the type to parse into, while the content
// comes from hex. The flag is the answer of the checked parse; the partial parse has to succeed in
// each case.
struct ParseCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> make;
    const char* hex;
    bool parses;
};

// Requests are parsed with the required-field test: one that lacks a required
// field is refused, while absent optional fields are no obstacle.
TEST(ClubRequired, RequestsParseOnlyWhenComplete) {
    google::protobuf::LogSilencer quiet;  // failed parses are expected here
    // Some rows form pairs that differ by one field: the transfer is refused without club_id and
    // accepted with it, and the audit likewise with agree. Such a pair shows which field decides
    // the outcome.
    const std::vector<ParseCase> cases = {
        {"transfer without club_id", [] { return std::make_unique<pt_club::CProtoReqTransferGold>(); },
         "08 E9 07 18 05", false},
        {"transfer without from_where and type",
         [] { return std::make_unique<pt_club::CProtoReqTransferGold>(); }, "08 E9 07 18 05 20 03", true},
        {"removal without src_mid", [] { return std::make_unique<pt_club::CProtoReqRemoveMember>(); },
         "08 01 10 02", true},
        {"audit without src_mid", [] { return std::make_unique<pt_club::CProtoReqAuditApply>(); },
         "08 01 10 02 18 00", true},
        {"audit without agree", [] { return std::make_unique<pt_club::CProtoReqAuditApply>(); },
         "08 01 10 02", false},
        {"club setting with club_id and name only",
         [] { return std::make_unique<pt_club::CProtoReqClubSetting>(); }, "08 01 12 01 61", true},
        {"introduction with club_id only",
         [] { return std::make_unique<pt_club::CProtoReqSetIntroduction>(); }, "08 01", true},
        {"member list with position and club_id only",
         [] { return std::make_unique<pt_club::CProtoReqMemberList>(); }, "08 00 10 07", true},
        {"member list without club_id", [] { return std::make_unique<pt_club::CProtoReqMemberList>(); },
         "08 00", false},
        {"remark with empty texts", [] { return std::make_unique<pt_club::CProtoReqSetMemberRemark>(); },
         "08 05 12 00 1A 00", true},
        {"chat post whose message lacks mid",
         [] { return std::make_unique<pt_club::CProtoReqAddChatMessage>(); }, "08 01 12 02 08 01", false},
        {"empty club list request", [] { return std::make_unique<pt_club::CProtoReqMyClubList>(); }, "",
         true},
        {"empty club count request", [] { return std::make_unique<pt_club::CProtoReqCurrentClubNum>(); }, "",
         true},
        {"empty official club request", [] { return std::make_unique<pt_club::CProtoReqGetOfficialClub>(); },
         "", true},
        {"agent-fund change without sign",
         [] { return std::make_unique<pt_club::CProtoNotifyChangeAgencyFound>(); }, "08 03 10 E9 07 18 05",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Message> m = c.make();
        // A false result can mean malformed bytes or a missing required field. The partial parse
        // below, which skips the required-field test, tells the two apart.
        EXPECT_EQ(m->ParseFromString(FromHex(c.hex)), c.parses);
        // The partial parse always keeps what was read.
        std::unique_ptr<Message> partial(m->New());
        ASSERT_TRUE(partial->ParsePartialFromString(FromHex(c.hex)));
        // Equal sizes mean that nothing read was dropped: "transfer without club_id" is 5 bytes
        // long and must measure 5 again. Fields sent as zero or as empty text count too, since
        // they are kept as present. New rows must use the shortest number encoding and give a
        // singular field once, or the sizes differ.
        EXPECT_EQ(partial->ByteSizeLong(), FromHex(c.hex).size());
    }
}

// Absent optional fields read as zero, false and the empty text.
TEST(ClubRequired, AbsentOptionalFieldsReadAsZeroValues) {
    pt_club::CProtoReqClubSetting setting;
    ASSERT_TRUE(setting.ParseFromString(FromHex("08 01 12 01 61")));
    // The getters return the default for an unset field, so a reader cannot tell an omitted value
    // from one sent as false. The has_ methods show the difference.
    EXPECT_FALSE(setting.allow_other_search());
    EXPECT_FALSE(setting.allow_other_create());
    EXPECT_FALSE(setting.has_club_img());

    pt_club::CProtoReqSetIntroduction intro;
    ASSERT_TRUE(intro.ParseFromString(FromHex("08 01")));
    EXPECT_EQ(intro.introduction(), "");
    EXPECT_FALSE(intro.has_introduction());

    pt_club::CProtoReqMemberList list;
    ASSERT_TRUE(list.ParseFromString(FromHex("08 00 10 07")));
    EXPECT_FALSE(list.show_record());
    // Code that pages through members must expect 0 in both values when the sender left them out,
    // for instance before dividing by page_count.
    EXPECT_EQ(list.cur_page(), 0);
    EXPECT_EQ(list.page_count(), 0);

    pt_club::CProtoReqTransferGold transfer;
    ASSERT_TRUE(transfer.ParseFromString(FromHex("08 E9 07 18 05 20 03")));
    // These three lie outside the required set {1, 3, 4}, so a transfer without them is still
    // accepted.
    EXPECT_EQ(transfer.from_where(), 0);
    EXPECT_EQ(transfer.type(), 0);
    EXPECT_EQ(transfer.creater_id(), 0);

    pt_club::CProtoNotifyChangeAgencyFound fund;
    // The same bytes without the last three are refused in the test above, because sign is
    // missing. With it the notice is complete although remark is absent.
    ASSERT_TRUE(fund.ParseFromString(FromHex("08 03 10 E9 07 18 05 2A 01 73")));
    EXPECT_FALSE(fund.has_remark());
    EXPECT_EQ(fund.remark(), "");
}

}  // namespace
