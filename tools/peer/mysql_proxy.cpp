/*
 * Relays MySQL traffic between local clients and one server, and turns queries that match a rule
 * into failures. Accept opens a server socket for each client and starts two threads over the
 * pair: ClientToServer cuts packets and asks FaultFor about queries, while ServerToClient copies
 * bytes without looking into them. Both write to the client, so they share the link's write_mu;
 * rules, logs, links and threads are under mu_. When either direction ends, it shuts the whole
 * link down, which ends the other.
 */
#include "mysql_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr unsigned char kComQuery = 0x03;

// Reads exactly n bytes; false at an end of file or an error.
bool ReadFull(int fd, char* to, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::recv(fd, to, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteFull(int fd, const char* from, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE could
        // otherwise end the process.
        const ssize_t put = ::send(fd, from, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        from += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// An error packet answering a command: sequence 1, the number, a SQL state
// and a message.
std::string ErrorPacket(uint16_t number, const std::string& message) {
    std::string payload;
    payload.push_back(static_cast<char>(0xff));
    payload.push_back(static_cast<char>(number & 0xff));
    payload.push_back(static_cast<char>(number >> 8));
    payload += "#42000";
    payload += message;
    std::string packet;
    const std::size_t n = payload.size();
    // The length takes three bytes, low byte first. With the 25-character message used below, the
    // payload is 1 + 2 + 6 + 25 = 34 bytes, so the packet starts 22 00 00 01 in hex.
    packet.push_back(static_cast<char>(n & 0xff));
    packet.push_back(static_cast<char>((n >> 8) & 0xff));
    packet.push_back(static_cast<char>((n >> 16) & 0xff));
    packet.push_back(1);
    return packet + payload;
}

}  // namespace

// One client socket paired with its server socket, shared by both direction threads and links_.
// The descriptors stay open until the last reference goes, so neither thread can find its number
// reused for another socket.
struct MysqlProxy::Link {
    int client = -1;
    int server = -1;
    std::mutex write_mu;  // the client's side is written by both directions

    void Close() {
        // Wakes both directions' reads; the descriptors are closed with the link.
        if (client >= 0) ::shutdown(client, SHUT_RDWR);
        if (server >= 0) ::shutdown(server, SHUT_RDWR);
    }
    ~Link() {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }
};

MysqlProxy::MysqlProxy(const std::string& host, uint16_t port) : host_(host), server_port_(port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) throw std::runtime_error("mysql proxy: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error(std::string("mysql proxy: cannot listen: ") + std::strerror(errno));
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

MysqlProxy::~MysqlProxy() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    // The listening descriptor is closed only after this join, as Accept may still be using it;
    // from here on nothing adds to links_ or threads_.
    acceptor_.join();
    ::close(listen_fd_);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (const std::shared_ptr<Link>& link : links_) link->Close();
        // Taken out under the lock but joined after its release: a ClientToServer thread may need
        // mu_ in FaultFor before it can end.
        threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
}

void MysqlProxy::FailNext(const std::string& prefix, Fault fault, int times) {
    std::lock_guard<std::mutex> lock(mu_);
    rules_.push_back(Rule{prefix, fault, times});
}

std::vector<std::string> MysqlProxy::Passed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return passed_;
}

std::vector<std::string> MysqlProxy::Failed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return failed_;
}

int MysqlProxy::Accepted() const {
    std::lock_guard<std::mutex> lock(mu_);
    return accepted_;
}

bool MysqlProxy::FaultFor(const std::string& query, Fault* fault) {
    std::lock_guard<std::mutex> lock(mu_);
    for (Rule& rule : rules_) {
        // A spent rule stays in the list and is passed over, so the oldest matching rule with uses
        // left wins. With prefix "INSERT" and times 2, the first two INSERT queries fail and the
        // third passes. An empty prefix matches each query.
        if (rule.left <= 0 || query.compare(0, rule.prefix.size(), rule.prefix) != 0) continue;
        --rule.left;
        *fault = rule.fault;
        failed_.push_back(query);
        return true;
    }
    passed_.push_back(query);
    return false;
}

void MysqlProxy::Accept() {
    while (!stopping_) {
        const int client = ::accept(listen_fd_, nullptr, nullptr);
        if (client < 0) {
            if (errno == EINTR) continue;
            return;
        }
        auto link = std::make_shared<Link>();
        link->client = client;
        link->server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server_port_);
        ::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr);
        if (link->server < 0 || ::connect(link->server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            continue;  // the client reads an end of file
        const int one = 1;
        ::setsockopt(link->client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(link->server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) return;
        // Counts only clients whose server connection succeeded.
        ++accepted_;
        links_.push_back(link);
        threads_.emplace_back([this, link] { ClientToServer(link); });
        threads_.emplace_back([this, link] { ServerToClient(link); });
    }
}

void MysqlProxy::ClientToServer(const std::shared_ptr<Link>& link) {
    // Packet by packet: a 3-byte length, a sequence number, the payload.
    char head[4];
    std::string payload;
    while (ReadFull(link->client, head, sizeof head)) {
        // The casts keep bytes above 0x7f from being sign-extended. Bytes 05 01 00 give 5 + 256 =
        // 261.
        const std::size_t n = static_cast<unsigned char>(head[0]) |
                              (static_cast<std::size_t>(static_cast<unsigned char>(head[1])) << 8) |
                              (static_cast<std::size_t>(static_cast<unsigned char>(head[2])) << 16);
        payload.resize(n);
        if (!ReadFull(link->client, &payload[0], n)) break;
        Fault fault = Fault::kRefuse;
        // The order of the tests matters: FaultFor logs the query and may use up a rule, so it
        // must run only for a packet that opens a command with COM_QUERY. The command byte is cut
        // off before matching.
        if (head[3] == 0 && n > 0 && static_cast<unsigned char>(payload[0]) == kComQuery &&
            FaultFor(payload.substr(1), &fault)) {
            if (fault == Fault::kClose) break;
            const std::string error = ErrorPacket(kRefusedErrno, "refused by the test proxy");
            std::lock_guard<std::mutex> lock(link->write_mu);
            if (!WriteFull(link->client, error.data(), error.size())) break;
            continue;
        }
        if (!WriteFull(link->server, head, sizeof head) || !WriteFull(link->server, payload.data(), n)) break;
    }
    // Reached on an end of file, a failed write or kClose; shutting both sockets makes the recv in
    // ServerToClient return.
    link->Close();
}

void MysqlProxy::ServerToClient(const std::shared_ptr<Link>& link) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(link->server, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::lock_guard<std::mutex> lock(link->write_mu);
        if (!WriteFull(link->client, buffer, static_cast<std::size_t>(got))) break;
    }
    link->Close();
}
