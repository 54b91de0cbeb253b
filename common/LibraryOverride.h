#pragma once

// A library name or path that tests set in place of the one a component loads by default. Each component reads it
// once, when it is constructed, so a test that changes it affects only the components made afterwards.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace zik
{

class LibraryOverride
{
public:
    // Empty restores the default.
    void Set(std::string value)
    {
        std::lock_guard lock(m_Mutex);
        m_Value = std::move(value);
    }

    // The value set, or `fallback` when none is.
    std::string GetOr(std::string_view fallback) const
    {
        std::lock_guard lock(m_Mutex);
        return m_Value.empty() ? std::string(fallback) : m_Value;
    }

private:
    mutable std::mutex m_Mutex;
    std::string m_Value;
};

} // namespace zik
