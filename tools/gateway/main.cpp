// kesto-gateway: a stand-in gateway server for running the hall on one machine.
#include <gflags/gflags.h>
#include <glog/logging.h>

#include <iostream>

#include "program_util.h"
#include "standin_gateway.h"

DEFINE_string(listen_ip, "127.0.0.1", "numeric address to listen on");
// With 0 the real port is known only after listening; it is read back from the gateway and printed
// below.
DEFINE_int32(server_port, 0, "port for servers (published in Redis); 0 lets the system choose");
DEFINE_int32(client_port, 0, "port for players; 0 lets the system choose");
DEFINE_int32(id, 1, "gateway id");
// An empty host also means that no refresh thread runs, so refresh_ms then has no effect.
DEFINE_string(redis_host, "127.0.0.1", "Redis server to publish in; empty publishes nothing");
DEFINE_int32(redis_port, 6379, "Redis port");
DEFINE_string(redis_password_file, "", "file holding the Redis password (none when empty)");
DEFINE_int32(redis_timeout_ms, 3000, "bound on every Redis call");
DEFINE_int32(refresh_ms, 1000, "how often the Redis member is checked");
// The default is 4194304 bytes, counted for each connection separately and applied to servers and
// players alike.
DEFINE_uint64(send_queue_limit, 4 * 1024 * 1024,
              "unsent bytes a connection may have before it is closed for not reading; 0: no bound");

DEFINE_int32(server_read_gap_ms, 0, "pause after each read from a server, to play a slow gateway; 0: none");
DEFINE_int32(player_threads, 0, "threads carrying the players' sockets; 0: the routing thread");

int main(int argc, char** argv) {
    gflags::SetUsageMessage("stand-in gateway: kesto-gateway --server_port=N --client_port=M --redis_port=P");
    // The last argument removes the recognised flags from argv and leaves the program name in
    // argv[0] for the logging setup.
    gflags::ParseCommandLineFlags(&argc, &argv, true);
    // Logs go to standard error, so standard output carries just the line with the ports and a
    // script can read it without filtering.
    FLAGS_logtostderr = true;
    google::InitGoogleLogging(argv[0]);

    standin::GatewayOptions options;
    options.listen_ip = FLAGS_listen_ip;
    options.server_port = static_cast<uint16_t>(FLAGS_server_port);
    options.client_port = static_cast<uint16_t>(FLAGS_client_port);
    options.id = FLAGS_id;
    options.redis.host_ = FLAGS_redis_host;
    options.redis.port_ = FLAGS_redis_port;
    options.redis.timeout_ms_ = FLAGS_redis_timeout_ms;
    options.refresh_ms = FLAGS_refresh_ms;
    options.send_queue_limit = static_cast<std::size_t>(FLAGS_send_queue_limit);
    options.server_read_gap_ms = FLAGS_server_read_gap_ms;
    options.player_threads = FLAGS_player_threads;
    // Exit code 2 means that the password file could not be read, 1 that the gateway could not
    // start, so a caller can tell them apart.
    if (!standin::ReadSecret(FLAGS_redis_password_file, &options.redis.password_)) {
        LOG(ERROR) << "cannot read the Redis password file " << FLAGS_redis_password_file;
        return 2;
    }

    // Blocked before the threads start, so that Wait below takes them.
    standin::StopSignals signals;

    standin::StandinGateway gateway(options);
    std::string why;
    if (!gateway.Start(&why)) {
        LOG(ERROR) << "kesto-gateway cannot start: " << why;
        return 1;
    }
    // The chosen ports on one line, for scripts.
    std::cout << "server_port=" << gateway.server_port() << " client_port=" << gateway.client_port()
              << std::endl;

    // The main thread only waits here; frames are carried by the threads that Start set going.
    const int sig = signals.Wait();
    LOG(INFO) << "kesto-gateway: signal " << sig << ", stopping";
    // Withdraws the gateway from Redis before its sockets go. The destructor calls Stop again,
    // which then returns at once.
    gateway.Stop(true);
    return 0;
}
