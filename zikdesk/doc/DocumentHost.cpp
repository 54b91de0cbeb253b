/*
 * Supplies the host that documents call: the installed one, or a static default while none is
 * installed. The layout defaults hand the work back to the document itself.
 */
#include "zikdesk/doc/DocumentHost.h"

#include "common/OSInfo.h"
#include "zikdesk/doc/ModDoc.h"

std::uint64_t IDocumentHost::PhysicalMemory() const
{
    return zik::Windows::PhysicalMemoryBytes();
}

void IDocumentHost::RestoreWindowLayout(CModDoc &document)
{
    document.RestoreWindowLayout();
}

void IDocumentHost::SaveWindowLayout(CModDoc &document)
{
    document.SaveWindowLayout();
}

SongSettingsStore IDocumentHost::LayoutStore() const
{
    return SongSettingsStore::Current();
}

#include <atomic>

namespace
{
IDocumentHost g_DefaultHost;
std::atomic<IDocumentHost *> g_Host{nullptr};
} // namespace

IDocumentHost &IDocumentHost::Current()
{
    // Read once, so an Install(nullptr) after the test cannot turn the returned reference null.
    IDocumentHost *host = g_Host.load();
    return host ? *host : g_DefaultHost;
}

void IDocumentHost::Install(IDocumentHost *host)
{
    g_Host.store(host);
}
