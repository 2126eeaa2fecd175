// kesto-client: talks to the hall through a gateway as one player. It logs in,
// sends one request given in protobuf text form and prints the frames that
// come back, one per line in text form, for example
//   kesto-client --gateway=127.0.0.1:7001 --mid=10001 --request=proto.CProtoReqPlayerStat --text='...'
#include <gflags/gflags.h>
#include <glog/logging.h>

#include <chrono>
#include <iostream>
#include <sstream>

#include "gateway_client.h"
#include "proto_text.h"

DEFINE_string(gateway, "127.0.0.1:0", "client address of the gateway, host:port");
DEFINE_int32(mid, 0, "player id to log in as");
DEFINE_string(request, "", "full name of the request message; empty only listens");
DEFINE_string(text, "", "the request in protobuf text form");
DEFINE_int32(cmd, -1, "command id; by default the one named after the message");
DEFINE_int32(dst_type, 3, "end-point type to address (3 hall, 2 game server, 5 contest)");
DEFINE_string(dst_ids, "", "comma-separated ids to address; none lets the gateway choose");
DEFINE_string(package, "", "package whose command ids name the replies; by default the request's");
DEFINE_int32(replies, 1, "frames to wait for; 0 prints whatever comes within --wait_ms");
DEFINE_int32(wait_ms, 3000, "longest wait for the replies");
DEFINE_bool(multi_line, false, "print bodies over several lines");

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

}  // namespace

int main(int argc, char** argv) {
    gflags::SetUsageMessage(
        "talks to the hall as a player: kesto-client --gateway=HOST:PORT --mid=N --request=TYPE --text=TEXT");
    gflags::ParseCommandLineFlags(&argc, &argv, true);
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
        if (cmd < 0) cmd = standin::CommandOf(type);
        if (cmd < 0) {
            std::cerr << "kesto-client: no command id is named after " << FLAGS_request << "; give --cmd\n";
            return 2;
        }
        if (package.empty()) package = type->file()->package();
    }
    if (package.empty()) package = "proto";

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
    int printed = 0;
    while (FLAGS_replies == 0 || printed < FLAGS_replies) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        standin::GatewayClient::Frame frame;
        if (left.count() <= 0 || !client.Receive(&frame, left)) break;
        if (!frame.readable) {
            std::cout << "cmd=" << frame.cmd << " unreadable frame of " << frame.bytes.size() << " bytes"
                      << std::endl;
        } else {
            std::cout << standin::FormatFrame(package, frame.cmd, frame.head, frame.body, FLAGS_multi_line)
                      << std::endl;
        }
        ++printed;
    }
    if (FLAGS_replies > 0 && printed < FLAGS_replies) {
        std::cerr << "kesto-client: " << printed << " of " << FLAGS_replies << " replies within "
                  << FLAGS_wait_ms << " ms\n";
        return 3;
    }
    return 0;
}
