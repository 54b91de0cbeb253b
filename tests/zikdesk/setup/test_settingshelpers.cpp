// What the settings object makes of stored values when it starts: resampler choices it does not know and module
// types that name no format give way to the defaults.

#include "tests/zikdesk/PlaybackFixture.h"
#include "zikdesk/appsettings/AppSettings.h"

#include <gtest/gtest.h>

namespace
{

class SettingsStartTest : public PlaybackTest::SettingsFolder
{
protected:
    // The program starts again over the settings as they are now.
    void Restart()
    {
        m_Settings.reset();
        m_Settings = std::make_unique<AppSettings>(*m_Conf, m_Paths, m_Macros);
    }
};

TEST_F(SettingsStartTest, UnknownResamplersAndModuleTypesGiveWayToTheDefaults)
{
    for (std::uint32_t mode = 0; mode <= 4; mode++)
        EXPECT_TRUE(IsKnownResamplingMode(mode)) << mode;
    EXPECT_FALSE(IsKnownResamplingMode(5));
    EXPECT_FALSE(IsKnownResamplingMode(ResamplingMode::Amiga));
    EXPECT_EQ(ResamplerSettings{}, (ResamplerSettings{3, 0.97, 7, 0}));

    struct Case
    {
        std::int32_t resampler, kept;
        const char16_t *modType, *keptType;
    };
    const Case cases[] = {{4, 4, u"xm", u"xm"}, {5, 5, u".S3M", u".S3M"}, {7, 5, u"xmx", u"it"}, {200, 5, u"", u"it"}};
    for (const Case &c : cases)
    {
        m_Conf->Write<std::int32_t>(u"Sample Editor", u"DefaultResampler", c.resampler);
        m_Conf->Write<zik::ustring>(u"Misc", u"DefaultModType", c.modType);
        Restart();
        EXPECT_EQ(m_Conf->Read<std::int32_t>(u"Sample Editor", u"DefaultResampler", 0), c.kept) << c.resampler;
        EXPECT_EQ(m_Conf->Read<zik::ustring>(u"Misc", u"DefaultModType", u""), c.keptType);
    }
    // The resampler defaults come from the default record.
    EXPECT_EQ(m_Conf->Find(SettingPath(u"Sound Settings", u"SrcMode"))->defaultValue, SettingValue(std::int32_t(3)));
    EXPECT_EQ(m_Conf->Find(SettingPath(u"Sound Settings", u"ResamplerWFIRCutoff"))->defaultValue,
              SettingValue(std::int32_t(97)));
}

} // namespace
