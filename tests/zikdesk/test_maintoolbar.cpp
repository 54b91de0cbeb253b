// The main toolbar's fields, steppers, drop-down, docking and master meter.
#include "zikdesk/mainwnd/MainToolBar.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/framework/CommandRouter.h"
#include "zikdesk/mainwnd/VuColours.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

namespace
{

// Claims every command when asked for its state but carries none out, so the toolbar has a target
// and a click has no effect.
struct RouteNowhere : ICommandTarget
{
    bool OnCommand(std::uint32_t) override { return false; }
    bool OnUpdateCommandUI(std::uint32_t, CommandUI &) override { return true; }
};

// The hooks stand in for the main window: the toolbar reads the playing song, the Ctrl key and the
// port list from the members below and reports back into the recording ones. A test changes a
// member and the next call through the hook sees it.
class MainToolBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Router = std::make_unique<CommandRouter>([this] { return std::vector<ICommandTarget *>{&m_Target}; });
        CMainToolBar::Hooks hooks;
        hooks.playingSong = [this] { return m_Playing; };
        hooks.ctrlHeld = [this] { return m_Ctrl; };
        hooks.baseOctaveChanged = [this](int octave) { m_Octaves.push_back(octave); };
        hooks.optionsChanged = [this] { m_OptionsChanged++; };
        hooks.midiDevices = [this] { return m_Devices; };
        hooks.configuredMidiDevice = [] { return 1u; };
        hooks.chooseMidiDevice = [this](std::uint32_t device) { m_Chosen.push_back(device); };
        // The toolbar holds on to the router's commands by reference, so m_Router is declared
        // before m_Bar and outlives it.
        m_Bar = std::make_unique<CMainToolBar>(*m_Router, nullptr, std::move(hooks));
    }
    // Tempo is kept in ten-thousandths, so 1250000 is 125 BPM. The song is set in two places
    // because the steppers ask the hook what plays, while the fields are refreshed by
    // SetCurrentSong; the type is changed first, so that the play state set here stands.
    void Play(CSoundFile &song, MODTYPE type)
    {
        song.ChangeModuleType(type);
        song.m_PlayState.tempo = 1250000;
        song.m_PlayState.speed = 6;
        song.m_PlayState.rowsPerBeat = 4;
        song.m_PlayState.rowsPerMeasure = 16;
        m_Playing = &song;
        m_Bar->SetCurrentSong(&song);
    }

    RouteNowhere m_Target;
    std::unique_ptr<CommandRouter> m_Router;
    std::unique_ptr<CMainToolBar> m_Bar;
    CSoundFile *m_Playing = nullptr;
    bool m_Ctrl = false;
    // Octaves reported through the hook; setting one with SetBaseOctave adds nothing here.
    std::vector<int> m_Octaves;
    int m_OptionsChanged = 0;
    std::vector<QString> m_Devices;
    std::vector<std::uint32_t> m_Chosen;
};

TEST_F(MainToolBarTest, WithoutASongTheFieldsShowDashesAndPlayStandsReady)
{
    EXPECT_EQ(m_Bar->TempoText()->text(), QString("---"));
    for (QLabel *field : {m_Bar->SpeedText(), m_Bar->RowsPerBeatText()})
        EXPECT_EQ(field->text(), QString("---"));
    for (auto stepper : {CMainToolBar::Stepper::Tempo, CMainToolBar::Stepper::Speed, CMainToolBar::Stepper::RowsPerBeat})
        EXPECT_FALSE(m_Bar->GetStepper(stepper)->isEnabled());
    EXPECT_EQ(m_Bar->PlayButtonCommand(), 32776u);
    EXPECT_EQ(m_Bar->OctaveText()->text(), QString(" Octave 4"));

    CSoundFile song;
    Play(song, MOD_TYPE_IT);
    EXPECT_EQ(m_Bar->PlayButtonCommand(), 32779u) << "Pause while a song plays";
    EXPECT_EQ(m_Bar->TempoText()->text(), QString("125"));
    EXPECT_EQ(m_Bar->SpeedText()->text(), QString("6"));
    EXPECT_TRUE(m_Bar->GetStepper(CMainToolBar::Stepper::Tempo)->isEnabled());
    // Cleared before SetCurrentSong, so that the refresh it causes already finds nothing playing.
    m_Playing = nullptr;
    m_Bar->SetCurrentSong(nullptr);
    EXPECT_EQ(m_Bar->TempoText()->text(), QString("---"));
    EXPECT_EQ(m_Bar->PlayButtonCommand(), 32776u);

    // A tempo with a fraction shows four decimals, 1255000 / 10000 = 125.5000; a whole one shows
    // none.
    EXPECT_EQ(CMainToolBar::TempoText(1255000), QString("125.5000"));
    EXPECT_EQ(CMainToolBar::TempoText(1250000), QString("125"));
}

