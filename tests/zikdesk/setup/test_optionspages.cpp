// The Mixer, DSP and Sound Card pages on settings over a private "zikdesk.ini": the controls show the stored
// values, the user changes them, OK on the sheet stores them and the file holds them.

#include "common/NumberText.h"
#include "tests/zikdesk/setup/SetupPageTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/setup/OptionsMixer.h"
#include "zikdesk/setup/OptionsPlayer.h"
#include "zikdesk/setup/OptionsSoundcard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using SetupPageTest::CatalogueEntry;

// Shared base for the page tests. Each one writes values into m_Settings, opens a page over them,
// works its controls by ID and reads the result back from the settings or, through Stored, from
// the file.
class OptionsPagesTest : public SetupPageTest::SettingsFile
{
protected:
    // The entry texts in the order shown, so a test can compare a whole combo box at once.
    QStringList Items(QComboBox *combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); i++)
            items.push_back(combo->itemText(i));
        return items;
    }
};

// First checks how stored numbers map to slider positions and back, then the ramp fields and the
// Amiga resampler choice.
TEST_F(OptionsPagesTest, MixerShowsAndStoresTheSoundSettings)
{
    struct Case
    {
        std::uint32_t separation, preAmp;
        int position, preAmpPosition;
        const char *percent;
        std::uint32_t storedSeparation, storedPreAmp;
    };
    // One slider step is 8 units of separation. 300 lies above the scale and shows as 16, which is
    // 100% and stores 128. 100 / 8 = 12.5 shows as 13, and 13 / 16 gives 81% and stores 13 * 8 =
    // 104.
    const Case cases[] = {{300, 50, 16, 16, "100%", 128, 192}, {100, 128, 13, 8, "81%", 104, 128}};
    for (const Case &c : cases)
    {
        m_Settings->m_StereoSeparation = c.separation;
        m_Settings->m_PreAmp = c.preAmp;
        OnSheet<COptionsMixer> mixer([&](QWidget *p) { return new COptionsMixer(*m_Settings, nullptr, p); });
        EXPECT_EQ(mixer.page->Control<QSlider>(2464)->value(), c.position);
        EXPECT_EQ(mixer.page->Control<QLabel>(2467)->text(), QString(c.percent));
        EXPECT_EQ(mixer.page->Control<QSlider>(2006)->value(), c.preAmpPosition);
        // OK stores what the sliders show even when nobody moved them, so a value between two
        // steps is rounded on the way.
        mixer.OK();
        EXPECT_EQ(Stored<std::uint32_t>(u"Sound Settings", u"StereoSeparation", 128), c.storedSeparation);
        EXPECT_EQ(Stored<std::uint32_t>(u"Sound Settings", u"PreAmp", 128), c.storedPreAmp);
    }

    // The ramps in samples at 48 kHz; a text without a number counts 0; the Amiga resampler switched off.
    m_Settings->m_MixingRate = 48000u;
    m_Settings->m_ResamplerEmulateAmiga = 2;
    OnSheet<COptionsMixer> mixer([&](QWidget *p) { return new COptionsMixer(*m_Settings, nullptr, p); });
    COptionsMixer &page = *mixer.page;
    EXPECT_EQ(page.Control<QLineEdit>(2204)->text(), QString("363"));
    // Microseconds become samples by rounding to the nearest: 363 µs * 48000 / 1000000 = 17.4
    // gives 17, and 952 µs gives 45.7, so 46.
    EXPECT_EQ(page.Control<QLineEdit>(2468)->text(), QString("17 samples at 48000 Hz"));
    EXPECT_EQ(page.Control<QLineEdit>(2469)->text(), QString("46 samples at 48000 Hz"));
    EXPECT_FALSE(page.IsModified()) << "filling the controls is not an edit";
    page.Control<QLineEdit>(2204)->setText("abc");
    EXPECT_EQ(page.Control<QLineEdit>(2468)->text(), QString("0 samples at 48000 Hz"));
    EXPECT_TRUE(page.IsModified());
    EXPECT_EQ(page.Control<QComboBox>(2463)->currentData().toInt(), 2);
    // Switching the resampler off disables the type box, and 0 is stored below although type 2 was
    // selected in it.
    QTest::mouseClick(page.Control<QCheckBox>(1701), Qt::LeftButton);
    EXPECT_FALSE(page.Control<QComboBox>(2463)->isEnabled());
    page.Control<QCheckBox>(2465)->setChecked(true);
    mixer.OK();
    // The fallback 363 differs from the expected 0, so the 0 must really have been written.
    EXPECT_EQ(Stored<std::int32_t>(u"Sound Settings", u"VolumeRampUpMicroseconds", 363), 0);
    EXPECT_EQ(Stored<std::int32_t>(u"Sound Settings", u"VolumeRampDownMicroseconds", 952), 952);
    EXPECT_EQ(Stored<std::int32_t>(u"Sound Settings", u"ResamplerEmulateAmiga", 2), 0);
    EXPECT_TRUE(Stored<std::uint32_t>(u"Sound Settings", u"SoundSetup", 0) & 0x10u);
}

