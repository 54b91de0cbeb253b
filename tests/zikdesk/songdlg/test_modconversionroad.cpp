// Song Properties converting an IT song with a long sample to MOD, on the real program: the conversion names the
// sample it shortens, and the Samples page and the saved file agree on its length.

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/songdlg/ModTypeDlg.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <cmath>

namespace
{

class ModConversionRoadTest : public zik::test::MainWindowTest
{
};

TEST_F(ModConversionRoadTest, AnEightSecondSampleIsShortenedListedAndSavedAsShown)
{
    ASSERT_NE(Open(WriteSong("long.it", {MOD_TYPE_IT, 64, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    // The reference stays in use after the conversion, which changes the sample in place; the
    // later checks read the new length through it.
    Sample &sample = song.m_Samples[1];
    sample.m_Flags = SampleFlag::SixteenBit;
    // 8 * 44100 = 352800 frames, far beyond what a MOD sample holds. Length and flags are set
    // before AllocateData(), which takes no arguments and so has to find the size in the sample
    // itself.
    sample.m_Length = 8 * 44100;
    sample.m_C5Rate = 44100;
    ASSERT_NE(sample.AllocateData(), 0u);
    for (std::uint32_t i = 0; i < sample.m_Length; i++)
        sample.GetSample16()[i] = std::int16_t(12000 * std::sin(i / 20.0));
    // Run after the data is filled in, since it prepares the loops from the sample as it stands.
    sample.PrepareLoops(song.m_CompatFlags);
    song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);

    // Leaves out what opening the song has reported. The default answer Yes then accepts the
    // questions the conversion asks.
    User().boxes.clear();
    User().defaultBoxAnswer = MessageBoxResult::Yes;
    // The answer is put in place before the command, because the command runs the dialog modally
    // and returns once it is closed.
    OnNextModal<CModTypeDlg>(
        [](CModTypeDlg &dialog)
        {
            // Picks the entry by the type stored with it, so the test does not depend on the order
            // of the list.
            ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), MOD_TYPE_MOD));
            dialog.accept();
        });
    ASSERT_TRUE(Choose(DocCommand::SongProperties));
    ASSERT_TRUE(Answered());
    ASSERT_EQ(song.GetType(), MOD_TYPE_MOD);
    bool listed = false;
    std::string shown;
    for (const auto &box : User().boxes)
    {
        // The line may stand in any of the boxes. All the texts are collected in `shown`, so that
        // a failure prints what did appear.
        listed |= box.text.find(u"Sample 1 has been shortened from 352800 to 131070 frames") != zik::ustring::npos;
        shown += zik::FromWide(zik::Charset::UTF8, box.text) + "|";
    }
    EXPECT_TRUE(listed) << shown;

    // The Samples page shows what the file will hold.
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    auto *pane = dynamic_cast<CCtrlSamples *>(CChildFrame::GetActiveFrame()->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(sample.m_Length, 131070u);
    // The label groups digits with commas, so "131,070" is turned into "131070" before the search.
    const auto shows = [pane](const QString &text)
    { return QString(pane->InfoLabel().text()).remove(QLatin1Char(',')).contains(text); };
    // Polled, since the label may be filled in from the event loop after the page is shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("len: 131070")); }))
        << pane->InfoLabel().text().toStdString();

    const std::filesystem::path saved = Folder() / "long.mod";
    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(saved).ToWide()};
    User().fileAnswers.push_back(answer);
    ASSERT_TRUE(Choose(MenuCommand::FileSaveAs));
    // The mark is gone once the file has been written, which shows that Save As went through
    // before the file is read.
    ASSERT_FALSE(doc->IsModified());
    const std::string file = Contents(saved);
    // Bytes 42 and 43 are read next: a MOD file starts with a 20-byte title, and the first sample
    // header with a 22-byte name, which puts the length at 42.
    ASSERT_GT(file.size(), 44u);
    // The first sample header's length, in big-endian words.
    const std::uint32_t words = (std::uint8_t(file[42]) << 8) | std::uint8_t(file[43]);
    // The header counts words of two bytes in 16 bits, so the most it can say is 65535 * 2 =
    // 131070, the length the sample was cut to. In the file that is FF FF.
    EXPECT_EQ(words * 2, sample.m_Length);
}

// A MOD song whose sample grew past what the format holds (a long sample loaded into its slot) is saved with
// the sample cut, and Save says so, naming the sample and both lengths. A short sample saves without a word.
TEST_F(ModConversionRoadTest, SavingAMODWithAnOverlongSampleWarnsOfTheCut)
{
    const std::filesystem::path path = WriteSong("long.mod", {MOD_TYPE_MOD, 64, true});
    ASSERT_NE(Open(path), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    ASSERT_EQ(song.GetType(), MOD_TYPE_MOD);
    song.SetSampleName(1, "long loop");
    // Searches for the whole sentence, with slot, name and both lengths, so a warning about
    // another sample or with other numbers does not count.
    const auto warned = [this]
    {
        for (const auto &box : User().boxes)
        {
            if (box.text.find(u"Sample 1 (\"long loop\") is 352800 frames long, but the MOD format holds at most "
                              u"131070 frames") != zik::ustring::npos)
                return true;
        }
        return false;
    };
    // 1000 frames fit and must save without the warning; 352800 do not. Both rounds use the same
    // document, so the second also shows that an earlier save without a cut does not silence the
    // warning.
    for (const std::uint32_t length : {1000u, 352800u})
    {
        Sample &sample = song.m_Samples[1];
        sample.m_Flags = SampleFlag::SixteenBit;
        sample.m_Length = length;
        sample.m_C5Rate = 44100;
        ASSERT_NE(sample.AllocateData(), 0u);
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
        // The sample was written directly into the song, which does not mark the document. With
        // the mark set here, its absence after Save shows that the save took place.
        doc->SetModified(true);

        User().boxes.clear();
        ASSERT_TRUE(Choose(MenuCommand::FileSave));
        ASSERT_FALSE(doc->IsModified());
        EXPECT_EQ(warned(), length > 131070u) << length;
        const std::string file = Contents(path);
        ASSERT_GT(file.size(), 44u);
        const std::uint32_t words = (std::uint8_t(file[42]) << 8) | std::uint8_t(file[43]);
        // 1000 frames are stored as 500 words and read back in full; 352800 are held to 65535
        // words, which is 131070.
        EXPECT_EQ(words * 2, std::min(length, 131070u));
    }
}

// Song Properties converting a song with unsaved changes from IT to XM: the window's title takes the new name at
// once, the one the save dialog offers.
TEST_F(ModConversionRoadTest, TheWindowTitleTakesTheNewExtensionAtOnce)
{
    ASSERT_NE(Open(WriteSong("tune.it", {MOD_TYPE_IT, 64, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    // The mark puts the "*" behind the name in the title. It has to survive the conversion, as the
    // new title is checked with the star as well.
    doc->SetModified(true);
    CChildFrame *frame = CChildFrame::GetActiveFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->windowTitle().startsWith(QStringLiteral("tune.it*")));
    User().defaultBoxAnswer = MessageBoxResult::Yes;
    OnNextModal<CModTypeDlg>(
        [](CModTypeDlg &dialog)
        {
            ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), MOD_TYPE_XM));
            dialog.accept();
        });
    ASSERT_TRUE(Choose(DocCommand::SongProperties));
    ASSERT_TRUE(Answered());
    ASSERT_EQ(doc->GetSoundFile().GetType(), MOD_TYPE_XM);
    // No save has taken place yet: the new extension comes from the conversion alone.
    EXPECT_TRUE(frame->windowTitle().startsWith(QStringLiteral("tune.xm*"))) << frame->windowTitle().toStdString();

    User().fileAnswers.push_back({}); // the user cancels the dialog
    // Emptied, so that back() below is the request of this Save As.
    User().fileRequests.clear();
    // The result is not checked, because the user cancels; what matters is the name the dialog was
    // opened with.
    Choose(MenuCommand::FileSaveAs);
    ASSERT_FALSE(User().fileRequests.empty());
    // The request may carry a folder, so just the name part is compared.
    EXPECT_EQ(zik::FilePath(User().fileRequests.back().fileName).NamePart().ToWide(), u"tune.xm");
}

// Each loss a conversion makes beyond its fixed warnings is named in the list after them; a song without any such
// loss gets none of these lines.
TEST_F(ModConversionRoadTest, EveryLossIsNamedAfterTheFixedWarnings)
{
    using EC = EffectCommand;
    using VC = VolumeCommand;
    struct Case
    {
        const char *name;
        MODTYPE to;
        std::function<void(CSoundFile &)> change;
        const char16_t *line; // null: none of the lines below
    };
    // Channel 1 of pattern 0. The cases below pick the row and change the cell in place.
    const auto cell = [](CSoundFile &song, std::uint32_t row) -> PatternCell & { return song.m_Patterns[0].GetCell(row, 1); };
    const auto withData = [](CSoundFile &song, SAMPLEINDEX slot, std::uint32_t frames)
    {
        Sample &sample = song.m_Samples[slot];
        sample.m_Flags = SampleFlag::SixteenBit;
        sample.m_Length = frames;
        sample.m_C5Rate = 44100;
        ASSERT_NE(sample.AllocateData(), 0u);
        sample.PrepareLoops(song.m_CompatFlags);
        // The count has to reach the slot: for slot 100 it rises to 100, so the song has a sample
        // above the 99 that S3M keeps.
        song.m_NumSamples = std::max(song.m_NumSamples, slot);
    };
    // Every case starts from the same IT song, and the first leaves it alone. Its null line turns
    // the check around: none of the loss lines may appear, which shows that the lines in the other
    // cases come from their change.
    const Case cases[] = {
        {"nothing lost", MOD_TYPE_XM, [](CSoundFile &) {}, nullptr},
        {"a note above B-8 to XM", MOD_TYPE_XM, [&](CSoundFile &song) { cell(song, 1).note = 120; },
         u"Notes outside the range of the new format have been removed."},
        {"a note below C-1 to S3M", MOD_TYPE_S3M, [&](CSoundFile &song) { cell(song, 1).note = 5; },
         u"Notes outside the range of the new format have been removed."},
        {"a note cut to XM", MOD_TYPE_XM, [&](CSoundFile &song) { cell(song, 1).note = Notes::NoteCut; },
         u"Note cuts and note-offs the new format lacks have been replaced by volume 0, which does not stop the note."},
        {"an effect without a letter in XM", MOD_TYPE_XM,
         [&](CSoundFile &song) { cell(song, 1).command = EC::ChannelVolume, cell(song, 1).param = 0x20; },
         u"Effects the new format has no command for have been removed."},
        {"a volume command without a letter in XM", MOD_TYPE_XM,
         [&](CSoundFile &song)
         {
             cell(song, 1).volcmd = VC::PortaUp, cell(song, 1).vol = 4;
             // The effect column is filled too. If it were free, the volume command could be moved
             // there instead of being lost.
             cell(song, 1).command = EC::Vibrato, cell(song, 1).param = 0x44;
         },
         u"Volume commands the new format has no command for have been removed."},
        {"the volume column beside an effect to MOD", MOD_TYPE_MOD,
         [&](CSoundFile &song)
         {
             cell(song, 1).volcmd = VC::Volume, cell(song, 1).vol = 32;
             // As above, the vibrato occupies the one column MOD has, so the volume of 32 has
             // nowhere to go.
             cell(song, 1).command = EC::Vibrato, cell(song, 1).param = 0x44;
         },
         u"MOD has no volume column: volume commands that could not move into the effect column have been removed."},
        {"sample 100 to S3M", MOD_TYPE_S3M, [&](CSoundFile &song) { withData(song, 100, 16); },
         u"Samples above 99 will be lost when saving as S3M."},
        {"pattern 100 to S3M", MOD_TYPE_S3M, [](CSoundFile &song) { ASSERT_TRUE(song.m_Patterns.CreateAt(100, 64)); },
         u"Patterns above 99 will be lost when saving as S3M."},
        {"an order naming pattern 130 to MOD", MOD_TYPE_MOD,
         [](CSoundFile &song)
         {
             ASSERT_TRUE(song.m_Patterns.CreateAt(130, 64));
             // The pattern is named in the order list, not just created: the warning is about
             // order items, and item 130 lies above the 127 that MOD can hold.
             song.m_Sequences().assign({0, 1, 130});
         },
         u"Order items naming patterns above 127 will be lost when saving as MOD."},
        {"a sample's global volume to XM", MOD_TYPE_XM,
         [&](CSoundFile &song)
         {
             // Puts real data into slot 1, so the setting changed next belongs to a sample that
             // exists.
             withData(song, 1, 16);
             song.m_Samples[1].m_GlobalVolume = 32;
         },
         u"Sample global volume is not supported by the new format: every sample now plays at full global volume."},
        {"a sample's own panning to S3M", MOD_TYPE_S3M,
         [&](CSoundFile &song)
         {
             withData(song, 1, 16);
             song.m_Samples[1].m_Flags |= SampleFlag::Panning;
         },
         u"Sample panning is not supported by the new format."},
        {"instrument settings XM has no place for", MOD_TYPE_XM,
         [](CSoundFile &song)
         {
             if (song.m_Instruments[1] == nullptr)
             {
                 // The song keeps instruments as raw pointers and owns them, hence release(). A
                 // new one is made just when the slot is empty, as overwriting the pointer would
                 // leak the old one.
                 song.m_Instruments[1] = std::make_unique<Instrument>(1).release();
                 song.m_NumInstruments = std::max<INSTRUMENTINDEX>(song.m_NumInstruments, 1);
             }
             Instrument &instrument = *song.m_Instruments[1];
             // Five settings are changed at once, because they are expected in a single line that
             // lists all of them, in an order of its own and not the one used here.
             instrument.m_NewNoteAction = 1;
             instrument.m_PitchPanSeparation = 4;
             instrument.m_GlobalVolume = 32;
             instrument.m_Flags |= InstrumentFlag::Panning;
             instrument.m_FilterCutoff = 0x80 | 60;
         },
         u"XM has no place for these instrument settings, which have been reset: new note action, filter, "
         u"pitch/pan separation, global volume, panning."},
        {"a loop beyond the MOD cut", MOD_TYPE_MOD,
         [&](CSoundFile &song)
         {
             withData(song, 1, 8 * 44100);
             // The loop from 200000 to 300000 lies wholly behind the cut at 131070, so nothing of
             // it can be kept. The sample is made 352800 frames long so that the loop is valid
             // before the conversion.
             song.m_Samples[1].SetLoopPoints(200000, 300000, true, false, song.m_CompatFlags);
         },
         u"Sample 1 has lost its loop, which lay beyond the cut."},
        {"a stop item to MOD", MOD_TYPE_MOD, [](CSoundFile &song) { song.m_Sequences().assign({0, kOrderStop, 1}); },
         u"Stop items (\"---\") are not supported by the new format and have been removed from the order list: the "
         u"song now plays on past them."},
        {"a stop item to XM", MOD_TYPE_XM, [](CSoundFile &song) { song.m_Sequences().assign({0, kOrderStop, 1}); },
         u"Stop items (\"---\") are not supported by the new format and have been removed from the order list: the "
         u"song now plays on past them."},
        {"a skip item to MOD", MOD_TYPE_MOD, [](CSoundFile &song) { song.m_Sequences().assign({0, kOrderSkip, 1}); },
         u"Skip items (\"+++\") are not supported by the new format and have been removed from the order list: the "
         u"orders after them have moved up, and position jumps name them at their new places."},
        {"a skip item to XM", MOD_TYPE_XM, [](CSoundFile &song) { song.m_Sequences().assign({kOrderSkip, 0, 1}); },
         u"Skip items (\"+++\") are not supported by the new format"},
    };
    // One fragment from each kind of loss line, short enough to match all its variants. They are
    // used for the case without a line; a new kind of message needs its fragment here, or that
    // case would not notice it appearing by mistake.
    const char16_t *newLines[] = {u"outside the range", u"Note cuts", u"no command for", u"volume column",
                                  u"will be lost when saving as", u"above 127", u"Sample global volume",
                                  u"Sample panning", u"no place for", u"lost its loop", u"Stop items", u"Skip items",
                                  u"auto-vibrato has been limited", u"sample offsets", u"hold no plug-ins",
                                  u"undo history"};
    int number = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The number gives each case a file of its own: loss0.it, loss1.it and so on.
        ASSERT_NE(Open(WriteSong("loss" + std::to_string(number++) + ".it", {MOD_TYPE_IT, 64, true})), nullptr);
        CModDoc *doc = ActiveDocument();
        CSoundFile &song = doc->GetSoundFile();
        c.change(song);
        // Cleared after the song is open and changed, so that what is collected comes from the
        // conversion.
        User().boxes.clear();
        User().defaultBoxAnswer = MessageBoxResult::Yes;
        OnNextModal<CModTypeDlg>(
            [&c](CModTypeDlg &dialog)
            {
                ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), c.to));
                dialog.accept();
            });
        ASSERT_TRUE(Choose(DocCommand::SongProperties));
        ASSERT_TRUE(Answered());
        ASSERT_EQ(song.GetType(), c.to);
        std::u16string shown;
        // The "|" behind each text keeps a match from running across two boxes.
        for (const auto &box : User().boxes)
            shown += box.text + u"|";
        const std::string text = zik::FromWide(zik::Charset::UTF8, shown);
        // The expected text need not be the whole message: the last skip case gives just the
        // beginning of its line.
        if (c.line)
            EXPECT_NE(shown.find(c.line), std::u16string::npos) << text;
        else
            for (const char16_t *line : newLines)
                EXPECT_EQ(shown.find(line), std::u16string::npos) << text;
        // Closed, so that the next round begins with its own song as the active one.
        ASSERT_TRUE(Choose(MenuCommand::FileClose));
    }
}

