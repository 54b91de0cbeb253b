/*
 * Checks the commands of a song document and the texts it shows for lengths, panning, decibels and
 * instrument names. Commands are called directly, by command identifier or by key number, and
 * judged by the song's state, the recorded message boxes and what the fakes noted. The fake host
 * answers the file dialogs, while the fake song dialogs take effect only while an object of their
 * class is alive. Key handlers return their own number when they acted and -1 when they did not.
 */
#include "soundlib/engine/LengthSearch.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/plugins/PluginSlot.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/DocumentDialogs.h"
#include "zikdesk/doc/DocumentText.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/framework/CommandRouter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Extends the shared fake host with a canned answer to the open dialog and a count of template
// menu rebuilds.
class CommandHost : public FakeDocumentHost
{
public:
    bool AskOpenModuleFiles(std::vector<zik::FilePath> &files) override
    {
        files = openAnswer;
        // An empty list stands for a cancelled dialog, so a test that sets no answer behaves as if
        // the user backed out.
        return !openAnswer.empty();
    }
    void RebuildTemplateMenu() override { templateMenus++; }
    std::vector<zik::FilePath> openAnswer;
    int templateMenus = 0;
};

// Installs itself as the application's song dialogs for exactly as long as it lives. The
// destructor removes it again, so no pointer to a dead object stays behind and the next test
// starts with nothing installed.
class FakeDialogs : public IDocumentDialogs
{
public:
    FakeDialogs() { Install(this); }
    ~FakeDialogs() override { Install(nullptr); }
    std::optional<SongPropertiesChoice> SongProperties(CModDoc &, QWidget *) override
    {
        // Counts the call even when there is no choice to return. Left empty, properties stands
        // for a cancelled dialog.
        propertiesShown++;
        return properties;
    }
    bool ZxxMacros(CModDoc &, MacroConfiguration &macros, QWidget *) override
    {
        // The macro is changed before the answer is given, so a refusal also comes back with
        // altered macros. The document must then still count as unmodified.
        MacroConfiguration::SetText(macros.Zxx[5], "F0F000z");
        return acceptMacros;
    }
    // The slot is stored in an int so that the initial -1, which no 8-bit slot can equal, means
    // the dialog was never opened.
    void MidiMapping(CModDoc &, std::uint8_t slot, std::uint32_t, QWidget *) override { mappingSlot = slot; }
    void EditHistory(CModDoc &, QWidget *) override { historyShown++; }
    bool TempoSwingSettings(CModDoc &, TempoSwing &swing, QWidget *) override
    {
        // Keeps the swing as the document handed it over, then accepts it unchanged. A test can so
        // see what the document prepared before the dialog opened.
        swingSeen = swing;
        return true;
    }
    bool ChannelManagerVisible() const override { return managerVisible; }
    void ShowChannelManager(CModDoc &) override { managerVisible = true; }
    void HideChannelManager() override { managerVisible = false; }

    std::optional<SongPropertiesChoice> properties;
    bool acceptMacros = true;
    int propertiesShown = 0, historyShown = 0;
    int mappingSlot = -1;
    TempoSwing swingSeen;
    bool managerVisible = false;
};

struct CommandFixture : ::testing::Test
{
    CommandHost host;
    RecordingBoxes boxes;
    ScratchFolder folder;

    std::unique_ptr<CModDoc> NewDoc(MODTYPE type)
    {
        host.settings.defaultDocType = type;
        auto doc = std::make_unique<CModDoc>(host);
        EXPECT_TRUE(doc->OnNewDocument());
        return doc;
    }
};

