#include "zikdesk/doc/DocumentHost.h"

#include "common/OSInfo.h"

std::uint64_t IDocumentHost::PhysicalMemory() const
{
    return zik::Windows::PhysicalMemoryBytes();
}

#include <atomic>

namespace
{
IDocumentHost g_DefaultHost;
std::atomic<IDocumentHost *> g_Host{nullptr};
} // namespace

IDocumentHost &IDocumentHost::Current()
{
    IDocumentHost *host = g_Host.load();
    return host ? *host : g_DefaultHost;
}

void IDocumentHost::Install(IDocumentHost *host)
{
    g_Host.store(host);
}
