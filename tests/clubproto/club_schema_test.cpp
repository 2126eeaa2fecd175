// The club schema as the runtime sees it: registration, command ids, the
// position enumeration, imported types and the field names of the text form.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "club.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Registered before main by the generated code, without any use of its classes
// in this function: everything is looked up by name.
TEST(ClubSchema, FileIsRegisteredAtStartUp) {
    const auto* file = DescriptorPool::generated_pool()->FindFileByName("club.proto");
    // The lookup gives null for a name the pool does not know, so the test has to stop here before
    // the pointer is used.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "pt_club");
    ASSERT_EQ(file->dependency_count(), 1);
    EXPECT_EQ(file->dependency(0)->name(), "game_client.proto");
    // These 101 top-level messages and the 8 nested ones counted below make up the 109 rows of the
    // table in club_required_test.cpp, so adding a message means updating both tests.
    EXPECT_EQ(file->message_type_count(), 101);
    EXPECT_EQ(file->enum_type_count(), 2);
    EXPECT_EQ(file->service_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);
    int nested = 0;
    for (int i = 0; i < file->message_type_count(); ++i) nested += file->message_type(i)->nested_type_count();
    EXPECT_EQ(nested, 8);

    // The descriptor as the compiler serializes it: any change of a name, a
    // number, a label or a type shows up here.
    google::protobuf::FileDescriptorProto fdp;
    // CopyTo leaves out source positions and comments, so reformatting the schema does not move
    // the size checked next. A longer name or an added field does, and the number must then change
    // along with the schema.
    file->CopyTo(&fdp);
    EXPECT_EQ(fdp.ByteSizeLong(), 12376u);

    const Descriptor* chat =
        DescriptorPool::generated_pool()->FindMessageTypeByName("pt_club.CProtoChatMessage");
    ASSERT_NE(chat, nullptr);
    const Message* proto = google::protobuf::MessageFactory::generated_factory()->GetPrototype(chat);
    // Comparing addresses shows that the descriptor found by name leads to the generated class
    // itself and not to a dynamic message of the same layout.
    EXPECT_EQ(proto, &pt_club::CProtoChatMessage::default_instance());
}

TEST(ClubSchema, CommandIdBounds) {
    struct Case {
        int value;
        bool valid;
    };
    // The cases sit on both sides of each bound: 1160 and 1256 are just outside, 1161 and 1255
    // just inside.
    for (const Case& c : std::vector<Case>{{0, false},
                                           {1160, false},
                                           {1161, true},
                                           {1170, true},
                                           {1208, true},
                                           {1255, true},
                                           {1256, false},
                                           {1392, false},
                                           {-1161, false}}) {
        EXPECT_EQ(pt_club::cmd_IsValid(c.value), c.valid) << c.value;
    }
    EXPECT_EQ(pt_club::cmd_MIN, 1161);
    EXPECT_EQ(pt_club::cmd_MAX, 1255);
    // Two ids at the ends and two in between are pinned by name. Inserting an id ahead of them and
    // renumbering the rest would keep the range free of gaps but fail here.
    EXPECT_EQ(pt_club::ReqCreateClub, 1161);
    EXPECT_EQ(pt_club::ReqTransferGold, 1207);
    EXPECT_EQ(pt_club::NotifyDismissClubRoom, 1220);
    EXPECT_EQ(pt_club::RspSearchMember, 1255);

    for (const Case& c : std::vector<Case>{{-1, false}, {0, true}, {1, true}, {2, true}, {3, false}}) {
        EXPECT_EQ(pt_club::emMemberPositon_IsValid(c.value), c.valid) << c.value;
    }
    EXPECT_EQ(pt_club::emPos_Common, 0);
    EXPECT_EQ(pt_club::emPos_VicePresident, 1);
    EXPECT_EQ(pt_club::emPos_President, 2);
    EXPECT_EQ(pt_club::emMemberPositon_descriptor()->value_count(), 3);
}

