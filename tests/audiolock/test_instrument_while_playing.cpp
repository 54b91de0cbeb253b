// The instrument editors while the song plays: the render thread walks the envelopes of its voices, maps every new
// note through the note map and pitches tuned instruments through their tuning's tables, all under the audio lock,
// so the envelope view, the note map and the tuning dialog change them under it too.

#include "tests/audiolock/RenderThread.h"

#include "tests/zikdesk/instrument/InstrumentPaneFixture.h"
#include "zikdesk/instrument/InstrumentPaneModel.h"
#include "zikdesk/instrument/NoteMapWnd.h"
#include "zikdesk/instrument/ViewInstrument.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/tuning/TuningDialog.h"
#include "zikdesk/tuning/TuningRatioMapWnd.h"
#include "zikdesk/tree/ModTreeCommands.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

namespace
{

using zik::test::RenderThread;

class InstrumentWhilePlaying : public zik::test::InstrumentPaneTest
{
protected:
    // A native song whose instrument 1 plays a looped tone on four channels at every row, with a volume envelope.
    void SetUp() override
    {
        InstrumentPaneTest::SetUp();
        zik::test::InstrumentViewDocument &document = MakeDocument(MOD_TYPE_NATIVE);
        song = &document.Song();
        Instrument &instrument = document.AddInstrument(1, 1);
        instrument.m_VolumeEnvelope.assign({{0, 64}, {8, 32}, {16, 48}});
        instrument.m_VolumeEnvelope.m_Flags = EnvelopeFlag::On;
        Sample &sample = song->m_Samples[1];
        sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Loop;
        sample.m_Length = 256;
        sample.m_LoopStart = 0;
        sample.m_LoopEnd = 256;
        ASSERT_NE(sample.AllocateData(), 0u);
        for (std::uint32_t i = 0; i < sample.m_Length; i++)
            sample.GetSample16()[i] = std::int16_t((i % 64) * 500 - 16000);
        sample.PrepareLoops(song->m_CompatFlags);
        song->m_NumSamples = std::max<SAMPLEINDEX>(song->m_NumSamples, 1);
        song->m_Patterns.ClearAll();
        ASSERT_TRUE(song->m_Patterns.CreateAt(0, 8));
        for (std::uint32_t row = 0; row < 8; row++)
        {
            for (CHANNELINDEX channel = 0; channel < 4; channel++)
            {
                PatternCell &cell = song->m_Patterns[0].GetCell(row, channel);
                // Keys 48..50, where the note map test types.
                cell.note = static_cast<std::uint8_t>(49 + (row + channel) % 3);
                cell.instr = 1;
            }
        }
        song->m_Sequences().assign({0});
        // The fastest rows there are: new notes read the note map every couple of blocks.
        song->m_DefaultTempo = song->GetModSpecifications().tempoMaxBPM * 10000u;
        zik::test::PlayForEverAtSpeedOne(*song);
        pane = &OpenInstrumentsPage();
    }
    CViewInstrument *View() const { return dynamic_cast<CViewInstrument *>(m_Frame->GetEditorView()); }
    Instrument &Ins() const { return *song->m_Instruments[1]; }

