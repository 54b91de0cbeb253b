// ITS and ITI files: the sample the chain takes out of an instrument, the placement of an instrument's samples,
// external sample paths, and the ITI writer read back.

#include "common/FileStreams.h"
#include "soundlib/formats/ITRecords.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/load/SampleImport.h"
#include "soundlib/model/Instrument.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/samplefiles/FileBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

// An 80-byte ITS header for an 8-bit signed mono sample of `length` frames at `dataOffset`.
FileBytes ITSHeader(const std::string &name, uint32_t length, uint32_t dataOffset, uint8_t cvt = 1)
{
    FileBytes h;
    // These fields take 48 bytes, the seven 32-bit ones below 28 and the vibrato bytes 4, which
    // makes 80. The flag 0x01 says that the sample has data, and bit 0 of the conversion byte that
    // its values are signed.
    h.Text("IMPS").Field("file.its", 13).U8(64).U8(0x01).U8(64).Field(name, 26).U8(cvt).U8(32);
    h.U32(length).U32(0).U32(0).U32(8363).U32(0).U32(0).U32(dataOffset).U8(0).U8(0).U8(0).U8(0);
    return h;
}

// A 554-byte ITI header whose notes 1..120 use the given file samples (1-based, 0 none).
FileBytes ITIHeader(const std::vector<uint8_t> &noteSamples, uint8_t count)
{
    FileBytes h;
    h.Text("IMPI").Field("inst.iti", 13).U8(0).U8(0).U8(0).U16(256).U8(0).U8(60).U8(128).U8(0x80).U8(0).U8(0);
    // The sample count lands at offset 30, and the six bytes after the name bring the header to
    // offset 64, where the note table begins. The writer's test below reads both offsets.
    h.U16(0x0214).U8(count).U8(0).Field("An instrument", 26).U8(0).U8(0).U8(0).U8(0xFF).U8(0).U8(0);
    // Two bytes per note: the note to play, here the note itself, and the file sample. Notes
    // beyond the given vector get 0.
    for (int n = 0; n < 120; n++)
        h.U8(n).U8(n < int(noteSamples.size()) ? noteSamples[n] : 0);
    // The rest, envelopes included, is zero, so the envelopes are off.
    h.Zeros(554 - h.Size());
    return h;
}

// An ITI file with one 4-frame sample per header, whose values are 10 x its file number.
FileBytes ITIFile(const std::vector<uint8_t> &noteSamples, uint8_t headerCount, uint8_t samples)
{
    // headerCount goes into the header as given and may differ from the number of samples really
    // written.
    FileBytes file = ITIHeader(noteSamples, headerCount);
    // The data follows all the sample headers. Three samples start it at 554 + 240 = 794, and
    // their own data lies at 794, 798 and 802.
    const uint32_t dataStart = 554 + 80 * samples;
    for (uint8_t s = 0; s < samples; s++)
        file.Bytes(ITSHeader("Sample " + std::to_string(s + 1), 4, dataStart + 4 * s));
    for (uint8_t s = 0; s < samples; s++)
        file.U8(10 * (s + 1)).U8(10 * (s + 1)).U8(10 * (s + 1)).U8(10 * (s + 1));
    return file;
}

// Keeps the level and text of the messages in the order they came, so that a test can compare them
// exactly or check that there were none.
struct LogRecorder final : ILog
{
    std::vector<std::pair<int, zik::ustring>> messages;
    void AddToLog(int level, const zik::ustring &text) override { messages.emplace_back(level, text); }
};

} // namespace

TEST(ReadITIInstrument, MapAndHeaderCountDecideHowManySamplesAreRead)
{
    // Notes use file samples 1 and 3, the header says 2: three headers are read.
    std::vector<uint8_t> notes(120, 1);
    // The index counts from 0, so this is note 71. The highest number in the map, 3, outdoes the
    // header's count of 2.
    notes[70] = 3;
    const FileBytes file = ITIFile(notes, 2, 3);
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor cursor = file.Cursor();
    // The reader itself: the import chain copies only the samples the map uses into the song.
    ASSERT_TRUE(song->ReadITIInstrument(1, cursor));
    const Instrument &instrument = *song->m_Instruments[1];
    EXPECT_STREQ(instrument.m_Name, "An instrument");
    EXPECT_EQ(instrument.m_SampleMap[0], 1u);
    EXPECT_EQ(instrument.m_SampleMap[70], 3u);
    // The song was empty, so file sample n went to slot n. Sample 2 is read although no note uses
    // it, as its name below shows.
    EXPECT_EQ(song->GetNumSamples(), 3u);
    EXPECT_EQ(song->m_Samples[3].GetSample8()[0], 30);
    EXPECT_EQ(song->GetSampleName(2), "Sample 2");
}