// What the new format's limits change beyond the cells, each named in its own line: the case's song is opened from a
// file of its own type, changed, and converted from Song Properties; `check` looks at the converted song.
TEST_F(ModConversionRoadTest, WhatTheNewFormatsLimitsChangeIsNamed)
{
    struct Case
    {
        const char *name;
        MODTYPE from, to;
        // Takes the document as well as the song because the undo case needs the document's
        // pattern undo; the other cases change the song alone.
        std::function<void(CModDoc &, CSoundFile &)> change;
        const char16_t *line;
        // May be empty, in which case the line in the boxes is all that is tested.
        std::function<void(const CSoundFile &)> check;
    };
    const auto withData = [](CSoundFile &song, SAMPLEINDEX slot)
    {
        Sample &sample = song.m_Samples[slot];
        sample.m_Length = 64;
        ASSERT_NE(sample.AllocateData(), 0u);
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = std::max(song.m_NumSamples, slot);
    };
    // Gives instrument 1 and creates it where the song has none, so a case can call it several
    // times and reach the same object. The song takes ownership of the raw pointer.
    const auto instrument = [](CSoundFile &song) -> Instrument &
    {
        if (song.m_Instruments[1] == nullptr)
            song.m_Instruments[1] = std::make_unique<Instrument>(1).release();
        song.m_NumInstruments = std::max<INSTRUMENTINDEX>(song.m_NumInstruments, 1);
        return *song.m_Instruments[1];
    };
    const auto cell = [](CSoundFile &song) -> PatternCell & { return song.m_Patterns[0].GetCell(1, 1); };
    // Counts over the whole order list, so an item left at its end is found too.
    const auto noOrder = [](const CSoundFile &song, PATTERNINDEX item)
    {
        const Sequence &order = song.m_Sequences();
        EXPECT_EQ(std::count(order.begin(), order.end(), item), 0);
    };
    // m_DefaultTempo is in steps of 1/10000: 9000000 is the tempo 900 named in the message, and
    // 512, the highest IT takes, is 5120000. The message gives the plain tempo, while the check
    // reads the stored number.
    const Case cases[] = {
        {"an XM tempo of 900 to IT", MOD_TYPE_XM, MOD_TYPE_IT, [](CModDoc &, CSoundFile &song) { song.m_DefaultTempo = 9000000; },
         u"The tempo 900 lies outside the range of the new format and has become 512.",
         [](const CSoundFile &song) { EXPECT_EQ(song.m_DefaultTempo, 5120000u); }},
        {"an IT speed of 40 to XM", MOD_TYPE_IT, MOD_TYPE_XM, [](CModDoc &, CSoundFile &song) { song.m_DefaultSpeed = 40; },
         u"The speed 40 lies outside the range of the new format and has become 31.",
         [](const CSoundFile &song) { EXPECT_EQ(song.m_DefaultSpeed, 31u); }},
        {"an IT tempo of 300 to S3M", MOD_TYPE_IT, MOD_TYPE_S3M, [](CModDoc &, CSoundFile &song) { song.m_DefaultTempo = 3000000; },
         u"The tempo 300 lies outside the range of the new format and has become 255.", {}},
        {"a deep, fast, random auto-vibrato to XM", MOD_TYPE_IT, MOD_TYPE_XM,
         [&](CModDoc &, CSoundFile &song)
         {
             withData(song, 1);
             // All three values are beyond XM, so a single line has to name all three limits:
             // depth 40 becomes 15, rate 100 becomes 63, and type 4, the random waveform, becomes
             // 0, the sine.
             song.m_Samples[1].m_VibratoType = 4;
             song.m_Samples[1].m_VibratoDepth = 40;
             song.m_Samples[1].m_VibratoRate = 100;
         },
         u"Sample auto-vibrato has been limited to what XM holds: depth 15, rate 63, and no random waveform (it is now a "
         u"sine).",
         [](const CSoundFile &song)
         {
             EXPECT_EQ(song.m_Samples[1].m_VibratoDepth, 15);
             EXPECT_EQ(song.m_Samples[1].m_VibratoType, 0);
         }},
        {"a native instrument's volume ramping and filter mode to IT", MOD_TYPE_NATIVE, MOD_TYPE_IT,
         [&](CModDoc &, CSoundFile &song)
         {
             // The native format keeps both settings but IT does not, so they are expected
             // together in one line. The check looks at the ramping, which goes back to 0.
             instrument(song).m_VolumeRamping = 20;
             instrument(song).m_FilterMode = 1;
         },
         u"IT has no place for these instrument settings, which have been reset: volume ramping, filter mode.",
         [](const CSoundFile &song) { EXPECT_EQ(song.m_Instruments[1]->m_VolumeRamping, 0); }},
        {"an IT instrument's MIDI channel 17 and pitch wheel depth 48 to XM", MOD_TYPE_IT, MOD_TYPE_XM,
         [&](CModDoc &, CSoundFile &song)
         {
             instrument(song).m_MidiChannel = 17;
             // "Reset" does not mean zero here: the depth of 48 is brought down to 36, as the
             // check shows.
             instrument(song).m_MidiPitchWheelDepth = 48;
         },
         u"XM has no place for these instrument settings, which have been reset: MIDI channel, pitch wheel depth.",
         [](const CSoundFile &song) { EXPECT_EQ(song.m_Instruments[1]->m_MidiPitchWheelDepth, 36); }},
        {"pattern 240 to IT", MOD_TYPE_NATIVE, MOD_TYPE_IT,
         [](CModDoc &, CSoundFile &song) { ASSERT_TRUE(song.m_Patterns.CreateAt(240, 64)); },
         u"Patterns above 239 will be lost when saving as IT.", {}},
        {"pattern 256 to XM", MOD_TYPE_NATIVE, MOD_TYPE_XM,
         [](CModDoc &, CSoundFile &song) { ASSERT_TRUE(song.m_Patterns.CreateAt(256, 64)); },
         u"Patterns above 255 will be lost when saving as XM.", {}},
        {"a reverse offset to IT", MOD_TYPE_NATIVE, MOD_TYPE_IT,
         [&](CModDoc &, CSoundFile &song) { cell(song).command = EffectCommand::ReverseOffset, cell(song).param = 0x20; },
         u"Reverse and percentage sample offsets are not supported by the new format and have become plain sample "
         u"offsets.",
         [&](const CSoundFile &song)
         { EXPECT_EQ(song.m_Patterns[0].GetCell(1, 1).command, EffectCommand::SampleOffset); }},
        {"a percentage offset to XM", MOD_TYPE_NATIVE, MOD_TYPE_XM,
         [&](CModDoc &, CSoundFile &song) { cell(song).command = EffectCommand::OffsetPercentage, cell(song).param = 0x40; },
         u"Reverse and percentage sample offsets are not supported by the new format", {}},
        {"a plug-in to MOD", MOD_TYPE_IT, MOD_TYPE_MOD,
         [](CModDoc &, CSoundFile &song) { song.m_MixPlugins[2].info.pluginId1 = 0x1234; },
         u"MOD files hold no plug-ins: the song's plug-ins will be lost when saving.", {}},
        {"a plug-in to S3M", MOD_TYPE_IT, MOD_TYPE_S3M,
         [](CModDoc &, CSoundFile &song) { song.m_MixPlugins[0].info.pluginId2 = 0x1234; },
         u"S3M files hold no plug-ins: the song's plug-ins will be lost when saving.", {}},
        {"two native sequences to XM", MOD_TYPE_NATIVE, MOD_TYPE_XM,
         [](CModDoc &, CSoundFile &song)
         {
             // XM holds one sequence, so {0} and {1} are joined with a stop item between them, and
             // that item is then removed because XM has none: {0, stop, 1} becomes {0, 1}. This is
             // why the stop line is expected although no case step sets a stop item, and why the
             // trimmed length is 2.
             song.m_Sequences().assign({0});
             const SEQUENCEINDEX added = song.m_Sequences.AppendSequence();
             song.m_Sequences(added).assign({1});
             // Sequence 0 is made current again, so the conversion starts from the first sequence
             // and not from the one just added.
             song.m_Sequences.SetCurrentSequence(0);
         },
         u"Stop items (\"---\") are not supported by the new format and have been removed from the order list: the "
         u"song now plays on past them.",
         [&](const CSoundFile &song)
         {
             EXPECT_EQ(song.m_Sequences.GetNumSequences(), 1);
             EXPECT_EQ(song.m_Sequences().GetLengthTailTrimmed(), 2);
             noOrder(song, kOrderStop);
         }},
        {"an edit's undo step", MOD_TYPE_IT, MOD_TYPE_XM,
         [](CModDoc &doc, CSoundFile &) { ASSERT_TRUE(doc.GetPatternUndo().PrepareWholePattern(0, "Edit")); },
         u"The pattern undo history has been cleared.", {}},
    };
    int number = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The source types differ here, so the extension is taken from the specifications of
        // `from`; an XM case is written as "limit0.xm".
        const std::string extension = ModSpecs::ForType(c.from).extension;
        ASSERT_NE(Open(WriteSong("limit" + std::to_string(number++) + "." + extension, {c.from, 64, true})), nullptr);
        CModDoc *doc = ActiveDocument();
        CSoundFile &song = doc->GetSoundFile();
        c.change(*doc, song);
        User().boxes.clear();
        // Set anew in each round, because the end of the loop changes it to No.
        User().defaultBoxAnswer = MessageBoxResult::Yes;
        OnNextModal<CModTypeDlg>(
            [&c](CModTypeDlg &dialog)
            {
                ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), c.to));
                dialog.accept();
            });
        ASSERT_TRUE(Choose(DocCommand::SongProperties));
        ASSERT_TRUE(Answered());
        ASSERT_EQ(song.GetType(), c.to);
        std::u16string shown;
        for (const auto &box : User().boxes)
            shown += box.text + u"|";
        EXPECT_NE(shown.find(c.line), std::u16string::npos) << zik::FromWide(zik::Charset::UTF8, shown);
        // Looks at the song itself: a message could be right while the value it speaks of was left
        // unchanged.
        if (c.check)
            c.check(song);
        // The song now has unsaved changes, and closing may ask about them. No lets it close
        // without writing the converted song.
        User().defaultBoxAnswer = MessageBoxResult::No;
        ASSERT_TRUE(Choose(MenuCommand::FileClose));
    }
}

