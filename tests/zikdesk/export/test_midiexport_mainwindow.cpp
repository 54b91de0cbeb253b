// File > Export as MIDI as the user reaches it in the running program.

#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/export/MidiFileWalk.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/exportui/DoMidiConvert.h"
#include "zikdesk/exportui/ModToMidi.h"
#include "zikdesk/exportui/ProgramExportServices.h"

#include <QPushButton>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using zik::test::MainWindowTest;

TEST_F(MainWindowTest, ExportAsMidiFromTheFileMenu)
{
    // The program's export services, as its start-up installs them (the fixture's parts leave them out).
    ASSERT_NE(App().GetSettings(), nullptr);
    ProgramExportServices services(*App().GetSettings());
    IExportServices::Install(&services);
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    ASSERT_NE(song.m_Instruments[1], nullptr);
    // The notes play instrument 1.
    for (PATTERNINDEX p = 0; p < 2; p++)
        for (std::uint32_t row = 0; row < 8; row++)
            song.m_Patterns[p].GetCell(row, 0).instr = 1;
    const auto instruments = song.m_Instruments;
    const std::filesystem::path target = Folder() / "song.mid";
    WriteFile("song.mid", "old file");
    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(target).ToWide()};

    // Cancel in the settings: nothing is written.
    User().fileAnswers.push_back(answer);
    OnNextModal<CModToMidi>([](CModToMidi &dialog) { dialog.reject(); });
    ASSERT_TRUE(Choose(DocCommand::ExportMidi));
    EXPECT_TRUE(Answered());
    EXPECT_EQ(ReadFile(target), "old file");

    // Stop in the progress window: a complete file of what was rendered replaces the old one, and says so. A
    // long song, so that the window gets to see the button.
    const std::vector<PATTERNINDEX> orders(song.m_Sequences().begin(), song.m_Sequences().end());
    song.m_Sequences().assign(400, orders.front());
    User().fileAnswers.push_back(answer);
    OnNextModal<CModToMidi>([this](CModToMidi &dialog) {
        OnNextModal<CDoMidiConvert>([](CDoMidiConvert &progress) { progress.GetStopButton().click(); });
        dialog.accept();
    });
    ASSERT_TRUE(Choose(DocCommand::ExportMidi));
    EXPECT_TRUE(Answered()) << "the progress window was stopped";
    const miditest::Smf stopped = miditest::Walk(ReadFile(target));
    ASSERT_TRUE(stopped.ok) << stopped.error;
    ASSERT_GE(stopped.tracks.size(), 2u);
    EXPECT_EQ(miditest::UnpairedNote(stopped.tracks[1]), "");
    EXPECT_LT(stopped.tracks[0].back().tick, 400u * 480u) << "it ends where the export was stopped";
    ASSERT_EQ(User().boxes.size(), 1u);
    EXPECT_EQ(User().boxes[0].text, u"The export was stopped. The file holds what was rendered until then.");

    // OK all the way: a complete file with the song's notes, and the song as it was.
    song.m_Sequences().assign(orders.begin(), orders.end());
    User().fileAnswers.push_back(answer);
    OnNextModal<CModToMidi>([](CModToMidi &dialog) { dialog.accept(); });
    ASSERT_TRUE(Choose(DocCommand::ExportMidi));
    const miditest::Smf smf = miditest::Walk(ReadFile(target));
    ASSERT_TRUE(smf.ok) << smf.error;
    EXPECT_EQ(smf.format, 1);
    EXPECT_EQ(smf.division, 480);
    ASSERT_GE(smf.tracks.size(), 2u);
    EXPECT_EQ(miditest::WithStatus(smf.tracks[1], 0x90).size(), 16u); // a note on every row of the two patterns
    // Each note ends at the next: a note-off for every note-on, none for a note that never sounded.
    for (std::size_t t = 1; t < smf.tracks.size(); t++)
        EXPECT_EQ(miditest::UnpairedNote(smf.tracks[t]), "") << "track " << t;
    EXPECT_EQ(miditest::WithStatus(smf.tracks[1], 0x80).size(), 16u);
    EXPECT_EQ(song.m_Instruments, instruments);
    const auto entries = Entries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::filesystem::path &p) { return p.filename().string().rfind("song.mid", 0) == 0; }),
              1); // no temporary file left beside it
}
