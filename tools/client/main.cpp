// kesto-client: talks to the hall through a gateway as one player. It logs in,
// sends one request given in protobuf text form and prints its answer in text
// form; frames that come before the answer (the pushes of the login, ...)
// are printed as pushes, marked so. The hall drops a request that lacks a
// required field with no more than an error notice, so such a request is
// refused here, before any connection; an error notice that names the request
// is its answer. For example
//   kesto-client --gateway=127.0.0.1:7001 --mid=10001 --request=proto.CProtoReqPlayerStat --text='...'
#include <gflags/gflags.h>
#include <glog/logging.h>

#include <chrono>
#include <iostream>
#include <sstream>

#include "game_client.pb.h"
#include "gateway_client.h"
#include "proto_text.h"

DEFINE_string(gateway, "127.0.0.1:0", "client address of the gateway, host:port");
DEFINE_int32(mid, 0, "player id to log in as");
DEFINE_string(request, "", "full name of the request message; empty only listens");
DEFINE_string(text, "", "the request in protobuf text form");
DEFINE_int32(cmd, -1, "command id; by default the one named after the message");
DEFINE_int32(answer_cmd, -1,
             "command id of the answer to wait for; by default RspX of the package for a request ReqX");
DEFINE_bool(pushes, true, "print the frames that come before the answer, each line marked \"push\"");
DEFINE_int32(dst_type, 3, "end-point type to address (3 hall, 2 game server, 5 contest)");
DEFINE_string(dst_ids, "", "comma-separated ids to address; none lets the gateway choose");
DEFINE_string(package, "", "package whose command ids name the replies; by default the request's");
DEFINE_int32(replies, 1,
             "with no answer to wait for (no request, or one without an answer): frames to print; "
             "0 prints whatever comes within --wait_ms");
DEFINE_int32(wait_ms, 3000, "longest wait for the answer or the replies");
DEFINE_bool(multi_line, false, "print bodies over several lines");

DECLARE_bool(help);