TEST(DocumentText, PanningAndDecibels)
{
    // The distance from the centre 128 as a share of 128: 64 gives 64/128, which is 50% on the
    // left, and 256 gives 128/128 on the right.
    EXPECT_EQ(FormatPanning(64), u"50% Left");
    EXPECT_EQ(FormatPanning(256), u"100% Right");
    EXPECT_EQ(FormatPanning(0), u"100% Left");
    EXPECT_EQ(FormatPanning(128), u"Center");
    // One step off centre is 1/128, about 0.8%. It is cut to 0, not rounded to 1, and the side is
    // still named because only 128 itself reads as Center.
    EXPECT_EQ(FormatPanning(129), u"0% Right");
    // Zero has no finite logarithm, so it gets its own text without a unit. The others are 20
    // times the base-10 logarithm of the ratio: a ratio of 2 gives 6.02, and 1 gives 0, shown with
    // a plus sign.
    EXPECT_EQ(FormatDecibels(0, 1), u"-inf");
    EXPECT_EQ(FormatDecibels(2, 1), u"+6.02 dB");
    EXPECT_EQ(FormatDecibels(1, 1), u"+0.00 dB");
    EXPECT_EQ(FormatDecibels(0.5, 1), u"-6.02 dB");
}

TEST(DocumentText, SongLengths)
{
    // Sets only the length and the starting order. Cases that need more fill in the other fields
    // themselves.
    auto result = [](double seconds, ORDERINDEX start) {
        ScanLengthResult r;
        r.duration = seconds;
        r.startOrder = start;
        return r;
    };
    // Seconds are rounded before they are split into minutes: 61.5 becomes 62, shown as 1mn02s,
    // and 3599.4 becomes 3599, shown as 59mn59s.
    EXPECT_EQ(SongLengthText({result(61.5, 0)}), u"Approximate song length: 1mn02s");
    EXPECT_EQ(FormatSongDuration(3599.4), u"59mn59s");
    // With more than one part the text becomes a numbered list with a total, here 10 + 50 = 60
    // seconds. A single part gets neither.
    EXPECT_EQ(SongLengthText({result(10, 0), result(50, 3)}),
              u"Approximate song length: \nSong 1, starting at order 0:\t0mn10s\nSong 2, starting at order 3:\t0mn50s"
              u"\n\nTotal length:\t1mn00s");
    // One endless part is enough to drop the total, even though the parts around it have finite
    // lengths.
    const zik::ustring endless =
        SongLengthText({result(10, 0), result(std::numeric_limits<double>::infinity(), 2), result(5, 4)});
    EXPECT_NE(endless.find(u"starting at order 2:\tSong too long!"), zik::ustring::npos);
    EXPECT_EQ(endless.find(u"Total"), zik::ustring::npos);

    // A search that gave up says so, and where it got to; a part never searched says that.
    ScanLengthResult unknown = result(9 * 3600, 0);
    unknown.gaveUp = true;
    // These two are shown as the place where the search stopped. The 9 hours appear as 540
    // minutes, since the format has no hours.
    unknown.endOrder = 1;
    unknown.endRow = 40;
    EXPECT_EQ(SongLengthText({unknown}), u"Approximate song length: unknown, the end could not be found (still "
                                         u"playing after 540mn00s, at order 1, row 40)");
    // Giving up with a length of 0 means the part was never entered, and that selects the text for
    // unsearched parts over the one that says how far the search got.
    ScanLengthResult unsearched = result(0, 5);
    unsearched.gaveUp = true;
    const zik::ustring parts = SongLengthText({unknown, result(10, 3), unsearched});
    EXPECT_NE(parts.find(u"\nSong 2, starting at order 3:\t0mn10s\nSong 3, starting at order 5:\tunknown, not "
                         u"searched"),
              zik::ustring::npos);
    EXPECT_EQ(parts.find(u"Total"), zik::ustring::npos) << "no total of parts whose ends are unknown";
}

