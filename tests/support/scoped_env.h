/*
 * Sets or removes an environment variable for one scope, and restores its earlier value, or its
 * absence, on destruction.
 */
#pragma once
// Sets (or, with nullopt, removes) an environment variable for one scope.
#include "support/system_traits.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace gw::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied now, because a later set can invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) set_env(name, value->c_str());
        else unset_env(name);
    }
    ~ScopedEnv() {
        if (old_) set_env(name_, old_->c_str());
        else unset_env(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name's storage must outlive the object.
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace gw::test