// Starts from values that do not fit the controls, to show how the page limits them, and separates
// what takes effect at once (the equalizer) from what OK writes.
TEST_F(OptionsPagesTest, DspPageLabelsBandsAndStoresTheEffects)
{
    EQPreset eq = EQPreset::Flat();
    // 1750 Hz is there for its label: the tenths are cut, not rounded, giving "1.7kHz".
    eq.freqs = {125, 300, 600, 1750, 4000, 10000};
    eq.gains = {40, 16, 16, 16, 16, 16};
    m_Settings->m_EqSettings = eq;
    m_Settings->m_SurroundSettings.delayMs = 50;
    // Bit 0x80 belongs to checkbox 1703; with it cleared, the box must start unchecked.
    m_Settings->m_Quality = 0xFFu & ~0x80u;
    OnSheet<COptionsPlayer> dsp([&](QWidget *p) { return new COptionsPlayer(*m_Settings, nullptr, p); });
    COptionsPlayer &page = *dsp.page;
    EXPECT_EQ(page.Control<QLabel>(1301)->text(), QString("125Hz"));
    EXPECT_EQ(page.Control<QLabel>(1304)->text(), QString("1.7kHz"));
    EXPECT_EQ(page.Control<QLabel>(1306)->text(), QString("10kHz"));
    EXPECT_EQ(page.Band(0)->value(), 0) << "a gain above the scale shows at +12 dB";
    EXPECT_EQ(page.Control<QSlider>(1506)->value(), 8) << "delay 50 is position 9, limited by the slider";
    EXPECT_FALSE(page.Control<QCheckBox>(1703)->isChecked());

    // Moving a band rewrites every gain from its slider, at once.
    page.Band(2)->setValue(8);
    // A slider at position p stands for gain 32 - p. Band 2 at position 8 gives 24, and band 0,
    // whose 40 was shown at position 0, drops to 32 although nobody touched it.
    EXPECT_EQ(m_Settings->m_EqSettings.gains[0], 32u);
    EXPECT_EQ(m_Settings->m_EqSettings.gains[2], 24u);

    // The band menu: the checked frequency again changes nothing; another one is taken.
    QTest::mouseClick(page.Band(3), Qt::RightButton);
    ASSERT_NE(page.BandMenu(), nullptr);
    const QList<QAction *> items = page.BandMenu()->actions();
    ASSERT_EQ(items.size(), 5);
    // The third entry is checked because it matches the band's current 1750 Hz.
    EXPECT_TRUE(items[2]->isChecked());
    EXPECT_EQ(items[2]->text(), QString("1.7kHz"));
    items[2]->trigger();
    EXPECT_EQ(m_Settings->m_EqSettings.freqs[3], 1750u);
    // The menu is opened anew and its actions are fetched again, so the pointers in `items` are
    // not used past the first menu.
    QTest::mouseClick(page.Band(3), Qt::RightButton);
    page.BandMenu()->actions()[4]->trigger();
    EXPECT_EQ(m_Settings->m_EqSettings.freqs[3], 2500u);
    EXPECT_EQ(page.Control<QLabel>(1304)->text(), QString("2.5kHz"));

    // A user preset is loaded whole, name included.
    page.Control<QPushButton>(1003)->click();
    // Button 1003 loads index 2 of the user presets, the one named "User 2".
    EXPECT_EQ(m_Settings->m_EqSettings.freqs, m_Settings->m_EqUserPresets[2].freqs);
    EXPECT_STREQ(m_Settings->m_EqSettings.name.data(), "User 2");

    page.Control<QCheckBox>(1703)->setChecked(true);
    // Set after the page was filled, to see which bits survive OK. 0x04, 0x10 and everything above
    // 0xFF are dropped: 0xFF - 0x14 = 0xEB.
    m_Settings->m_Quality = 0xFFFFu;
    dsp.OK();
    EXPECT_EQ(Stored<std::uint32_t>(u"Sound Settings", u"Quality", 0), 0xEBu) << "bits the page does not show go";
    // A delay step is 5 ms. 50 ms would be position 9, the slider stopped at 8, and OK stores what
    // that stands for: 5 + 8 * 5 = 45.
    EXPECT_EQ(m_Settings->m_SurroundSettings.delayMs, 45u);
}