TEST_F(CommandFixture, SaveAsTemplateProposesTheFirstFreeName)
{
    host.settings.userTemplateFolder = folder.File("TemplateModules/");
    std::filesystem::create_directories(folder.Path() / "TemplateModules");
    // Numbers 0 and 1 are taken, so 2 is the first free one. The content doesn't matter, as only
    // the existence of the names counts.
    WriteWholeFile(folder.File("TemplateModules/newTemplate0.it"), "x");
    WriteWholeFile(folder.File("TemplateModules/newTemplate1.it"), "x");
    auto doc = NewDoc(MOD_TYPE_IT);
    // The answer differs from the proposed name, which shows that the file goes where the user
    // chose and not where the proposal pointed.
    host.saveAnswer = folder.File("TemplateModules/mine.it");
    doc->OnSaveAsTemplate();
    ASSERT_EQ(host.dialogRequests.size(), 1u);
    EXPECT_EQ(host.dialogRequests[0].defaultFileName.ToWide(), u"newTemplate2.it");
    EXPECT_EQ(host.dialogRequests[0].startFolder, host.settings.userTemplateFolder);
    EXPECT_TRUE(folder.File("TemplateModules/mine.it").IsFile());
    EXPECT_EQ(host.templateMenus, 1);
    EXPECT_TRUE(doc->GetPathName().empty()); // a template is a copy
}

TEST_F(CommandFixture, SaveAsTemplateSaysWhenItCannotMakeTheFolder)
{
    // A plain file can't contain a folder, so creating anything below this name fails whatever the
    // user's rights are.
    WriteWholeFile(folder.File("blocker"), "a file where the folder would go");
    host.settings.userTemplateFolder = folder.File("blocker/TemplateModules/");
    auto doc = NewDoc(MOD_TYPE_IT);
    doc->OnSaveAsTemplate();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // text begins. The rest of the message holds a path that differs from run to run.
    EXPECT_EQ(boxes.boxes[0].text.rfind(u"Error: Unable to create template folder '", 0), 0u);
    // The command stops at the error and never gets as far as asking for a name.
    EXPECT_TRUE(host.dialogRequests.empty());
}

TEST_F(CommandFixture, AppendingSkipsWhatIsNoModuleAndMergesTheRest)
{
    const zik::FilePath module = folder.File("other.it");
    {
        auto other = NewDoc(MOD_TYPE_IT);
        // A second pattern and a two-entry order list give the merge something that visibly
        // lengthens the target's sequence.
        other->GetSoundFile().m_Patterns.CreateAt(1, 32);
        other->GetSoundFile().m_Sequences().assign({0, 1});
        ASSERT_TRUE(other->DoSaveFile(module, true));
    }
    const zik::FilePath junk = folder.File("notes.txt");
    WriteWholeFile(junk, "not a module at all");

    auto doc = NewDoc(MOD_TYPE_IT);
    const ORDERINDEX ordersBefore = doc->GetSoundFile().m_Sequences().GetLength();
    // The good file comes first and the bad one second, and both go through one command. The
    // failure must not undo what was already merged.
    host.openAnswer = {module, junk};
    doc->OnAppendModule();
    EXPECT_GT(doc->GetSoundFile().m_Sequences().GetLength(), ordersBefore);
    EXPECT_TRUE(doc->IsModified());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Append Failures");
    const zik::ustring &text = boxes.boxes[0].text;
    // The two searches together prove that the message occurs exactly once: the first must find
    // it, and the second, starting one character later, must not. Only the text file failed.
    const auto first = text.find(u"Unable to open source file!");
    ASSERT_NE(first, zik::ustring::npos);
    EXPECT_EQ(text.find(u"Unable to open source file!", first + 1), zik::ustring::npos);
}

TEST_F(CommandFixture, MacroLearning)
{
    auto doc = NewDoc(MOD_TYPE_IT);
    MacroConfiguration &macros = doc->GetSoundFile().m_MidiCfg;
    const MacroConfiguration before = macros;
    // The macros that can be learned are numbered 0 to 15, so 16 is one too far. This is ignored
    // silently, while a parameter that can't be assigned is reported in a box.
    doc->LearnMacroForParameter(16, 3); // beyond the parametered macros: nothing at all
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(macros, before);

    doc->LearnMacroForParameter(2, 400);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Macro not assigned for this parameter");

    // Macro 10 is shown as A, its hexadecimal digit.
    doc->LearnMacroForParameter(10, 17);
    EXPECT_EQ(boxes.boxes.back().text, u"Parameter 17 can now be controlled with macro A.");
    EXPECT_EQ(macros.ClassifySFxMacro(10), ParameteredMacroType::PluginParameter);
    EXPECT_EQ(macros.MacroToPluginParameter(10), 17);
    EXPECT_TRUE(doc->IsModified());

    // All macros are searched, not just the requested one. Macro 3 is asked for, but parameter 17
    // already belongs to macro A, so the answer names that one.
    doc->LearnMacroForParameter(3, 17);
    EXPECT_EQ(boxes.boxes.back().text, u"Parameter 17 can already be controlled with macro A.");
    EXPECT_EQ(boxes.boxes.back().caption, u"Macro exists for this parameter");
}

