#pragma once

// Failed assertions that the program reports and then survives (a programming error that leaves no damage, such
// as starting a running audio thread). Until the crash handler connects its reporter, they go to stderr.

namespace zik
{

struct AssertionSite
{
    const char *File;
    const char *Function;
    int Line;
};

using FailedAssertionHandler = void (*)(const AssertionSite &site, const char *expression);

// Installs the handler (null restores the default) and returns the previous one.
FailedAssertionHandler SetFailedAssertionHandler(FailedAssertionHandler handler);

void ReportFailedAssertion(const AssertionSite &site, const char *expression);

} // namespace zik

// Reports `expr` when it is false and carries on.
#define ZIK_ASSERT_REPORT(expr)                                                                                        \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(expr))                                                                                                   \
            ::zik::ReportFailedAssertion(::zik::AssertionSite{__FILE__, __func__, __LINE__}, #expr);                   \
    } while (0)
