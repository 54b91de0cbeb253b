// The options pages and the export dialog as the user reaches them in the running program: the options
// command opens the sheet with the Sound Card, Mixer and DSP pages, an equaliser change is heard in the playing
// song and survives Cancel; File > Export goes through the export dialog, whose Player Options reach the mixer,
// and writes the file with the rate and format chosen.

#include "soundlib/Sndfile.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/export/ExportTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/exportui/ProgramExportServices.h"
#include "zikdesk/exportui/WaveConvert.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/setup/OptionsMixer.h"
#include "zikdesk/setup/OptionsPlayer.h"
#include "zikdesk/setup/OptionsSoundcard.h"
#include "platform/WaveOut.h"
#include "platform/WaveOutFake.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// Opens the options sheet and the export dialog through their menu commands and works their
// controls from handlers that run while the dialog is up. Each handler is registered before the
// command that opens its dialog, notes what it saw in locals of the test, and closes the dialog;
// the test then checks those locals together with the stored settings or the written file.
// OpenPlaying gives a song that is already playing and rendered once, or null if opening or
// starting it fails.
class SetupWindowTest : public zik::test::MainWindowTest
{
protected:
    CModDoc *OpenPlaying()
    {
        if (!Open(WriteSong("setup.xm")))
            return nullptr;
        CModDoc *doc = ActiveDocument();
        if (!Choose(DocCommand::Play))
            return nullptr;
        Render();
        return doc;
    }
};

// Moves one equaliser band while the song plays, renders with the sheet still open, then cancels.
// The gain must be in the song's DSP before the sheet closes and still be in the settings
// afterwards.
TEST_F(SetupWindowTest, OptionsShowThePagesAndTheEqualiserIsHeardAtOnce)
{
    CModDoc *doc = OpenPlaying();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    ASSERT_TRUE(doc->IsSongRunning());
    const std::uint32_t gainBefore = Frame().GetSettings().m_EqSettings.gains[0];

    bool heard = false;
    // The handler runs inside the Choose call below, so capturing the test's locals by reference
    // is fine and their values are ready once Choose returns.
    OnNextModal<CSetupSheet>(
        [&](CSetupSheet &sheet)
        {
            QTabWidget *tabs = sheet.Tabs();
            EXPECT_NE(dynamic_cast<COptionsSoundcard *>(tabs->widget(SetupPage::SoundCard)), nullptr);
            EXPECT_NE(dynamic_cast<COptionsMixer *>(tabs->widget(SetupPage::Mixer)), nullptr);
            auto *dsp = dynamic_cast<COptionsPlayer *>(tabs->widget(SetupPage::DSP));
            // The page is used through this pointer from here on, so a wrong type at this tab
            // index has to stop the handler.
            ASSERT_NE(dsp, nullptr);
            tabs->setCurrentIndex(SetupPage::DSP);
            EXPECT_EQ(SetupPage::LastActive(), SetupPage::DSP);
            dsp->Band(0)->setValue(4); // +9 dB
            // Rendering before the sheet is closed is what shows that the change does not wait for
            // OK or Cancel.
            Render();
            heard = song.m_DSP.m_PlayerDSP.GetSettings().eq.gains[0] == 28u;
            sheet.reject();
        });
    ASSERT_TRUE(Choose(MenuCommand::ViewOptions));
    // If the sheet never opened, the expectations in the handler would not have run at all; this
    // makes that a failure.
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(heard) << "the playing song took the band at once";
    // Guards the checks around it: had the band stood at 28 from the start, they would pass
    // without the slider doing anything.
    EXPECT_NE(gainBefore, 28u);
    EXPECT_EQ(Frame().GetSettings().m_EqSettings.gains[0], 28u) << "the equaliser survives Cancel";
    // The last active page is kept outside the sheet and was moved to DSP above, so it is set back
    // to 0 for the tests that follow.
    SetupPage::SetLastActive(0);
    Frame().GetPlayback().StopMod(nullptr);
}