    CSoundFile *song = nullptr;
    CCtrlInstruments *pane = nullptr;
};

TEST_F(InstrumentWhilePlaying, EnvelopeViewStructuralEditsAndAFileLoad)
{
    CViewInstrument *view = View();
    ASSERT_NE(view, nullptr);
    const auto file = Folder() / "shape.envelope";
    {
        Envelope shape;
        shape.assign({{0, 10}, {4, 60}, {12, 20}, {40, 0}});
        shape.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Loop;
        shape.m_LoopEnd = 2;
        std::string text;
        ASSERT_TRUE(CModDoc::EnvelopeToText(text, shape));
        std::ofstream(file, std::ios::binary) << text;
    }
    RenderThread render(*song);
    render.WaitForBlocks(10);
    const auto key = [&](std::uint32_t command)
    {
        view->OnKeyCommand(command, 0);
        render.WaitForBlocks(10);
    };
    // Points come and go, the markers move, the switches flip: each while the voices walk the envelope.
    key(kcSelectNextEnvelopePoint);
    key(kcInsertEnvelopePoint);
    key(kcInsertEnvelopePoint);
    key(kcSetLoopStart);
    key(kcSelectNextEnvelopePoint);
    key(kcSetSustainLoopEnd);
    key(kcToggleEnvelopeLoop);
    key(kcToggleEnvelopeLoop);
    key(kcToggleEnvelopeSustainLoop);
    key(kcToggleEnvelopeCarry);
    key(kcToggleReleaseNode);
    key(kcSelectEnvelopeLoopStart);
    key(kcMoveEnvelopePointRight);
    key(kcSelectNextEnvelopePoint);
    key(kcMoveEnvelopePointUp);
    key(kcRemoveEnvelopePoint);
    key(kcToggleVolumeEnvelope);
    key(kcToggleVolumeEnvelope);
    key(kcTogglePitchEnvelope);
    key(kcToggleFilterEnvelope);
    key(kcUndo);
    key(kcRedo);
    const std::size_t points = Ins().m_VolumeEnvelope.size();

    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(file).ToWide()};
    m_User.fileAnswers.push_back(answer);
    key(kcLoadEnvelope);
    key(kcUndo);
    key(kcRedo);
    render.Stop();

    EXPECT_NE(points, 3u);
    ASSERT_EQ(Ins().m_VolumeEnvelope.size(), 4u);
    EXPECT_EQ(Ins().m_VolumeEnvelope[1].m_Value, 60);
    EXPECT_EQ(Ins().m_VolumeEnvelope.m_LoopEnd, 2);
}

// The pane's fields, switches and sliders change scalars that new notes and running voices read: the volume, the
// panning, the fade-out, the new note action and the filter, of the instrument and of the voices playing it.
TEST_F(InstrumentWhilePlaying, ThePanesFieldsSwitchesAndFilterSliders)
{
    namespace Id = InstrumentPaneId;
    const std::uint32_t panning = Ins().m_Panning;
    RenderThread render(*song);
    render.WaitForBlocks(10);
    const auto settle = [&] { render.WaitForBlocksUnordered(10); };
    Type(pane->Edit(Id::GlobalVolume), QStringLiteral("40"));
    settle();
    Type(pane->Edit(Id::Panning), QStringLiteral("200"));
    settle();
    Type(pane->Edit(Id::FadeOut), QStringLiteral("300"));
    pane->Edit(Id::Name).setFocus(Qt::TabFocusReason);
    settle();
    pane->Combo(Id::NewNoteAction).setCurrentIndex(2);
    settle();
    QTest::mouseClick(&pane->Check(Id::CutoffEnabled), Qt::LeftButton);
    settle();
    QTest::mouseClick(&pane->Check(Id::ResonanceEnabled), Qt::LeftButton);
    settle();
    for (const int position : {100, 60, 20})
    {
        pane->Slider(Id::Cutoff).setValue(position);
        pane->Slider(Id::Resonance).setValue(position / 2);
        settle();
    }
    pane->Combo(Id::FilterMode).setCurrentIndex(2);
    settle();
    pane->Slider(Id::VolumeVariation).setValue(30);
    settle();
    render.Stop();

    EXPECT_EQ(Ins().m_GlobalVolume, 40u);
    EXPECT_NE(Ins().m_Panning, panning);
    EXPECT_EQ(Ins().m_FilterCutoff, 0x80 | 20);
    EXPECT_EQ(Ins().m_FilterResonance, 0x80 | 10);
    EXPECT_EQ(Ins().m_VolumeRandomVariation, 30);
    for (const PlaybackChannel &voice : song->m_PlayState.channels)
    {
        if (voice.instrument == &Ins() && voice.length != 0)
        {
            EXPECT_EQ(voice.cutoff, 20) << "a running voice follows the cutoff slider";
        }
    }
}

