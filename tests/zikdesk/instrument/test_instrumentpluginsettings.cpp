// The instrument's plug-in, MIDI, tuning and tempo-lock settings as the pane's model stores them.

#include "tests/zikdesk/instrument/InstrumentTestSupport.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Tuning.h"
#include "soundlib/model/TuningCollection.h"
#include "tests/soundlib/TestPlugin.h"

#include <gtest/gtest.h>

#include <memory>

using zik::test::InstrumentModelFixture;

TEST(InstrumentPluginSettings, AnInstrumentPluginGetsAChannelADepthAndAnEmptySampleMap)
{
    // A row tells whether sample 1 holds data and how the question is answered, then what happens
    // to the sample map and how many questions are asked.
    struct Case
    {
        bool sampleWithData, answerYes, cleared;
        std::size_t questions;
    };
    // A sample without data is cleared from the map unasked. One with data is removed only after a
    // yes, and a no keeps it while the channel and the depth are still set.
    const Case cases[] = {{false, false, true, 0}, {true, false, false, 1}, {true, true, true, 1}};
    for (const Case &c : cases)
    {
        InstrumentModelFixture f(MOD_TYPE_IT);
        Sample &sample = f.Song().m_Samples[1];
        sample.ResetToDefaults(MOD_TYPE_IT);
        if (c.sampleWithData)
        {
            sample.m_Length = 16;
            sample.AllocateData();
        }
        f.Song().m_NumSamples = 1;
        Instrument &instrument = f.AddInstrument(1, 1);
        // A channel of 0 means none is set. It makes the model fill in channel 1, and the depth of
        // 0 becomes 2.
        instrument.m_MidiChannel = 0;
        instrument.m_MidiPitchWheelDepth = 0;
        f.model.SetCurrent(1);
        f.recorder.answerYes = c.answerYes;
        EXPECT_TRUE(f.model.PrepareForInstrumentPlugin());
        EXPECT_EQ(instrument.m_MidiChannel, 1);
        EXPECT_EQ(instrument.m_MidiPitchWheelDepth, 2);
        EXPECT_EQ(f.recorder.questions.size(), c.questions);
        // Key 60 stands for the whole map: 0 after clearing, otherwise still sample 1.
        EXPECT_EQ(instrument.m_SampleMap[60], c.cleared ? 0 : 1) << c.sampleWithData << c.answerYes;
        // A channel already set stays.
        EXPECT_FALSE(f.model.PrepareForInstrumentPlugin());
    }
}

TEST(InstrumentPluginSettings, ProgramBankAndDepthStayInTheirRanges)
{
    InstrumentModelFixture f(MOD_TYPE_XM);
    Instrument &instrument = f.AddInstrument(1);
    f.model.SetCurrent(1);

    // A program above 128 is refused while it is being typed, and split into bank and program when
    // the field is left. 200 is 128 + 72, which gives program 72 in the second bank.
    EXPECT_FALSE(f.model.SetMidiProgram(200));
    EXPECT_TRUE(f.model.LeaveMidiProgram(200));
    EXPECT_EQ(instrument.m_MidiProgram, 72);
    EXPECT_EQ(instrument.m_MidiBank, 2);
    // A bank past the last MIDI can address is held there rather than wrapping.
    EXPECT_TRUE(f.model.LeaveMidiProgram(2100000000));
    EXPECT_EQ(instrument.m_MidiBank, 16384);
    // 128 is still a valid program, so leaving the field has nothing to split.
    EXPECT_FALSE(f.model.LeaveMidiProgram(128));

    EXPECT_FALSE(f.model.SetMidiBank(16385));
    // Only the low 16 bits count, so 0x10005 becomes 5 and is in range, while 16385 is one past
    // the highest bank.
    EXPECT_TRUE(f.model.SetMidiBank(0x10000 + 5));
    EXPECT_EQ(instrument.m_MidiBank, 5);

    // XM limits the depth to 0 to 36 and clamps at both ends. IT below also takes negative depths,
    // down to -128.
    EXPECT_TRUE(f.model.SetPitchWheelDepth(50));
    EXPECT_EQ(instrument.m_MidiPitchWheelDepth, 36);
    EXPECT_TRUE(f.model.SetPitchWheelDepth(-5));
    EXPECT_EQ(instrument.m_MidiPitchWheelDepth, 0);

    InstrumentModelFixture it(MOD_TYPE_IT);
    Instrument &other = it.AddInstrument(1);
    it.model.SetCurrent(1);
    EXPECT_TRUE(it.model.SetPitchWheelDepth(-200));
    EXPECT_EQ(other.m_MidiPitchWheelDepth, -128);
    // 250 is the highest plug-in number, and a larger one is refused instead of clamped.
    EXPECT_FALSE(it.model.SetPlugin(251));
    EXPECT_TRUE(it.model.SetPlugin(250));
    EXPECT_EQ(it.recorder.descriptions.back(), "Set Plugin");
}

