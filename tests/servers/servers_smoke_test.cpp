// The servers that the test script starts answer on their ports.
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <libmemcached/memcached.h>
#include <mysql.h>

#include <memory>
#include <string>

#include "test_env.h"

TEST(TestServers, MariaDbAnswersOverTcp) {
    MYSQL* conn = mysql_init(nullptr);
    ASSERT_NE(conn, nullptr);
    // The database name is null, so logging in needs no schema to exist. The error text belongs to
    // conn, which is why conn is still open when the message is built.
    ASSERT_NE(mysql_real_connect(conn, testenv::MysqlHost().c_str(), testenv::MysqlUser().c_str(),
                                 testenv::MysqlPassword().c_str(), nullptr, testenv::MysqlPort(), nullptr, 0),
              nullptr)
        << mysql_error(conn);
    // The server has to parse and evaluate a statement here, which an accepted connection alone
    // would not show, and it needs no table.
    ASSERT_EQ(mysql_query(conn, "SELECT 40 + 2"), 0) << mysql_error(conn);
    MYSQL_RES* res = mysql_store_result(conn);
    ASSERT_NE(res, nullptr);
    MYSQL_ROW row = mysql_fetch_row(res);
    ASSERT_NE(row, nullptr);
    // The text protocol delivers column values as strings, so the sum is compared as "42".
    EXPECT_STREQ(row[0], "42");
    mysql_free_result(res);
    mysql_close(conn);
}

TEST(TestServers, RedisAnswersWithAndWithoutPassword) {
    std::unique_ptr<redisContext, decltype(&redisFree)> open(
        redisConnect(testenv::RedisHost().c_str(), testenv::RedisPort()), redisFree);
    // redisConnect can return null, but a refused connection normally comes back as a context with
    // err set, so both are tested.
    ASSERT_TRUE(open && !open->err);
    auto* r = static_cast<redisReply*>(redisCommand(open.get(), "PING"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->str, r->len), "PONG");
    freeReplyObject(r);

    std::unique_ptr<redisContext, decltype(&redisFree)> locked(
        redisConnect(testenv::RedisHost().c_str(), testenv::RedisAuthPort()), redisFree);
    ASSERT_TRUE(locked && !locked->err);
    r = static_cast<redisReply*>(redisCommand(locked.get(), "PING"));
    ASSERT_NE(r, nullptr);
    // A refusal is still a reply, not null, and leaves the connection usable, so AUTH can follow
    // on it.
    EXPECT_EQ(r->type, REDIS_REPLY_ERROR);  // NOAUTH
    freeReplyObject(r);
    r = static_cast<redisReply*>(redisCommand(locked.get(), "AUTH %s", testenv::RedisPassword().c_str()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, REDIS_REPLY_STATUS);
    freeReplyObject(r);
}

TEST(TestServers, MemcachedStoresAndReturns) {
    std::string config =
        "--SERVER=" + testenv::MemcachedHost() + ":" + std::to_string(testenv::MemcachedPort());
    memcached_st* mc = memcached(config.c_str(), config.size());
    ASSERT_NE(mc, nullptr);
    std::string key = testenv::UniqueName("smoke");
    // The value length 1 leaves out the terminator; the two zeros mean no expiry time and no
    // flags.
    ASSERT_EQ(memcached_set(mc, key.data(), key.size(), "v", 1, 0, 0), MEMCACHED_SUCCESS);
    size_t len = 0;
    uint32_t flags = 0;
    memcached_return_t rc;
    char* value = memcached_get(mc, key.data(), key.size(), &len, &flags, &rc);
    ASSERT_EQ(rc, MEMCACHED_SUCCESS);
    EXPECT_EQ(std::string(value, len), "v");
    // memcached_get hands over a malloc'ed buffer that the caller frees.
    free(value);
    memcached_free(mc);
}