TEST(ReadITIInstrument, SamplesTakeTheSlotsOfTheOldInstrument)
{
    SongBuilder song(MOD_TYPE_IT);
    for (SAMPLEINDEX s = 1; s <= 6; s++)
        song.AddSample(s, 30);
    // Instrument 1 takes samples 1 to 4 and instrument 2 samples 5 and 6, which are the slots the
    // file's two samples should reuse.
    song.AddInstrument(1, 1);
    for (SAMPLEINDEX s = 2; s <= 4; s++)
        song->m_Instruments[1]->m_SampleMap[s] = s;
    Instrument &old = song.AddInstrument(2, 5);
    old.m_SampleMap[100] = 6;
    std::vector<uint8_t> notes(120, 1);
    std::fill(notes.begin() + 60, notes.end(), 2);
    const FileBytes file = ITIFile(notes, 2, 2);
    zik::FileCursor cursor = file.Cursor();
    ASSERT_TRUE(song->ReadITIInstrument(2, cursor));
    // The map is renumbered from file samples to song slots: 1 becomes 5 and 2 becomes 6.
    EXPECT_EQ(song->m_Instruments[2]->m_SampleMap[0], 5u);
    EXPECT_EQ(song->m_Instruments[2]->m_SampleMap[119], 6u);
    EXPECT_EQ(song->m_Samples[5].m_Length, 4u);
    EXPECT_EQ(song->m_Samples[6].GetSample8()[0], 20);
    EXPECT_EQ(song->m_Samples[4].m_Length, 30u);
}

TEST(ImportSampleFile, InstrumentFilesGiveOneSample)
{
    // Note 60 plays file sample 3: the chain takes that one.
    std::vector<uint8_t> notes(120, 1);
    // Index 59 is note 60, counted from 1. The other notes use sample 1, so taking simply the
    // first sample would fail here.
    notes[59] = 3;
    const FileBytes iti = ITIFile(notes, 3, 3);
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor cursor = iti.Cursor();
    ASSERT_TRUE(song->ImportSampleFile(1, cursor, false, true));
    EXPECT_EQ(song->GetSampleName(1), "Sample 3");
    EXPECT_EQ(song->m_Samples[1].GetSample8()[0], 30);
    cursor = iti.Cursor();
    // The last argument is false here, which shuts out instrument formats: the same file that was
    // taken above is refused.
    EXPECT_FALSE(song->ImportSampleFile(2, cursor, false, false));

    // A bare ITS file is no instrument format.
    const FileBytes its = FileBytes().Bytes(ITSHeader("Bare", 4, 80)).U8(1).U8(2).U8(3).U8(4);
    cursor = its.Cursor();
    ASSERT_TRUE(song->ImportSampleFile(2, cursor, false, false));
    EXPECT_EQ(song->GetSampleName(2), "Bare");
    EXPECT_EQ(song->m_Samples[2].GetSample8()[3], 4);
}

TEST(ReadITSSample, OPLInstruments)
{
    FileBytes its = ITSHeader("FM", 0, 80, ITSampleHeader::ConvOPL);
    // The twelve register bytes stand where the sample data would be. The first eight run from
    // 0x20 to 0x27, so byte 7 of the patch must be 0x27.
    for (uint8_t i = 0; i < 12; i++)
        its.U8(i < 8 ? 0x20 + i : 1);
    for (const MODTYPE type : {MOD_TYPE_S3M, MOD_TYPE_XM})
    {
        SongBuilder song(type);
        LogRecorder log;
        song->m_CustomLog = &log;
        zik::FileCursor cursor = its.Cursor();
        ASSERT_TRUE(song->ReadITSSample(1, cursor));
        // S3M has FM voices, so the patch stays and nothing is logged.
        if (type == MOD_TYPE_S3M)
        {
            EXPECT_TRUE(song->m_Samples[1].IsOPL());
            EXPECT_EQ(song->m_Samples[1].GetOPLPatch()[7], 0x27);
            EXPECT_TRUE(log.messages.empty());
            continue;
        }
        // Read all the same, and told; the conversion to a song type without FM voices drops it.
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0],
                  std::make_pair(4, zik::ustring(u"OPL instruments are not supported by this format.")));
        EXPECT_FALSE(song->m_Samples[1].IsOPL());
    }
}