TEST(EQSavePreset, CutsTheNameAtAWholeCharacter)
{
    // Eleven bytes of the name are kept.
    EXPECT_STREQ(CEQSavePresetDlg::StoredName(u"Fifteen letters").data(), "Fifteen let");
    // "ä" takes two bytes: the tenth and eleventh would split the last one.
    EXPECT_STREQ(CEQSavePresetDlg::StoredName(u"abcdefghiää").data(), "abcdefghi\xC3\xA4");

    EQPreset current = EQPreset::Flat();
    std::array<EQPreset, 4> presets = {EQPreset::Flat(), EQPreset::User1(), EQPreset::User2(), EQPreset::User3()};
    std::strcpy(current.name.data(), "user 2");
    current.gains[0] = 3;
    // The dialog works on the caller's array, so accepting it changes `presets` directly.
    CEQSavePresetDlg dialog(current, presets);
    EXPECT_EQ(dialog.PresetList()->currentIndex(), 2) << "the preset of the same name, ignoring case";
    dialog.NameEdit()->setText("Bright");
    // Called without exec(), so no modal loop has to be ended. The preset selected in the list is
    // overwritten with the current gains under the new name.
    dialog.accept();
    EXPECT_STREQ(presets[2].name.data(), "Bright");
    EXPECT_EQ(presets[2].gains[0], 3u);
}

// Runs the Sound Card page on invented devices. A test first fills the catalogue with Add, then
// opens sheets with Page, whose first call builds the device manager and the playback controller
// from it.
class SoundCardPageTest : public OptionsPagesTest
{
protected:
    void SetUp() override
    {
        OptionsPagesTest::SetUp();
        m_Catalogue = std::make_shared<std::vector<CatalogueEntry>>();
    }
    void TearDown() override
    {
        // Taken down in the reverse order of their creation in Page(), and both before the base
        // fixture.
        m_Playback.reset();
        m_Manager.reset();
        OptionsPagesTest::TearDown();
    }
    // Appends an available device; the first is "Test_1", the next "Test_2". The returned
    // reference points into a vector and may dangle after the next Add, so finish changing an
    // entry before adding another.
    CatalogueEntry &Add(const zik::ustring &name, std::size_t channels)
    {
        CatalogueEntry entry;
        entry.info = SetupPageTest::Device(u"Test", zik::ToText(m_Catalogue->size() + 1), name);
        entry.caps.Available = true;
        for (std::size_t c = 0; c < channels; c++)
            entry.dynamicCaps.channelNames.push_back(u"Out " + zik::ToText(c + 1));
        entry.dynamicCaps.supportedSampleFormats = {SampleFormat::Float32, SampleFormat::Int16};
        m_Catalogue->push_back(entry);
        return m_Catalogue->back();
    }
    // Opens a new sheet on the given device, returns its page and sets `sheet` to match. Earlier
    // sheets stay alive in m_Sheets, so pointers a test already holds remain valid.
    COptionsSoundcard *Page(OnSheet<COptionsSoundcard> *&sheet, const zik::ustring &identifier)
    {
        // Manager and controller are made once and shared by all sheets of a test. The settings
        // learn of the manager before the controller is built on them.
        if (!m_Manager)
        {
            m_Manager = SetupPageTest::MakeManager(m_Catalogue);
            m_Settings->SetSoundDeviceManager(m_Manager.get());
            m_Playback = std::make_unique<PlaybackController>(m_Host, *m_Settings);
        }
        m_Sheets.push_back(std::make_unique<OnSheet<COptionsSoundcard>>(
            [&](QWidget *p)
            { return new COptionsSoundcard(*m_Settings, m_Manager.get(), m_Playback.get(), identifier, p); }));
        sheet = m_Sheets.back().get();
        return sheet->page;
    }

