#include "wine/WineContext.h"

#include <mutex>
#include <utility>

namespace zik::Wine
{

Context::Context()
{
    throw Exception("Wine not detected.");
}

namespace
{

std::mutex g_ContextMutex;
std::shared_ptr<const Context> g_Context;

template <typename Getter>
std::string FromCurrent(Getter getter)
{
    const std::shared_ptr<const Context> context = CurrentContext();
    return context ? ((*context).*getter)() : std::string();
}

} // namespace

std::shared_ptr<const Context> CurrentContext()
{
    std::lock_guard lock(g_ContextMutex);
    return g_Context;
}

void SetCurrentContext(std::shared_ptr<const Context> context)
{
    std::lock_guard lock(g_ContextMutex);
    g_Context = std::move(context);
}

std::string HomeDir()
{
    return FromCurrent(&Context::HomeDir);
}
std::string XdgConfigHome()
{
    return FromCurrent(&Context::XdgConfigHome);
}
std::string XdgCacheHome()
{
    return FromCurrent(&Context::XdgCacheHome);
}
std::string XdgDataHome()
{
    return FromCurrent(&Context::XdgDataHome);
}
std::string MachineName()
{
    return FromCurrent(&Context::MachineName);
}
std::string HostSystemName()
{
    return FromCurrent(&Context::HostSystemName);
}
std::string HostReleaseText()
{
    return FromCurrent(&Context::HostReleaseText);
}
std::string VersionText()
{
    return FromCurrent(&Context::VersionText);
}
std::string BuildIdText()
{
    return FromCurrent(&Context::BuildIdText);
}

} // namespace zik::Wine