namespace {

bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    *host = text.substr(0, colon);
    if (host->size() > 2 && host->front() == '[' && host->back() == ']')
        *host = host->substr(1, host->size() - 2);
    try {
        const int value = std::stoi(text.substr(colon + 1));
        if (value <= 0 || value > 65535) return false;
        *port = static_cast<uint16_t>(value);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ParseIds(const std::string& text, std::vector<int32_t>* ids) {
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.empty()) continue;
        try {
            ids->push_back(std::stoi(item));
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

// The usage and this program's own flags; the logging library's flags only
// with --helpfull.
void ShowOwnHelp() {
    std::cout << gflags::ProgramInvocationShortName() << ": " << gflags::ProgramUsage()
              << "\n\n  Flags (--helpfull for those of the libraries too):\n";
    std::vector<gflags::CommandLineFlagInfo> flags;
    gflags::GetAllFlags(&flags);
    for (const gflags::CommandLineFlagInfo& flag : flags) {
        if (flag.filename == __FILE__) std::cout << gflags::DescribeOneFlag(flag);
    }
}

// Where the names of a frame's command are looked up: the request's package,
// then the hall's own ones.
std::string PackageOfFrame(int cmd, const std::string& package) {
    return standin::PackageNaming(cmd, {package, "proto", "pt_club"});
}

void Print(const standin::GatewayClient::Frame& frame, const std::string& package, const char* mark) {
    std::cout << mark;
    if (!frame.readable) {
        std::cout << "cmd=" << frame.cmd << " unreadable frame of " << frame.bytes.size() << " bytes"
                  << std::endl;
        return;
    }
    std::cout << standin::FormatFrame(package, frame.cmd, frame.head, frame.body, FLAGS_multi_line)
              << std::endl;
}

// Whether a frame is an error notice (325) about the request of that command
// name: the hall names a request it refuses by its command id's name.
bool RefusesRequest(const standin::GatewayClient::Frame& frame, const std::string& request_name,
                    proto::CProtoNotifyErrorCode* notice) {
    return !request_name.empty() && frame.readable && frame.cmd == proto::NotifyErrorCode &&
           notice->ParsePartialFromString(frame.body) && notice->err_msg() == request_name;
}

// Prints the error notice as the answer, marked so; the exit status.
int ShowRefusal(const standin::GatewayClient::Frame& frame, const proto::CProtoNotifyErrorCode& notice) {
    Print(frame, "proto", "error ");
    const google::protobuf::EnumValueDescriptor* code =
        proto::error_code_descriptor()->FindValueByNumber(notice.err());
    std::cerr << "kesto-client: " << notice.err_msg() << " was answered with an error notice, error "
              << notice.err() << (code != nullptr ? " (" + code->name() + ")" : std::string()) << "\n";
    return 4;
}

}  // namespace

int main(int argc, char** argv) {
    gflags::SetUsageMessage(
        "talks to the hall as a player and prints the answer to its request\n"
        "  kesto-client --gateway=HOST:PORT --mid=N --request=TYPE --text=TEXT\n"
        "exit status: 0 answered (or the replies came), 1 no connection, login or sending,\n"
        "  2 bad flags or a request without all its required fields (nothing is sent),\n"
        "  3 no answer (or too few replies) in time,\n"
        "  4 an error notice naming the request came as its answer (printed marked \"error\")");
    gflags::ParseCommandLineNonHelpFlags(&argc, &argv, true);
    if (FLAGS_help) {
        ShowOwnHelp();
        return 0;
    }
    gflags::HandleCommandLineHelpFlags();
    FLAGS_logtostderr = true;
    FLAGS_minloglevel = 1;  // warnings and errors only: stdout is for the replies
    google::InitGoogleLogging(argv[0]);

    std::string host;
    uint16_t port = 0;
    std::vector<int32_t> ids;
    if (!SplitHostPort(FLAGS_gateway, &host, &port) || FLAGS_mid <= 0 || !ParseIds(FLAGS_dst_ids, &ids)) {
        std::cerr << "kesto-client: --gateway=HOST:PORT, --mid > 0 and numeric --dst_ids are needed\n";
        return 2;
    }

    std::unique_ptr<google::protobuf::Message> request;
    std::string package = FLAGS_package;
    int cmd = FLAGS_cmd;
    if (!FLAGS_request.empty()) {
        const google::protobuf::Descriptor* type = standin::FindMessageType(FLAGS_request);
        if (type == nullptr) {
            std::cerr << "kesto-client: no message " << FLAGS_request << "\n";
            return 2;
        }
        std::string why;
        request = standin::ParseText(type, FLAGS_text, &why);
        if (!request) {
            std::cerr << "kesto-client: --text is not a " << FLAGS_request << ": " << why << "\n";
            return 2;
        }
        if (!request->IsInitialized()) {
            std::cerr << "kesto-client: --text leaves required fields of " << FLAGS_request
                      << " unset: " << request->InitializationErrorString() << "\n";
            return 2;
        }
        if (cmd < 0) cmd = standin::CommandOf(type);
        if (cmd < 0) {
            std::cerr << "kesto-client: no command id is named after " << FLAGS_request << "; give --cmd\n";
            return 2;
        }
        if (package.empty()) package = type->file()->package();
    }
    if (package.empty()) package = "proto";
    int answer = FLAGS_answer_cmd;
    if (answer < 0 && request) answer = standin::AnswerOf(request->GetDescriptor());
    // The name the hall gives the request in an error notice: that of the
    // command id it is sent under, whatever --cmd says.
    const std::string request_name = request ? standin::CommandName(PackageOfFrame(cmd, package), cmd) : "";

    standin::GatewayClient client;
    std::string why;
    if (!client.Connect(host, port, std::chrono::milliseconds(FLAGS_wait_ms), &why) ||
        !client.Login(FLAGS_mid, std::chrono::milliseconds(FLAGS_wait_ms), &why)) {
        std::cerr << "kesto-client: " << why << "\n";
        return 1;
    }
    if (request && !client.Send(cmd, FLAGS_dst_type, ids, request.get())) {
        std::cerr << "kesto-client: the request could not be sent\n";
        return 1;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FLAGS_wait_ms);
    auto next = [&client, deadline](standin::GatewayClient::Frame* frame) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return left.count() > 0 && client.Receive(frame, left);
    };
    standin::GatewayClient::Frame frame;
    proto::CProtoNotifyErrorCode notice;
    if (request && answer >= 0) {
        // The answer is the frame of its command, or an error notice about the
        // request; whatever comes first is a push.
        while (next(&frame)) {
            if (frame.cmd == answer) {
                Print(frame, package, "");
                return 0;
            }
            if (RefusesRequest(frame, request_name, &notice)) return ShowRefusal(frame, notice);
            if (FLAGS_pushes) Print(frame, PackageOfFrame(frame.cmd, package), "push ");
        }
        std::cerr << "kesto-client: no answer (cmd=" << answer << ") within " << FLAGS_wait_ms << " ms\n";
        return 3;
    }
    int printed = 0;
    while ((FLAGS_replies == 0 || printed < FLAGS_replies) && next(&frame)) {
        if (RefusesRequest(frame, request_name, &notice)) return ShowRefusal(frame, notice);
        Print(frame, PackageOfFrame(frame.cmd, package), "");
        ++printed;
    }
    if (FLAGS_replies > 0 && printed < FLAGS_replies) {
        std::cerr << "kesto-client: " << printed << " of " << FLAGS_replies << " replies within "
                  << FLAGS_wait_ms << " ms\n";
        return 3;
    }
    return 0;
}
