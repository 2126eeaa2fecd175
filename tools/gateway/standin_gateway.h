#pragma once
// A stand-in for the service's gateway servers, for running and testing the
// hall end to end on one machine.
//
// It listens on two ports: the server port, where servers (hall, logger, game
// servers) connect and register with 2001, and the client port, where players
// connect and log in with 1 (CProtoReqLogin, the player id taken from it). It
// publishes its server port in the Redis set "using_server_list" (re-adding
// itself when the member goes missing, as after a Redis restart) and announces
// itself with "new_gateway" on the channel "gateway".
//
// Routing, by the routing head of each frame:
// - from a server: dst type 1 to the listed players connected here, or to
//   every player here when is_broad; any other server type to the servers of
//   that type (the sender excluded): every one when is_broad, the listed ids,
//   or else the first one registered.
// - from a player: the source is overwritten with {1, player id}; only game
//   servers, halls and contest servers may be addressed (never players, the
//   logger or the gateway itself), by the same rules.
// - logins and closed player connections are announced to every hall (type 3)
//   as 2 and 2002 from {100, player id}, without a body: frames the gateway
//   originates carry its own type, so a player cannot forge them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RedisClient.h"
#include "brenlox2/NativeStream.h"
#include "brenlox2/tcp_base.h"
#include "common.pb.h"
#include "frame_server.h"
#include "io_runner.h"
#include "redis_cfg.h"

namespace standin {

struct GatewayOptions {
    std::string listen_ip = "127.0.0.1";
    uint16_t server_port = 0;  // 0: chosen by the system
    uint16_t client_port = 0;
    int32_t id = 1;  // source id of the gateway's own frames
    // Where to publish the server port; an empty host publishes nothing.
    redis_cfg redis;
    // How often the Redis member is checked and re-added when missing.
    int refresh_ms = 1000;
    // Keep a copy of every frame received (for tests).
    bool record_frames = false;
    // Bytes a connection, player or server, may have waiting unsent; one that
    // does not read past it is closed, so a flood cannot take all memory. 0
    // sets no bound.
    std::size_t send_queue_limit = 4 * 1024 * 1024;
    // A pause after each read from a server, to play a gateway that reads
    // slowly; 0: none.
    int server_read_gap_ms = 0;
    // The socket receive buffer of server connections (0: the system's), so
    // that a gateway that reads slowly or not at all holds little in the kernel.
    int32_t server_receive_buffer = 0;
    // Threads that carry the players' sockets, as a gateway serving thousands
    // of players spreads them, so that a push to hundreds of players is sent
    // side by side; 0: the routing thread does it all. Routing stays on one
    // thread and each player's frames keep their order either way.
    int player_threads = 0;
    // A player whose frames are timed (0: none): when each of his went on to
    // the servers and when each for him came from one, so that a benchmark
    // can tell the time beyond the gateway from the time on its way to it.
    int32_t timed_player = 0;
};

class StandinGateway {
public:
    struct Server {
        int connection;
        int32_t type;
        int32_t id;
    };
    struct Received {
        bool from_player;
        int connection;
        int cmd;
        std::string bytes;  // the whole frame as received
    };
    struct TimedFrame {
        std::chrono::steady_clock::time_point at;  // sent on (from him) or read (for him)
        bool from_player;
        int cmd;
    };

    explicit StandinGateway(const GatewayOptions& options);
    ~StandinGateway();  // Stop(true)
    StandinGateway(const StandinGateway&) = delete;
    StandinGateway& operator=(const StandinGateway&) = delete;

    // Binds both ports, starts the thread and publishes itself. False with the
    // reason when a port cannot be bound or Redis refuses the publication.
    bool Start(std::string* why);
    // Closes every connection and stops. With unpublish the member is removed
    // from Redis and "new_gateway" announces the change; without, the gateway
    // vanishes as if it had crashed.
    void Stop(bool unpublish = true);

    uint16_t server_port() const { return server_port_; }
    uint16_t client_port() const { return client_port_; }
    // The member text published in "using_server_list".
    std::string ListMember() const;

    // Thread-safe views of the state.
    std::vector<Server> Servers() const;
    std::vector<int32_t> Players() const;
    std::vector<Received> Frames() const;
    void ClearFrames();
    // Server registrations taken since the start.
    int Registrations() const;
    // Closes every server connection (the servers see the gateway drop them).
    void DropServers();
    // How the server connections read from now on: with a pause after each
    // read, or not at all (a hung gateway, as the servers see it).
    void SetServerReadGap(std::chrono::milliseconds gap);
    void SetServerReading(bool reading);
    // Frames for the player (one of the ids of a frame from a server to
    // clients) taken from the servers since the start, whether he is here or
    // not; of one command, or of any when cmd is negative.
    int FramesFor(int32_t mid, int cmd = -1) const;
    // The timed player's frames within [from, to), in order.
    std::vector<TimedFrame> TimedFrames(std::chrono::steady_clock::time_point from,
                                        std::chrono::steady_clock::time_point to) const;

private:
    struct ServerLink {
        bool registered = false;
        int32_t type = 0;
        int32_t id = 0;
        uint64_t order = 0;  // registration order
    };

    void OnServerFrame(int connection, const boost::shared_ptr<brenlox2::NativeStream>& frame);
    void OnServerClose(int connection, brenlox2::ErrorCode error);
    void OnPlayerFrame(int connection, const boost::shared_ptr<brenlox2::NativeStream>& frame);
    void OnPlayerClose(int connection, brenlox2::ErrorCode error);
    void Login(int connection, int32_t mid);
    // Sends to the servers of a type by the head's rules; the count reached.
    int RouteToServers(const common::head& head, const brenlox2::NativeStream& frame, int except_connection);
    int RouteToPlayers(const common::head& head, const brenlox2::NativeStream& frame);
    void NotifyHalls(int cmd, int32_t mid);
    void Record(bool from_player, int connection, const brenlox2::NativeStream& frame);

    bool Publish(bool announce, std::string* why);
    void Unpublish();
    void RefreshLoop();

    GatewayOptions options_;
    mutable IoRunner runner_;
    std::unique_ptr<FrameServer> servers_;
    std::unique_ptr<FrameServer> players_;
    uint16_t server_port_ = 0;
    uint16_t client_port_ = 0;
    bool started_ = false;

    // I/O thread only.
    std::map<int, ServerLink> server_links_;
    uint64_t next_order_ = 1;
    std::map<int, int32_t> player_of_connection_;  // logged-in players
    std::map<int32_t, int> connection_of_player_;
    // (player, command) -> frames taken for him from the servers.
    std::map<std::pair<int32_t, int>, int> frames_for_player_;
    int registrations_ = 0;

    mutable std::mutex frames_mu_;
    std::vector<Received> frames_;
    std::vector<TimedFrame> timed_;  // under frames_mu_

    // Redis publication, on a thread of its own so that a slow Redis never
    // holds the routing.
    RedisClient redis_;
    std::thread refresher_;
    std::mutex refresh_mu_;
    std::condition_variable refresh_cv_;
    bool stopping_ = false;
};

}  // namespace standin
