#pragma once
// A player's connection to a gateway, on the base library: connect, log in,
// send hall messages and receive frames. It runs its own I/O service on the
// calling thread while it waits, so one thread uses one client.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/NativeStream.h"
#include "brenlox2/tcp_handler.h"
#include "common.pb.h"

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

namespace standin {

// The body of a player's login (1), as a client of this platform sends it.
std::string LoginBody(int32_t mid, const std::string& platform);

class GatewayClient {
public:
    struct Frame {
        int cmd = 0;
        common::head head;
        std::string body;
        std::string bytes;      // the whole frame
        bool readable = false;  // head and body could be read
    };

    GatewayClient();
    ~GatewayClient();
    GatewayClient(const GatewayClient&) = delete;
    GatewayClient& operator=(const GatewayClient&) = delete;

    bool Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout, std::string* why);
    // Sends the login (1) and waits for its answer (2). Frames that come
    // before the answer stay queued for Receive.
    bool Login(int32_t mid, std::chrono::milliseconds timeout, std::string* why);
    // Sends one message with the head {src {1, mid}, dst {dst_type, ids}}; the
    // gateway overwrites the source anyway. False when not connected or too large.
    bool Send(int cmd, int32_t dst_type, const std::vector<int32_t>& dst_ids, const std::string& body);
    bool Send(int cmd, int32_t dst_type, const std::vector<int32_t>& dst_ids,
              const google::protobuf::Message* msg);
    // Sends one message to the hall (destination type 3, no ids).
    bool SendToHall(int cmd, const google::protobuf::Message* msg) {
        return Send(cmd, common::emEpType_Hall, {}, msg);
    }
    bool SendToHall(int cmd, const std::string& body) { return Send(cmd, common::emEpType_Hall, {}, body); }
    // Sends one message with a head of the caller's.
    bool Send(int cmd, const common::head& head, const std::string& body);
    // Next received frame; false when none came within the timeout.
    bool Receive(Frame* frame, std::chrono::milliseconds timeout);
    // The next frame of that command; frames of other commands stay queued.
    bool Receive(int cmd, Frame* frame, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The same, its body parsed into msg (partially: replies on error paths
    // often lack required fields).
    bool ReceiveMessage(int cmd, google::protobuf::Message* msg,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Whether a frame of that command arrives within the time.
    bool Expect(int cmd, std::chrono::milliseconds timeout) {
        Frame f;
        return Receive(cmd, &f, timeout);
    }
    // Runs the ready work of the connection without waiting.
    void Poll();
    bool Connected() const;
    void Close();
    int32_t mid() const { return mid_; }
    std::size_t Pending() const { return received_.size(); }

private:
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    boost::asio::io_context io_;
    std::shared_ptr<brenlox2::TcpHandler> handler_;
    std::deque<Frame> received_;
    bool connect_done_ = false;
    int connect_error_ = 0;
    bool closed_ = false;
    int32_t mid_ = 0;
};

}  // namespace standin
