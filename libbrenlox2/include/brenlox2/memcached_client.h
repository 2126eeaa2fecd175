#pragma once
// A client of a set of memcached servers: storage, retrieval, multi-get and
// removal of byte or text values. Every operation returns true on success.
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace brenlox2 {

class IMemcacheHandler {
public:
    virtual ~IMemcacheHandler() {}

    virtual bool addServer(const std::string& host, int port) = 0;
    // Stores only when the key is not stored yet, on the server chosen by group_key.
    virtual bool addByKey(const std::string& group_key, const std::string& key,
                          const std::vector<char>& value) = 0;
    // The output becomes exactly the stored bytes, whatever it held before.
    virtual bool getByKey(const std::string& group_key, const std::string& key, std::vector<char>& value) = 0;
    virtual bool add(const std::string& key, const std::vector<char>& value) = 0;
    virtual bool add(const std::string& key, const std::string& value) = 0;
    // Only into an empty output; a non-empty output is left alone and gives false.
    virtual bool get(const std::string& key, std::vector<char>& value) = 0;
    // Asks for all keys at once; the items are then read one by one with fetch.
    virtual bool mget(std::vector<std::string>& keys) = 0;
    virtual bool fetch(std::string& key, std::vector<char>& value) = 0;
    virtual bool get(const std::string& key, std::string& value) = 0;
    virtual bool append(const std::string& key, const std::vector<char>& value) = 0;
    virtual bool append(const std::string& key, const std::string& value) = 0;
    // Stores only when the key is already stored.
    virtual bool replace(const std::string& key, const std::string& value) = 0;
    virtual bool remove(const std::string& key) = 0;
    // expiration as the memcached protocol reads it: up to 30 days in seconds
    // from now, larger values as a Unix time, 0 for no expiry.
    virtual bool set(const std::string& key, const std::string& value, time_t expiration) = 0;

    // A client over libmemcached built from its configuration text.
    static std::shared_ptr<IMemcacheHandler> CreateMemcacheHandler(const std::string& configuration);
};

}  // namespace brenlox2
