#pragma once

// The MP3 decoder component: libmpg123, loaded when the component is first asked for and bound by name, so that
// the program starts and every other import works on a system without it. Its header only supplies the
// declarations; nothing links against the library.

#include "common/Components.h"

#include <memory>
#include <string>

struct MPG123Api;

class ComponentMPG123 final : public zik::ComponentLibrary
{
public:
    static constexpr const char *ID = "ComponentMPG123";
    // Nothing to block: without the library the component is simply unavailable.
    static constexpr const char *SettingsKey = "";
    // The shared object loaded unless a test names another.
    static constexpr const char *DefaultLibraryName = "libmpg123.so.0";

    ComponentMPG123();
    ~ComponentMPG123() override;

    zik::ustring GetInfoText() const override;

    // The bound entry points; only meaningful while IsAvailable().
    const MPG123Api &Api() const { return *m_Api; }

    // The library name later components load (tests name one that does not exist); empty restores the default.
    static void SetLibraryName(const std::string &name);

protected:
    bool DoInitialize() override;

private:
    std::unique_ptr<MPG123Api> m_Api;
    std::string m_LibraryName;
    bool m_Started = false;
};
