// The --redis URL: what is read out of it, and what is refused.
#include "shared_store/redis_address.h"

#include <gtest/gtest.h>

namespace gw {
namespace {

struct Good {
    const char* url;
    const char* host;
    int port;
    const char* password;
    int db;
};

TEST(RedisAddress, ReadsEveryPart) {
    const Good cases[] = {
        {"redis://127.0.0.1", "127.0.0.1", 6379, "", 0},
        {"redis://cache.internal:6380", "cache.internal", 6380, "", 0},
        {"redis://cache:6380/3", "cache", 6380, "", 3},
        {"redis://cache/2", "cache", 6379, "", 2},
        {"redis://cache/", "cache", 6379, "", 0},
        {"redis://:s3cret@cache:7000/1", "cache", 7000, "s3cret", 1},
        // The host follows the last @; a password may hold @ and /.
        {"redis://:p@ss/w@cache", "cache", 6379, "p@ss/w", 0},
        {"redis://:a%40b%2Fc@cache", "cache", 6379, "a@b/c", 0},
        {"redis://[::1]:6390/4", "::1", 6390, "", 4},
        {"redis://[::1]", "::1", 6379, "", 0},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.url);
        std::string error;
        auto address = parse_redis_url(c.url, &error);
        ASSERT_TRUE(address) << error;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->password, c.password);
        EXPECT_EQ(address->db, c.db);
    }
}

TEST(RedisAddress, RefusesWhatItCannotUse) {
    const char* cases[] = {
        "",
        "127.0.0.1:6379",          // no scheme
        "rediss://cache",          // TLS is not offered
        "http://cache",
        "redis://",                // no host
        "redis://:pw@",            // no host after the password
        "redis://user:pw@cache",   // a user name: only a password is taken
        "redis://cache:",          // empty port
        "redis://cache:0",
        "redis://cache:65536",
        "redis://cache:63x9",
        "redis://cache/db1",
        "redis://cache/-1",
        "redis://[::1",            // unclosed
        "redis://[::1]x",
        "redis://:50%@cache",      // broken escape
        "redis://:%zz@cache",
    };
    for (const char* url : cases) {
        SCOPED_TRACE(url);
        std::string error;
        EXPECT_FALSE(parse_redis_url(url, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(RedisAddress, ShownWithoutThePassword) {
    auto address = parse_redis_url("redis://:topsecret@cache:7000/2");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->shown(), "redis://cache:7000/2");
    auto v6 = parse_redis_url("redis://[::1]");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->shown(), "redis://[::1]:6379/0");
}

} // namespace
} // namespace gw
