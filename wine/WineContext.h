#pragma once
// The shared state of the Wine integration and the read-only view the rest of the program has
// of it (about box, Wine set-up).
//
// A context exists only when the program runs under Wine. This is a native Linux build, so no
// context is ever built: constructing one reports "Wine not detected.", no current context is
// stored, and every accessor below answers with an empty text.

#include <memory>
#include <stdexcept>
#include <string>

namespace zik::Wine
{

// Every failure of the Wine integration.
class Exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Host facts as 8-bit texts, byte for byte as the host reports them.
class Context
{
public:
    // Builds the context of the running process; throws Exception when that is impossible,
    // which on a native build is always ("Wine not detected.").
    Context();

    std::string MachineName() const { return m_Machine; }
    std::string HomeDir() const { return m_Home; }
    std::string XdgDataHome() const { return m_DataHome; }
    std::string XdgCacheHome() const { return m_CacheHome; }
    std::string XdgConfigHome() const { return m_ConfigHome; }
    std::string VersionText() const { return m_VersionText; }
    std::string BuildIdText() const { return m_BuildIdText; }
    std::string HostSystemName() const { return m_HostSystemName; }
    std::string HostReleaseText() const { return m_HostReleaseText; }

private:
    std::string m_VersionText;
    std::string m_BuildIdText;
    std::string m_HostSystemName;
    std::string m_HostReleaseText;
    std::string m_Machine;
    std::string m_Home;
    std::string m_DataHome;
    std::string m_CacheHome;
    std::string m_ConfigHome;
};

// The context the Wine set-up stored for the program; empty when there is none.
std::shared_ptr<const Context> CurrentContext();
void SetCurrentContext(std::shared_ptr<const Context> context);

// Copies of the texts of the current context; empty texts when there is none.
std::string HomeDir();
std::string XdgConfigHome();
std::string XdgCacheHome();
std::string XdgDataHome();
std::string MachineName();
std::string HostSystemName();
std::string HostReleaseText();
std::string VersionText();
std::string BuildIdText();

} // namespace zik::Wine
