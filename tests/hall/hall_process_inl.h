/*
 * Brings up the processes a hall test needs, tears them down again, and reads their state back
 * through files, ports and table cells. The databases are a member of HallRun, so they exist
 * before its constructor body starts Redis, then the gateway and the logger, which are both given
 * the Redis port. A test then calls StartHall, waits for log text or cell values, and talks over
 * links opened at the gateway's two ports. WaitFor is the polling loop beneath these waits, and
 * Child keeps the pid and exit state of one process. The run's folder ties the parts together:
 * configuration, password file and logs lie there, and the destructor removes it unless a failure
 * was recorded.
 */
#pragma once
// Definitions of hall_process.h.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "HallMessage.h"
#include "brenlox2/stream.h"
#include "game_client.pb.h"
#include "local_ports.h"
#include "test_env.h"

namespace halltest {

// The condition is tested before the clock, so it runs at least once even with a zero timeout. It
// is tested once more after the deadline, so a change during the last sleep still counts. It may
// run many times and must bear that; one that blocks can overrun the timeout.
inline bool WaitFor(const std::function<bool()>& cond, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return cond();
        std::this_thread::sleep_for(milliseconds(20));
    }
}

// Works from the running test's own path, so the test program must lie one folder below the build
// root: /b/tests/x is cut to /b/tests and then to /b, and "Kesto/Kesto" gives /b/Kesto/Kesto.
inline std::string Program(const std::string& relative) {
    char exe[4096] = {0};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) throw std::runtime_error("cannot find the test program's path");
    // readlink writes no terminator, so the length it returned bounds the string.
    std::string build(exe, static_cast<size_t>(n));
    build = build.substr(0, build.rfind('/'));  // <build>/tests
    build = build.substr(0, build.rfind('/'));  // <build>
    std::string path = build + "/" + relative;
    if (access(path.c_str(), X_OK) != 0) throw std::runtime_error(path + " has not been built");
    return path;
}

// A missing file and an empty one both give "", which lets the polling callers read a log before
// its process has created it.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Call it when no earlier process of this object is still running, because pid_ is overwritten. A
// failure inside the child does not throw here: it shows as exit status 126 for the folder or 127
// for the program.
inline void Child::Start(const std::vector<std::string>& argv, const std::string& name,
                         const std::string& cwd, const std::string& output_file) {
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    std::vector<std::string> args = argv;
    // The path to run is kept apart from the name the process sees as argv[0]. A path without a
    // slash, such as redis-server, is looked up in PATH by execvp.
    const std::string path = args[0];
    args[0] = name;
    std::vector<char*> c_args;
    c_args.reserve(args.size() + 1);
    // These pointers reach into the strings of args, so args must not change or go away before the
    // exec.
    for (std::string& a : args) c_args.push_back(&a[0]);
    c_args.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The folder changes before the output file is opened, so a relative output path is taken
        // from cwd. _exit skips the exit handlers and stream buffers copied from the test process.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        // Appending lets a second start add to the same file and keeps the two streams from
        // overwriting one another. When the open fails, the child goes on with the test's own
        // output.
        const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
            close(out);
        }
        // Sockets the test holds (a stand-in gateway's listener) must not
        // live on in the child after the test closes them.
        if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
            // Reached when the close_range call fails, for example on a kernel that lacks it; the
            // descriptors are then closed one at a time up to the process limit.
            for (int fd = 3, end = static_cast<int>(sysconf(_SC_OPEN_MAX)); fd < end; ++fd) close(fd);
        }
        execvp(path.c_str(), c_args.data());
        _exit(127);
    }
    // Cleared so that an object whose earlier process was reaped can watch the new one.
    reaped_ = false;
}