    std::shared_ptr<std::vector<CatalogueEntry>> m_Catalogue;
    std::unique_ptr<SoundDevice::Manager> m_Manager;
    // Declared ahead of m_Playback, which is constructed with it, so it is also destroyed later.
    PlaybackTest::RecordingHost m_Host;
    std::unique_ptr<PlaybackController> m_Playback;
    std::vector<std::unique_ptr<OnSheet<COptionsSoundcard>>> m_Sheets;
};

TEST_F(SoundCardPageTest, ChannelChoicesFollowTheDeviceChannels)
{
    // A device without channel names is offered the general choices Quad, Stereo and Mono.
    Add(u"No names", 0);
    Add(u"Three", 3);
    OnSheet<COptionsSoundcard> *sheet = nullptr;
    COptionsSoundcard *page = Page(sheet, u"Test_1");
    EXPECT_EQ(Items(page->Control<QComboBox>(1201)), QStringList({"Test - No names", "Test - Three"}));
    EXPECT_EQ(Items(page->Control<QComboBox>(1205)), QStringList({"Quad", "Stereo", "Mono"}));
    // An unsaved choice stays when the same device is picked again; another device brings its own settings.
    QComboBox *count = page->Control<QComboBox>(1205);
    count->setCurrentIndex(count->findData(1));
    emit count->activated(count->currentIndex());
    QComboBox *list = page->Control<QComboBox>(1201);
    list->setCurrentIndex(0);
    // Entry 0 was already current, so choosing it again sends no signal; the handler is called
    // directly to act as the user's repeated pick.
    page->OnDeviceChanged();
    EXPECT_EQ(page->Control<QComboBox>(1205)->currentData().toInt(), 1);
    // The edit lives in the page's own settings until OK.
    EXPECT_EQ(page->EditedSettings().Channels.GetNumHostChannels(), 1u);
    list->setCurrentIndex(1);
    page->OnDeviceChanged();
    EXPECT_EQ(page->Identifier(), u"Test_2");
    EXPECT_EQ(page->Control<QComboBox>(1205)->currentText(), QString("Stereo")) << "its own stored stereo";
    // Both variables now refer to a second sheet, opened directly on the three-channel device.
    page = Page(sheet, u"Test_2");
    QComboBox *channels = page->Control<QComboBox>(1205);
    EXPECT_EQ(Items(channels), QStringList({"Stereo", "Mono"}));
    EXPECT_EQ(channels->itemData(0).toInt(), 3);
    channels->setCurrentIndex(0);
    sheet->OK();
    EXPECT_EQ(m_Settings->m_Device.Get(), u"Test_2");
    EXPECT_EQ(m_Settings->GetSoundDeviceSettings(u"Test_2").Channels.GetNumHostChannels(), 2u);
}