// Every id names the message "CProto" + its name, ids run without a gap in
// declaration order, and each answer follows its request.
TEST(ClubSchema, EveryCommandIdNamesItsMessage) {
    const auto* e = pt_club::cmd_descriptor();
    // 95 is 1255 - 1161 + 1, so together with the number check in the loop the ids fill the whole
    // range from cmd_MIN to cmd_MAX.
    ASSERT_EQ(e->value_count(), 95);
    std::set<std::string> unanswered;
    for (int i = 0; i < e->value_count(); ++i) {
        const auto* v = e->value(i);
        SCOPED_TRACE(v->name());
        // value(i) follows declaration order: the first must be 1161, and the last, with i = 94,
        // must be 1255.
        EXPECT_EQ(v->number(), 1161 + i);
        // "ReqCreateClub" leads to "pt_club.CProtoReqCreateClub". Renaming an id without its
        // message, or the reverse, gives null here.
        const Descriptor* m =
            DescriptorPool::generated_pool()->FindMessageTypeByName("pt_club.CProto" + v->name());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->containing_type(), nullptr);

        const std::string& name = v->name();
        if (name.compare(0, 3, "Req") == 0) {
            // "ReqTransferGold" has id 1207, so "RspTransferGold" is looked up and must be 1208. A
            // request without a matching answer is collected rather than reported at once, and
            // judged after the loop.
            const auto* rsp = e->FindValueByName("Rsp" + name.substr(3));
            if (rsp == nullptr) {
                unanswered.insert(name);
            } else {
                EXPECT_EQ(rsp->number(), v->number() + 1);
            }
        }
    }
    // Comparing whole sets catches both changes: a new request without an answer, and an answer
    // added for ReqAddChatMessage.
    EXPECT_EQ(unanswered, std::set<std::string>{"ReqAddChatMessage"});
}

// Answers (and the chat notice) start with the result code, except the two
// that carry none.
TEST(ClubSchema, AnswersStartWithRequiredErr) {
    const auto* file = pt_club::CProtoMyClubItem::descriptor()->file();
    const std::set<std::string> without_err = {"CProtoRspMyClubList", "CProtoRspGetClubLevelCfg"};
    int with_err = 0;
    for (int i = 0; i < file->message_type_count(); ++i) {
        const Descriptor* d = file->message_type(i);
        const bool answer =
            d->name().compare(0, 9, "CProtoRsp") == 0 || d->name() == "CProtoNotifyAddChatMessage";
        if (!answer) continue;
        SCOPED_TRACE(d->name());
        const FieldDescriptor* f = d->FindFieldByNumber(1);
        if (without_err.count(d->name())) {
            // Field 1 may be absent or may have another name here. Should one of these two
            // messages gain err, its name has to leave the set above.
            EXPECT_TRUE(f == nullptr || f->name() != "err");
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name(), "err");
        EXPECT_TRUE(f->is_required());
        EXPECT_EQ(f->type(), FieldDescriptor::TYPE_INT32);
        ++with_err;
    }
    // There are 40 answers; less the two exceptions that gives 38, and the chat notice adds one.
    // The count also guards against a filter that matches nothing, where the loop would pass
    // without checking a message.
    EXPECT_EQ(with_err, 38 + 1);
}

TEST(ClubSchema, ImportedFieldTypes) {
    struct Case {
        const Descriptor* message;
        const char* field;
        const char* type;
    };
    const std::vector<Case> cases = {
        {pt_club::CProtoRedisRoomList::descriptor(), "items", "proto.CProtoRoomInfo"},
        {pt_club::CProtoRspRoomList::descriptor(), "items", "proto.CProtoRoomInfo"},
        {pt_club::CProtoRspDynamicNews_CProtoNew::descriptor(), "Info", "proto.CProtoRoomInfo"},
        {pt_club::CProtoChatMessage::descriptor(), "info", "proto.CProtoRoomInfo"},
        {pt_club::CProtoOfficialClubRoom_CProtoItem::descriptor(), "room_options", "proto.CProtoPlayType"},
        {pt_club::CProtoRspRoomRecord::descriptor(), "items", "proto.CProtoRspHistoryRecord.CProtoCellData"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message->full_name() + "." + c.field);
        // Schema names are matched with their case, hence "Info" for the news item although its
        // C++ accessor is mutable_info().
        const FieldDescriptor* f = c.message->FindFieldByName(c.field);
        ASSERT_NE(f, nullptr);
        // message_type() is null for a field that does not hold a message, so it is tested before
        // its name is read.
        ASSERT_NE(f->message_type(), nullptr);
        EXPECT_EQ(f->message_type()->full_name(), c.type);
    }
}