// Also collects the exit status as a side effect, which Wait depends on. Once reaped, the pid may
// belong to another process, so reaped_ stops later calls from using it. A process ended by signal
// 9 is recorded as 128 + 9 = 137.
inline bool Child::Running() {
    if (pid_ <= 0 || reaped_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

// An ended but unreaped process still holds its pid, so the signal cannot reach a stranger that
// was given the same number.
inline void Child::Signal(int sig) {
    if (pid_ > 0 && !reaped_) testenv::Signal(pid_, sig);
}

// For an object never started, Running is false at once, so the wait ends immediately; the pid
// test then turns the result into false. The status is left untouched on a timeout.
inline bool Child::Wait(milliseconds timeout, int* status) {
    const bool ended = WaitFor([this]() { return !Running(); }, timeout);
    if (ended && status != nullptr) *status = status_;
    return ended && pid_ > 0;
}

// Waits without a limit after SIGKILL, so on return the process is gone and the ports it held can
// be bound again. A second call does nothing.
inline void Child::Kill() {
    if (pid_ <= 0 || reaped_) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    status_ = 128 + SIGKILL;
}

namespace detail {

// The stream is flushed and closed on return, so a process started next finds the whole text.
inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace detail

// If a step throws, ~HallRun does not run, but the Child members are already built and their
// destructors kill what was started. The folder then stays behind with its logs.
inline HallRun::HallRun() {
    // Unqualified statements of the test go to the game database.
    if (dbs.Exec("USE `" + dbs.game + "`") < 0) throw std::runtime_error("USE: " + dbs.LastError());
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/kesto-hall.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;

    // A neighbour can take the port found free before our server binds it:
    // ours then exits and theirs answers, so the answer must come from ours.
    for (int attempt = 1;; ++attempt) {
        redis_port = testenv::FreePort();
        redis.Start({"redis-server", "--port", std::to_string(redis_port), "--bind", "127.0.0.1", "--save",
                     "", "--appendonly", "no", "--dir", dir},
                    "redis-server", dir, dir + "/redis.log");
        long answering = -1;
        WaitFor(
            [&]() {
                // Stops as soon as some server answers with its pid, or once our own process has
                // exited and no answer can come from it.
                answering = testenv::RedisProcessId(redis_port);
                return answering > 0 || !redis.Running();
            },
            milliseconds(10000));
        // If process 500 answers while our child is 612, a neighbour owns the port: the child is
        // killed and the next attempt takes a new port. The third failure throws.
        if (answering == static_cast<long>(redis.pid())) break;
        redis.Kill();
        if (attempt >= 3) throw std::runtime_error("the private Redis server did not come up");
    }
    redis_cfg rc;
    rc.host_ = "127.0.0.1";
    rc.port_ = redis_port;
    redis_client.Init(rc);

    // A port found free can be taken by a neighbouring test before the
    // gateway binds it: such a start is tried again on other ports.
    for (int attempt = 1;; ++attempt) {
        gateway_server_port = testenv::FreePort();
        gateway_client_port = testenv::FreePort();
        try {
            StartGateway(gateway, gateway_server_port, gateway_client_port, "gateway");
            break;
        } catch (const std::runtime_error& e) {
            // StartGateway puts the gateway's log into its exception, which is how a port clash is
            // told from other failures. Those are rethrown at once, as is a clash on the third
            // attempt.
            if (attempt >= 3 || std::string(e.what()).find("Address already in use") == std::string::npos)
                throw;
            gateway.Kill();
        }
    }

    // Secrets go to the stand-ins in files, never on their command lines.
    detail::WriteText(dir + "/db.pass", testenv::MysqlPassword());
    // The constructor does not wait for the logger to register; a test that depends on logged
    // statements calls WaitLoggerRegistered first.
    logger.Start({Program("tools/logger/kesto-logger"), "--redis_host=127.0.0.1",
                  "--redis_port=" + std::to_string(redis_port), "--db_host=" + testenv::MysqlHost(),
                  "--db_port=" + std::to_string(testenv::MysqlPort()), "--db_user=" + testenv::MysqlUser(),
                  "--db_password_file=" + dir + "/db.pass", "--db_name=" + dbs.log},
                 "kesto-logger", dir, dir + "/logger.log");
}

inline void HallRun::StartGateway(Child& child, int server_port, int client_port, const std::string& name) {
    const std::string log = dir + "/" + name + ".log";
    child.Start({Program("tools/gateway/kesto-gateway"), "--server_port=" + std::to_string(server_port),
                 "--client_port=" + std::to_string(client_port), "--redis_host=127.0.0.1",
                 "--redis_port=" + std::to_string(redis_port), "--refresh_ms=200"},
                "kesto-gateway", dir, log);
    // Readiness is judged by the log text alone, so a gateway that exits early is noticed when the
    // ten seconds are over.
    if (!WaitFor([&]() { return ReadFile(log).find("server_port=") != std::string::npos; },
                 milliseconds(10000)))
        throw std::runtime_error("the stand-in gateway did not start: " + ReadFile(log));
}

// A failed connect or login marks the test as failed but does not stop it; the pointer returned is
// never null, yet may be to a client that is not logged in.
inline std::unique_ptr<standin::GatewayClient> HallRun::PlayerAt(int client_port, int mid) {
    std::unique_ptr<standin::GatewayClient> player(new standin::GatewayClient);
    std::string why;
    EXPECT_TRUE(player->Connect("127.0.0.1", static_cast<uint16_t>(client_port), milliseconds(5000), &why))
        << why;
    EXPECT_TRUE(player->Login(mid, milliseconds(5000), &why)) << why;
    return player;
}

inline bool HallRun::LoginDone(standin::GatewayClient& player, int mid) {
    proto::CProtoReqUserData req;
    req.set_m_id(mid);
    proto::CProtoRspUserData rsp;
    // The arrival of the reply is what counts; its content is not compared.
    return player.SendToHall(proto::ReqUserData, &req) &&
           player.ReceiveMessage(proto::RspUserData, &rsp, milliseconds(10000));
}

// The hall ends first, while its servers still run, and its logs are checked once it can write no
// more. That check must come before HasFailure, so that a failure it adds also keeps the folder.
inline HallRun::~HallRun() {
    hall.Kill();
    ExpectCompleteSends();
    logger.Kill();
    gateway.Kill();
    redis.Kill();
    if (!::testing::Test::HasFailure()) {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    } else {
        std::cerr << "hall run kept in " << dir << "\n";
    }
}

// Values are written without escaping, so they must already be valid as XML attribute text.
inline void HallRun::WriteConfig(const ConfigValues& overrides) {
    ConfigValues v = {
        {"APP/SID", "3001"},
        {"APP/PID", "Kesto.pid"},
        {"DB/host", testenv::MysqlHost()},
        {"DB/port", std::to_string(testenv::MysqlPort())},
        {"DB/user", testenv::MysqlUser()},
        {"DB/passwd", testenv::MysqlPassword()},
        {"DB/game_db", dbs.game},
        {"DB/log_db", dbs.log},
        {"DB/play_log_db", dbs.play_log},
        {"DB/office_db", dbs.office},
        {"DB/game_velmar_log", dbs.velmar_log},
        {"DB/velmar_pk", dbs.velmar_pk},
        {"redis/host", "127.0.0.1"},
        {"redis/port", std::to_string(redis_port)},
        {"redis/timeout_ms", "3000"},
        {"online/site", "1,2"},
        {"web/api_key", "TestOnlyKey00000"},
        {"club_cfg/join_limit", "3"},
        {"club_cfg/official_club_member_limit", "10000"},
        {"play_types/23", dbs.play_log},
        {"change_nickname/enable", "1"},
        {"change_nickname/change_cost", "10"},
    };
    // An override replaces a default of the same key or adds a new one. Setting "web/api_key" to
    // "<absent>" overwrites the default, and the loop below then skips it.
    for (const auto& o : overrides) v[o.first] = o.second;

    // Elements in a fixed order, their attributes as the values say.
    const char* elements[] = {"APP", "DB", "redis", "online", "web", "links"};
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n  <cfg path=\"global_cfg.xml\"/>\n";
    for (const char* element : elements) {
        xml << "  <" << element;
        // The slash belongs to the prefix, so an element matches its own keys and not those of an
        // element whose name merely starts the same. "links" has no default and comes out without
        // attributes unless overridden.
        const std::string prefix = std::string(element) + "/";
        for (const auto& kv : v) {
            if (kv.first.compare(0, prefix.size(), prefix) != 0 || kv.second == "<absent>") continue;
            xml << " " << kv.first.substr(prefix.size()) << "=\"" << kv.second << "\"";
        }
        xml << "/>\n";
    }
    xml << "  <change_nickname enable=\"" << v["change_nickname/enable"] << "\" change_cost=\""
        << v["change_nickname/change_cost"]
        << "\"/>\n"
           "  <free_diamond enable=\"1\" diamond_count=\"5\" bind_agent_award=\"20\"/>\n"
           "  <club_cfg";
    // Every "club_cfg/<attribute>" value, and the level items: level 1's
    // unless "club_cfg_item/<level>" values (the item's attributes) replace it.
    for (const auto& kv : v) {
        // 9 is the length of "club_cfg/", so "club_cfg/join_limit" leaves "join_limit". Keys that
        // start with "club_cfg_item/" differ at the ninth character and are left to the next loop.
        if (kv.first.compare(0, 9, "club_cfg/") != 0 || kv.second == "<absent>") continue;
        xml << " " << kv.first.substr(9) << "=\"" << kv.second << "\"";
    }
    xml << ">\n";
    bool club_items = false;
    for (const auto& kv : v) {
        if (kv.first.compare(0, 14, "club_cfg_item/") != 0) continue;
        // Set even for "<absent>", so "club_cfg_item/1" with that value suppresses the default
        // item and yields a club_cfg without levels.
        club_items = true;
        if (kv.second != "<absent>")
            xml << "    <item level=\"" << kv.first.substr(14) << "\" " << kv.second << "/>\n";
    }
    if (!club_items)
        xml << "    <item level=\"1\" members_limit=\"100\" second_leader_num=\"2\" price=\"0\"/>\n";
    xml << "  </club_cfg>\n"
           "  <vip_cfg>\n"
           "    <item level=\"0\" create_club_limit=\"1\" room_limit=\"5\" perm=\"0\" perm_cost=\"0\" "
           "remark_limit=\"20\" price=\"0\"/>\n";
    // One more level per "vip_cfg/<level>" value: the attributes of its item.
    const std::string vip_prefix = "vip_cfg/";
    for (const auto& kv : v) {
        if (kv.first.compare(0, vip_prefix.size(), vip_prefix) != 0 || kv.second == "<absent>") continue;
        xml << "    <item level=\"" << kv.first.substr(vip_prefix.size()) << "\" " << kv.second << "/>\n";
    }
    xml << "  </vip_cfg>\n"
           "  <play_types app_log_db=\""
        << dbs.log << "\" robot_num=\"0\" login_by_phone=\"0\">\n";
    // One entry per "play_types/<type>" value: the play type's log database.
    const std::string play_prefix = "play_types/";
    for (const auto& kv : v) {
        if (kv.first.compare(0, play_prefix.size(), play_prefix) != 0 || kv.second == "<absent>") continue;
        xml << "    <play type=\"" << kv.first.substr(play_prefix.size()) << "\" play_log_db=\"" << kv.second
            << "\"/>\n";
    }
    xml << "  </play_types>\n</config>\n";
    WriteRawConfig(xml.str());
}

// Marks the configuration as written, so StartHall keeps this text instead of generating its own.
// global_cfg.xml is written too, because the generated cfg.xml names it.
inline void HallRun::WriteRawConfig(const std::string& text) {
    detail::WriteText(dir + "/cfg.xml", text);
    detail::WriteText(dir + "/global_cfg.xml", "<?xml version=\"1.0\"?>\n<config>\n</config>\n");
    config_written_ = true;
}

inline void HallRun::StartHall(const std::string& program) {
    if (!config_written_) WriteConfig();
    // The log of a run before this one: the new run links its own there.
    unlink((dir + "/Kesto.INFO").c_str());
    // Whatever program is chosen runs under the name Kesto, matching the file names that HallLog
    // and ExpectCompleteSends look for.
    hall.Start({Program(program)}, "Kesto", dir, dir + "/Kesto.out");
}

inline void HallRun::ExpectCompleteSends() const {
    // Every run's log, not only the last one that Kesto.INFO points to.
    DIR* folder = opendir(dir.c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // Keeps names such as Kesto.x.log.INFO.y and passes over Kesto.INFO, Kesto.out and
        // Kesto.pid, so the log behind the link is not reported twice.
        if (name.compare(0, 6, "Kesto.") != 0 || name.find(".log.INFO.") == std::string::npos) continue;
        const std::string log = ReadFile(dir + "/" + name);
        const std::size_t at = log.find(HallMessage::kIncompleteMark);
        if (at == std::string::npos) continue;
        // Cuts out the whole line holding the first mark. On the first line rfind gives npos, and
        // adding 1 wraps to 0; without a closing newline, substr stops at the end of the text.
        const std::size_t begin = log.rfind('\n', at) + 1;
        ADD_FAILURE() << "the hall sent a message with a required field unset: "
                      << log.substr(begin, log.find('\n', at) - begin);
    }
    closedir(folder);
}

inline std::string HallRun::HallLog() const { return ReadFile(dir + "/Kesto.INFO"); }

inline bool HallRun::WaitLogged(const std::string& text, milliseconds timeout) const {
    return WaitFor([&]() { return HallLogged(text); }, timeout);
}

inline bool HallRun::WaitRegistered(milliseconds timeout) {
    return WaitLogged("(ERROR) OnMessage|unknown cmd,cmd:2008", timeout);
}

inline bool HallRun::WaitLoggerRegistered(milliseconds timeout) {
    return WaitFor(
        [this]() {
            return ReadFile(dir + "/logger.log").find("registered at a gateway") != std::string::npos;
        },
        timeout);
}

inline int HallRun::GameExec(const std::string& sql) { return dbs.Exec(sql); }

inline std::string HallRun::WaitGameCell(const std::string& sql, const std::string& expected,
                                         milliseconds timeout) {
    std::string last;
    WaitFor(
        [&]() {
            last = GameCell(sql);
            return last == expected;
        },
        timeout);
    return last;
}

// Connects to the server port, not the client port, and waits for the registration answer, so
// frames sent afterwards come from a registered link. Failures are recorded and the link is
// returned all the same.
inline std::unique_ptr<standin::GatewayClient> HallRun::ServerLink(int type, int id) {
    std::unique_ptr<standin::GatewayClient> link(new standin::GatewayClient);
    std::string why;
    EXPECT_TRUE(
        link->Connect("127.0.0.1", static_cast<uint16_t>(gateway_server_port), milliseconds(5000), &why))
        << why;
    proto::CProtoReqServerRegist regist;
    EXPECT_TRUE(link->Send(proto::ReqServerRegist, HallMessage::RegistrationHead(type, id),
                           regist.SerializeAsString()));
    EXPECT_TRUE(link->Expect(proto::RspServerRegist, milliseconds(5000)));
    return link;
}

inline bool HallRun::SendFrom(standin::GatewayClient& link, int src_type, int src_id, int cmd,
                              const std::string& body) {
    common::head head;
    head.mutable_src()->set_type(src_type);
    head.mutable_src()->set_id(src_id);
    // The destination carries a type and no id.
    head.mutable_dst()->set_type(common::emEpType_Hall);
    return link.Send(cmd, head, body);
}

inline std::unique_ptr<standin::GatewayClient> HallRun::Player(int mid) {
    return PlayerAt(gateway_client_port, mid);
}

}  // namespace halltest