// IT to MOD turns each sample's rate into transpose and finetune: the sample's "Song Conversion" step, undone from
// the Edit menu on the Samples page, gives the sample back as it was.
TEST_F(ModConversionRoadTest, UndoingASamplesConversionGivesItsPitchBack)
{
    ASSERT_NE(Open(WriteSong("pitch.it", {MOD_TYPE_IT, 64, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    CSoundFile &song = doc->GetSoundFile();
    Sample &sample = song.m_Samples[1];
    sample.m_Flags = 0;
    sample.m_Length = 64;
    // 12 * log2(5) is about 27.9, so this rate lies no whole number of semitones above 8363.
    // Transpose alone cannot express it, and finetune has to take part as well.
    sample.m_C5Rate = 8363 * 5;
    ASSERT_NE(sample.AllocateData(), 0u);
    sample.PrepareLoops(song.m_CompatFlags);
    song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
    // Kept before the conversion, which writes its results into the same Sample that `sample`
    // refers to.
    const std::int8_t transpose = sample.m_Transpose, finetune = sample.m_Finetune;
    const std::uint32_t rate = sample.m_C5Rate;

    User().defaultBoxAnswer = MessageBoxResult::Yes;
    OnNextModal<CModTypeDlg>(
        [](CModTypeDlg &dialog)
        {
            ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), MOD_TYPE_MOD));
            dialog.accept();
        });
    ASSERT_TRUE(Choose(DocCommand::SongProperties));
    ASSERT_EQ(song.GetType(), MOD_TYPE_MOD);
    // The step has to be there first; otherwise the checks at the end could pass for a conversion
    // that changed nothing.
    ASSERT_TRUE(doc->GetSampleUndo().CanUndo(1));
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    // Lets queued events run, so that the page is really in front when the menu command looks for
    // something to undo.
    QCoreApplication::processEvents();
    ASSERT_TRUE(Choose(57643)); // Edit > Undo
    QCoreApplication::processEvents();
    // One undo must use up the history: the conversion leaves a single step for the sample, and
    // all three values come back with it.
    EXPECT_FALSE(doc->GetSampleUndo().CanUndo(1));
    EXPECT_EQ(sample.m_C5Rate, rate);
    EXPECT_EQ(sample.m_Transpose, transpose);
    EXPECT_EQ(sample.m_Finetune, finetune);
}

} // namespace