TEST_F(SoundCardPageTest, LatencyTextIsParsedLimitedAndShownAsStored)
{
    Add(u"Card", 2).caps.DefaultSettings.Latency = 0.05;
    struct Case
    {
        const char *typed;
        double stored;
        const char *shown;
    };
    // A bare number means milliseconds. Text without a number gives the card's default of 50 ms,
    // not the 7 ms stored by the case before. 1 ms is raised to 2 ms, and 900 ms is lowered to 500
    // ms.
    for (const Case &c : {Case{"7", 0.007, "7.00 ms"}, Case{"letters", 0.05, "50.0 ms"}, Case{"1", 0.002, "2.00 ms"},
                          Case{"900 ms", 0.5, "500 ms"}})
    {
        OnSheet<COptionsSoundcard> *sheet = nullptr;
        COptionsSoundcard *page = Page(sheet, u"Test_1");
        page->Control<QComboBox>(1202)->setEditText(c.typed);
        sheet->OK();
        EXPECT_NEAR(m_Settings->GetSoundDeviceSettings(u"Test_1").Latency, c.stored, 1e-9) << c.typed;
        // OK also rewrites the box, so the user sees the limited value with its unit and not what
        // was typed.
        EXPECT_EQ(page->Control<QComboBox>(1202)->currentText(), QString(c.shown)) << c.typed;
    }
    // Three significant digits are shown at any size: 100, 50.0, 7.00, 0.500.
    EXPECT_EQ(COptionsSoundcard::FormatMilliseconds(0.1), QString("100 ms"));
    EXPECT_EQ(COptionsSoundcard::FormatMilliseconds(0.0005), QString("0.500 ms"));
    // The page's own format can be parsed back, so a text left unedited keeps its value.
    EXPECT_DOUBLE_EQ(COptionsSoundcard::ParseMilliseconds("5.00 ms"), 0.005);
}

TEST_F(SoundCardPageTest, FormatsDitherAndMapping)
{
    CatalogueEntry &single = Add(u"One format", 2);
    single.dynamicCaps.supportedSampleFormats = {SampleFormat::Int16};
    CatalogueEntry &mapped = Add(u"Mapped", 4);
    mapped.caps.CanChannelMapping = true;
    OnSheet<COptionsSoundcard> *sheet = nullptr;
    COptionsSoundcard *page = Page(sheet, u"Test_1");
    EXPECT_FALSE(page->Control<QComboBox>(1206)->isEnabled()) << "one supported format leaves no choice";
    EXPECT_TRUE(page->Control<QComboBox>(1208)->isEnabled()) << "16-bit output offers dither";

    SoundDevice::DeviceSettings floatSettings;
    floatSettings.sampleFormat = SampleFormat::Float32;
    floatSettings.DitherType = 2;
    floatSettings.Channels = SoundDevice::ChannelMapping::Identity(4);
    // Stored before the page opens, so that it comes up with float output and dither type 2.
    m_Settings->SetSoundDeviceSettings(u"Test_2", floatSettings);
    page = Page(sheet, u"Test_2");
    QComboBox *dither = page->Control<QComboBox>(1208);
    EXPECT_FALSE(dither->isEnabled());
    // Float output gets no dither, yet the box keeps four entries, so the stored index 2 still has
    // one to point at.
    EXPECT_EQ(Items(dither), QStringList({"no dither", "no dither", "no dither", "no dither"}));
    EXPECT_EQ(dither->currentIndex(), 2) << "the stored index is kept";

    // Combo 2 takes combo 0's channel: combo 0 moves to the lowest channel nobody uses.
    QComboBox *front = page->Control<QComboBox>(2475);
    QComboBox *rear = page->Control<QComboBox>(2477);
    ASSERT_EQ(rear->currentData().toInt(), 2);
    rear->setCurrentIndex(rear->findData(0));
    // The argument is the index of the combo that changed. Once it holds channel 0, the others
    // hold 1 and 3, so channel 2 is the lowest free one and goes to combo 0.
    page->OnMappingChanged(2);
    EXPECT_EQ(front->currentData().toInt(), 2);
    sheet->OK();
    EXPECT_EQ(m_Settings->GetSoundDeviceSettings(u"Test_2").Channels.Entries(),
              (std::vector<std::int32_t>{2, 1, 0, 3}));
}

