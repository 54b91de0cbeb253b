/*
 * Checks a native build, where no Wine is detected: constructing a context throws, the current
 * context stays null, and the free accessor functions answer with empty text instead of failing.
 */
#include "wine/WineContext.h"

#include <gtest/gtest.h>

namespace
{

TEST(WineContext, NativeBuildHasNoContext)
{
    EXPECT_THROW(
        {
            try
            {
                zik::Wine::Context context;
            }
            catch (const zik::Wine::Exception &e)
            {
                EXPECT_STREQ(e.what(), "Wine not detected.");
                // Rethrown so that EXPECT_THROW still sees the exception once its text has been
                // compared.
                throw;
            }
        },
        zik::Wine::Exception);
    EXPECT_EQ(zik::Wine::CurrentContext(), nullptr);
}

TEST(WineContext, AccessorsAnswerEmptyWithoutAContext)
{
    using namespace zik::Wine;
    for (auto accessor : {&HomeDir, &XdgConfigHome, &XdgCacheHome, &XdgDataHome, &MachineName, &HostSystemName,
                          &HostReleaseText, &VersionText, &BuildIdText})
        EXPECT_EQ(accessor(), "");
}

} // namespace
