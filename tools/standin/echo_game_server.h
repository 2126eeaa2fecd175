#pragma once
// A game server (type 2, id 1) at a gateway that sends every player's frame
// back to that player, body unchanged: the far end of round trips measured
// through the gateway. It runs on an I/O thread of its own.
#include <cstdint>

#include "brenlox2/tcphandler_wrapper.h"
#include "io_runner.h"

namespace standin {

class EchoGameServer {
public:
    // Connects to the gateway's server port at once, registering on every
    // (re)connect.
    explicit EchoGameServer(uint16_t gateway_port);
    ~EchoGameServer();
    EchoGameServer(const EchoGameServer&) = delete;
    EchoGameServer& operator=(const EchoGameServer&) = delete;

private:
    IoRunner runner_;
    brenlox2::TcpHanlderWrapper link_;
};

}  // namespace standin
