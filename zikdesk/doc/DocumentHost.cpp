#include "zikdesk/doc/DocumentHost.h"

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
