#pragma once
#include <signal.h>
#include <sys/types.h>
// Where the tests find the servers that scripts/test-servers.sh started.
#include <map>
#include <string>
#include <vector>

namespace testenv {

// Value of a KESTO_* variable; throws when it is not set, so a test that needs
// a server fails loudly instead of passing without one.
std::string Get(const char* name);
int GetInt(const char* name);

std::string MysqlHost();
int MysqlPort();
std::string MysqlUser();
std::string MysqlPassword();
std::string RedisHost();
int RedisPort();
int RedisAuthPort();
std::string RedisPassword();
std::string MemcachedHost();
int MemcachedPort();

// A private set of servers (MariaDB, both Redis servers, memcached) in a folder
// of its own, for tests that stop or restart a server: the shared ones serve
// tests running in parallel and must stay up.
class PrivateServers {
public:
    // All of them, or only those named (mysql, redis, redis-auth, memcached):
    // MariaDB takes seconds to set up, the others milliseconds.
    PrivateServers();  // throws when the servers do not come up
    explicit PrivateServers(const std::vector<std::string>& which);
    ~PrivateServers();
    PrivateServers(const PrivateServers&) = delete;
    PrivateServers& operator=(const PrivateServers&) = delete;

    // Value of a KESTO_* variable of this set.
    std::string Get(const std::string& name) const;
    int GetInt(const std::string& name) const;

    // which: mysql, redis, redis-auth or memcached; true on success.
    bool Stop(const std::string& which);
    bool Start(const std::string& which);
    bool Restart(const std::string& which);

    // Makes this set's MariaDB the one that MysqlHost() and the others name,
    // until this set is destroyed: for runs of the whole hall against a
    // server a test stops.
    void ExportMysql();
    // Sends a signal to this set's MariaDB (SIGSTOP hangs it with its
    // connections open, and returns once it is stopped; SIGCONT resumes it);
    // false when it is not running.
    bool SignalMysql(int sig);

private:
    bool Run(const std::string& verb, const std::string& which);
    std::string dir_;
    std::string script_;
    std::map<std::string, std::string> env_;
    // Variables ExportMysql replaced, with their former values.
    std::map<std::string, std::string> exported_;
};

// Keeps a private MariaDB stopped (SIGSTOP) while alive, so that no failed
// check leaves it hung.
class HungMysql {
public:
    explicit HungMysql(PrivateServers& servers) : servers_(servers), stopped_(servers.SignalMysql(SIGSTOP)) {}
    ~HungMysql() { Resume(); }
    HungMysql(const HungMysql&) = delete;
    HungMysql& operator=(const HungMysql&) = delete;
    bool stopped() const { return stopped_; }
    void Resume() {
        if (stopped_) servers_.SignalMysql(SIGCONT);
        stopped_ = false;
    }

private:
    PrivateServers& servers_;
    bool stopped_;
};

// Sends sig to pid. kill() returns before the signal is delivered, and a
// thread still on a CPU could answer one more request: for SIGSTOP this
// returns once every thread of pid is stopped. False when it could not.
bool Signal(pid_t pid, int sig);

// A name unique to this process and call, for databases, keys and folders.
std::string UniqueName(const std::string& prefix);

// A free TCP port on 127.0.0.1 (bound and released).
int FreePort();

// The process id of the Redis server answering on 127.0.0.1:port, -1 when
// none answers. A port found free can be taken by a neighbouring test's
// server before ours binds it; ours then exits, and the neighbour's answers.
long RedisProcessId(int port, const std::string& password = "");

}  // namespace testenv
