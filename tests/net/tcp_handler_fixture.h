#pragma once
// A test's loop and loopback peer, and handlers on that loop whose observers
// record what they saw.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <memory>

#include "brenlox2/parser.h"
#include "brenlox2/tcp_handler.h"
#include "loopback_peer.h"
#include "net_test_util.h"

namespace nettest {

class TcpHandlerFixture : public ::testing::Test {
protected:
    std::shared_ptr<brenlox2::TcpHandler> NewHandler(Events& events) {
        auto handler = std::make_shared<brenlox2::TcpHandler>(
            io_, brenlox2::ProtocolParserInterface::CreateObject(brenlox2::BIN_FORMAT_PARSER));
        handler->RegisterConnectObserver(events.OnConnect());
        handler->RegisterCloseObserver(events.OnClose());
        handler->RegisterRecvObserver(events.OnFrame());
        return handler;
    }

    // Connects to the peer and waits for the connect and for the peer's accept.
    std::shared_ptr<brenlox2::TcpHandler> Connected(Events& events) {
        auto handler = NewHandler(events);
        const int accepted = peer_.Accepted();
        handler->Connect("127.0.0.1", peer_.port());
        EXPECT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 1; }));
        EXPECT_TRUE(RunUntil(io_, [&]() { return peer_.Accepted() == accepted + 1; }));
        return handler;
    }

    boost::asio::io_context io_;
    LoopbackPeer peer_;
};

}  // namespace nettest