// One step is 10000 (1 BPM) in IT, 1000 (0.1 BPM) in the native format and 100 (0.01 BPM) there
// with Ctrl. From 1250000 the native song goes up to 1251000, then with Ctrl down to 1250900.
TEST_F(MainToolBarTest, TempoStepsFollowTheFormatAndStayInItsRange)
{
    CSoundFile song;
    Play(song, MOD_TYPE_IT);
    m_Bar->OnStep(CMainToolBar::Stepper::Tempo, 1);
    EXPECT_EQ(song.m_PlayState.tempo, 1260000u) << "whole steps in IT";
    EXPECT_EQ(m_Bar->TempoText()->text(), QString("126"));
    // Starts exactly on the upper limit, so a step that was added without clamping would show.
    song.m_PlayState.tempo = song.GetModSpecifications().tempoMaxBPM * 10000;
    m_Bar->OnStep(CMainToolBar::Stepper::Tempo, 1);
    EXPECT_EQ(song.m_PlayState.tempo, song.GetModSpecifications().tempoMaxBPM * 10000);

    CSoundFile native;
    Play(native, MOD_TYPE_NATIVE);
    m_Bar->OnStep(CMainToolBar::Stepper::Tempo, 1);
    EXPECT_EQ(native.m_PlayState.tempo, 1251000u) << "tenths in the native format";
    m_Ctrl = true;
    m_Bar->OnStep(CMainToolBar::Stepper::Tempo, -1);
    EXPECT_EQ(native.m_PlayState.tempo, 1250900u) << "hundredths with Ctrl";
    EXPECT_EQ(m_Bar->TempoText()->text(), QString("125.0900"));

    native.m_PlayState.speed = native.GetModSpecifications().speedMin;
    m_Bar->OnStep(CMainToolBar::Stepper::Speed, -1);
    EXPECT_EQ(native.m_PlayState.speed, native.GetModSpecifications().speedMin);

    // Nothing changes while nothing plays.
    m_Playing = nullptr;
    m_Bar->SetCurrentSong(nullptr);
    m_Bar->OnStep(CMainToolBar::Stepper::Tempo, 1);
    EXPECT_EQ(native.m_PlayState.tempo, 1250900u);
}

TEST_F(MainToolBarTest, RowsPerBeatStayBetweenOneAndTheRowsPerMeasure)
{
    CSoundFile song;
    Play(song, MOD_TYPE_IT);
    // With 16 rows per measure the steps run 15, 16, 16; from 2 downwards they run 1, 1. Zero is
    // never reached.
    song.m_PlayState.rowsPerBeat = 15;
    m_Bar->OnStep(CMainToolBar::Stepper::RowsPerBeat, 1);
    EXPECT_EQ(song.m_PlayState.rowsPerBeat, 16u);
    m_Bar->OnStep(CMainToolBar::Stepper::RowsPerBeat, 1);
    EXPECT_EQ(song.m_PlayState.rowsPerBeat, 16u) << "never above the rows per measure";
    EXPECT_EQ(m_Bar->RowsPerBeatText()->text(), QString("16"));
    song.m_PlayState.rowsPerBeat = 2;
    m_Bar->OnStep(CMainToolBar::Stepper::RowsPerBeat, -1);
    m_Bar->OnStep(CMainToolBar::Stepper::RowsPerBeat, -1);
    EXPECT_EQ(song.m_PlayState.rowsPerBeat, 1u);
    // All four steps report a change, also the two that the limits held in place.
    EXPECT_EQ(m_OptionsChanged, 4);
}

TEST_F(MainToolBarTest, TheOctaveStaysOnTheKeyboard)
{
    // Octave 9 is refused outright rather than cut to 8.
    EXPECT_FALSE(m_Bar->SetBaseOctave(9));
    ASSERT_TRUE(m_Bar->SetBaseOctave(8));
    m_Bar->OnStep(CMainToolBar::Stepper::Octave, 1);
    EXPECT_EQ(m_Bar->GetShownOctave(), 8);
    // Neither SetBaseOctave nor a step against the limit is reported; only a step that really
    // moves the octave calls the hook.
    EXPECT_TRUE(m_Octaves.empty());
    m_Bar->OnStep(CMainToolBar::Stepper::Octave, -1);
    EXPECT_EQ(m_Octaves, std::vector<int>{7});
    EXPECT_EQ(m_Bar->OctaveText()->text(), QString(" Octave 7"));
}

