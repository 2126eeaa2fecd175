/*
 * Registers with the gateway as a game server, then answers frames from clients. The connect
 * handler sends the registration on each successful connect; the message handler rebuilds a
 * received body under a head addressed to the sending client's id, keeping the command id. Both
 * handlers run on the service of runner_.
 */
#include "echo_game_server.h"

#include <string>

#include "HallMessage.h"
#include "brenlox2/stream.h"
#include "game_client.pb.h"

namespace standin {

EchoGameServer::EchoGameServer(uint16_t gateway_port) : link_(runner_.io(), brenlox2::BIN_FORMAT_PARSER) {
    link_.set_reconnect_time(1);
    link_.RegisterConnectHandler([](brenlox2::TcpHandler* handler, brenlox2::ErrorCode error) {
        if (error != 0) return 0;
        brenlox2::Stream frame;
        proto::CProtoReqServerRegist regist;
        if (HallMessage::Build(frame, proto::ReqServerRegist,
                               HallMessage::RegistrationHead(common::emEpType_GameServer, 1), &regist)) {
            handler->Send(*frame.GetNativeStream());
        }
        return 0;
    });
    link_.RegisterMessageHandler([](brenlox2::TcpHandler* handler,
                                    const boost::shared_ptr<brenlox2::NativeStream>& native) {
        const int cmd = static_cast<uint16_t>(brenlox2::BasicStream::GetCmd(native->GetData()));
        brenlox2::Stream in(native);
        common::head head;
        std::string body;
        // A frame that cannot be read, or whose source is not a client, gets no answer.
        if (!HallMessage::Read(in, &head, &body) || head.src().type() != common::emEpType_Client) return 0;
        brenlox2::Stream out;
        if (HallMessage::Build(
                out, cmd, HallMessage::ClientHead(common::emEpType_GameServer, 1, head.src().id()), body)) {
            handler->Send(*out.GetNativeStream());
        }
        return 0;
    });
    runner_.Call([this, gateway_port]() { link_.Connect("127.0.0.1", gateway_port); });
    runner_.Start();
}

// link_ is destroyed before runner_, so the thread has to stop first or it could run a handler on
// a dying link.
EchoGameServer::~EchoGameServer() { runner_.Stop(); }

}  // namespace standin
