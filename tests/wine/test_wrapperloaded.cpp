// A wrapper that loads says so only at the highest compile verbosity.

#include "common/Charset.h"
#include "wine/ComponentWineWrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The notifier lambda captures nothing and writes here, so each round clears the list before it
// installs the notifier.
std::vector<std::string> g_Notices;

TEST(WineWrapperLoaded, OnlyVerbosityFromSixOnSaysSo)
{
    zik::Wine::SetWineWrapperDllPath(zik::ToWide(zik::Charset::UTF8, ZIK_TEST_WINE_WRAPPER));
    // 5 and 6 lie on either side of the threshold; 7 shows that it is a lower bound and not an
    // exact match.
    for (const int verbosity : {5, 6, 7})
    {
        g_Notices.clear();
        zik::Wine::SetWrapperLoadedNotifier([](const std::string &text, const std::string &caption)
                                            { g_Notices.push_back(caption + ": " + text); },
                                            verbosity);
        zik::Wine::ComponentWineWrapper component;
        ASSERT_TRUE(component.EnsureInitialized());
        EXPECT_EQ(g_Notices, verbosity < 6 ? std::vector<std::string>{}
                                           : std::vector<std::string>{"Quaviro Wine integration: Quaviro Wine "
                                                                      "integration loaded successfully."})
            << verbosity;
    }
    // Notifier and path are set outside the component and outlast it, so both are emptied for the
    // tests that follow in this process.
    zik::Wine::SetWrapperLoadedNotifier(nullptr, 0);
    zik::Wine::SetWineWrapperDllPath({});
}

} // namespace