// The Sound Card page names the WaveOut devices for what they are on this system, and their grade still keeps
// them among the deprecated devices, listed after the usable ones.
TEST_F(SetupWindowTest, TheSoundCardPageNamesWaveOutForWhatItIsAndListsItWithTheDeprecated)
{
    // The fake driver offers a mapper and one card and is installed before the sheet opens. The
    // names below come from it: "ALSA default" is listed as "WaveOut over ALSA - default", and the
    // card keeps its full hw: name after the same prefix.
    auto driver = std::make_shared<zik::WaveOut::FakeDriver>();
    driver->m_Mapper.name = u"ALSA default";
    driver->m_Devices = {zik::WaveOut::FakeDriver::Device{u"hw:CARD=Fake,DEV=0"}};
    const zik::WaveOut::ScopedWaveOutDriver waveOut(driver);
    QStringList hidden, shown;
    OnNextModal<CSetupSheet>(
        [&](CSetupSheet &sheet)
        {
            sheet.Tabs()->setCurrentIndex(SetupPage::SoundCard);
            auto *page = dynamic_cast<COptionsSoundcard *>(sheet.Tabs()->currentWidget());
            ASSERT_NE(page, nullptr);
            auto *devices = page->Control<QComboBox>(1201);
            auto *showDeprecated = page->Control<QCheckBox>(2512);
            // The click further down toggles the box, so it has to start unticked for the first
            // list to be the one without deprecated devices.
            ASSERT_FALSE(showDeprecated->isChecked());
            page->Control<QPushButton>(1001)->click(); // Rescan: the fake driver's devices are listed
            for (int i = 0; i < devices->count(); i++)
                hidden << devices->itemText(i);
            // The first list has been copied by now, since ticking the box changes what the combo
            // box holds.
            showDeprecated->click();
            for (int i = 0; i < devices->count(); i++)
                shown << devices->itemText(i);
            sheet.reject();
        });
    ASSERT_TRUE(Choose(MenuCommand::ViewOptions));
    ASSERT_TRUE(Answered());
    SetupPage::SetLastActive(0);

    EXPECT_TRUE(hidden.contains(QStringLiteral("Test - Fake output [experimental]"))) << hidden.join('|').toStdString();
    EXPECT_TRUE(hidden.filter(QStringLiteral("WaveOut")).isEmpty()) << hidden.join('|').toStdString();
    const qsizetype mapper = shown.indexOf(QStringLiteral("WaveOut over ALSA - default"));
    const qsizetype card = shown.indexOf(QStringLiteral("WaveOut over ALSA - hw:CARD=Fake,DEV=0"));
    // indexOf gives -1 for a missing name, so both positions are checked before they are compared.
    ASSERT_GE(mapper, 0) << shown.join('|').toStdString();
    ASSERT_GE(card, 0) << shown.join('|').toStdString();
    // Taking the smaller of the two positions demands that both WaveOut entries come after the
    // test device, not just one of them.
    EXPECT_GT(std::min(mapper, card), shown.indexOf(QStringLiteral("Test - Fake output [experimental]"))) << "the grade sorts it";
    for (const QString &name : shown)
    {
        EXPECT_FALSE(name.contains(QStringLiteral("[alien]"))) << name.toStdString();
        EXPECT_FALSE(name.startsWith(QStringLiteral("MME"))) << name.toStdString();
    }
}

// Takes an export from the menu command to the finished file, with a detour through Player
// Options, and then decodes the file to see whether the choices arrived.
TEST_F(SetupWindowTest, FileExportGoesThroughTheExportDialog)
{
    ProgramExportServices services(Frame().GetSettings());
    // Only a pointer to this local object is handed over, so it is taken back with
    // Install(nullptr) before the test ends.
    IExportServices::Install(&services);
    ASSERT_NE(Open(WriteSong("export.xm")), nullptr);
    const auto target = Folder() / "export.wav";
    FileDialogAnswer save;
    save.paths = {zik::FilePath::FromStdPath(target).ToWide()};
    // The answer to the file dialog is queued in advance, so the export finds its target path when
    // it asks for one.
    User().fileAnswers.push_back(save);

    bool mixerStored = false;
    OnNextModal<CWaveConvert>(
        [&](CWaveConvert &dialog)
        {
            EXPECT_EQ(dialog.windowTitle(), QString("Export"));
            QComboBox *encoders = dialog.Control<QComboBox>(1205);
            encoders->setCurrentIndex(0);
            // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so
            // the signal is emitted by hand here and for the two boxes below.
            emit encoders->activated(0);
            QComboBox *rates = dialog.Control<QComboBox>(1201);
            rates->setCurrentIndex(rates->findData(44100));
            emit rates->activated(rates->currentIndex());
            QComboBox *modes = dialog.Control<QComboBox>(1202);
            modes->setCurrentIndex(modes->findText("16 Bit"));
            emit modes->activated(modes->currentIndex());

            // Registered from within the outer handler, just before the click on the button that
            // opens this second sheet on top of the export dialog.
            OnNextModal<CSetupSheet>(
                [&](CSetupSheet &sheet)
                {
                    EXPECT_EQ(sheet.windowTitle(), QString("Mixer Settings"));
                    // This sheet has only two tabs, with the mixer page at 0, so the SetupPage
                    // indices of the full options sheet do not apply.
                    EXPECT_EQ(sheet.Tabs()->count(), 2);
                    auto *mixer = dynamic_cast<COptionsMixer *>(sheet.Tabs()->widget(0));
                    if (mixer)
                        mixer->Control<QSlider>(2464)->setValue(8);
                    sheet.OkButton()->click();
                    // Read right after OK, while the export dialog is still open: slider position
                    // 8 must already be stored as a separation of 64.
                    mixerStored = Frame().GetSettings().m_StereoSeparation.Get() == 64u;
                });
            dialog.Control<QPushButton>(2205)->click();
            dialog.accept();
        });
    ASSERT_TRUE(Choose(DocCommand::ExportAudio));
    EXPECT_TRUE(Answered());
    EXPECT_TRUE(mixerStored);
    IExportServices::Install(nullptr);

    // The file is read back through libsndfile, so rate and sample format are judged from its
    // contents and not from what the dialog reported.
    const exporttest::Decoded decoded = exporttest::ReadWithSndfile(Contents(target));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.info.samplerate, 44100);
    // The format field also holds the container type; the mask leaves the sample encoding, which
    // must be the 16 bit PCM chosen above.
    EXPECT_EQ(decoded.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
}

} // namespace
