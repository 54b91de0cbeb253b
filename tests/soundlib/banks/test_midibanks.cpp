// A MIDI file takes its instruments from a real SoundFont beside it once the bank access is installed.

#include "common/FileStreams.h"
#include "soundlib/Sndfile.h"
#include "soundlib/banks/MidiBankAccess.h"
#include "soundlib/formats/MIDIReader.h"
#include "soundlib/model/Instrument.h"
#include "tests/soundlib/banks/BankBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace BankBuilder;

// Loads the same file twice, with bank access cleared and then installed, so the difference can
// come from nothing but the access.
TEST(MidiBanks, SongTakesItsPianoFromTheBankBesideIt)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zik_midi_real_bank";
    // The directory name is fixed, so leftovers of a run that stopped early have to go first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const Sf2Instrument piano{"piano", {{{53, 0}}}};
    const FileBytes bank = Sf2({{"Grand", 0, 0, {{{41, 0}}}}}, {piano}, {{"s", std::vector<int16_t>(400, 9000)}});
    {
        // The inner scope closes the stream, which puts the bytes on disk before a load reads
        // them.
        std::ofstream out(dir / "song.sf2", std::ios::binary);
        out << bank.Str();
    }
    // Program 0 on channel 1, one note.
    const std::vector<uint8_t> track = {0x00, 0xC0, 0x00, 0x00, 0x90, 60,   100, 0x30,
                                        0x80, 60,   0,    0x30, 0xFF, 0x2F, 0x00};
    // Format 0 with one track and 96 ticks a quarter note. The track length fills just the last of
    // its four bytes, so the track must stay under 256 bytes; it has 15.
    std::vector<uint8_t> smf = {'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
                                1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, uint8_t(track.size())};
    smf.insert(smf.end(), track.begin(), track.end());
    {
        std::ofstream out(dir / "song.mid", std::ios::binary);
        out.write(reinterpret_cast<const char *>(smf.data()), std::streamsize(smf.size()));
    }

    const auto load = [&]
    {
        zik::FileSource source(zik::FilePath::FromStdPath(dir / "song.mid"));
        auto song = std::make_unique<CSoundFile>();
        // EXPECT and not ASSERT, because a fatal assertion cannot return from a lambda that yields
        // a value.
        EXPECT_TRUE(song->LoadFromFile(zik::MakeFileCursor(source), LoadFlags::Complete));
        return song;
    };
    // The access outlives a single test, so it is cleared here in case it was set before.
    SetMidiSoundBankAccess({});
    const auto without = load();
    ASSERT_GE(without->GetNumInstruments(), 1);
    EXPECT_FALSE(without->m_Samples[1].HasData()) << "no file is a bank before the access is installed";

    InstallMidiSoundBankAccess();
    const auto with = load();
    // Cleared before the assertions, since a failing one leaves the test at once and would pass
    // the access on to later tests.
    SetMidiSoundBankAccess({});
    ASSERT_GE(with->GetNumInstruments(), 1);
    const Instrument &instrument = *with->m_Instruments[1];
    EXPECT_TRUE(with->m_Samples[instrument.m_SampleMap[60]].HasData());
    std::filesystem::remove_all(dir);
}
