/*
 * Moves protobuf messages between binary, text and command id without naming concrete types, by
 * looking everything up in the generated descriptor pool at run time. CommandEnum is the common
 * root: the helpers that translate between ids, value names and message types ask it for the `cmd`
 * enumeration of a package and then add or strip a fixed name prefix. FormatFrame runs the whole
 * chain for a frame, from id to type to parsed message to text, and falls back to Hex where a link
 * is absent. No state is kept between calls.
 */
#include "proto_text.h"

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>

#include <sstream>

namespace standin {

namespace {

// Collects the parser's complaints for the caller.
class ErrorText : public google::protobuf::io::ErrorCollector {
public:
    void AddError(int line, int column, const std::string& message) override {
        if (!text.empty()) text += "; ";
        text +=
            "line " + std::to_string(line + 1) + ", column " + std::to_string(column + 1) + ": " + message;
    }
    std::string text;
};

// Package "proto" leads to the enumeration "proto.cmd". The result is null when the pool holds
// none, so each user tests it before asking for a value.
const google::protobuf::EnumDescriptor* CommandEnum(const std::string& package) {
    return google::protobuf::DescriptorPool::generated_pool()->FindEnumTypeByName(package + ".cmd");
}

}  // namespace

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned because a negative char, shifted right, would index before
    // the digit table. 0xff gives 15 and 15, hence "ff".
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

const google::protobuf::Descriptor* FindMessageType(const std::string& full_name) {
    return google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
}

// Works by name alone: CProtoReqLogin in package proto loses "CProto", and the value ReqLogin is
// looked up in proto.cmd. A null type also gives -1, so the result of FindMessageType can be
// passed straight in.
int CommandOf(const google::protobuf::Descriptor* type) {
    if (type == nullptr) return -1;
    const std::string prefix = "CProto";
    // A name shorter than the prefix simply compares unequal here, so the substr below starts
    // within the name.
    if (type->name().compare(0, prefix.size(), prefix) != 0) return -1;
    const google::protobuf::EnumDescriptor* cmds = CommandEnum(type->file()->package());
    if (cmds == nullptr) return -1;
    const google::protobuf::EnumValueDescriptor* value =
        cmds->FindValueByName(type->name().substr(prefix.size()));
    return value != nullptr ? value->number() : -1;
}

std::string CommandName(const std::string& package, int cmd) {
    const google::protobuf::EnumDescriptor* cmds = CommandEnum(package);
    const google::protobuf::EnumValueDescriptor* value =
        cmds != nullptr ? cmds->FindValueByNumber(cmd) : nullptr;
    return value != nullptr ? value->name() : std::string();
}

const google::protobuf::Descriptor* MessageOf(const std::string& package, int cmd) {
    const google::protobuf::EnumDescriptor* cmds = CommandEnum(package);
    if (cmds == nullptr) return nullptr;
    const google::protobuf::EnumValueDescriptor* value = cmds->FindValueByNumber(cmd);
    if (value == nullptr) return nullptr;
    return FindMessageType(package + ".CProto" + value->name());
}

// The nine letters of "CProtoReq" are cut and "Rsp" put in front of the rest: CProtoReqLogin asks
// for RspLogin. Only the enumeration is consulted; whether a message type exists for the answer is
// not checked.
int AnswerOf(const google::protobuf::Descriptor* request) {
    if (request == nullptr) return -1;
    const std::string prefix = "CProtoReq";
    if (request->name().compare(0, prefix.size(), prefix) != 0) return -1;
    const google::protobuf::EnumDescriptor* cmds = CommandEnum(request->file()->package());
    if (cmds == nullptr) return -1;
    const google::protobuf::EnumValueDescriptor* value =
        cmds->FindValueByName("Rsp" + request->name().substr(prefix.size()));
    return value != nullptr ? value->number() : -1;
}

// When several packages number the same command, the order of the list decides. A returned package
// is no proof that it knows the id, since the first one also serves as the fallback; an empty list
// gives an empty string.
std::string PackageNaming(int cmd, const std::vector<std::string>& packages) {
    for (const std::string& package : packages) {
        const google::protobuf::EnumDescriptor* cmds = CommandEnum(package);
        if (cmds != nullptr && cmds->FindValueByNumber(cmd) != nullptr) return package;
    }
    return packages.empty() ? std::string() : packages.front();
}

std::unique_ptr<google::protobuf::Message> ParseText(const google::protobuf::Descriptor* type,
                                                     const std::string& text, std::string* why) {
    // The type must not be null. The prototype belongs to the factory and must not be freed; New
    // below makes the instance that the caller owns.
    const google::protobuf::Message* prototype =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
    if (prototype == nullptr) {
        if (why != nullptr) *why = "no message class for " + type->full_name();
        return nullptr;
    }
    std::unique_ptr<google::protobuf::Message> message(prototype->New());
    google::protobuf::TextFormat::Parser parser;
    ErrorText errors;
    parser.RecordErrorsTo(&errors);
    // Required fields may be left out: tests send such messages on purpose,
    // the client refuses them with its own word.
    parser.AllowPartialMessage(true);
    if (!parser.ParseFromString(text, message.get())) {
        // A parse can fail without the collector having heard a reason, so a general phrase stands
        // in to keep the message from being blank.
        if (why != nullptr) *why = errors.text.empty() ? "not a " + type->full_name() : errors.text;
        return nullptr;
    }
    return message;
}

std::string FormatFrame(const std::string& package, int cmd, const common::head& head,
                        const std::string& body, bool multi_line) {
    std::ostringstream out;
    const google::protobuf::Descriptor* type = MessageOf(package, cmd);
    out << "cmd=" << cmd << " type=" << (type != nullptr ? type->full_name() : std::string("?"))
        << " src=" << head.src().type() << ":" << head.src().id();
    std::unique_ptr<google::protobuf::Message> message;
    if (type != nullptr) {
        const google::protobuf::Message* prototype =
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
        if (prototype != nullptr) {
            message.reset(prototype->New());
            // The partial parse lets a body without its required fields still print as text. A
            // body that fails is discarded whole, so half-read fields are not shown and the hex
            // branch takes over.
            if (!message->ParsePartialFromString(body)) message.reset();
        }
    }
    if (!message) {
        out << " hex: " << Hex(body);
        return out.str();
    }
    google::protobuf::TextFormat::Printer printer;
    // Single-line mode ends its output with a blank, which is trimmed below so that the closing
    // brace follows the last field directly.
    printer.SetSingleLineMode(!multi_line);
    // Keeps non-ASCII UTF-8 text readable instead of turning its bytes into octal escapes.
    printer.SetUseUtf8StringEscaping(true);
    std::string text;
    printer.PrintToString(*message, &text);
    if (multi_line) {
        out << "\n" << text;
    } else {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << " {" << text << "}";
    }
    return out.str();
}

}  // namespace standin
