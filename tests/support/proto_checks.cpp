/*
 * Drives tables of protobuf cases through messages created by type name, so one set of checks
 * serves many schemas. The wire checks turn hex into bytes, parse or serialize them, and compare
 * the results as hex again; the schema checks walk descriptors and compare names, numbers and
 * counts with the listed facts. Cases share no state and each has its own trace. A failed EXPECT
 * lets the table go on, while a failed ASSERT returns from the driver and leaves its remaining
 * cases unrun.
 */
#include "proto_checks.h"

#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "wire_bytes.h"

namespace wiretest {

using google::protobuf::util::MessageDifferencer;

void CheckEncodings(const std::vector<Encoding>& cases) {
    for (const Encoding& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = FromText(c.type, c.text);
        // The partial serializer is used so that a case may leave required fields unset. Sending
        // the table's hex through FromHex and ToHex gives both sides the same spelling, and a
        // mismatch prints as hex instead of raw bytes.
        EXPECT_EQ(ToHex(m->SerializePartialAsString()), ToHex(FromHex(c.hex)));
        auto back = NewMessage(c.type);
        // Without a successful parse the comparison below would say nothing, so this one is an
        // ASSERT.
        ASSERT_TRUE(back->ParsePartialFromString(FromHex(c.hex)));
        EXPECT_TRUE(MessageDifferencer::Equals(*m, *back)) << back->ShortDebugString();
    }
}

void CheckFieldless(const std::vector<const char*>& types) {
    for (const char* type : types) {
        SCOPED_TRACE(type);
        auto m = NewMessage(type);
        EXPECT_EQ(m->GetDescriptor()->field_count(), 0);
        EXPECT_TRUE(m->IsInitialized());
        EXPECT_EQ(m->ByteSizeLong(), 0u);
        EXPECT_TRUE(m->ParseFromString(""));
    }
}

void CheckCompleteness(const std::vector<Completeness>& cases, PartialParse partial) {
    google::protobuf::LogSilencer quiet;  // failed parses log the missing fields
    for (const Completeness& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = FromText(c.type, c.text);
        EXPECT_EQ(m->IsInitialized(), c.complete);
        const std::string bytes = m->SerializePartialAsString();
        auto parsed = NewMessage(c.type);
        // The required-field test comes after the input has been read, so an incomplete message
        // makes this return false and still leaves its fields in parsed, where the next check
        // finds them.
        EXPECT_EQ(parsed->ParseFromString(bytes), c.complete);
        EXPECT_EQ(ToHex(parsed->SerializePartialAsString()), ToHex(bytes));
        if (partial == PartialParse::kChecked) {
            auto kept = NewMessage(c.type);
            EXPECT_TRUE(kept->ParsePartialFromString(bytes));
            EXPECT_TRUE(MessageDifferencer::Equals(*m, *kept));
        }
    }
}

void CheckRereads(const std::vector<Reread>& cases) {
    google::protobuf::LogSilencer quiet;  // failed parses log the missing fields
    for (const Reread& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = NewMessage(c.type);
        EXPECT_EQ(m->ParseFromString(FromHex(c.in)), c.complete);
        // This text shows what was understood, while the bytes checked next show what would be
        // sent on; a field can be right in one and wrong in the other.
        EXPECT_EQ(m->ShortDebugString(), c.fields);
        EXPECT_EQ(ToHex(m->SerializePartialAsString()), ToHex(FromHex(c.out)));
    }
}

void CheckPartialRereads(const std::vector<PartialReread>& cases) {
    for (const PartialReread& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = NewMessage(c.type);
        ASSERT_TRUE(m->ParsePartialFromString(FromHex(c.in)));
        EXPECT_EQ(m->ShortDebugString(), c.fields);
        EXPECT_EQ(ToHex(m->SerializePartialAsString()), ToHex(FromHex(c.out)));
    }
}

void CheckMalformed(const std::vector<Malformed>& cases) {
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = NewMessage(c.type);
        // The partial parse does not mind missing required fields, so a failure here comes from
        // the wire format itself.
        EXPECT_FALSE(m->ParsePartialFromString(FromHex(c.in)));
    }
}