TEST_F(MainToolBarTest, TheMidiDropDownListsThePortsOrSaysThereAreNone)
{
    QMenu none;
    // With no ports the menu gets one disabled line, so it does not open empty.
    m_Bar->FillMidiDeviceMenu(none);
    ASSERT_EQ(none.actions().size(), 1);
    EXPECT_EQ(none.actions()[0]->text(), QString("No MIDI input devices found"));
    EXPECT_FALSE(none.actions()[0]->isEnabled());

    m_Devices = {"Port A", "Port B"};
    QMenu ports;
    m_Bar->FillMidiDeviceMenu(ports);
    ASSERT_EQ(ports.actions().size(), 2);
    EXPECT_FALSE(ports.actions()[0]->isChecked());
    EXPECT_TRUE(ports.actions()[1]->isChecked()) << "the configured port";
    // The action carries the command base plus the port's index, while the hook below receives the
    // bare index.
    EXPECT_EQ(ports.actions()[1]->data().toUInt(), CMainToolBar::MidiDeviceCommandBase + 1);
    ports.actions()[0]->trigger();
    EXPECT_EQ(m_Chosen, std::vector<std::uint32_t>{0});
}

TEST_F(MainToolBarTest, DockedOnASideOnlyButtonsAndAnUprightMeterRemain)
{
    m_Bar->SetVertical();
    EXPECT_TRUE(m_Bar->IsVertical());
    EXPECT_FALSE(m_Bar->GetVU()->IsHorizontal());
    EXPECT_LT(m_Bar->GetVU()->width(), m_Bar->GetVU()->height());
    // A widget in a QToolBar is shown and hidden through its action, so visibility is checked
    // there and not on the label.
    for (QAction *action : m_Bar->actions())
    {
        QWidget *widget = m_Bar->widgetForAction(action);
        if (widget == m_Bar->TempoText() || widget == m_Bar->OctaveText())
        {
            EXPECT_FALSE(action->isVisible());
        }
    }
    m_Bar->SetHorizontal();
    EXPECT_TRUE(m_Bar->GetVU()->IsHorizontal());
    EXPECT_GT(m_Bar->GetVU()->width(), m_Bar->GetVU()->height());
}

TEST(StereoVU, LitLinesUpToTheLevelAndTheClipMarkAtTheEnd)
{
    const auto colours = BuildVuColourTable(0x00FF00, 0x00FFFF, 0x0000FF);
    // The table keeps red in the low byte while QRgb keeps it above green and blue, so the
    // channels are taken apart and put together again.
    auto rgb = [&](int index) {
        const std::uint32_t c = colours[static_cast<std::size_t>(index)];
        return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
    };
    CStereoVU vu;
    // The meter is given a pointer, so the table is declared before it and outlives it.
    vu.SetColours(&colours);
    // The level starts at bit 8, where 256 is full scale; the top bit is the clip flag.
    std::array<std::uint32_t, CStereoVU::MaxChannels> values{};
    values[0] = (128u << 8) | 0x80000000u; // half, clipped
    values[1] = 0;
    vu.SetValues(values, 2, false);
    // 64 pixels hold 32 colour lines, one on every second pixel, so pixel x shows colour x / 2. A
    // level of 128 lights the first 32 pixels: 30 shows lit colour 15, 34 shows unlit colour 17 +
    // 32. Row 1 lies in the first channel and row 6 in the second.
    const QSize size(64, 8);
    auto draw = [&] {
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        vu.DrawMeter(painter, size);
        return image;
    };

    QImage stopped = draw();
    EXPECT_EQ(stopped.pixel(0, 1), rgb(32)) << "nothing lit while nothing plays";
    vu.SetPlaying(true);
    QImage image = draw();
    EXPECT_EQ(image.pixel(0, 1), rgb(0));
    EXPECT_EQ(image.pixel(30, 1), rgb(15)) << "below half: lit";
    EXPECT_EQ(image.pixel(34, 1), rgb(17 + 32)) << "beyond the level: unlit";
    EXPECT_EQ(image.pixel(62, 1), rgb(31)) << "the clip mark";
    EXPECT_EQ(image.pixel(62, 6), rgb(63)) << "no clip on the second channel";
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0)) << "every second line";

    // Upright: from the bottom up.
    vu.SetHorizontal(false);
    values[0] = 256u << 8;
    vu.SetValues(values, 2, false);
    const QSize upright(8, 64);
    QImage column(upright, QImage::Format_RGB32);
    QPainter painter(&column);
    vu.DrawMeter(painter, upright);
    painter.end();
    // The index counts from the bottom: (63 - 3) / 2 = 30 is lit, and row 1 gives 31. That last
    // line belongs to the clip mark, so at full level without clipping it keeps its unlit colour,
    // 31 + 32 = 63.
    EXPECT_EQ(column.pixel(1, 63), rgb(0));
    EXPECT_EQ(column.pixel(1, 3), rgb(30));
    EXPECT_EQ(column.pixel(1, 1), rgb(63)) << "full but not clipped";
}

} // namespace
