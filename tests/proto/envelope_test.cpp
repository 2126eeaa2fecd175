// The routing head in front of every body on a gateway link.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common.pb.h"
#include "wire_bytes.h"

namespace {

using wiretest::FromHex;
using wiretest::ToHex;

// The setters mark proto2 fields as present, so a zero passed for src_type or src_id is still
// written, as 08 00 or 10 00. An empty id list leaves field 3 off the wire, and is_broad stays
// unset until the caller sets it.
common::head MakeHead(int src_type, int src_id, int dst_type, const std::vector<int>& ids) {
    common::head h;
    h.mutable_src()->set_type(src_type);
    h.mutable_src()->set_id(src_id);
    h.mutable_dst()->set_type(dst_type);
    for (int id : ids) h.mutable_dst()->add_id(id);
    return h;
}

// Runs each head both ways: the bytes must equal the hand-written hex, and parsing them must give
// back the same values. The hex is what catches a renumbered field, since writing and reading with
// one schema would agree with itself.
TEST(RoutingHead, SerializesTheHeadsThePartiesSend) {
    struct Case {
        const char* what;
        std::function<common::head()> make;
        const char* hex;
    };
    // Receiver 10001 is 78 * 128 + 17, so its varint is 17 with the continuation bit, 91, then 4E.
    // With its tag 18 and the type pair 08 01 that makes the five bytes announced by 12 05.
    const Case cases[] = {
        {"hall (server 7) to player 10001", [] { return MakeHead(3, 7, 1, {10001}); },
         "0A 04 08 03 10 07 12 05 08 01 18 91 4E"},
        {"registration at a gateway", [] { return MakeHead(3, 7, 100, {0}); },
         "0A 04 08 03 10 07 12 04 08 64 18 00"},
        // Zero-valued fields that were set are written all the same.
        {"to the logger, broadcast",
         [] {
             common::head h = MakeHead(0, 0, 4, {});
             h.mutable_dst()->set_is_broad(true);
             return h;
         },
         "0A 04 08 00 10 00 12 04 08 04 10 01"},
        {"negative sender type takes ten bytes", [] { return MakeHead(-1, 0, 2, {}); },
         "0A 0D 08 FF FF FF FF FF FF FF FF FF 01 10 00 12 02 08 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        common::head sent = c.make();
        std::string bytes;
        ASSERT_TRUE(sent.SerializeToString(&bytes));
        EXPECT_EQ(ToHex(bytes), ToHex(FromHex(c.hex)));

        common::head got;
        ASSERT_TRUE(got.ParseFromString(bytes));
        EXPECT_EQ(got.src().type(), sent.src().type());
        EXPECT_EQ(got.src().id(), sent.src().id());
        EXPECT_EQ(got.dst().type(), sent.dst().type());
        // An unset flag also reads false, so presence is compared apart from the value.
        EXPECT_EQ(got.dst().has_is_broad(), sent.dst().has_is_broad());
        EXPECT_EQ(got.dst().is_broad(), sent.dst().is_broad());
        ASSERT_EQ(got.dst().id_size(), sent.dst().id_size());
        for (int i = 0; i < got.dst().id_size(); ++i) EXPECT_EQ(got.dst().id(i), sent.dst().id(i));
    }
}

// ParseFromString returns false for malformed bytes and also for a well-formed head with a
// required field missing, so both kinds share one expectation. The required fields are src, dst,
// src.type, src.id and dst.type.
TEST(RoutingHead, ParseNeedsEveryRequiredFieldAtEveryDepth) {
    struct Case {
        const char* what;
        const char* hex;
        bool parses;
    };
    // In the truncated case the last byte 87 has its continuation bit set, but src ends there. In
    // the fixed32 case tag 15 is field 2 with wire type 5, so the value lands among the unknown
    // fields and id stays missing.
    const Case cases[] = {
        {"complete", "0A 04 08 03 10 07 12 02 08 01", true},
        {"dst with type only", "0A 04 08 03 10 07 12 02 08 04", true},
        {"no dst", "0A 04 08 03 10 07", false},
        {"no src", "12 02 08 01", false},
        {"src without id", "0A 02 08 03 12 02 08 01", false},
        {"src without type", "0A 02 10 07 12 02 08 01", false},
        {"dst without type", "0A 04 08 03 10 07 12 02 10 01", false},
        {"empty", "", false},
        {"length beyond the end", "0A 09 08 03 10 07", false},
        {"truncated varint", "0A 04 08 03 10 87", false},
        // A required field that arrives with another wire type is not that field.
        {"src id as a fixed32", "0A 07 08 03 15 07 00 00 00 12 02 08 01", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        common::head h;
        EXPECT_EQ(h.ParseFromString(FromHex(c.hex)), c.parses);
    }
}

TEST(RoutingHead, AbsentBroadcastFlagReadsFalseAndReusedHeadIsCleared) {
    common::head h;
    ASSERT_TRUE(h.ParseFromString(FromHex("0A 04 08 03 10 07 12 08 08 01 10 01 18 01 18 02")));
    EXPECT_TRUE(h.dst().is_broad());
    EXPECT_EQ(h.dst().id_size(), 2);

    // One head object serves every received frame: a parse starts from nothing.
    ASSERT_TRUE(h.ParseFromString(FromHex("0A 04 08 02 10 09 12 02 08 03")));
    EXPECT_FALSE(h.dst().has_is_broad());
    EXPECT_FALSE(h.dst().is_broad());
    EXPECT_EQ(h.dst().id_size(), 0);
    EXPECT_EQ(h.src().id(), 9);
}

// Field 3 arrives as tag 18 per value, or as tag 1A with a length and a run of varints: 1A 03 91
// 4E 05 holds 10001 and 5. The parser appends from either form.
TEST(RoutingHead, PackedReceiverIdsAreAcceptedAndWrittenUnpacked) {
    struct Case {
        const char* what;
        const char* dst_hex;  // body of dst as received
        std::vector<int> ids;
        const char* written_dst_hex;
    };
    const Case cases[] = {
        {"packed", "08 01 1A 03 91 4E 05", {10001, 5}, "08 01 18 91 4E 18 05"},
        {"one tag per element", "08 01 18 91 4E 18 05", {10001, 5}, "08 01 18 91 4E 18 05"},
        {"both forms append in order",
         "08 01 18 07 1A 02 08 09 18 0A",
         {7, 8, 9, 10},
         "08 01 18 07 18 08 18 09 18 0A"},
    };
    // The length goes in as a single byte, which holds for a dst below 128 bytes; the longest one
    // here has 10.
    auto with_dst = [](const std::string& dst) {
        return FromHex("0A 04 08 03 10 07 12") + static_cast<char>(dst.size()) + dst;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        common::head h;
        ASSERT_TRUE(h.ParseFromString(with_dst(FromHex(c.dst_hex))));
        std::vector<int> got(h.dst().id().begin(), h.dst().id().end());
        EXPECT_EQ(got, c.ids);
        std::string out;
        ASSERT_TRUE(h.SerializeToString(&out));
        EXPECT_EQ(ToHex(out), ToHex(with_dst(FromHex(c.written_dst_hex))));
    }
}

TEST(RoutingHead, UndeclaredFieldsAreKeptAndWrittenBackAfterTheDeclaredOnes) {
    // src carries field 5, dst a field 3 sent as fixed32 (wrong wire type), the
    // head itself a field 7, placed before the declared fields on the wire.
    const std::string in = FromHex(
        "38 2A "
        "0A 06 28 01 08 03 10 07 "
        "12 07 08 01 1D 01 02 03 04");
    // Each message keeps its own unknown fields, so the head counts one and src one. The fixed32
    // under number 3 is not taken as an id, which leaves the id list empty.
    common::head h;
    ASSERT_TRUE(h.ParseFromString(in));
    EXPECT_EQ(h.dst().id_size(), 0);
    EXPECT_EQ(h.unknown_fields().field_count(), 1);
    EXPECT_EQ(h.src().unknown_fields().field_count(), 1);

    std::string out;
    ASSERT_TRUE(h.SerializeToString(&out));
    EXPECT_EQ(ToHex(out), ToHex(FromHex("0A 06 08 03 10 07 28 01 "
                                        "12 07 08 01 1D 01 02 03 04 "
                                        "38 2A")));

    // The copy must carry the unknown fields too, or its bytes would be shorter.
    common::head copy(h);
    std::string copied;
    ASSERT_TRUE(copy.SerializeToString(&copied));
    EXPECT_EQ(copied, out);
}

TEST(RoutingHead, EndPointTypes) {
    struct Case {
        int value;
        bool valid;
    };
    const Case cases[] = {{1, true},   {2, true},  {3, true},  {4, true},   {5, true},
                          {100, true}, {0, false}, {6, false}, {99, false}, {101, false}};
    for (const Case& c : cases) EXPECT_EQ(common::end_point_IsValid(c.value), c.valid) << c.value;
    EXPECT_EQ(common::emEpType_Client, 1);
    EXPECT_EQ(common::emEpType_GateWay, 100);
    // Six declared values match the six accepted above, so no further type exists outside the
    // probed numbers.
    EXPECT_EQ(common::end_point_descriptor()->value_count(), 6);

    // message_type_count counts top-level messages, so the types of src and dst, nested in head,
    // are not in it.
    const auto* file = common::head::descriptor()->file();
    EXPECT_EQ(file->name(), "common.proto");
    EXPECT_EQ(file->package(), "common");
    EXPECT_EQ(file->dependency_count(), 0);
    EXPECT_EQ(file->message_type_count(), 1);
    EXPECT_EQ(file->enum_type_count(), 1);
    EXPECT_TRUE(common::head_dst_type::descriptor()->FindFieldByName("is_broad")->has_default_value());
}

}  // namespace
