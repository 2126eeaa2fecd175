#pragma once
// Runs the real hall end to end for a test: a private Redis server, the
// stand-in gateway and logger, the hall's databases on the shared MariaDB,
// and the Kesto program in a working folder of its own with a generated
// cfg.xml. A small blocking client talks to the hall through the gateway
// as a player.
#include <google/protobuf/message.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RedisWrapper.h"
#include "common.pb.h"
#include "gateway_client.h"
#include "hall_db.h"

namespace halltest {

using std::chrono::milliseconds;

// Polls cond every 20 ms until it holds or the timeout passes; its last value.
bool WaitFor(const std::function<bool()>& cond, milliseconds timeout);

// A program of the build tree (for example "Kesto/Kesto"); throws when it
// has not been built.
std::string Program(const std::string& relative);

// A child process. Its standard output and error go to a file; it is killed
// when the object goes away unless it has ended before.
class Child {
public:
    Child() = default;
    ~Child() { Kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts argv (argv[0] the program path, run under the name given as
    // name) in the folder cwd (empty: the test's own).
    void Start(const std::vector<std::string>& argv, const std::string& name, const std::string& cwd,
               const std::string& output_file);
    bool Running();
    pid_t pid() const { return pid_; }
    void Signal(int sig);
    // Waits for the end; true with the exit status (128 + signal number for a
    // process ended by a signal) when it ended within the timeout.
    bool Wait(milliseconds timeout, int* status);
    void Kill();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// The settings of the generated cfg.xml, keyed "element/attribute". A value
// of "<absent>" leaves the attribute out. "play_types/<type>" names the log
// database of a play type (23 has the play-log database); "vip_cfg/<level>"
// the attributes of a VIP level's item besides level 0's.
typedef std::map<std::string, std::string> ConfigValues;

class HallRun {
public:
    // Starts Redis, the gateway and the logger and loads the databases; the
    // hall is started by StartHall.
    HallRun();
    ~HallRun();
    HallRun(const HallRun&) = delete;
    HallRun& operator=(const HallRun&) = delete;

    // cfg.xml with the test's servers and databases, changed by overrides.
    void WriteConfig(const ConfigValues& overrides = ConfigValues());
    // Writes text as cfg.xml, for configurations that do not load.
    void WriteRawConfig(const std::string& text);
    // Writes the configuration (unless written before) and starts the hall,
    // or another program of the build that runs one. Started again after it
    // ended, the hall runs on the same servers and databases, and HallLog
    // reads the new run's log.
    void StartHall(const std::string& program = "Kesto/Kesto");
    // A player connected through the gateway and logged in as mid.
    std::unique_ptr<standin::GatewayClient> Player(int mid);
    // The same through the gateway whose client port is given.
    std::unique_ptr<standin::GatewayClient> PlayerAt(int client_port, int mid);
    // True once the hall has done the work of mid's login (its row writes
    // included): the login and the player's requests share one link, so a
    // request answered comes after it.
    static bool LoginDone(standin::GatewayClient& player, int mid);
    // A server's link at the gateway, registered as type and id.
    std::unique_ptr<standin::GatewayClient> ServerLink(int type, int id);
    // Sends a frame to the hall on a link with the routing head's source given
    // (type 100: a frame as the gateway hands on the back end's).
    bool SendFrom(standin::GatewayClient& link, int src_type, int src_id, int cmd, const std::string& body);
    // Starts another stand-in gateway on the run's Redis, logging to <name>.log.
    void StartGateway(Child& child, int server_port, int client_port, const std::string& name);
    // Waits until the hall has registered at the gateway (the gateway's
    // answer, which has no row, shows in the hall's log).
    bool WaitRegistered(milliseconds timeout = milliseconds(15000));
    // Waits until the stand-in logger has registered at the gateway: until
    // then the gateway drops the statements the hall sends it.
    bool WaitLoggerRegistered(milliseconds timeout = milliseconds(15000));

    // The hall's log (every severity), and whether it holds a text.
    std::string HallLog() const;
    bool HallLogged(const std::string& text) const { return HallLog().find(text) != std::string::npos; }
    bool WaitLogged(const std::string& text, milliseconds timeout = milliseconds(5000)) const;

    // Fails the test when some run of the hall logged a message it sent with
    // a required field unset. Checked again when the run ends.
    void ExpectCompleteSends() const;

    std::string PidFile() const { return dir + "/Kesto.pid"; }

    // A cell of the game database (of another one, named whole); "<none>"
    // without a row.
    std::string GameCell(const std::string& sql) { return dbs.Cell(sql); }
    int GameExec(const std::string& sql);
    // A table of the log database, named whole for the statements above.
    std::string LogTable(const std::string& table) const { return "`" + dbs.log + "`.`" + table + "`"; }
    // Waits until the cell reads expected; the last value read.
    std::string WaitGameCell(const std::string& sql, const std::string& expected,
                             milliseconds timeout = milliseconds(5000));

    std::string dir;
    HallDatabases dbs;
    int redis_port = 0;
    int gateway_server_port = 0;
    int gateway_client_port = 0;
    Child redis;
    Child gateway;
    Child logger;
    Child hall;
    // A Redis client of the test's own on the private server.
    CRedisWrapper redis_client;

private:
    bool config_written_ = false;
};

}  // namespace halltest

#include "hall_process_inl.h"
