#pragma once
// IMemcacheHandler over libmemcached.
#include <libmemcached-1.0/exception.hpp>
#include <libmemcached/memcached.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "brenlox2/memcached_client.h"

namespace brenlox2 {

class CMemcacheHandler : public IMemcacheHandler {
public:
    // configuration: libmemcached's configuration string (options and
    // servers); an empty text gives a client without servers. A text the
    // library rejects gives a client whose operations all fail.
    explicit CMemcacheHandler(std::string configuration);
    ~CMemcacheHandler() override;
    CMemcacheHandler(const CMemcacheHandler&) = delete;
    CMemcacheHandler& operator=(const CMemcacheHandler&) = delete;

    bool addServer(const std::string& host, int port) override;
    bool addByKey(const std::string& group_key, const std::string& key,
                  const std::vector<char>& value) override;
    bool getByKey(const std::string& group_key, const std::string& key, std::vector<char>& value) override;
    bool add(const std::string& key, const std::vector<char>& value) override;
    bool add(const std::string& key, const std::string& value) override;
    bool get(const std::string& key, std::vector<char>& value) override;
    bool mget(std::vector<std::string>& keys) override;
    bool fetch(std::string& key, std::vector<char>& value) override;
    bool get(const std::string& key, std::string& value) override;
    bool append(const std::string& key, const std::vector<char>& value) override;
    bool append(const std::string& key, const std::string& value) override;
    bool replace(const std::string& key, const std::string& value) override;
    bool remove(const std::string& key) override;
    bool set(const std::string& key, const std::string& value, time_t expiration) override;

    // What callers see of an exception of the client class:
    // "ERR:=<message>, error:=<number>".
    static std::runtime_error TranslateError(const memcache::Exception& e);

    // Longest key the server takes.
    static constexpr size_t kMaxKeyLength = 250;

private:
    memcached_st* handle() const;
    // Keys are refused only where the server could not take them: empty, too
    // long, or, in the text protocol, with white space or control bytes.
    bool KeyFits(const std::string& key) const;
    const std::vector<char>& Buffer(const std::string& value);

    std::unique_ptr<memcache::Memcache> cache_;
    std::vector<char> buffer_;
    bool text_protocol_ = true;
};

}  // namespace brenlox2
