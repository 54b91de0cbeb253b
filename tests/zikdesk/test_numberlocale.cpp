// Numbers the program stores or exchanges never take the desktop's decimal comma: under a German locale a typed
// plug-in parameter, the gain and cents texts, the Vorbis quality, an export's BPM tag and an imported scale's
// name all use ".", and the application object puts LC_NUMERIC back to "C" after Qt set it from the environment.

#include "soundlib/Sndfile.h"
#include "soundlib/model/ScalaImport.h"
#include "soundlib/model/Tuning.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/zikdesk/setup/SetupPageTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/app/ZikApplication.h"
#include "zikdesk/export/OggEncoders.h"
#include "zikdesk/exportui/ProgramExportServices.h"
#include "zikdesk/exportui/WaveConvert.h"
#include "zikdesk/general/ViewGlobalsSlots.h"
#include "zikdesk/tuning/TuningRatioMapWnd.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

namespace
{

constexpr const char *German = "de_DE.UTF-8";

// The whole process in German conventions, C library and C++ alike, as a German desktop starts the program.
// A machine without the locale fails the test: passing there would show nothing.
class GermanDesktop : public SetupPageTest::SettingsFile
{
protected:
    void SetUp() override
    {
        SettingsFile::SetUp();
        m_Previous = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, German), nullptr)
            << "the locale " << German << " is missing: scripts/setup-deps generates it";
        try
        {
            m_PreviousGlobal = std::locale::global(std::locale(German));
        }
        catch (const std::runtime_error &)
        {
            FAIL() << "the C++ library does not know " << German;
        }
        m_Switched = true;
        char text[16];
        std::snprintf(text, sizeof(text), "%.1f", 0.5);
        ASSERT_STREQ(text, "0,5") << "the locale writes a decimal comma, or this test shows nothing";
    }
    void TearDown() override
    {
        if (m_Switched)
            std::locale::global(m_PreviousGlobal);
        std::setlocale(LC_ALL, m_Previous.c_str());
        ZikApplication::KeepNumbersClassic();
        SettingsFile::TearDown();
    }

private:
    std::string m_Previous;
    std::locale m_PreviousGlobal;
    bool m_Switched = false;
};

TEST_F(GermanDesktop, TheApplicationKeepsTheCLibrarysNumbersClassicAndTheRestGerman)
{
    ZikApplication::KeepNumbersClassic();
    char text[16];
    std::snprintf(text, sizeof(text), "%.2f", 0.75);
    EXPECT_STREQ(text, "0.75");
    EXPECT_EQ(std::strtod("0.75", nullptr), 0.75);
    EXPECT_NE(std::string(std::setlocale(LC_CTYPE, nullptr)).find("de_DE"), std::string::npos)
        << "only the numbers change";
}

// Each path on its own, with LC_NUMERIC still German: none of them may lean on the process-wide fix.
TEST_F(GermanDesktop, EveryNumberTheProgramStoresOrExchangesUsesAPoint)
{
    EXPECT_EQ(PluginSlotRules::TypedParameterValue("0.75"), 0.75f);
    EXPECT_EQ(PluginSlotRules::TypedParameterValue("  0.5x"), 0.5f);
    EXPECT_EQ(PluginSlotRules::TypedParameterValue("0,75"), 0.0f) << "a comma ends the number";
    EXPECT_EQ(PluginSlotRules::GainText(15), "Gain: x1.5");
    EXPECT_EQ(VorbisEncoder().DescribeQuality(0.45f).substr(0, 5), u"Q4.5 ");

    std::unique_ptr<Tuning> fifth = Tuning::CreateGroupGeometric({1.0f, 1.5f}, 2.0f, u"fifth");
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(CTuningRatioMapWnd::RowTexts(*fifth, 1)[3], u"702.0");

    // A scale naming itself nowhere (its description line is empty) is named after its notes and period; the
    // name is stored in the song.
    std::istringstream scale("\r\n2\r\n9/8\r\n2/1\r\n");
    std::unique_ptr<Tuning> tuning;
    ASSERT_EQ(ImportScalaScale(scale, u"", tuning, {}), ScalaImportResult::Success);
    EXPECT_EQ(tuning->GetName(), u"2 notes: 2.000000:1");

    // The export's BPM tag.
    SongBuilder builder(MOD_TYPE_IT, 4);
    builder.Orders({0}).Pattern(0, 4);
    builder->m_TempoMode = TempoMode::Modern;
    builder->m_PlayState.tempo = 1071430;
    ProgramExportServices services(*m_Settings);
    CWaveConvert dialog(nullptr, 0xFFFF, 0xFFFF, 0, builder.Song(), services.Factories(), *m_Settings);
    dialog.accept();
    EXPECT_EQ(dialog.Result().tags.bpm, u"107.143");
}

} // namespace