TEST_F(InstrumentWhilePlaying, NoteMapEntriesAndWholeMapCommands)
{
    CNoteMapWnd &map = pane->NoteMap();
    map.SetCurrentInstrument(1);
    map.SetCurrentKey(48);
    RenderThread render(*song);
    render.WaitForBlocks(10);
    // Typed notes and samples, then the commands that rewrite the whole map, each while new notes are mapped.
    for (const char16_t c : std::u16string(u"6 7 "))
    {
        map.HandleChar(c);
        render.WaitForBlocks(10);
    }
    // A map rewrite is over in a moment, so it is made often enough for new notes to fall into it.
    for (int round = 0; round < 100; round++)
    {
        for (const std::uint32_t command : {CNoteMapWnd::cmdTransposeUp, CNoteMapWnd::cmdTransposeDown,
                                            CNoteMapWnd::cmdMapNotes, CNoteMapWnd::cmdResetMap,
                                            CNoteMapWnd::cmdMapSamples})
        {
            map.OnMenuCommand(command);
            render.WaitForBlocks(1);
        }
    }
    render.Stop();
    EXPECT_EQ(Ins().m_NoteMap[48], 49);
}

// New and Duplicate from the pane, Delete from the tree and the note map opened on the emptied slot, while the
// channels strike instruments 2 and 3 on every row: each instrument is made whole beside the song and appears in
// its slot, or leaves it, under the lock (the one it leaves is freed after it).
TEST_F(InstrumentWhilePlaying, InstrumentSlotsComeAndGoWhileTheirNotesPlay)
{
    for (std::uint32_t row = 0; row < song->m_Patterns[0].GetNumRows(); row++)
    {
        song->m_Patterns[0].GetCell(row, 2).instr = 2;
        song->m_Patterns[0].GetCell(row, 3).instr = 3;
    }
    m_User.defaultBoxAnswer = MessageBoxResult::Yes; // "Remove instrument ...?", and its samples
    CModDoc &doc = m_Document->doc;
    const auto remove = [&doc](INSTRUMENTINDEX slot)
    { return ModTreeCommands::DeleteItem(doc, TreeItemRef{slot, 0, TreeItemKind::Instrument}, nullptr); };
    RenderThread render(*song);
    render.WaitForBlocks(10);

    pane->ToolbarAction(InstrumentPaneId::NewInstrument)->trigger();
    render.WaitForBlocks(10);
    ASSERT_EQ(song->GetNumInstruments(), 2);
    ASSERT_NE(song->m_Instruments[2], nullptr);
    ASSERT_TRUE(pane->SetCurrentInstrument(1));
    ASSERT_TRUE(pane->OnCommand(InstrumentPaneId::Duplicate));
    render.WaitForBlocks(10);
    ASSERT_EQ(song->GetNumInstruments(), 3);
    ASSERT_NE(song->m_Instruments[3], nullptr);
    EXPECT_EQ(song->m_Instruments[3]->m_VolumeEnvelope.size(), 3u) << "a copy of instrument 1";

    ASSERT_TRUE(remove(2));
    render.WaitForBlocks(10);
    ASSERT_EQ(song->m_Instruments[2], nullptr);
    ASSERT_EQ(song->GetNumInstruments(), 3);
    // The note map on the empty slot gives it an instrument again.
    pane->NoteMap().SetCurrentInstrument(2);
    render.WaitForBlocks(10);
    ASSERT_NE(song->m_Instruments[2], nullptr);
    EXPECT_EQ(song->m_Instruments[2]->m_SampleMap[60], 0);

    ASSERT_TRUE(remove(3));
    render.WaitForBlocks(10);
    render.Stop();
    EXPECT_EQ(song->m_Instruments[3], nullptr);
}