void CheckMadeBytes(const std::vector<MadeBytes>& cases) {
    for (const MadeBytes& c : cases) {
        SCOPED_TRACE(c.what);
        // The builder runs here, inside the trace, so a failure in it is reported under its case.
        EXPECT_EQ(ToHex(c.make()), ToHex(FromHex(c.hex)));
    }
}

void CheckParses(const std::string& package, const std::vector<ParseCase>& cases, PartialParse partial) {
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.message) + " <- " + c.hex);
        auto m = NewMessage(package + "." + c.message);
        EXPECT_EQ(m->ParseFromString(FromHex(c.hex)), c.parses);
        if (partial == PartialParse::kChecked) {
            // A receiver that skips the check keeps what it read.
            auto kept = NewMessage(package + "." + c.message);
            ASSERT_TRUE(kept->ParsePartialFromString(FromHex(c.hex)));
            // The partial parse has just succeeded whatever the case expects, so completeness is
            // what must now agree with the result of the full parse.
            EXPECT_EQ(kept->IsInitialized(), c.parses);
        }
    }
}

void CheckRewrites(const std::string& package, const std::vector<Rewrite>& cases, Copies copies) {
    for (const Rewrite& c : cases) {
        SCOPED_TRACE(std::string(c.message) + " <- " + c.in);
        auto m = NewMessage(package + "." + c.message);
        // This is the full parse, so each input must carry the required fields of its message.
        ASSERT_TRUE(m->ParseFromString(FromHex(c.in)));
        std::string out;
        ASSERT_TRUE(m->SerializeToString(&out));
        EXPECT_EQ(ToHex(out), ToHex(FromHex(c.out)));
        if (copies == Copies::kChecked) {
            auto copy = NewMessage(package + "." + c.message);
            // CopyFrom takes the unknown fields along, so equal bytes show that they survive the
            // copy as well.
            copy->CopyFrom(*m);
            std::string copied;
            ASSERT_TRUE(copy->SerializeToString(&copied));
            EXPECT_EQ(ToHex(copied), ToHex(out));
        }
    }
}

void CheckPackedInts(const std::string& package, const std::vector<PackedInts>& cases) {
    for (const PackedInts& c : cases) {
        SCOPED_TRACE(std::string(c.message) + "." + c.field);
        auto m = NewMessage(package + "." + c.message);
        ASSERT_TRUE(m->ParseFromString(FromHex(c.in)));
        const auto* f = m->GetDescriptor()->FindFieldByName(c.field);
        // The name is resolved at run time and the reflection calls below need a real field. It
        // must be a repeated int32, as GetRepeatedInt32 aborts on another type.
        ASSERT_NE(f, nullptr);
        std::vector<int> got;
        for (int i = 0; i < m->GetReflection()->FieldSize(*m, f); ++i) {
            got.push_back(m->GetReflection()->GetRepeatedInt32(*m, f, i));
        }
        EXPECT_EQ(got, c.values);
        std::string out;
        ASSERT_TRUE(m->SerializeToString(&out));
        EXPECT_EQ(ToHex(out), ToHex(FromHex(c.out)));
    }
}

void CheckEnumValidity(const std::vector<EnumValidity>& cases) {
    for (const EnumValidity& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ends of the sweep and of each span are included. With spans 1-3 and 7-7 over a
        // sweep of 0-8, the numbers 0, 4, 5, 6 and 8 must be refused. An empty span list means
        // that the whole sweep must be refused.
        for (int v = c.sweep.from; v <= c.sweep.to; ++v) {
            bool expected = false;
            for (const EnumSpan& s : c.valid) expected = expected || (v >= s.from && v <= s.to);
            EXPECT_EQ(c.is_valid(v), expected) << v;
        }
    }
}