TEST_F(CommandFixture, InstrumentDisplayNames)
{
    auto doc = NewDoc(MOD_TYPE_IT);
    CSoundFile &song = doc->GetSoundFile();
    ASSERT_EQ(doc->AddInstrument(1, kInstrumentIndexInvalid, true), 1);
    Instrument &instrument = *song.m_Instruments[1];
    // Clears the name and then the whole sample map, so that neither can supply a name in the
    // first checks.
    instrument.m_Name[0] = '\0';
    std::fill(instrument.m_SampleMap.begin(), instrument.m_SampleMap.end(), 0);

    // The three calls show the two switches. The first leaves the text empty where "(no name)"
    // would stand, and the second puts the two-digit number in front.
    EXPECT_EQ(doc->InstrumentDisplayName(1, false, false), u"(no name)");
    EXPECT_EQ(doc->InstrumentDisplayName(1, true, false), u"");
    EXPECT_EQ(doc->InstrumentDisplayName(1, false, true), u"01: (no name)");

    // The sample behind C-5 names it once that sample has data.
    instrument.m_SampleMap[60] = 1;
    std::strcpy(song.m_SampleNames[1].data(), "kick");
    // AllocateData takes no size, so the length has to be set before it is called.
    song.m_Samples[1].m_Length = 16;
    song.m_Samples[1].AllocateData();
    // The prefix marks a name borrowed from the sample, as the instrument itself still has none.
    EXPECT_EQ(doc->InstrumentDisplayName(1, true, false), u"s: kick");

    std::strcpy(instrument.m_Name, "Lead");
    // Plugin numbers count from 1 and the slots from 0, so plugin 2 is the slot at index 1 that is
    // named on the next line.
    instrument.m_MixPlugin = 2;
    std::strcpy(song.m_MixPlugins[1].info.name, "Synth");
    EXPECT_EQ(doc->InstrumentDisplayName(1, false, false), u"Lead (Synth)");
    EXPECT_EQ(doc->InstrumentDisplayName(1, false, true), u"01: Lead (Synth)");

    // The last of the 250 slots names its instrument like any other; a number beyond the slots names none.
    std::strcpy(song.m_MixPlugins[kMaxMixPlugins - 1].info.name, "Last");
    // Number 250 reaches index 249, the last slot. 251 and 255 still fit the 8-bit field but lie
    // beyond the slots, so they must be left out of the name without a read past the end.
    const struct
    {
        std::uint8_t plugin;
        const char16_t *shown;
    } limits[] = {{kMaxMixPlugins, u"Lead (Last)"}, {kMaxMixPlugins + 1, u"Lead"}, {255, u"Lead"}};
    for (const auto &limit : limits)
    {
        instrument.m_MixPlugin = limit.plugin;
        EXPECT_EQ(doc->InstrumentDisplayName(1, false, false), limit.shown) << int(limit.plugin);
    }
}

TEST_F(CommandFixture, KeyCommandsOfTheDocument)
{
    auto doc = NewDoc(MOD_TYPE_IT);
    EXPECT_EQ(doc->OnCustomKeyMsg(27), 27);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text.rfind(u"Approximate song length: ", 0), 0u);
    EXPECT_EQ(doc->OnCustomKeyMsg(28), 28);
    EXPECT_NE(boxes.boxes.back().text.find(u"BPM"), zik::ustring::npos);
    // A number the document has no command for and one far out of range both give -1, and neither
    // is treated as an error.
    EXPECT_EQ(doc->OnCustomKeyMsg(10), -1);
    EXPECT_EQ(doc->OnCustomKeyMsg(1000), -1);
}