// The text must match character for character. It shows the fields that are set, ordered by field
// number and not by the order of the setter calls. Printing does not need a complete message, so a
// case can set just the fields whose names it shows.
struct TextCase {
    std::function<std::unique_ptr<Message>()> make;
    const char* text;
};

// The log shows messages in their one-line text form, so the field names,
// spelling included, are part of what the system writes.
TEST(ClubSchema, TextFormUsesTheSchemaNames) {
    const std::vector<TextCase> cases = {
        {[] {
             auto m = std::make_unique<pt_club::CProtoRspTransferGold>();
             m->set_err(-1);
             m->set_remian("0.0");
             return m;
         },
         "err: -1 remian: \"0.0\""},
        {[] {
             auto m = std::make_unique<pt_club::CProtoReqDismissLeague>();
             m->set_leagure_id(12);
             return m;
         },
         "leagure_id: 12"},
        {[] {
             auto m = std::make_unique<pt_club::CProtoReqAutoJoinClub>();
             m->set_club_id(1);
             m->set_mid(2);
             m->set_anent_id(3);
             return m;
         },
         "club_id: 1 mid: 2 anent_id: 3"},
        {[] {
             auto m = std::make_unique<pt_club::CProtoReqSearchMember>();
             m->set_club_id(1);
             m->set_seach_info("ab");
             return m;
         },
         "club_id: 1 seach_info: \"ab\""},
        {[] {
             auto m = std::make_unique<pt_club::CProtoReqAllClubList>();
             m->set_whlist("");
             return m;
         },
         "whlist: \"\""},
        {[] {
             auto m = std::make_unique<pt_club::CProtoMyClubItem>();
             m->set_creater_nick("n");
             m->set_creater_img("i");
             m->set_curr_manger_count(1);
             m->set_max_manger_count(2);
             m->set_club_gold("3.0");
             m->set_allow_oc(true);
             // An explicit false is printed as well, because the field counts as set.
             m->set_allow_os(false);
             return m;
         },
         "creater_nick: \"n\" creater_img: \"i\" curr_manger_count: 1 max_manger_count: 2 club_gold: \"3.0\" "
         "allow_oc: true allow_os: false"},
        {[] {
             auto m = std::make_unique<pt_club::CProtoNotifyRemoveMember>();
             m->set_creater_id(5);
             m->set_nike("boss");
             return m;
         },
         "creater_id: 5 nike: \"boss\""},
        {[] {
             auto m = std::make_unique<pt_club::CProtoRspSetIntroduction>();
             m->set_err(0);
             // The generated accessor is in lower case while the text keeps the spelling of the
             // schema, here "Introduction" and in the next case "imgURL".
             m->set_introduction("hello");
             return m;
         },
         "err: 0 Introduction: \"hello\""},
        {[] {
             auto m = std::make_unique<pt_club::CProtoRspApplyList_CProtoItem>();
             m->set_imgurl("u");
             return m;
         },
         "imgURL: \"u\""},
        {[] {
             auto m = std::make_unique<pt_club::CProtoMemberInfo>();
             m->set_logintime(9);
             m->set_club_found("-3.0");
             return m;
         },
         "logintime: 9 club_found: \"-3.0\""},
        {[] {
             auto m = std::make_unique<pt_club::CProtoRspDynamicNews_CProtoNew>();
             // Calling mutable_info() is enough to mark the field as present, so an empty room is
             // printed as "Info { }".
             m->mutable_info();
             return m;
         },
         "Info { }"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Message> m = c.make();
        EXPECT_EQ(m->ShortDebugString(), c.text);
    }
}

}  // namespace