TEST_F(InstrumentWhilePlaying, TuningTableRewrites)
{
    if (!song->m_TuneSpecificTunings)
        song->m_TuneSpecificTunings = std::make_unique<TuningCollection>();
    std::vector<RATIOTYPE> group(12);
    for (int i = 0; i < 12; i++)
        group[std::size_t(i)] = std::pow(2.0f, float(i) / 12.0f);
    Tuning *tuning =
        song->m_TuneSpecificTunings->AddTuning(Tuning::CreateGroupGeometric(group, 2.0f, u"Tuned"));
    ASSERT_NE(tuning, nullptr);
    Ins().m_Tuning = tuning;

    RenderThread render(*song);
    render.WaitForBlocks(10);
    {
        CTuningDialog dialog(nullptr, 1, *song);
        dialog.show();
        ASSERT_EQ(dialog.ActiveTuning(), tuning);
        const auto type = [&](std::uint32_t id, const QString &text, bool leave)
        {
            QLineEdit &edit = dialog.Edit(id);
            edit.selectAll();
            QTest::keyClicks(&edit, text);
            if (leave)
            {
                QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
                QApplication::sendEvent(&edit, &out);
            }
            render.WaitForBlocks(10);
        };
        // Every field that rebuilds the ratio tables, while tuned notes are pitched through them.
        type(CTuningDialog::IdGroupSize, QStringLiteral("7"), true);
        type(CTuningDialog::IdGroupRatio, QStringLiteral("3"), true);
        type(CTuningDialog::IdFineSteps, QStringLiteral("40"), true);
        dialog.RatioMap().SetSelectedNote(2);
        dialog.ShowNote(2);
        type(CTuningDialog::IdNoteRatio, QStringLiteral("1.25"), false);
        dialog.Edit(CTuningDialog::IdFactor).setText(QStringLiteral("1.01"));
        QTest::mouseClick(&dialog.Button(CTuningDialog::IdApply), Qt::LeftButton);
        render.WaitForBlocks(10);
        dialog.accept();
    }
    render.Stop();
    EXPECT_EQ(Ins().m_Tuning, tuning);
    EXPECT_EQ(tuning->GetGroupSize(), 7);
    EXPECT_FLOAT_EQ(tuning->GetGroupRatio(), 3.0f);
    EXPECT_EQ(tuning->GetFineStepCount(), 40u);
}

// The tuning an instrument plays through is removed in the dialog while tuned notes sound: the instrument lets go
// of it under the lock, and the tuning is destroyed after, so the player never reads a freed one.
TEST_F(InstrumentWhilePlaying, ATuningRemovedWhileItsInstrumentPlays)
{
    if (!song->m_TuneSpecificTunings)
        song->m_TuneSpecificTunings = std::make_unique<TuningCollection>();
    std::vector<RATIOTYPE> group(12);
    for (int i = 0; i < 12; i++)
        group[std::size_t(i)] = std::pow(2.0f, float(i) / 12.0f);
    Tuning *tuning = song->m_TuneSpecificTunings->AddTuning(Tuning::CreateGroupGeometric(group, 2.0f, u"Tuned"));
    ASSERT_NE(tuning, nullptr);
    Ins().m_Tuning = tuning;

    RenderThread render(*song);
    render.WaitForBlocks(10);
    {
        CTuningDialog dialog(nullptr, 1, *song);
        dialog.show();
        ASSERT_EQ(dialog.ActiveTuning(), tuning);
        m_User.boxAnswers = {MessageBoxResult::Yes};
        QTest::mouseClick(&dialog.Button(CTuningDialog::IdRemove), Qt::LeftButton);
        render.WaitForBlocks(10);
        dialog.accept();
    }
    render.WaitForBlocks(10);
    render.Stop();
    ASSERT_FALSE(m_User.boxes.empty());
    EXPECT_EQ(m_User.boxes.back().text, u"Tuning 'Tuned' is used by instruments. Remove anyway?");
    EXPECT_EQ(Ins().m_Tuning, nullptr);
    EXPECT_EQ(song->m_TuneSpecificTunings->GetNumTunings(), 0u);
}

