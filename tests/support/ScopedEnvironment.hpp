#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace velto::testing {

// Sets or unsets process environment variables for the life of the object and puts back
// every variable it touched, as it was, when it goes away.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    // Sets the variable when a value is given, unsets it otherwise.
    void assign(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            set(name, *value);
        } else {
            unset(name);
        }
    }

private:
    void remember(const std::string& name) {
        if (saved_.count(name) == 0) {
            const char* current = std::getenv(name.c_str());
            saved_[name] = current ? std::optional<std::string>(current) : std::nullopt;
        }
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace velto::testing
