/*
 * Registers names for one shared memcached client: the first successful addServer creates it,
 * later calls add their servers to that same client, and get returns it for a registered name or a
 * null pointer otherwise.
 */
#include "brenlox2/memcached_wrapper.h"

#include <glog/logging.h>

#include "brenlox2/memcached_impl.h"
#include "brenlox2/string_wrapper.h"

namespace brenlox2 {

bool MemcacheConfig::operator<(const MemcacheConfig& other) const {
    if (key != other.key) return key < other.key;
    // The index decides only between equal keys, so ("a", 2) sorts before ("b", 1).
    return hashindex < other.hashindex;
}

MemcachedAgent::MemcachedAgent() {}

MemcachedAgent::~MemcachedAgent() {}

std::shared_ptr<IMemcacheHandler> MemcachedAgent::createObject(std::string configuration) {
    return std::make_shared<CMemcacheHandler>(std::move(configuration));
}

bool MemcachedAgent::addServer(const std::string& keys, const std::string& host, int port,
                               std::string configuration) {
    if (!memcached_client_) {
        std::shared_ptr<IMemcacheHandler> client = createObject(std::move(configuration));
        if (!client) return false;
        if (!client->addServer(host, port)) return false;
        // Kept only once its first server is in, so after a failure the next call creates a new
        // client from its own configuration.
        memcached_client_ = client;
    } else if (!memcached_client_->addServer(host, port)) {
        // The names are not registered, so a caller never lands on a server that is not there.
        LOG(ERROR) << "MemcachedAgent::addServer could not add " << host << ":" << port << " for " << keys;
        return false;
    }

    std::vector<std::string> names;
    SplitString(keys, ",", names);
    for (const std::string& name : names) {
        if (name.empty()) continue;
        data_[name].push_back(memcached_client_);
    }
    return true;
}

std::shared_ptr<IMemcacheHandler> MemcachedAgent::get(unsigned int index, const std::string& key) {
    auto it = data_.find(key);
    if (it == data_.end() || it->second.empty()) return std::shared_ptr<IMemcacheHandler>();
    // Wraps an index past the end: with 2 entries, 5 gives entry 1. The empty check above keeps
    // the divisor from being zero.
    return it->second[index % it->second.size()];
}

}  // namespace brenlox2
