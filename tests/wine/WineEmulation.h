#pragma once
// The emulated Wine for one test: installed in SetUp, gone in TearDown, so the native tests of this suite still
// see a host without Wine.

#include "platform/WineExports.h"
#include "wine/WineContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zik::test
{

class EmulatedWineTest : public ::testing::Test
{
protected:
    void SetUp() override { Wine::SetExports(&Wine::EmulatedExports(Wine::EmulationProfile::NativePaths)); }
    void TearDown() override
    {
        Wine::SetExports(nullptr);
        for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it)
        {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

    // Changes the environment the host scripts inherit, until the test ends; null unsets.
    void SetEnv(const char *name, const char *value)
    {
        const char *old = std::getenv(name);
        m_Saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

    static Wine::Context MakeContext() { return Wine::Context(Wine::VersionContext()); }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

// The message of the Wine exception a call throws; empty when it throws none.
template <typename F>
std::string WineError(F call)
{
    try
    {
        call();
    }
    catch (const Wine::Exception &e)
    {
        return e.what();
    }
    return {};
}

} // namespace zik::test
