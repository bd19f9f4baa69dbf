#pragma once
// Sets (or, with nullopt, removes) an environment variable for one scope.
#include <cstdlib>
#include <optional>
#include <string>

namespace gw::test {

inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value);  // an empty value removes the variable there
#else
    ::setenv(name, value, 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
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
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace gw::test
