// [Display] "HighResUI" decides how the next start scales its windows: the value the program stores is the one the
// start-up reads before it makes the Qt application object.

#include "zikdesk/app/HighDpiPolicy.h"

#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/appsettings/AppSettings.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

class HighDpiPolicyTest : public zik::test::MainWindowTest
{
protected:
    bool ReadForNextStart() const
    {
        const char *argv[] = {"quaviro"};
        return HighDpiPolicy::ReadSetting(1, argv, m_Env);
    }
    std::filesystem::path SettingsFile() const { return Folder() / "config" / "Quaviro" / "zikdesk.ini"; }
};

} // namespace

TEST_F(HighDpiPolicyTest, TheStoredSettingChoosesTheScalingOfTheNextStart)
{
    EXPECT_EQ(HighDpiPolicy::ForSetting(true), Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    EXPECT_EQ(HighDpiPolicy::ForSetting(false), Qt::HighDpiScaleFactorRoundingPolicy::Round);
    EXPECT_FALSE(ReadForNextStart()) << "off by default";

    App().GetSettings()->m_HighResUI = true;
    Restart();
    ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
    EXPECT_TRUE(ReadForNextStart());
    EXPECT_TRUE(App().GetSettings()->m_HighResUI.Get()) << "the program reads the same value";

    App().GetSettings()->m_HighResUI = false;
    Restart();
    EXPECT_FALSE(ReadForNextStart());
}

TEST_F(HighDpiPolicyTest, AValueThatIsNoSwitchLeavesTheDefault)
{
    App().GetSettings()->m_HighResUI = true;
    Restart();
    ASSERT_TRUE(ReadForNextStart());
    // Hand-edited into something that is no boolean: the start-up keeps the default.
    std::ifstream in(SettingsFile());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t at = text.find("HighResUI=");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = text.find('\n', at);
    text.replace(at, end - at, "HighResUI=very");
    std::ofstream(SettingsFile(), std::ios::trunc) << text;
    EXPECT_FALSE(ReadForNextStart());
}