void CheckIdsDeclaredLast(const std::vector<IdsDeclaredLast>& cases) {
    for (const IdsDeclaredLast& c : cases) {
        SCOPED_TRACE(c.cmd->full_name());
        const int n = c.cmd->value_count();
        // Keeps the index below from going negative when the enum has fewer values than the list.
        ASSERT_GE(n, static_cast<int>(c.last.size()));
        for (size_t i = 0; i < c.last.size(); ++i) {
            // Counts from the end: with 10 values and 2 listed, i = 0 reads value 8 and i = 1
            // reads value 9.
            const auto* v = c.cmd->value(n - static_cast<int>(c.last.size()) + static_cast<int>(i));
            EXPECT_EQ(v->name(), c.last[i].first);
            EXPECT_EQ(v->number(), c.last[i].second);
        }
        // Compares neighbours among the values before the listed ones, values 0 to 7 in that
        // example. The last of them is not compared with the first listed id, which may therefore
        // have a lower number. The comparison is strict, so two names for one number fail.
        for (int i = 1; i < n - static_cast<int>(c.last.size()); ++i) {
            EXPECT_LT(c.cmd->value(i - 1)->number(), c.cmd->value(i)->number());
        }
    }
}

google::protobuf::FileDescriptorProto CheckBareProto2File(const google::protobuf::FileDescriptor* file,
                                                          const std::string& name,
                                                          const std::string& package) {
    EXPECT_EQ(file->name(), name);
    EXPECT_EQ(file->package(), package);
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2);
    google::protobuf::FileDescriptorProto fdp;
    file->CopyTo(&fdp);
    // CopyTo fills in options only when the file sets some, so their mere presence is the test.
    EXPECT_FALSE(fdp.has_options());
    EXPECT_EQ(fdp.service_size(), 0);
    EXPECT_EQ(fdp.extension_size(), 0);
    return fdp;
}

namespace {

// Nested messages and enums below d, parents first, with its fields counted;
// no field may be packed.
void CollectNested(const google::protobuf::Descriptor* d, const std::string& prefix,
                   std::vector<std::string>* nested, std::vector<std::string>* enums, int* fields) {
    *fields += d->field_count();
    for (int i = 0; i < d->field_count(); ++i) {
        EXPECT_FALSE(d->field(i)->is_packed()) << d->field(i)->full_name();
        // Checked apart from is_packed because an explicit packed=false would pass that test but
        // still be an option in the schema.
        EXPECT_FALSE(d->field(i)->options().has_packed()) << d->field(i)->full_name();
    }
    // Enums of d are added before the descent, so outer ones come first. A message A with enum E
    // and a nested B holding enum F gives the enums "A.E" and "A.B.F", and the nested message
    // "A.B".
    for (int i = 0; i < d->enum_type_count(); ++i) enums->push_back(prefix + d->enum_type(i)->name());
    for (int i = 0; i < d->nested_type_count(); ++i) {
        const google::protobuf::Descriptor* n = d->nested_type(i);
        nested->push_back(prefix + n->name());
        CollectNested(n, prefix + n->name() + ".", nested, enums, fields);
    }
}

}  // namespace

void CheckSchemaFiles(const std::vector<SchemaFileFacts>& files) {
    const google::protobuf::DescriptorPool* pool = google::protobuf::DescriptorPool::generated_pool();
    for (const SchemaFileFacts& f : files) {
        SCOPED_TRACE(f.name);
        const google::protobuf::FileDescriptor* file = f.file();
        ASSERT_NE(file, nullptr);
        const google::protobuf::FileDescriptorProto fdp = CheckBareProto2File(file, f.name, f.package);
        // The size is that of the serialized descriptor, so a changed name, number or default can
        // show up here even when the lists below still match.
        if (f.descriptor_bytes != 0) {
            EXPECT_EQ(fdp.ByteSizeLong(), f.descriptor_bytes);
        }
        EXPECT_EQ(std::vector<std::string>(fdp.dependency().begin(), fdp.dependency().end()), f.imports);

        std::vector<std::string> messages, nested, enums;
        // Top-level enums go in before the message loop, which appends the nested ones to the same
        // vector; the expected list relies on this order.
        for (int i = 0; i < file->enum_type_count(); ++i) enums.push_back(file->enum_type(i)->name());
        int fields = 0;
        for (int i = 0; i < file->message_type_count(); ++i) {
            const google::protobuf::Descriptor* d = file->message_type(i);
            messages.push_back(d->name());
            CollectNested(d, d->name() + ".", &nested, &enums, &fields);
        }
        EXPECT_EQ(messages, f.messages);
        EXPECT_EQ(nested, f.nested);
        EXPECT_EQ(enums, f.enums);
        if (f.fields != 0) {
            EXPECT_EQ(fields, f.fields);
        }

        // Compares pointers: the pool has to hold this very descriptor, not just one with equal
        // contents.
        EXPECT_EQ(pool->FindFileByName(f.name), file);
        // Must hold before the loop, which uses the index of an import as the index of a
        // dependency.
        ASSERT_EQ(file->dependency_count(), static_cast<int>(f.imports.size()));
        for (size_t i = 0; i < f.imports.size(); ++i) {
            EXPECT_EQ(file->dependency(static_cast<int>(i)), pool->FindFileByName(f.imports[i]));
        }
        for (int i = 0; i < file->message_type_count(); ++i) {
            const google::protobuf::Descriptor* d = file->message_type(i);
            // The generated factory returns null for a type that has no compiled class.
            EXPECT_NE(google::protobuf::MessageFactory::generated_factory()->GetPrototype(d), nullptr)
                << d->name();
        }
    }
}

