/*
 * Reads the servers' settings from environment variables and runs private sets of servers through
 * a shell script. A PrivateServers makes a temporary folder, has the script start servers for it,
 * then reads their settings from the folder's env file into a map; later stops and starts pass the
 * same folder to the script. ExportMysql copies the MariaDB settings of that map into the process
 * environment, where the free getters find them, and the destructor puts the former values back.
 */
#include "test_env.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "RedisClient.h"
#include "local_ports.h"

namespace testenv {

std::string Get(const char* name) {
    const char* v = std::getenv(name);
    // An empty value counts as unset, which ExportMysql relies on when it saves a variable that
    // did not exist.
    if (v == nullptr || *v == '\0') {
        throw std::runtime_error(std::string(name) + " is not set: run the tests through scripts/test.sh");
    }
    return v;
}

int GetInt(const char* name) { return std::stoi(Get(name)); }

std::string MysqlHost() { return Get("KESTO_MYSQL_HOST"); }
int MysqlPort() { return GetInt("KESTO_MYSQL_PORT"); }
std::string MysqlUser() { return Get("KESTO_MYSQL_USER"); }
std::string MysqlPassword() { return Get("KESTO_MYSQL_PASSWORD"); }
std::string RedisHost() { return Get("KESTO_REDIS_HOST"); }
int RedisPort() { return GetInt("KESTO_REDIS_PORT"); }
int RedisAuthPort() { return GetInt("KESTO_REDIS_AUTH_PORT"); }
std::string RedisPassword() { return Get("KESTO_REDIS_PASSWORD"); }
std::string MemcachedHost() { return Get("KESTO_MEMCACHED_HOST"); }
int MemcachedPort() { return GetInt("KESTO_MEMCACHED_PORT"); }

PrivateServers::PrivateServers() : PrivateServers(std::vector<std::string>{}) {}

PrivateServers::PrivateServers(const std::vector<std::string>& which)
    : script_(testenv::Get("KESTO_SERVERS_SCRIPT")) {
    std::string names;
    for (const auto& w : which) names += " " + w;
    char tmpl[] = "/tmp/kesto-private.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    // Setting up a MariaDB is heavy: tests running side by side take turns,
    // and a start that failed (a port taken meanwhile) is tried once more.
    const bool with_mysql =
        which.empty() || std::find(which.begin(), which.end(), std::string("mysql")) != which.end();
    // Without MariaDB in the set the descriptor stays -1 and nobody waits. A lock file that cannot
    // be opened has the same effect: the start goes ahead without taking turns.
    const int lock = with_mysql ? ::open("/tmp/kesto-private-mysql.lock", O_CREAT | O_RDWR, 0666) : -1;
    if (lock >= 0) ::flock(lock, LOCK_EX);
    bool started = Run("start", names);
    if (!started) {
        // The failed attempt may have brought up some of the servers, so they are stopped before
        // the second one.
        Run("stop", "");
        started = Run("start", names);
    }
    if (lock >= 0) ::close(lock);
    if (!started) {
        // The destructor does not run for a constructor that throws, so the servers are stopped
        // here. The folder stays, and the message names it.
        Run("stop", "");
        throw std::runtime_error("private test servers did not start in " + dir_);
    }
    std::ifstream in(dir_ + "/env");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("export ", 0) != 0) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // In export KESTO_MYSQL_PORT='3307' the key starts at 7, after "export ", and the first
        // '=' is at 23, so the key is the 16 characters between. The value then loses its outer
        // quotes and becomes 3307. Later '=' signs stay in the value.
        std::string key = line.substr(7, eq - 7);
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
            value = value.substr(1, value.size() - 2);
        env_[key] = value;
    }
}

PrivateServers::~PrivateServers() {
    for (const auto& kv : exported_) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    Run("stop", "");
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
}

std::string PrivateServers::Get(const std::string& name) const {
    auto it = env_.find(name);
    if (it == env_.end()) throw std::runtime_error(name + " is not set for the private servers");
    return it->second;
}

int PrivateServers::GetInt(const std::string& name) const { return std::stoi(Get(name)); }

bool PrivateServers::Run(const std::string& verb, const std::string& which) {
    // The servers' output is discarded, so the script's exit status is all a caller learns.
    std::string cmd = "'" + script_ + "' " + verb + " '" + dir_ + "' " + which + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

void PrivateServers::ExportMysql() {
    for (const char* name :
         {"KESTO_MYSQL_HOST", "KESTO_MYSQL_PORT", "KESTO_MYSQL_USER", "KESTO_MYSQL_PASSWORD"}) {
        // Only the first export saves the former value; a second call would otherwise save the
        // private setting as the one to restore.
        if (exported_.count(name) == 0) {
            const char* old = std::getenv(name);
            exported_[name] = old != nullptr ? old : "";
        }
        setenv(name, Get(name).c_str(), 1);
    }
}

namespace {

// Whether every thread of pid shows stopped, waiting up to 5 s.
bool WaitStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        bool all = true;
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // "pid (comm) S ...": the state follows the last ')'.
            const size_t paren = line.rfind(')');
            // The command name may itself hold a ')', hence the search from the end: in "42 (a) b)
            // T" the last one is at 8 and the state at 10. A line that is missing or too short
            // gives '?', which counts as running.
            const char state = paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
            if (state != 'T' && state != 't') {
                all = false;
                break;
            }
        }
        // When the process is gone the folder cannot be listed and the loop sees no thread,
        // leaving all true; ec keeps that from passing as stopped.
        if (all && !ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

bool Signal(pid_t pid, int sig) {
    // kill() takes 0 and negative numbers as process groups, so they are refused before the call.
    if (pid <= 0 || ::kill(pid, sig) != 0) return false;
    return sig != SIGSTOP || WaitStopped(pid);
}

bool PrivateServers::SignalMysql(int sig) {
    std::ifstream in(dir_ + "/mysql/mysql.pid");
    pid_t pid = 0;
    // A missing, empty or non-numeric pid file ends here as "not running".
    if (!(in >> pid) || pid <= 0) return false;
    return Signal(pid, sig);
}

bool PrivateServers::Stop(const std::string& which) { return Run("stop-one", which); }
bool PrivateServers::Start(const std::string& which) { return Run("start-one", which); }
bool PrivateServers::Restart(const std::string& which) { return Run("restart-one", which); }

std::string UniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    // In process 812 the prefix p gives p_812_0, then p_812_1. The process id separates tests
    // running side by side, the atomic counter separates threads and calls.
    return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

int FreePort() {
    const int port = standin::FreeLocalPort();
    if (port < 0) throw std::runtime_error("no free port");
    return port;
}

long RedisProcessId(int port, const std::string& password) {
    redis_cfg cfg;
    cfg.host_ = "127.0.0.1";
    cfg.port_ = port;
    cfg.password_ = password;
    cfg.timeout_ms_ = 500;
    RedisClient client;
    RedisReply reply;
    if (client.Connect(cfg, false) != kRedisOk || client.Command({"INFO", "server"}, reply) != kRedisOk ||
        !reply.is_string())
        return -1;
    const std::string& text = reply.as_string();
    const std::string key = "process_id:";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    // The number is followed by the line's end, where strtol stops: "process_id:4321" gives 4321.
    return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace testenv
