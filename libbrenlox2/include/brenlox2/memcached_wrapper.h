#pragma once
// Maps cache names to memcached clients and hands out the client that serves
// a given player.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/memcached_client.h"

namespace brenlox2 {

// One configured server row.
struct MemcacheConfig {
    std::string host;
    std::string port;   // decimal text
    std::string key;    // cache names served, separated by commas
    int hashindex = 0;  // orders the rows of the same key

    bool operator<(const MemcacheConfig& other) const;
};

class MemcachedAgent {
public:
    MemcachedAgent();
    virtual ~MemcachedAgent();
    MemcachedAgent(const MemcachedAgent&) = delete;
    MemcachedAgent& operator=(const MemcachedAgent&) = delete;

    // The first successful call creates the agent's client from the
    // configuration text; every call adds its server to that client (once per
    // host and port) and registers the comma-separated names with it.
    bool addServer(const std::string& keys, const std::string& host, int port, std::string configuration);
    // The client of the name at position index modulo the list's length; empty
    // for a name never registered.
    std::shared_ptr<IMemcacheHandler> get(unsigned int index, const std::string& key);

private:
    std::shared_ptr<IMemcacheHandler> createObject(std::string configuration);

    std::map<std::string, std::vector<std::shared_ptr<IMemcacheHandler> > > data_;
    std::shared_ptr<IMemcacheHandler> memcached_client_;
};

}  // namespace brenlox2