// Load Instrument over the instrument that every channel plays, from the pane's toolbar: an IT instrument with
// the longest envelope the format has and two long samples, an XM one, a plain sample. Each file is read beside the
// song and swapped in, so the voices never meet an instrument half filled.
TEST_F(InstrumentWhilePlaying, LoadInstrumentOverThePlayingInstrument)
{
    const auto iti = Folder() / "long.iti", xi = Folder() / "long.xi", wav = Folder() / "tone.wav";
    std::size_t itPoints = 0;
    for (const MODTYPE type : {MOD_TYPE_IT, MOD_TYPE_XM})
    {
        zik::test::InstrumentDocument source(type);
        CSoundFile &from = source.Song();
        for (SAMPLEINDEX s = 1; s <= 2; s++)
        {
            Sample &sample = from.m_Samples[s];
            sample.ResetToDefaults(type);
            sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Loop;
            sample.m_Length = 200000;
            sample.m_LoopEnd = sample.m_Length;
            ASSERT_NE(sample.AllocateData(), 0u);
            for (std::uint32_t i = 0; i < sample.m_Length; i++)
                sample.GetSample16()[i] = std::int16_t((i % (50 * s)) * 400 - 10000);
        }
        from.m_NumSamples = 2;
        Instrument &instrument = source.AddInstrument(1, 1);
        for (std::size_t note = 60; note < Instrument::NoteCount; note++)
            instrument.m_SampleMap[note] = 2;
        instrument.m_FadeOut = type == MOD_TYPE_IT ? 1024 : 2048;
        const std::uint32_t points = from.GetModSpecifications().maxEnvelopePoints;
        if (type == MOD_TYPE_IT)
            itPoints = points;
        std::vector<EnvelopePoint> nodes;
        for (std::uint32_t point = 0; point < points; point++)
            nodes.push_back({static_cast<std::uint16_t>(point * 3), static_cast<std::uint8_t>(point % 2 ? 64 : 8)});
        instrument.m_VolumeEnvelope.assign(nodes.begin(), nodes.end());
        instrument.m_VolumeEnvelope.m_Flags = EnvelopeFlag::On;
        const auto path = type == MOD_TYPE_IT ? iti : xi;
        std::ofstream out(path, std::ios::binary);
        ASSERT_TRUE(type == MOD_TYPE_IT ? from.SaveITIInstrument(1, out, zik::FilePath::FromStdPath(path), false, false)
                                        : from.SaveXIInstrument(1, out));
        if (type == MOD_TYPE_IT)
        {
            std::ofstream tone(wav, std::ios::binary);
            ASSERT_TRUE(from.SaveWAVSample(1, tone));
        }
    }

    RenderThread render(*song);
    // What a note struck at any moment would meet: every sample the instrument's map names has its data, as the
    // player sees it under the lock. A load that published the instrument before copying its samples in shows here
    // as a map naming empty slots.
    std::atomic<bool> stopWatching{false};
    std::atomic<int> emptySlotsSeen{0};
    std::thread watcher(
        [&]
        {
            while (!stopWatching)
            {
                AudioCriticalSection lock;
                const Instrument *instrument = song->m_Instruments[1];
                if (instrument == nullptr)
                    continue;
                for (const SAMPLEINDEX s : instrument->m_SampleMap)
                {
                    if (s != 0 && (s > song->GetNumSamples() || !song->m_Samples[s].HasData()))
                    {
                        emptySlotsSeen++;
                        break;
                    }
                }
            }
        });
    render.WaitForBlocks(10);
    for (const auto &path : {iti, wav, xi, iti})
    {
        m_User.fileAnswers.push_back(FileDialogAnswer{{zik::FilePath::FromStdPath(path).ToWide()}, 0});
        pane->ToolbarAction(InstrumentPaneId::Import)->trigger();
        Pump();
        render.WaitForBlocks(10);
    }
    stopWatching = true;
    watcher.join();
    render.Stop();
    EXPECT_EQ(emptySlotsSeen.load(), 0);
    EXPECT_TRUE(m_User.boxes.empty());
    ASSERT_EQ(song->GetNumInstruments(), 1);
    EXPECT_EQ(Ins().m_FadeOut, 1024u);
    EXPECT_EQ(Ins().m_VolumeEnvelope.size(), itPoints);
    const SAMPLEINDEX low = Ins().m_SampleMap[0], high = Ins().m_SampleMap[60];
    ASSERT_NE(low, high);
    for (const SAMPLEINDEX s : {low, high})
    {
        ASSERT_GE(s, 1);
        ASSERT_LE(s, song->GetNumSamples());
        EXPECT_EQ(song->m_Samples[s].m_Length, 200000u) << s;
    }
    EXPECT_TRUE(m_Document->doc.GetInstrumentUndo().CanUndo(1));
}

} // namespace
