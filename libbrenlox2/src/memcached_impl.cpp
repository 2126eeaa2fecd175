/*
 * Stores, reads and deletes byte values on memcached servers through libmemcached's C calls, made
 * on the handle of the C++ client class. Operations that take a key test it with KeyFits first and
 * return false, with nothing sent, when it does not fit. Single-key calls then run inside
 * Translated, while mget and fetch work as a pair and call the library directly. String values
 * pass through one member buffer, so two threads must not share a handler without a lock. Failures
 * reported by return code come back as plain false, so a miss and an unreachable server look
 * alike.
 */
#include "brenlox2/memcached_impl.h"

#include <cstdlib>
#include <cstring>

#include "brenlox2/string_wrapper.h"
#include "brenlox2/wait_scope.h"

namespace brenlox2 {

namespace {

// Runs one libmemcached call, handing the client class's exception on as
// std::runtime_error.
template <typename Fn>
auto Translated(Fn&& fn) -> decltype(fn()) {
    // Lives until the call has returned or thrown, so the whole exchange with the server falls
    // inside it.
    const WaitScope waiting;
    try {
        return fn();
    } catch (const memcache::Exception& e) {
        throw CMemcacheHandler::TranslateError(e);
    }
}

// An empty value may arrive with a null pointer, so it clears the output instead of building a
// range from it. Either way nothing of the old content stays.
void Assign(std::vector<char>& out, const char* data, size_t length) {
    if (length == 0) {
        out.clear();
    } else {
        out.assign(data, data + length);
    }
}

}  // namespace

std::shared_ptr<IMemcacheHandler> IMemcacheHandler::CreateMemcacheHandler(const std::string& configuration) {
    return std::make_shared<CMemcacheHandler>(configuration);
}

// By value, as the library's published interface has it.
CMemcacheHandler::CMemcacheHandler(std::string configuration)  // NOLINT(performance-unnecessary-value-param)
    : cache_(configuration.empty() ? new memcache::Memcache() : new memcache::Memcache(configuration)) {
    // Read once, after the configuration has been applied: KeyFits relies on it from then on, so a
    // later switch of protocol on the handle would go unnoticed.
    text_protocol_ =
        handle() != nullptr && !memcached_behavior_get(handle(), MEMCACHED_BEHAVIOR_BINARY_PROTOCOL);
    // The library's own check takes every byte outside printable ASCII for
    // bad, UTF-8 included; KeyFits decides instead.
    if (handle() != nullptr) memcached_behavior_set(handle(), MEMCACHED_BEHAVIOR_VERIFY_KEY, 0);
}

CMemcacheHandler::~CMemcacheHandler() {}

// Builds the exception but leaves the throwing to the caller. A message "timeout" with errno 110
// becomes "ERR:=timeout, error:=110".
std::runtime_error CMemcacheHandler::TranslateError(const memcache::Exception& e) {
    return std::runtime_error("ERR:=" + std::string(e.what()) + ", error:=" + std::to_string(e.getErrno()));
}

memcached_st* CMemcacheHandler::handle() const {
    // The client class hands out its handle as const only; the C calls need it writable.
    return const_cast<memcached_st*>(cache_->getImpl());
}

bool CMemcacheHandler::KeyFits(const std::string& key) const {
    if (key.empty() || key.size() > kMaxKeyLength) return false;
    // The binary protocol sends the key's length, so any byte may appear in it. For text, bytes 0
    // to 32 and 127 are refused, while those from 128 up pass. The loop needs unsigned char for
    // that: as signed values the bytes of UTF-8 letters would be negative and fall below the
    // blank.
    if (!text_protocol_) return true;
    // In the text protocol a blank or a line break would end the key and let
    // the rest pass for a command of its own.
    for (unsigned char c : key)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

// The reference is good only until the next call, which overwrites the same buffer. The callers
// here finish their library call before that can happen.
const std::vector<char>& CMemcacheHandler::Buffer(const std::string& value) {
    buffer_.clear();
    buffer_.insert(buffer_.end(), value.begin(), value.end());
    return buffer_;
}

bool CMemcacheHandler::addServer(const std::string& host, int port) {
    memcached_st* mc = handle();
    if (mc == nullptr) return false;
    const in_port_t p = static_cast<in_port_t>(port);
    const uint32_t count = memcached_server_count(mc);
    for (uint32_t i = 0; i < count; ++i) {
        const memcached_instance_st* server = memcached_server_instance_by_position(mc, i);
        if (server != nullptr && memcached_server_port(server) == p &&
            host == memcached_server_name(server)) {
            return true;  // already in the set
        }
    }
    return memcached_success(memcached_server_add(mc, host.c_str(), p));
}

// The group key only picks the server and is not sent, so just the key itself is tested. An
// existing item is left as it is and gives false.
bool CMemcacheHandler::addByKey(const std::string& group_key, const std::string& key,
                                const std::vector<char>& value) {
    if (!KeyFits(key)) return false;
    return Translated([&] {
        return memcached_success(memcached_add_by_key(handle(), group_key.data(), group_key.size(),
                                                      key.data(), key.size(), value.data(), value.size(), 0,
                                                      0));
    });
}

bool CMemcacheHandler::getByKey(const std::string& group_key, const std::string& key,
                                std::vector<char>& value) {
    if (!KeyFits(key)) return false;
    return Translated([&] {
        size_t length = 0;
        uint32_t flags = 0;
        memcached_return_t rc = MEMCACHED_FAILURE;
        char* data = memcached_get_by_key(handle(), group_key.data(), group_key.size(), key.data(),
                                          key.size(), &length, &flags, &rc);
        // The return code decides, not the pointer: a stored value of zero length is a hit even if
        // data is null.
        const bool found = rc == MEMCACHED_SUCCESS;
        if (found) Assign(value, data, data != nullptr ? length : 0);
        // The library hands over a malloc'ed block that the caller must free; on a miss it is
        // null, which free accepts.
        std::free(data);
        return found;
    });
}

bool CMemcacheHandler::add(const std::string& key, const std::vector<char>& value) {
    if (!KeyFits(key)) return false;
    return Translated([&] {
        return memcached_success(
            memcached_add(handle(), key.data(), key.size(), value.data(), value.size(), 0, 0));
    });
}

bool CMemcacheHandler::add(const std::string& key, const std::string& value) {
    return add(key, Buffer(value));
}

bool CMemcacheHandler::get(const std::string& key, std::vector<char>& value) {
    if (!KeyFits(key)) return false;
    return Translated([&] {
        size_t length = 0;
        uint32_t flags = 0;
        memcached_return_t rc = MEMCACHED_FAILURE;
        char* data = memcached_get(handle(), key.data(), key.size(), &length, &flags, &rc);
        const bool found = rc == MEMCACHED_SUCCESS && value.empty();
        if (found) Assign(value, data, data != nullptr ? length : 0);
        std::free(data);
        return found;
    });
}

// Sends the requests only; the answers are collected with fetch, called until it returns false.
// True therefore does not mean that a key was found: with three keys of which one is missing,
// fetch succeeds twice and then ends. One unfit key refuses the whole batch before anything is
// sent.
bool CMemcacheHandler::mget(std::vector<std::string>& keys) {
    if (keys.empty()) return false;
    std::vector<const char*> names;
    std::vector<size_t> lengths;
    names.reserve(keys.size());
    lengths.reserve(keys.size());
    for (const std::string& k : keys) {
        if (!KeyFits(k)) return false;
        // These pointers lead into the caller's strings, which must stay unchanged until
        // memcached_mget returns.
        names.push_back(k.data());
        lengths.push_back(k.size());
    }
    const WaitScope waiting;
    return memcached_success(memcached_mget(handle(), names.data(), lengths.data(), names.size()));
}

bool CMemcacheHandler::fetch(std::string& key, std::vector<char>& value) {
    memcached_return_t rc = MEMCACHED_FAILURE;
    memcached_result_st* result = nullptr;
    {
        // The inner block ends the wait once the answer is in, before the copying below.
        const WaitScope waiting;
        result = memcached_fetch_result(handle(), nullptr, &rc);
    }
    // No result means the answers are used up or receiving failed; key and value keep their old
    // content.
    if (result == nullptr) return false;
    const bool ok = rc == MEMCACHED_SUCCESS;
    if (ok) {
        // Both parts are copied out before the result that holds them is freed.
        key.assign(memcached_result_key_value(result), memcached_result_key_length(result));
        Assign(value, memcached_result_value(result), memcached_result_length(result));
    }
    memcached_result_free(result);
    return ok;
}

// Reads into a local buffer first, so the caller's string is untouched when the call fails.
bool CMemcacheHandler::get(const std::string& key, std::string& value) {
    std::vector<char> bytes;
    if (!get(key, bytes)) return false;
    toString(bytes, value);
    return true;
}

// The server appends only to an item that exists, so a missing key gives false and is not created.
// The item keeps its own expiration; the zeros passed here do not change it.
bool CMemcacheHandler::append(const std::string& key, const std::vector<char>& value) {
    if (!KeyFits(key)) return false;
    return Translated([&] {
        return memcached_success(
            memcached_append(handle(), key.data(), key.size(), value.data(), value.size(), 0, 0));
    });
}

bool CMemcacheHandler::append(const std::string& key, const std::string& value) {
    return append(key, Buffer(value));
}

// Succeeds only for a key already stored. The zero expiration replaces the old one, so an item
// that had a time limit loses it.
bool CMemcacheHandler::replace(const std::string& key, const std::string& value) {
    if (!KeyFits(key)) return false;
    const std::vector<char>& bytes = Buffer(value);
    return Translated([&] {
        return memcached_success(
            memcached_replace(handle(), key.data(), key.size(), bytes.data(), bytes.size(), 0, 0));
    });
}

// A key that was not stored gives false as well, so false does not prove that the item is still
// there.
bool CMemcacheHandler::remove(const std::string& key) {
    if (!KeyFits(key)) return false;
    return Translated(
        [&] { return memcached_success(memcached_delete(handle(), key.data(), key.size(), 0)); });
}

// Stores whether or not the key exists. An expiration of 0 means no time limit, and up to 30 days
// it counts seconds from now: 3600 is one hour. Anything above 2592000 is taken as a Unix time, so
// a longer span must be added to the current time first.
bool CMemcacheHandler::set(const std::string& key, const std::string& value, time_t expiration) {
    if (!KeyFits(key)) return false;
    const std::vector<char>& bytes = Buffer(value);
    return Translated([&] {
        return memcached_success(
            memcached_set(handle(), key.data(), key.size(), bytes.data(), bytes.size(), expiration, 0));
    });
}

}  // namespace brenlox2
