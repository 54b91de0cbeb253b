/*
 * Holds one unowned pointer to the channel manager, which the latest SetExisting call decides.
 */
#include "zikdesk/doc/ChannelManagerWindow.h"

namespace
{
// GUI thread only.
IChannelManagerWindow *g_Window = nullptr;
} // namespace

IChannelManagerWindow *IChannelManagerWindow::Existing()
{
    return g_Window;
}

void IChannelManagerWindow::SetExisting(IChannelManagerWindow *manager)
{
    g_Window = manager;
}
