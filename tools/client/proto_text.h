#pragma once
// Messages of the service in protobuf text form, found by name in the
// descriptor pool (every schema is linked in and registered), and command ids
// matched to messages through each package's enumeration `cmd`: message
// CProtoX travels under the value named X.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <string>
#include <vector>

#include "common.pb.h"

namespace standin {

// Bytes as lower-case hex pairs separated by blanks: "\x0a\xff" -> "0a ff".
std::string Hex(const std::string& bytes);

// A message type by full name ("proto.CProtoReqPlayerStat"); null when unknown.
const google::protobuf::Descriptor* FindMessageType(const std::string& full_name);
// The command id of a message type, or -1 when its package's `cmd` has no
// value of its name.
int CommandOf(const google::protobuf::Descriptor* type);
// The name of a command id in a package's `cmd` ("ReqPlayerStat"); empty when
// it names none.
std::string CommandName(const std::string& package, int cmd);
// The message type of a command id in a package, or null.
const google::protobuf::Descriptor* MessageOf(const std::string& package, int cmd);
// The command id of the answer to a request: CProtoReqX is answered with
// RspX of the same package. -1 for a message of another name or a request
// without such an answer.
int AnswerOf(const google::protobuf::Descriptor* request);
// The first of the packages whose `cmd` names the id; the first package when
// none does.
std::string PackageNaming(int cmd, const std::vector<std::string>& packages);

// A new message of the type read from text form, required fields unset or
// not (the caller decides); null with the reason in why.
std::unique_ptr<google::protobuf::Message> ParseText(const google::protobuf::Descriptor* type,
                                                     const std::string& text, std::string* why);

// One received frame as text: "cmd=<id> type=<full name or ?> src=<type>:<id>"
// and the body in text form (one line, or indented lines with multi_line).
// A body that is not of a known type, or does not parse, is shown in hex.
std::string FormatFrame(const std::string& package, int cmd, const common::head& head,
                        const std::string& body, bool multi_line);

}  // namespace standin
