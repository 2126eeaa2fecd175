#pragma once
// Table drivers of the protocol tests, for checks that many schemas share, and
// the schema facts they compare. Each driver runs every case under a trace of
// its own and reports through gtest.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace wiretest {

// Whether a driver also checks the parse that skips the required-field test.
enum class PartialParse { kUnchecked, kChecked };

// --- Messages named by their full names, built from text form ---

struct Encoding {
    const char* what;
    const char* type;
    const char* text;
    const char* hex;
};
// Built from text form, each message writes exactly these bytes, and the bytes
// read back to an equal message.
void CheckEncodings(const std::vector<Encoding>& cases);

// Messages without fields: zero bytes both ways, always complete.
void CheckFieldless(const std::vector<const char*>& types);

struct Completeness {
    const char* what;
    const char* type;
    const char* text;
    bool complete;
};
// Whether a message is complete, and that parsing its bytes reports exactly
// that while keeping every field that was read. With kChecked, the partial
// parse of the bytes also gives back the message itself.
void CheckCompleteness(const std::vector<Completeness>& cases,
                       PartialParse partial = PartialParse::kUnchecked);

struct Reread {
    const char* what;
    const char* type;
    const char* in;
    const char* fields;  // what was read, unknown fields by number
    const char* out;
    bool complete;  // what the parse with the required-field test reports
};
// Bytes as another writer may send them: what the parse reports, the fields
// read, and what the message writes back (declared fields in number order,
// then the rest).
void CheckRereads(const std::vector<Reread>& cases);

struct PartialReread {
    const char* what;
    const char* type;
    const char* in;
    const char* fields;  // what was read, unknown fields by number
    const char* out;
};
// The same for the parse without the required-field test, which must succeed.
void CheckPartialRereads(const std::vector<PartialReread>& cases);

struct Malformed {
    const char* what;
    const char* type;
    std::string in;  // hex
};
// Input that is not a message at all fails even the partial parse.
void CheckMalformed(const std::vector<Malformed>& cases);

// --- Messages named within a package, bytes as hex text ---

struct MadeBytes {
    const char* what;
    std::function<std::string()> make;
    std::string hex;
};
// What each builder returns is exactly these bytes.
void CheckMadeBytes(const std::vector<MadeBytes>& cases);

struct ParseCase {
    const char* message;
    std::string hex;
    bool parses;
};
// Whether the bytes parse with the required-field test. With kChecked, the
// partial parse always succeeds and leaves a message that is complete exactly
// when the full parse succeeds.
void CheckParses(const std::string& package, const std::vector<ParseCase>& cases,
                 PartialParse partial = PartialParse::kUnchecked);

// Whether a rewrite driver also checks that a copy writes the same bytes.
enum class Copies { kUnchecked, kChecked };

struct Rewrite {
    const char* message;
    std::string in;
    std::string out;
};
// A message parsed from `in` writes `out`: fields it does not declare are kept
// and written after the declared ones.
void CheckRewrites(const std::string& package, const std::vector<Rewrite>& cases,
                   Copies copies = Copies::kUnchecked);

struct PackedInts {
    const char* message;
    std::string in;
    const char* field;  // a repeated int32
    std::vector<int> values;
    std::string out;
};
// A repeated int32 field reads these values from `in`, packed or not, and the
// message writes `out`.
void CheckPackedInts(const std::string& package, const std::vector<PackedInts>& cases);

// --- Schema facts ---

struct EnumSpan {
    int from, to;
};
struct EnumValidity {
    const char* name;
    std::function<bool(int)> is_valid;
    std::vector<EnumSpan> valid;
    EnumSpan sweep;  // a range wider than the enum
};
// Valid numbers of each enum are exactly the declared spans, over the sweep.
void CheckEnumValidity(const std::vector<EnumValidity>& cases);

struct IdsDeclaredLast {
    const google::protobuf::EnumDescriptor* cmd;
    std::vector<std::pair<std::string, int>> last;  // name, number
};
// The listed ids close the enum in this order; all the others ascend.
void CheckIdsDeclaredLast(const std::vector<IdsDeclaredLast>& cases);

// The file's name and package, proto2 syntax, and nothing but messages and
// enums: no file options, services or extensions. Returns the file as the
// compiler serializes it, for the checks that differ from file to file.
google::protobuf::FileDescriptorProto CheckBareProto2File(const google::protobuf::FileDescriptor* file,
                                                          const std::string& name,
                                                          const std::string& package);

struct SchemaFileFacts {
    const char* name;
    const google::protobuf::FileDescriptor* (*file)();
    const char* package;
    size_t descriptor_bytes;  // 0: no figure to hold it to
    std::vector<std::string> imports;
    std::vector<std::string> messages;  // top-level, in declaration order
    std::vector<std::string> nested;    // "Outer.Inner", parents first, in declaration order
    std::vector<std::string> enums;     // top-level, then nested ones as "Outer.Inner"
    int fields = 0;                     // in all messages, nested ones included; 0: not counted
};
// Each file is a bare proto2 file of that size whose imports, messages, nested
// messages and enums are these, in declaration order, with no packed field;
// it is registered in the generated pool behind the files it imports, and the
// generated factory knows each of its message types.
void CheckSchemaFiles(const std::vector<SchemaFileFacts>& files);

struct CommandIds {
    const char* file;
    std::set<std::string> without_message;  // values of cmd that carry no CProto message
    std::set<std::string> without_id;       // top-level messages that travel inside others
};
// Each value X of cmd names a top-level message CProtoX of the same file, but
// for the listed values, and exactly the listed messages have no id.
void CheckCommandIds(const std::vector<CommandIds>& cases);

// Fields of a message in declaration order, as "number label type name" with
// " =default" where one is declared, each followed by "; ".
std::string FieldLayout(const google::protobuf::Descriptor* d);

// Top-level messages of the file whose name is not "CProto" and a value of cmd.
std::set<std::string> MessagesWithoutId(const google::protobuf::FileDescriptor* file,
                                        const google::protobuf::EnumDescriptor* cmd);

}  // namespace wiretest
