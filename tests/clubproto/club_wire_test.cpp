// Wire form of the club messages: exact bytes, unknown fields, repeated
// scalars, and the stored chat message.
#include <google/protobuf/reflection.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "club.pb.h"
#include "club_test_util.h"
#include "wire_bytes.h"

namespace {

using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using wiretest::FromHex;
using wiretest::ToHex;

// Pins the serialized form of the club messages, mostly with table-driven tests: a row supplies a
// function that makes a message plus hex strings, and one loop runs the same checks on each row.
// Results and expectations both end up as ToHex text, so a mismatch shows readable bytes. The
// first test builds messages, writes them and parses them back. The next two start from bytes and
// check what a parse followed by a rewrite keeps or normalizes. The last has no table and takes
// one chat message through the blob form, including a truncated blob.
struct BytesCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> build;
    const char* hex;
};

// Replies go out without the required-field test, so they are written with
// SerializePartial; parsing them back must give the same message and bytes.
TEST(ClubWire, MessagesEncodeToExactBytesAndBack) {
    // Each tag in the hex is the field number times 8 plus the wire type: 10 is field 2 as a
    // varint, 1A is field 3 with a length. A changed field number or type in the schema therefore
    // shows up as a changed tag byte.
    const std::vector<BytesCase> cases = {
        {"change club info, err 1",
         [] {
             auto m = std::make_unique<pt_club::CProtoRspChangeClubInfo>();
             m->set_err(1);
             // 1001 is 7 * 128 + 105, so its varint is E9 (105 with the continuation bit) followed
             // by 07.
             m->set_club_id(1001);
             m->set_head_img("abc");
             return m;
         },
         "08 01 10 E9 07 1A 03 61 62 63"},
        {"negative err is a ten-byte varint",
         [] {
             auto m = std::make_unique<pt_club::CProtoRspCreateClub>();
             // Negative values are sign-extended to 64 bits before encoding. The low seven bits of
             // -85 are 2B, giving AB with the continuation bit, and the closing 01 holds bit 63.
             m->set_err(-85);
             return m;
         },
         "08 AB FF FF FF FF FF FF FF FF 01"},
        {"refused transfer carries err alone",
         [] {
             auto m = std::make_unique<pt_club::CProtoRspTransferGold>();
             m->set_err(-9);
             return m;
         },
         "08 F7 FF FF FF FF FF FF FF FF 01"},
        {"refused exit carries err alone",
         [] {
             auto m = std::make_unique<pt_club::CProtoRspExitClub>();
             // Below -128 the second byte changes as well: the low seven bits of -204 are 34,
             // giving B4, and the next seven are 7E, giving FE.
             m->set_err(-204);
             return m;
         },
         "08 B4 FE FF FF FF FF FF FF FF 01"},
        {"club item field 16 has a two-byte tag",
         [] {
             auto m = std::make_unique<pt_club::CProtoMyClubItem>();
             // 16 * 8 is 128, which no longer fits in seven bits, so the tag becomes 80 01. The
             // last 01 is the value true.
             m->set_allow_oc(true);
             return m;
         },
         "80 01 01"},
        {"club item field 24 has a two-byte tag",
         [] {
             auto m = std::make_unique<pt_club::CProtoMyClubItem>();
             // The amount travels as text: tag 24 * 8 + 2 = 194 is C2 01, then length 4 and the
             // ASCII characters.
             m->set_club_fund("12.5");
             return m;
         },
         "C2 01 04 31 32 2E 35"},
        {"current club count",
         [] {
             auto m = std::make_unique<pt_club::CProtoRspCurrentClubNum>();
             // Setting a field to zero still marks it present, so 08 00 is written. Without this
             // call the bytes would start at 10.
             m->set_err(0);
             m->set_cur_num(2);
             m->set_max_num(3);
             return m;
         },
         "08 00 10 02 18 03"},
        {"join answer",
         [] {
             auto m = std::make_unique<pt_club::CProtoRspJoinClub>();
             m->set_err(0);
             m->set_club_id(42);
             return m;
         },
         "08 00 10 2A"},
        {"league audit, is_agree is field 3 varint",
         [] {
             auto m = std::make_unique<pt_club::CProtoReqAuditLeagueJoin>();
             m->set_leagure_id(5);
             m->set_club_id(6);
             m->set_is_agree(true);
             return m;
         },
         "08 05 10 06 18 01"},
        {"league applications, apply_items is field 2 length-delimited",
         [] {
             auto m = std::make_unique<pt_club::CProtoRspLeagueJoinApplyList>();
             m->set_err(0);
             // Each add call appends a new element with its own 12 tag and length. The first is 12
             // 02 around 08 09, the second 12 03 around 40 AC 02, where AC 02 is 300.
             m->add_apply_items()->set_club_id(9);
             m->add_apply_items()->set_apply_time(300);
             return m;
         },
         "08 00 12 02 08 09 12 03 40 AC 02"},
        {"member list request, show_record 3, pages 4 and 5",
         [] {
             auto m = std::make_unique<pt_club::CProtoReqMemberList>();
             m->set_position(0);
             m->set_club_id(7);
             m->set_show_record(true);
             m->set_cur_page(2);
             m->set_page_count(10);
             return m;
         },
         "08 00 10 07 18 01 20 02 28 0A"},
        {"member list reply, show_record 4, pages 5 and 6",
         [] {
             auto m = std::make_unique<pt_club::CProtoRspMemberList>();
             m->set_err(0);
             // The reply numbers these fields one higher than the request does: show_record is tag
             // 20 here but 18 there, so the two layouts are not interchangeable.
             m->set_show_record(true);
             m->set_cur_page(2);
             m->set_page_count(10);
             return m;
         },
         "08 00 20 01 28 02 30 0A"},
        {"empty transfer log",
         [] {
             auto m = std::make_unique<pt_club::CProtoRspTransferGoldLog>();
             // An unset field leaves no bytes and no gap marker; the tags simply jump from 08 to
             // 18.
             m->set_err(0);
             m->set_cur_page(0);
             m->set_total_pages(0);
             return m;
         },
         "08 00 18 00 20 00"},
        {"one statistics day, fields 2 to 13",
         [] {
             auto m = std::make_unique<pt_club::CProtoRspStatData_CProtoItem>();
             // Every value is distinct and one less than its field number, so swapping any two
             // fields in the schema would change the expected bytes.
             m->set_total_rooms(1);
             m->set_owner_pay_rooms(2);
             m->set_president_pay_rooms(3);
             m->set_cfo_rooms(4);
             m->set_total_cards(5);
             m->set_owner_pay_cards(6);
             m->set_president_pay_cards(7);
             m->set_cfo_cards(8);
             m->set_total_members_count(9);
             m->set_new_members_count(10);
             m->set_exit_members_count(11);
             m->set_active_members_count(12);
             return m;
         },
         "10 01 18 02 20 03 28 04 30 05 38 06 40 07 48 08 50 09 58 0A 60 0B 68 0C"},
        {"unsigned agent-fund change without remark",
         [] {
             auto m = std::make_unique<pt_club::CProtoNotifyChangeAgencyFound>();
             m->set_club_id(3);
             m->set_mid(1001);
             // Field 4 is left unset, so tag 2A (field 5, with a length) directly follows the
             // ten-byte value of -5.
             m->set_change(-5);
             m->set_sign("ab");
             return m;
         },
         "08 03 10 E9 07 18 FB FF FF FF FF FF FF FF FF 01 2A 02 61 62"},
        {"stored chat message",
         [] {
             auto m = std::make_unique<pt_club::CProtoChatMessage>();
             m->set_type(1);
             m->set_mid(1001);
             m->set_text("hi");
             // An empty string that was set is still present and goes out as a tag with length
             // zero, 32 00. The nickname below gives 42 00 in the same way.
             m->set_imgurl("");
             m->set_message_time(1700000000);
             m->set_nickname("");
             return m;
         },
         "08 01 10 E9 07 1A 02 68 69 32 00 38 80 E2 CF AA 06 42 00"},
        {"empty club list", [] { return std::make_unique<pt_club::CProtoRspMyClubList>(); }, ""},
        {"news request", [] { return std::make_unique<pt_club::CProtoReqDynamicNews>(); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Message> built = c.build();
        std::string wire;
        ASSERT_TRUE(built->SerializePartialToString(&wire));
        EXPECT_EQ(ToHex(wire), ToHex(FromHex(c.hex)));
        // The size computed ahead of writing has to agree with the bytes actually produced.
        EXPECT_EQ(built->ByteSizeLong(), wire.size());

        // New() gives an empty message of the same concrete type, so the loop needs no knowledge
        // of which message the row built. The caller owns the result, hence the unique_ptr.
        std::unique_ptr<Message> back(built->New());
        // The parse reads the table's bytes, not the ones just written, so reading is checked
        // independently of writing.
        ASSERT_TRUE(back->ParsePartialFromString(FromHex(c.hex)));
        // Equals also compares presence: a field set to zero in one message and unset in the other
        // counts as a difference.
        EXPECT_TRUE(MessageDifferencer::Equals(*back, *built)) << back->ShortDebugString();
        EXPECT_EQ(ToHex(back->SerializePartialAsString()), ToHex(FromHex(c.hex)));
    }
}

// One row of the unknown-field test: in is parsed, and the rewrite must equal out. The two strings
// differ when an unknown field changes its position.
struct UnknownCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> make;
    const char* in;
    const char* out;
    // The message whose unknown fields are checked: the top one or items(0).
    std::function<const Message&(const Message&)> holder;
    int unknown_number;
};

// Holder for rows whose unknown field sits in the top-level message. It returns the argument by
// reference, so the reflection call inspects the parsed message itself.
const Message& Self(const Message& m) { return m; }

// Fields that this schema does not declare (field 1 of a statistics day, fields
// of a newer writer in a stored chat message) survive a parse and a re-write.
TEST(ClubWire, UnknownFieldsAreKeptAndWrittenAgain) {
    // Known fields are written first and unknown ones after them, so 08 07 moves to the end when
    // it came in front. Wire types are kept too: 7D is 15 * 8 + 5, a fixed32, and its four bytes
    // come back unchanged.
    const std::vector<UnknownCase> cases = {
        {"statistics day field 1 at the end",
         [] { return std::make_unique<pt_club::CProtoRspStatData_CProtoItem>(); }, "10 01 68 0C 08 07",
         "10 01 68 0C 08 07", Self, 1},
        {"statistics day field 1 in front is written after the known fields",
         [] { return std::make_unique<pt_club::CProtoRspStatData_CProtoItem>(); }, "08 07 10 01 68 0C",
         "10 01 68 0C 08 07", Self, 1},
        {"stored chat message with a newer text field",
         [] { return std::make_unique<pt_club::CProtoChatMessage>(); }, "08 01 10 E9 07 4A 02 6F 6B",
         "08 01 10 E9 07 4A 02 6F 6B", Self, 9},
        {"transfer answer with a fixed32 field",
         [] { return std::make_unique<pt_club::CProtoRspTransferGold>(); },
         "08 00 12 03 31 2E 30 7D 01 02 03 04", "08 00 12 03 31 2E 30 7D 01 02 03 04", Self, 15},
        {"application inside a repeated field",
         [] { return std::make_unique<pt_club::CProtoRspApplyList>(); }, "08 00 1A 04 10 05 30 01",
         "08 00 1A 04 10 05 30 01",
         [](const Message& m) -> const Message& {
             // The cast holds because the same row's make function builds this type. The item is
             // 10 05 30 01, where 30 is the undeclared field 6; its outer length must stay 04,
             // which counts the unknown bytes as well.
             return static_cast<const pt_club::CProtoRspApplyList&>(m).items(0);
         },
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Message> m = c.make();
        ASSERT_TRUE(m->ParsePartialFromString(FromHex(c.in)));
        // This reference points into *m, as does the unknown field set taken from it, so m has to
        // stay alive and unmodified while they are used.
        const Message& h = c.holder(*m);
        const google::protobuf::UnknownFieldSet& unknown = h.GetReflection()->GetUnknownFields(h);
        // Fatal on a mismatch, because field(0) below needs an entry to exist.
        ASSERT_EQ(unknown.field_count(), 1);
        EXPECT_EQ(unknown.field(0).number(), c.unknown_number);
        EXPECT_EQ(ToHex(m->SerializePartialAsString()), ToHex(FromHex(c.out)));
    }
}

// One row of the repeated-field test. The field is found by name through reflection, so one loop
// can serve different message types; values lists the expected numbers in wire order.
struct RepeatedCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> make;
    const char* field;
    const char* in;
    std::vector<int32_t> values;
    const char* out;
};

// Repeated int32 fields are written one tag per value; packed input from other
// writers is read all the same.
TEST(ClubWire, RepeatedIntsAreWrittenUnpackedAndReadEitherWay) {
    auto official = [] { return std::make_unique<pt_club::CProtoRspGetOfficialClub>(); };
    auto rooms = [] { return std::make_unique<pt_club::CProtoNotifyDismissClubRoom>(); };
    // In 12 03 01 AC 02 the tag 12 announces a packed run of three bytes holding 1 and 300, which
    // comes back out as 10 01 10 AC 02. Mixed input appends in arrival order, giving 7, then 8 and
    // 9. The packed room ids have length 0B: one byte for 5 and ten for -1.
    const std::vector<RepeatedCase> cases = {
        {"official ids unpacked",
         official,
         "club_id",
         "08 00 10 01 10 AC 02",
         {1, 300},
         "08 00 10 01 10 AC 02"},
        {"official ids packed",
         official,
         "club_id",
         "08 00 12 03 01 AC 02",
         {1, 300},
         "08 00 10 01 10 AC 02"},
        {"official ids mixed",
         official,
         "club_id",
         "08 00 10 07 12 02 08 09",
         {7, 8, 9},
         "08 00 10 07 10 08 10 09"},
        {"room ids packed, negative value",
         rooms,
         "room_id",
         "0A 0B 05 FF FF FF FF FF FF FF FF FF 01 10 02",
         {5, -1},
         "08 05 08 FF FF FF FF FF FF FF FF FF 01 10 02"},
        {"room ids unpacked", rooms, "room_id", "08 05 08 06 10 01", {5, 6}, "08 05 08 06 10 01"},
        {"no room ids", rooms, "room_id", "10 01", {}, "10 01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Message> m = c.make();
        // Unlike the tests above, this one uses the full parse, which fails if a required field is
        // missing, so a new row must carry whatever its message requires.
        ASSERT_TRUE(m->ParseFromString(FromHex(c.in)));
        const auto* f = m->GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(f, nullptr);
        // Checks the schema declaration itself; the rewritten bytes below depend on it.
        EXPECT_FALSE(f->is_packed());
        // The template argument must match the field's C++ type, since protobuf treats a mismatch
        // as a fatal error. A row for another integer type would need its own accessor.
        const auto& got = m->GetReflection()->GetRepeatedFieldRef<int32_t>(*m, f);
        EXPECT_EQ(std::vector<int32_t>(got.begin(), got.end()), c.values);
        EXPECT_EQ(ToHex(m->SerializeAsString()), ToHex(FromHex(c.out)));
    }
}

// Chat messages are stored as their serialized bytes and read back later; a
// message carrying a whole room must come back unchanged.
TEST(ClubWire, StoredChatMessageWithRoomRoundTrips) {
    auto stored = clubtest::Full<pt_club::CProtoChatMessage>();
    stored->mutable_info()->set_room_id(123456);
    // The explicit length is needed because the text begins with a NUL; built from the bare
    // literal, the string would be empty.
    stored->set_text(std::string("\0\x01quote' \"slash\\", 15));
    // The full parse below refuses a message with missing required fields, nested ones included,
    // so completeness is established first.
    ASSERT_TRUE(stored->IsInitialized());
    const std::string blob = stored->SerializeAsString();

    pt_club::CProtoChatMessage back;
    ASSERT_TRUE(back.ParseFromString(blob));
    EXPECT_TRUE(MessageDifferencer::Equals(back, *stored)) << back.ShortDebugString();
    EXPECT_EQ(back.info().room_id(), 123456);
    // Shows that the leading NUL did not shorten the text on its way through the blob.
    EXPECT_EQ(back.text().size(), 15u);

    // A cut-off blob is a parse failure, not a shorter message.
    pt_club::CProtoChatMessage cut;
    // The partial parse ignores missing required fields, so the failure has to come from the
    // bytes. A field takes at least two bytes, so dropping one leaves the last field incomplete.
    EXPECT_FALSE(cut.ParsePartialFromString(blob.substr(0, blob.size() - 1)));
}

}  // namespace
