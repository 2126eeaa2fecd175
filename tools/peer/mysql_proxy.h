#pragma once
// A TCP proxy on 127.0.0.1 in front of a MySQL server, for tests of what a
// client does when one exchange fails: it passes the protocol through both
// ways and can make chosen queries fail, either refused with an error packet
// (the server never sees them, the link stays usable) or with their link
// closed (the client reads an end of file). A query is a client packet that
// starts a command exchange (sequence 0) with COM_QUERY. One thread per
// direction of each connection; every public call is thread-safe.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MysqlProxy {
public:
    enum class Fault {
        kRefuse,  // answered with an error packet in place of the server
        kClose,   // the client's link closed instead of passing it on
    };
    // The error number of a refused query.
    static constexpr uint16_t kRefusedErrno = 1227;

    // Listens on 127.0.0.1 (a port of the system's choice) for clients of
    // the server at host:port. Throws std::runtime_error when it cannot.
    MysqlProxy(const std::string& host, uint16_t port);
    ~MysqlProxy();
    MysqlProxy(const MysqlProxy&) = delete;
    MysqlProxy& operator=(const MysqlProxy&) = delete;

    uint16_t port() const { return port_; }

    // The next `times` queries whose text begins with prefix get the fault,
    // in the order the rules were given.
    void FailNext(const std::string& prefix, Fault fault, int times = 1);
    // The query texts passed on to the server, in order, over all connections.
    std::vector<std::string> Passed() const;
    // The queries that met a fault, in order.
    std::vector<std::string> Failed() const;
    // Client connections accepted so far.
    int Accepted() const;

private:
    struct Rule {
        std::string prefix;
        Fault fault;
        int left;
    };
    struct Link;

    void Accept();
    void ClientToServer(const std::shared_ptr<Link>& link);
    void ServerToClient(const std::shared_ptr<Link>& link);
    // The fault for a query, once it has been counted; false to pass it on.
    bool FaultFor(const std::string& query, Fault* fault);

    const std::string host_;
    const uint16_t server_port_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mu_;
    std::vector<Rule> rules_;
    std::vector<std::string> passed_;
    std::vector<std::string> failed_;
    std::vector<std::shared_ptr<Link> > links_;
    std::vector<std::thread> threads_;
    int accepted_ = 0;
    std::thread acceptor_;  // last: runs once the members above exist
};