TEST(InstrumentPluginSettings, VolumeHandlingAppliesWithAPluginAndWithoutTheBugEmulation)
{
    InstrumentModelFixture f(MOD_TYPE_IT);
    f.AddInstrument(1);
    f.model.SetCurrent(1);
    EXPECT_FALSE(f.model.VolumeHandlingEnabled(0));
    EXPECT_TRUE(f.model.VolumeHandlingEnabled(1));
    // Flag 2 turns the bug emulation on, which disables the control even with a plug-in.
    f.Song().m_CompatFlags.Set(2);
    EXPECT_FALSE(f.model.VolumeHandlingEnabled(1));
    // The tip about the flag appears only once the instrument has a plug-in, as without one
    // clearing the flag would not enable the control.
    EXPECT_EQ(f.model.ToolTip(2308, false), u"");
    f.Song().m_Instruments[1]->m_MixPlugin = 1;
    EXPECT_EQ(f.model.ToolTip(2308, false),
              u"To enable, clear Plugin volume command bug emulation flag from Song Properties");
}

TEST(InstrumentPluginSettings, LoopTempoWithShiftLocksEveryUnlockedInstrument)
{
    InstrumentModelFixture f(MOD_TYPE_NATIVE);
    // Tempos are stored as ten-thousandths, so 125 is kept as 1250000.
    f.Song().m_DefaultTempo = 125 * 10000;
    f.AddInstrument(1);
    // Instrument 2 is locked already, at another tempo, which switching the lock on must not
    // overwrite.
    f.AddInstrument(2).m_PitchTempoLock = 90 * 10000;
    f.AddInstrument(3);
    f.model.SetCurrent(1);
    EXPECT_EQ(f.model.SwitchTempoLock(true, 0, true), 125u * 10000);
    EXPECT_EQ(f.Song().m_Instruments[1]->m_PitchTempoLock, 125u * 10000);
    EXPECT_EQ(f.Song().m_Instruments[2]->m_PitchTempoLock, 90u * 10000);
    EXPECT_EQ(f.Song().m_Instruments[3]->m_PitchTempoLock, 125u * 10000);
    // Switching off in the same way removes all three locks, including the one that was there
    // before.
    f.model.SwitchTempoLock(false, 0, true);
    for (INSTRUMENTINDEX i = 1; i <= 3; i++)
        EXPECT_EQ(f.Song().m_Instruments[i]->m_PitchTempoLock, 0u);

    // A tempo below the lowest allowed one is raised to it, so the lock does not turn into the 0
    // that means unlocked.
    EXPECT_TRUE(f.model.SetTempoLock(1));
    EXPECT_EQ(f.Song().m_Instruments[1]->m_PitchTempoLock, f.model.TempoLockMin());
}

namespace
{
// The document's own host, noting whether the undo step, the modified mark or a view update came while the audio
// lock was held.
class LockWatchingHost final : public IInstrumentEditHost
{
public:
    explicit LockWatchingHost(CModDoc &doc) : m_Inner(doc, this) {}
    bool PrepareUndo(INSTRUMENTINDEX slot, const char *description) override
    {
        // The lock is looked at before the call goes on, so the result is the state in which the
        // model made the call.
        Watch();
        return m_Inner.PrepareUndo(slot, description);
    }
    void DeleteNewestUndoStep(INSTRUMENTINDEX slot) override { m_Inner.DeleteNewestUndoStep(slot); }
    void SetModified() override
    {
        Watch();
        m_Inner.SetModified();
    }
    void UpdateAllViews(UpdateHint hint, bool fromPane) override
    {
        Watch();
        m_Inner.UpdateAllViews(hint, fromPane);
    }
    INSTRUMENTINDEX AddInstrument(INSTRUMENTINDEX copyFrom) override { return m_Inner.AddInstrument(copyFrom); }
    bool ConfirmYesNo(const zik::ustring &) override { return true; }
    zik::ustring DocumentBaseName() const override { return m_Inner.DocumentBaseName(); }
    CModDoc *ModDoc() override { return m_Inner.ModDoc(); }

