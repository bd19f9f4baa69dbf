#pragma once
// A redis-server of the test's own and a gateway's core whose log the test reads.
#include "common/text_routines.h"
#include "support/mock_http_server.h"
#include "shared_store/redis_address.h"
#include "shared_store/redis_connection.h"
#include "support/eventually.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"
#include "support/test_core.h"
#include "system/file_replace.h"
#include "system/profile_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gw::test {

class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        if (RedisServer::binary().empty()) GTEST_SKIP() << "redis-server is not installed";
        redis_ = std::make_unique<RedisServer>();
        ASSERT_TRUE(redis_->running());
        core_ = new_core();
        // The file system as it is, until a test makes it refuse.
        set_profile_replacer([this](std::string_view file, const std::string& data, std::string* reason) {
            std::lock_guard lock(mutex_);
            if (refusal_.empty()) return replace_file(file, data, reason);
            if (reason) *reason = refusal_;
            return false;
        });
    }
    void TearDown() override {
        set_profile_replacer(nullptr);
        core_.reset();
    }

    // A gateway's core on the test's program directory, platform and log.
    std::unique_ptr<TestCore> new_core() {
        auto core = std::make_unique<TestCore>(home_.path(), [this](const std::string& local_text) {
            std::lock_guard lock(mutex_);
            log_ += local_to_utf8(local_text);
        });
        (*core)->api_base = platform_.base_url();
        return core;
    }
    Core& core() const { return **core_; }

    // Every later write of 配置.ini fails with these words; empty: none.
    void refuse_writes(const std::string& reason) {
        std::lock_guard lock(mutex_);
        refusal_ = reason;
    }

    std::string log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    int log_count(const std::string& utf8) const {
        const std::string all = log();
        int n = 0;
        for (std::size_t at = all.find(utf8); at != std::string::npos; at = all.find(utf8, at + utf8.size())) ++n;
        return n;
    }

    static bool eventually(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return test::eventually(done, limit);
    }

    // A command on a connection of the test's own.
    std::optional<RedisValue> redis(const RedisCommand& command) {
        auto connection = RedisConnection::open(*parse_redis_url(redis_->url()), std::chrono::milliseconds(1000));
        return connection ? connection->run(command) : std::nullopt;
    }
    // A counter of Redis's INFO: `field` is what precedes the number, such
    // as "keyspace_hits:" or "cmdstat_ping:calls=". -1 when it cannot be read.
    long long redis_counter(const std::string& section, const std::string& field) {
        auto info = redis({"INFO", section});
        if (!info) return -1;
        const std::string text = info->as_text();
        const std::size_t at = text.find(field);
        if (at == std::string::npos) return 0;
        return std::stoll(text.substr(at + field.size()));
    }

    TempDir home_;
    MockHttpServer platform_;
    std::unique_ptr<RedisServer> redis_;
    std::unique_ptr<TestCore> core_;
    mutable std::mutex mutex_;
    std::string log_;
    std::string refusal_;
};

} // namespace gw::test