TEST(ReadITSSample, ExternalPathsCountFromTheFilesFolder)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quaviro_its_external";
    // Clears what an interrupted run may have left; otherwise a stale file could stand in for a
    // missing one.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        // The block closes the stream, so the WAV is complete on disk before an ITS file refers to
        // it.
        SongBuilder wavSong(MOD_TYPE_IT);
        wavSong.AddSample(1, 12);
        std::ofstream out(folder / "x.wav", std::ios::binary);
        ASSERT_TRUE(wavSong->SaveWAVSample(1, out));
    }
    // A changed copy of the current environment, with the function that loads external samples
    // filled in. It has to stay in force for the whole loop.
    LoadEnvironment environment = GetLoadEnvironment();
    environment.importSample = &ImportExternalSampleFile;
    const ScopedLoadEnvironment scoped(environment);
    for (const std::string stored : {".\\x.wav", "./x.wav", "x.wav", ".\\missing.wav"})
    {
        FileBytes its = ITSHeader("External", 0, 80, ITSampleHeader::ConvExternal);
        // An external sample stores its path in place of the data: a length byte, then the text
        // without a terminator.
        its.U8(uint8_t(stored.size())).Text(stored);
        const std::filesystem::path itsPath = folder / "sample.its";
        {
            std::ofstream out(itsPath, std::ios::binary);
            out << its.Str();
        }
        // Read from disk and not from memory, because relative paths are resolved against the
        // folder of the ITS file.
        zik::FileSource source(zik::FilePath::FromStdPath(itsPath));
        zik::FileCursor cursor = zik::MakeFileCursor(source);
        SongBuilder song(MOD_TYPE_IT);
        LogRecorder log;
        song->m_CustomLog = &log;
        // A missing external file does not make the read fail. The sample stays empty, keeps its
        // full path and leaves a warning.
        ASSERT_TRUE(song->ReadITSSample(1, cursor)) << stored;
        const bool missing = stored.find("missing") != std::string::npos;
        EXPECT_EQ(song->m_Samples[1].m_Length, missing ? 0u : 12u) << stored;
        const zik::ustring expected = zik::FilePath::FromStdPath(folder / (missing ? "missing.wav" : "x.wav")).ToWide();
        EXPECT_EQ(song->GetExternalSamplePath(1), expected);
        const bool warned = std::find(log.messages.begin(), log.messages.end(),
                                      std::make_pair(2, u"Unable to load sample: " + expected)) != log.messages.end();
        EXPECT_EQ(warned, missing) << stored;
    }
    std::filesystem::remove_all(folder);
}

TEST(SaveITIInstrument, NumbersSamplesByFirstUseAndReadsBack)
{
    SongBuilder song(MOD_TYPE_IT);
    // Sample s has 10 * s frames, so a length tells later which sample it was: 70 for sample 7 and
    // 30 for sample 3.
    for (SAMPLEINDEX s = 1; s <= 7; s++)
        song.AddSample(s, 10 * s);
    song->SetSampleName(7, "Seven");
    song->m_Samples[7].GetSample8()[5] = 77;
    // All notes start on sample 7, and notes 40 to 79 then move to 3. The higher slot is thus used
    // first, which sets numbering by first use apart from numbering by slot.
    Instrument &instrument = song.AddInstrument(1, 7);
    for (size_t n = 40; n < 80; n++)
        instrument.m_SampleMap[n] = 3;
    instrument.m_VolumeEnvelope.push_back({0, 64});
    instrument.m_VolumeEnvelope.push_back({20, 10});
    std::strcpy(instrument.m_Name, "Exported");
    std::ostringstream out;
    ASSERT_TRUE(song->SaveITIInstrument(1, out, zik::FilePath(u"/music/inst.iti"), false, false));
    // An empty path is refused when the last argument is true, and so is an instrument slot that
    // was never filled, below.
    EXPECT_FALSE(song->SaveITIInstrument(1, out, zik::FilePath(), false, true));
    EXPECT_FALSE(song->SaveITIInstrument(2, out, zik::FilePath(u"/x.iti"), false, false));
    const std::string file = out.str();
    EXPECT_EQ(uint8_t(file[30]), 2u);              // two samples
    EXPECT_EQ(uint8_t(file[64 + 2 * 0 + 1]), 1u);  // sample 7 is number 1
    // The note table starts at 64 with two bytes per note, the sample being the second: note 40
    // has it at 64 + 80 + 1 = 145.
    EXPECT_EQ(uint8_t(file[64 + 2 * 40 + 1]), 2u); // sample 3 is number 2
    EXPECT_EQ(file.substr(554, 4), "IMPS");

    SongBuilder other(MOD_TYPE_IT);
    // Slot 1 is taken, so the imported samples go to 2 and 3, and the numbers in the map must move
    // with them.
    other.AddSample(1, 5);
    zik::FileCursor cursor(file.data(), file.data() + file.size());
    ASSERT_TRUE(other->ImportInstrumentFile(3, cursor, false));
    const Instrument &back = *other->m_Instruments[3];
    EXPECT_STREQ(back.m_Name, "Exported");
    EXPECT_EQ(back.m_SampleMap[0], 2u);
    EXPECT_EQ(back.m_SampleMap[40], 3u);
    EXPECT_EQ(back.m_VolumeEnvelope.size(), 2u);
    EXPECT_EQ(back.m_VolumeEnvelope[1].m_Tick, 20u);
    // 70 frames: file sample 1, once sample 7, is now in slot 2.
    EXPECT_EQ(other->m_Samples[2].m_Length, 70u);
    EXPECT_EQ(other->m_Samples[2].GetSample8()[5], 77);
    EXPECT_EQ(other->GetSampleName(2), "Seven");
    EXPECT_EQ(other->m_Samples[3].m_Length, 30u);
    EXPECT_EQ(other->m_Samples[1].m_Length, 5u);
}
