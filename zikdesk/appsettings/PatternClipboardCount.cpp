/*
 * Forwards to a pair of plain functions held in one global. Install keeps both or neither, so Get
 * and Set each test only their own.
 */
#include "zikdesk/appsettings/PatternClipboardCount.h"

namespace PatternClipboardCount
{

namespace
{
// GUI thread only.
Access g_Access;
} // namespace

void Install(Access access)
{
    g_Access = (access.get && access.set) ? access : Access{};
}

std::optional<std::size_t> Get()
{
    if (!g_Access.get)
        return std::nullopt;
    return g_Access.get();
}

void Set(std::size_t count)
{
    if (g_Access.set)
        g_Access.set(count);
}

} // namespace PatternClipboardCount