    int calls = 0;
    bool underLock = false;

private:
    // Keeps the worst case: once a call has come under the lock, the flag stays set. The count
    // shows that the watched calls were made at all.
    void Watch()
    {
        calls++;
        underLock = underLock || GlobalMutex::Instance().IsLockedByCurrentThread();
    }
    ModDocInstrumentHost m_Inner;
};
} // namespace

TEST(InstrumentPluginSettings, TuningChangesWithAnUndoStep)
{
    InstrumentModelFixture f(MOD_TYPE_NATIVE);
    Instrument &instrument = f.AddInstrument(1);
    f.model.SetCurrent(1);
    // The song may come without a collection of its own tunings, and AddTuning needs one.
    if (!f.Song().m_TuneSpecificTunings)
        f.Song().m_TuneSpecificTunings = std::make_unique<TuningCollection>();
    Tuning *tuning = f.Song().m_TuneSpecificTunings->AddTuning(Tuning::Create12TET(u"Equal"));
    ASSERT_NE(tuning, nullptr);
    // The instrument refers to the tuning by its address, so the checks compare pointers and not
    // names.
    EXPECT_TRUE(f.model.SetTuning(tuning));
    EXPECT_EQ(instrument.m_Tuning, tuning);
    EXPECT_EQ(f.recorder.descriptions.back(), "Set Tuning");
    EXPECT_TRUE(f.model.SetTuning(nullptr));
    EXPECT_EQ(f.recorder.descriptions.back(), "Reset Tuning");
    EXPECT_EQ(instrument.m_Tuning, nullptr);

    // The undo step copies the instrument and tells the views, so it is made before the lock is taken for the swap.
    LockWatchingHost watcher(f.doc);
    // A second model works on the same song, this time through the watching host. It keeps its own
    // current instrument, which has to be set again.
    InstrumentPaneModel model(f.Song(), watcher);
    model.SetCurrent(1);
    EXPECT_TRUE(model.SetTuning(tuning));
    EXPECT_EQ(instrument.m_Tuning, tuning);
    // Without a call the check of the lock would prove nothing.
    EXPECT_GT(watcher.calls, 0);
    EXPECT_FALSE(watcher.underLock);
    // Set, reset and set again make three steps. The last one is counted too, as the watching host
    // passes it on to the document.
    EXPECT_EQ(f.UndoSteps(1), 3u);
}

TEST(InstrumentPluginSettings, TheProgramAndBankTipsNameTheProgramThePluginPlays)
{
    // A plug-in with 1000 programs of which only number 4, counted from 0, has a name.
    struct NamedPrograms final : TestPluginBase
    {
        NamedPrograms(CSoundFile &song, MixPluginSlot &slot) : TestPluginBase(nullptr, &song, &slot) {}
        int32_t GetNumPrograms() const override { return 1000; }
        zik::ustring GetProgramName(int32_t program) override { return program == 4 ? u"Pad" : u""; }
    };
    InstrumentModelFixture f(MOD_TYPE_IT);
    Instrument &instrument = f.AddInstrument(1);
    f.model.SetCurrent(1);
    instrument.m_MidiProgram = 5;
    EXPECT_EQ(f.model.ToolTip(InstrumentPaneId::MidiProgram, true), u"") << "no plug-in";
    // The instrument counts plug-ins from 1, so its number 3 is the slot at index 2.
    MixPluginSlot &slot = f.Song().m_MixPlugins[2];
    slot.instance = new NamedPrograms(f.Song(), slot);
    instrument.m_MixPlugin = 3;
    struct Case
    {
        std::uint8_t program;
        std::uint16_t bank;
        const char16_t *tip;
    };
    // Banks below 2 are the first 128 programs; each further bank counts 128 more.
    const Case cases[] = {{5, 0, u"05 - Pad"}, {5, 1, u"05 - Pad"}, {1, 2, u"129 - Program 129"}, {0, 2, u""}};
    for (const Case &c : cases)
    {
        instrument.m_MidiProgram = c.program;
        instrument.m_MidiBank = c.bank;
        EXPECT_EQ(f.model.ToolTip(InstrumentPaneId::MidiProgram, true), c.tip) << int(c.program) << "/" << c.bank;
        EXPECT_EQ(f.model.ToolTip(InstrumentPaneId::MidiBank, true), c.tip);
    }
    // A number past the last slot names no plug-in.
    instrument.m_MidiProgram = 5;
    instrument.m_MidiBank = 0;
    instrument.m_MixPlugin = 251;
    EXPECT_EQ(f.model.ToolTip(InstrumentPaneId::MidiProgram, true), u"");
    // The plug-in was made with a plain new, so it is released here while the song and the slot it
    // refers to still exist.
    slot.ReleaseInstance();
}