TEST_F(SoundCardPageTest, DeprecatedAndUnavailableDevices)
{
    Add(u"Good", 2);
    CatalogueEntry &old = Add(u"Old", 2);
    old.info.flags.usability = SoundDevice::DeviceFlags::UsabilityDeprecated;
    // A device that is listed but cannot be created, for the unavailable case below.
    Add(u"Gone", 2).creatable = false;
    m_Settings->m_ShowDeprecatedDevices = false;
    OnSheet<COptionsSoundcard> *sheet = nullptr;
    COptionsSoundcard *page = Page(sheet, u"Test_2");
    // The requested device is itself deprecated, so the page turns the option on and locks it. The
    // setting changes at once, without waiting for OK.
    EXPECT_TRUE(page->Control<QCheckBox>(2512)->isChecked());
    EXPECT_FALSE(page->Control<QCheckBox>(2512)->isEnabled());
    EXPECT_TRUE(m_Settings->m_ShowDeprecatedDevices.Get());

    // Message boxes from here on are recorded in `user` instead of being shown.
    ScriptedUserInteraction user;
    page = Page(sheet, u"Test_3");
    EXPECT_FALSE(sheet->sheet->OkButton()->isEnabled());
    page->UpdateStatistics();
    EXPECT_EQ(page->Control<QPlainTextEdit>(2455)->toPlainText(), QString("Device currently unavailable."));
    // Called directly because the button is disabled. The page itself must also refuse, with a
    // message and without storing the device.
    page->OnOK();
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, u"Sound card currently not available.");
    EXPECT_NE(m_Settings->m_Device.Get(), u"Test_3");
}

TEST(SoundCardStatistics, TextOfAPlayingDevice)
{
    SoundDevice::Statistics stats{0.05, 0.01, u"running"};
    // The device runs at 50 ms of the 100 ms asked for, hence 50%. The frame counts are seconds
    // times the rate: 0.05 * 48000 = 2400 and 0.01 * 48000 = 480.
    EXPECT_EQ(COptionsSoundcard::StatisticsText({0.1, 0.02, 2}, stats, 48000),
              QString("Buffer: 50%\r\nLatency: 100.0 ms (current: 50.0 ms, 2400 frames)\r\n"
                      "Period: 20.0 ms (current: 10.0 ms, 480 frames)\r\nrunning"));
    EXPECT_TRUE(COptionsSoundcard::StatisticsText({0.1, 0.02, 4}, stats, 48000).startsWith("Buffer: 50% (10/4)\r\n"));
    EXPECT_EQ(COptionsSoundcard::IconIndex(u"RtAudio-jack", false), 16);
    EXPECT_EQ(COptionsSoundcard::IconIndex(u"WaveOut", false), 12);
    // -1 stands for a device type without an icon.
    EXPECT_EQ(COptionsSoundcard::IconIndex(u"Wine-Native-PulseAudio", false), -1);
    EXPECT_FALSE(COptionsSoundcard::DeviceIcon(16).isNull());
}

} // namespace

namespace
{

// Both ways off a page are tried, changing the tab and pressing OK, first while the page refuses
// and then once it agrees.
TEST(SetupSheetPages, APageThatMayNotBeLeftKeepsTheUser)
{
    // A page whose answer to being left can be switched by the test, and which counts how often it
    // was told to store.
    struct Strict final : QWidget, ISetupPage
    {
        using QWidget::QWidget;
        void OnOK() override { stored++; }
        bool OnKillActive() override { return allowLeave; }
        bool allowLeave = false;
        int stored = 0;
    };
    Strict *strict = nullptr;
    // The factories receive the parent widget, and the first one also hands its page to `strict`.
    // The second page is a plain QWidget without ISetupPage, which the sheet has to accept as
    // well.
    CSetupSheet sheet(QStringLiteral("Test"),
                      {{QStringLiteral("Strict"), [&](QWidget *p) -> QWidget * { return strict = new Strict(p); }},
                       {QStringLiteral("Other"), [](QWidget *p) -> QWidget * { return new QWidget(p); }}},
                      nullptr);
    sheet.Tabs()->setCurrentIndex(1);
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 0) << "the page keeps the user";
    // OK asks the current page too, so a refusal means that nothing is stored and the sheet is not
    // accepted.
    sheet.OkButton()->click();
    EXPECT_EQ(strict->stored, 0);
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    strict->allowLeave = true;
    sheet.OkButton()->click();
    EXPECT_EQ(strict->stored, 1);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

} // namespace