void CheckCommandIds(const std::vector<CommandIds>& cases) {
    for (const CommandIds& c : cases) {
        SCOPED_TRACE(c.file);
        const google::protobuf::FileDescriptor* file =
            google::protobuf::DescriptorPool::generated_pool()->FindFileByName(c.file);
        ASSERT_NE(file, nullptr);
        const google::protobuf::EnumDescriptor* cmd = file->FindEnumTypeByName("cmd");
        ASSERT_NE(cmd, nullptr);
        std::set<std::string> without_message;
        for (int i = 0; i < cmd->value_count(); ++i) {
            // This loop goes from ids to messages, and MessagesWithoutId goes the other way. Both
            // results are compared as whole sets, so a listed exception that gains its counterpart
            // fails just as an unlisted gap does.
            if (file->FindMessageTypeByName("CProto" + cmd->value(i)->name()) == nullptr) {
                without_message.insert(cmd->value(i)->name());
            }
        }
        EXPECT_EQ(without_message, c.without_message);
        EXPECT_EQ(MessagesWithoutId(file, cmd), c.without_id);
    }
}

std::string FieldLayout(const google::protobuf::Descriptor* d) {
    using google::protobuf::FieldDescriptor;
    // Indexed by the label's number. Labels start at 1 for optional, so slot 0 is filler.
    static const char* const kLabels[] = {"", "optional", "required", "repeated"};
    // The proto form holds a declared default as text whatever the field's type, which spares a
    // switch over the types.
    google::protobuf::DescriptorProto dp;
    d->CopyTo(&dp);
    std::string out;
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        // Messages and enums appear by full name and scalars by their proto keyword. A required
        // int32 id numbered 1 gives "1 required int32 id; ", and an optional int32 n numbered 2
        // with default 5 gives "2 optional int32 n =5; ".
        std::string type = f->message_type() ? f->message_type()->full_name()
                           : f->enum_type()  ? f->enum_type()->full_name()
                                             : FieldDescriptor::TypeName(f->type());
        out += std::to_string(f->number()) + " " + kLabels[f->label()] + " " + type + " " + f->name();
        // CopyTo keeps declaration order, so index i means the same field in dp and in d.
        if (dp.field(i).has_default_value()) out += " =" + dp.field(i).default_value();
        out += "; ";
    }
    return out;
}

std::set<std::string> MessagesWithoutId(const google::protobuf::FileDescriptor* file,
                                        const google::protobuf::EnumDescriptor* cmd) {
    std::set<std::string> without_id;
    for (int i = 0; i < file->message_type_count(); ++i) {
        const std::string& name = file->message_type(i)->name();
        // rfind from position 0 matches only at the start, and 6 is the length of "CProto":
        // CProtoX is looked up as X.
        const std::string id_name = name.rfind("CProto", 0) == 0 ? name.substr(6) : "";
        if (cmd->FindValueByName(id_name) == nullptr) without_id.insert(name);
    }
    return without_id;
}

}  // namespace wiretest
