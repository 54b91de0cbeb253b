/*
 * Passes failed assertions to one process-wide handler, or to stderr while none is set.
 */
#include "platform/FailedAssertion.h"

#include <atomic>
#include <cstdio>

namespace zik
{

namespace
{
std::atomic<FailedAssertionHandler> g_Handler{nullptr};
}

FailedAssertionHandler SetFailedAssertionHandler(FailedAssertionHandler handler)
{
    return g_Handler.exchange(handler);
}

void ReportFailedAssertion(const AssertionSite &site, const char *expression)
{
    // Loaded once, so a concurrent exchange cannot make the pointer null between test and call.
    if (const FailedAssertionHandler handler = g_Handler.load())
    {
        handler(site, expression);
        return;
    }
    std::fprintf(stderr, "%s(%d): %s: assertion failed: %s\n", site.File, site.Line, site.Function, expression);
}

} // namespace zik
