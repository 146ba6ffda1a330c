// The process environment set and restored in tests, on every platform the tests build for
// (MinGW-w64 declares neither setenv nor unsetenv).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_helpers
{
/** Sets NAME to value, or removes it when value is null. */
inline void setEnvironment (const char* name, const char* value)
{
   #if defined(_WIN32)
    _putenv_s (name, value != nullptr ? value : ""); // an empty value removes it
   #else
    if (value != nullptr)
        ::setenv (name, value, 1);
    else
        ::unsetenv (name);
   #endif
}

/** Sets variables for this scope (a child started meanwhile inherits them); restores what was there. */
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment (std::initializer_list<std::pair<const char*, const char*>> assignments)
    {
        for (const auto& [name, value] : assignments)
            set (name, value);
    }
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            setEnvironment (it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }

    void set (const std::string& name, const char* value)
    {
        const char* before = std::getenv (name.c_str());
        saved.push_back ({ name, before != nullptr ? std::optional<std::string> (before) : std::nullopt });
        setEnvironment (name.c_str(), value);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
} // namespace testing_helpers