TEST_F(CommandFixture, SongDialogsGoThroughTheInstalledDialogs)
{
    auto doc = NewDoc(MOD_TYPE_IT);
    CommandUI ui;
    // The result says that the document knows the command, and the enabled flag says whether it
    // can run now. Both are needed, since a known command can be disabled.
    ASSERT_TRUE(doc->OnUpdateDocumentCommand(DocCommand::SongProperties, ui));
    EXPECT_FALSE(ui.enabled); // nothing installed: nothing to open
    EXPECT_FALSE(doc->OnDocumentCommand(DocCommand::SongProperties));

    FakeDialogs dialogs;
    // The channel count is kept within the format's range.
    dialogs.properties = SongPropertiesChoice{MOD_TYPE_IT, 500, {}};
    EXPECT_TRUE(doc->OnDocumentCommand(DocCommand::SongProperties));
    EXPECT_EQ(doc->GetSoundFile().GetNumChannels(), ModSpecs::itEx.channelsMax);
    EXPECT_TRUE(doc->IsModified());

    // The properties dialog has just marked the document as modified. Clearing that lets the next
    // checks see the effect of the macro dialog alone.
    doc->SetModified(false);
    dialogs.acceptMacros = false;
    doc->OnZxxMacros();
    EXPECT_FALSE(doc->IsModified());
    dialogs.acceptMacros = true;
    doc->OnZxxMacros();
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(MacroConfiguration::Text(doc->GetSoundFile().m_MidiCfg.Zxx[5]), "F0F000z");

    EXPECT_EQ(doc->OnCustomKeyMsg(56), 56);
    // Opened from the key, the dialog gets 255 as its slot. The field started at -1, so this also
    // proves that the call arrived.
    EXPECT_EQ(dialogs.mappingSlot, 255);
    EXPECT_EQ(doc->OnCustomKeyMsg(51), 51);
    EXPECT_TRUE(dialogs.managerVisible);
    // The manager is open at this point, so toggling closes it.
    doc->ToggleChannelManager();
    EXPECT_FALSE(dialogs.managerVisible);

    // MOD songs have no macros.
    auto mod = NewDoc(MOD_TYPE_MOD);
    ASSERT_TRUE(mod->OnUpdateDocumentCommand(DocCommand::ZxxMacros, ui));
    EXPECT_FALSE(ui.enabled);
    // The key follows the same rule as the menu entry: in a format without macros it does nothing
    // and returns -1.
    EXPECT_EQ(mod->OnCustomKeyMsg(55), -1);
}

TEST_F(CommandFixture, TempoSwingNeedsTheModernTempoMode)
{
    FakeDialogs dialogs;
    auto doc = NewDoc(MOD_TYPE_NATIVE);
    CSoundFile &song = doc->GetSoundFile();
    // Three rows per beat and an empty swing. The document must fill in one neutral entry for each
    // row before it opens the dialog, hence the three Unity values expected below.
    song.m_DefaultRowsPerBeat = 3;
    song.m_TempoMode = TempoMode::Modern;
    song.m_TempoSwing.clear();
    doc->OnTempoSwing();
    EXPECT_EQ(dialogs.swingSeen, (TempoSwing{TempoSwing::Unity, TempoSwing::Unity, TempoSwing::Unity}));
    // The dialog accepted, so the prepared swing has been stored in the song, which had none
    // before.
    EXPECT_EQ(song.m_TempoSwing.size(), 3u);
    EXPECT_TRUE(doc->IsModified());

    song.m_TempoMode = TempoMode::Classic;
    doc->OnTempoSwing();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Modern tempo mode needs to be enabled in order to edit tempo swing settings.");
    // In the classic mode the document also opens the song properties dialog. The count of 1 shows
    // that the first call, made in the modern mode, didn't open it.
    EXPECT_EQ(dialogs.propertiesShown, 1);
}

} // namespace
