/*
 * Drives the document's audio export and its compatibility save with no real encoder and no real
 * dialogs. FakeExport installs itself as the export services, answers the export dialog with
 * preset settings and writes a small canned file for each render, noting which channels were
 * unmuted at that moment. The tests call OnFileWaveConvert or OnFileCompatibilitySave on a
 * document and then check the files in a scratch folder, the message boxes, and whether mutes,
 * sample slots and the current sequence are as they should be.
 */
#include "soundlib/model/Instrument.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ExportServices.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

namespace
{

// Its two strings make up the save dialog's filter, "Wave (*.wav)|*.wav||", and the extension also
// ends the names of the exported files.
class WavEncoder : public IEncoderFactory
{
public:
    zik::ustring Description() const override { return u"Wave"; }
    zik::ustring Extension() const override { return u"wav"; }
};

// A small valid WAV file: 8 frames of 16-bit mono silence.
std::string TinyWav()
{
    std::string data;
    // WAV numbers are little-endian, so the bytes are written lowest first by shifting, whatever
    // the machine's own order. 44100 is 0xAC44 and comes out as 44 AC 00 00.
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            data += static_cast<char>(v >> (8 * i));
    };
    const auto u16 = [&](std::uint16_t v) {
        data += static_cast<char>(v);
        data += static_cast<char>(v >> 8);
    };
    data += "RIFF";
    // The RIFF size covers what follows this field: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data chunk's header make 36, plus 16 bytes of data.
    u32(36 + 16);
    data += "WAVEfmt ";
    u32(16);
    // The format fields have to agree with each other: PCM, one channel, 44100 frames a second,
    // 88200 bytes a second, 2 bytes a frame, 16 bits a sample.
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    data += "data";
    // 16 bytes at 2 bytes a frame are the 8 frames that the sample slot test expects as the
    // sample's length.
    u32(16);
    data += std::string(16, '\1');
    return data;
}

// What each render saw: its caption and which channels were audible.
struct RenderRecord
{
    zik::ustring caption;
    std::vector<CHANNELINDEX> audible;
};

// Scripted by its public fields, which a test sets before it starts an export. The renders are
// numbered from 1 across all exports of the test, until the test clears the list.
class FakeExport : public IExportServices
{
public:
    FakeExport() { Install(this); }
    ~FakeExport() override { Install(nullptr); }
    std::vector<const IEncoderFactory *> Encoders() override { return {&wav}; }
    std::optional<WaveExportSettings> ShowExportDialog(QWidget *, CSoundFile &, ORDERINDEX, ORDERINDEX, ORDERINDEX,
                                                       const std::vector<const IEncoderFactory *> &encoders) override
    {
        // An empty answer plays a user who cancels the dialog.
        if (!answer)
            return std::nullopt;
        WaveExportSettings settings = *answer;
        // The preset names no encoder, so the first one offered is filled in. The document must
        // therefore offer at least one.
        settings.encoder = encoders.front();
        return settings;
    }
    RenderResult Render(CSoundFile &song, std::ostream &out, const zik::ustring &caption,
                        const WaveExportSettings &) override
    {
        RenderRecord record{caption, {}};
        // The mute flags have to be read during the render, because the document puts them back
        // once the export is over.
        for (CHANNELINDEX c = 0; c < song.GetNumChannels(); c++)
            if (!(song.m_ChannelSettings[c].flags & ChannelSettings::FlagMute))
                record.audible.push_back(c);
        renders.push_back(record);
        // The record is already in the list, so its size is the number of this render. It is at
        // least 1, so failAt and cancelAt do nothing while they are 0.
        if (renders.size() == failAt)
            throw std::ios_base::failure("disk full");
        if (renders.size() == cancelAt)
        {
            // A stopped render leaves some output behind, so that a test can tell whether the file
            // with it was kept.
            out << "partial";
            return RenderResult::Cancelled;
        }
        // With notAudio the render still reports OK, so the trouble can show only when the
        // document tries to load the result.
        out << (notAudio ? std::string("no audio file") : TinyWav());
        return RenderResult::OK;
    }

    WavEncoder wav;
    std::optional<WaveExportSettings> answer = WaveExportSettings{};
    std::vector<RenderRecord> renders;
    std::size_t failAt = 0, cancelAt = 0;
    bool notAudio = false;
};

struct ExportFixture : ::testing::Test
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    ScratchFolder folder;
    FakeExport exporter;

    std::unique_ptr<CModDoc> NewDoc(MODTYPE type)
    {
        host.settings.defaultDocType = type;
        auto doc = std::make_unique<CModDoc>(host);
        EXPECT_TRUE(doc->OnNewDocument());
        // The path supplies the name that the export proposes: song.it leads to song.wav.
        doc->SetPathName(folder.File("song.it"));
        return doc;
    }

    // Notes in channels 0 and 1 (named "Bass") and 3 (muted); channel 2 and the rest are empty.
    std::unique_ptr<CModDoc> BandSong()
    {
        auto doc = NewDoc(MOD_TYPE_IT);
        CSoundFile &song = doc->GetSoundFile();
        for (CHANNELINDEX c : {0, 1, 3})
            song.m_Patterns[0].GetCell(0, c).note = 49;
        std::strcpy(song.m_ChannelSettings[1].name, "Bass");
        song.m_ChannelSettings[3].flags |= ChannelSettings::FlagMute;
        song.m_ChannelSettings[5].flags |= ChannelSettings::FlagMute; // empty and muted: stays muted
        // The second sequence has a name and the first is left without one, so both forms of file
        // name come up.
        const SEQUENCEINDEX second = song.m_Sequences.AppendSequence();
        song.m_Sequences(second).SetName(u"Intro");
        return doc;
    }

    // A sorted set makes the comparison independent of the order in which the directory is listed.
    // Comparing the whole set also catches a file that should not be there.
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(ExportFixture, ChannelModeWritesOneFilePerAudibleChannelAndSequence)
{
    auto doc = BandSong();
    CSoundFile &song = doc->GetSoundFile();
    // Rendering a single channel needs the others muted, so the flags are saved here and compared
    // for every channel after the export.
    std::vector<std::uint32_t> flagsBefore;
    for (CHANNELINDEX c = 0; c < song.GetNumChannels(); c++)
        flagsBefore.push_back(song.m_ChannelSettings[c].flags);
    const SEQUENCEINDEX currentBefore = song.m_Sequences.GetCurrentIndex();
    exporter.answer->channelMode = true;
    exporter.answer->firstSequence = 0;
    exporter.answer->lastSequence = 1;
    host.saveAnswer = folder.File("song.wav");

    doc->OnFileWaveConvert(0xFFFF, 0xFFFF);

    // The sequence has two digits and the channel three, both counted from 1, and names are added
    // where there are any. Channel 1 of the second sequence gives song-02-Intro-002_Bass.wav.
    // Channels that are empty or were muted beforehand get no file.
    EXPECT_EQ(Files(), (std::set<std::string>{"song-01-001.wav", "song-01-002_Bass.wav", "song-02-Intro-001.wav",
                                               "song-02-Intro-002_Bass.wav"}));
    ASSERT_EQ(exporter.renders.size(), 4u);
    EXPECT_EQ(exporter.renders[0].caption, u"channel 001");
    EXPECT_EQ(exporter.renders[1].caption, u"002:Bass");
    EXPECT_EQ(exporter.renders[0].audible, std::vector<CHANNELINDEX>{0});
    EXPECT_EQ(exporter.renders[1].audible, std::vector<CHANNELINDEX>{1});
    for (CHANNELINDEX c = 0; c < song.GetNumChannels(); c++)
        EXPECT_EQ(song.m_ChannelSettings[c].flags, flagsBefore[c]) << c;
    EXPECT_EQ(song.m_Sequences.GetCurrentIndex(), currentBefore);
    EXPECT_EQ(host.dialogRequests.at(0).defaultFileName.ToWide(), u"song.wav");
    EXPECT_EQ(host.dialogRequests.at(0).filter, u"Wave (*.wav)|*.wav||");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ExportFixture, NamesLoseWhatAFileNameCannotHold)
{
    auto doc = BandSong();
    std::strcpy(doc->GetSoundFile().m_ChannelSettings[1].name, "a:b?");
    exporter.answer->channelMode = true;
    host.saveAnswer = folder.File("song.wav");
    doc->OnFileWaveConvert(0xFFFF, 0xFFFF);
    // The colon and the question mark each turn into an underscore. With only one sequence
    // exported, the names carry no sequence number.
    EXPECT_EQ(Files(), (std::set<std::string>{"song-001.wav", "song-002_a_b_.wav"}));
}

TEST_F(ExportFixture, AFailedRenderKeepsTheFileItWouldReplaceAStoppedOneKeepsWhatWasRendered)
{
    auto doc = BandSong();
    host.saveAnswer = folder.File("song.wav");
    WriteWholeFile(folder.File("song.wav"), "the old export");

    // The first render throws. The old content can survive only because the render does not go
    // straight into the target file.
    exporter.failAt = 1;
    doc->OnFileWaveConvert(0xFFFF, 0xFFFF);
    EXPECT_EQ(ReadWholeFile(folder.File("song.wav")), "the old export");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Error while writing file!");
    EXPECT_EQ(Files(), (std::set<std::string>{"song.wav"})); // no temporary file left behind

    // The encoder completed the stopped file: it replaces the old one, and the user is told.
    boxes.boxes.clear();
    // The list of renders is not cleared, so the second export makes render number 2. The failAt
    // of 1 left over from before no longer matches.
    exporter.cancelAt = 2;
    doc->OnFileWaveConvert(0xFFFF, 0xFFFF);
    EXPECT_EQ(ReadWholeFile(folder.File("song.wav")), "partial");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"The export was stopped. The file holds what was rendered until then.");
    EXPECT_EQ(Files(), (std::set<std::string>{"song.wav"}));
}

TEST_F(ExportFixture, AFailureDropsTheRestOfTheSequenceStopEndsTheWholeExport)
{
    for (const bool stop : {false, true})
    {
        SCOPED_TRACE(stop ? "stopped" : "failed");
        // Each round gets its own folder, so files from the failed round cannot show up in the
        // stopped one.
        const ScratchFolder place;
        auto doc = BandSong();
        exporter.answer->channelMode = true;
        exporter.answer->lastSequence = 1;
        // The numbering has to restart at 1, or neither failAt nor cancelAt would match in the
        // second round.
        exporter.renders.clear();
        (stop ? exporter.cancelAt : exporter.failAt) = 1;
        (stop ? exporter.failAt : exporter.cancelAt) = 0;
        host.saveAnswer = place.File("song.wav");
        doc->OnFileWaveConvert(0xFFFF, 0xFFFF);
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(place.Path()))
            names.insert(entry.path().filename().string());
        if (stop)
            EXPECT_EQ(names, (std::set<std::string>{"song-01-001.wav"}));
        else
            EXPECT_EQ(names, (std::set<std::string>{"song-02-Intro-001.wav", "song-02-Intro-002_Bass.wav"}));
        // A stop ends everything after render 1. A failure in render 1 skips the other channel of
        // the first sequence, but the second sequence still renders both of its channels: 1 + 2 =
        // 3.
        EXPECT_EQ(exporter.renders.size(), stop ? 1u : 3u);
    }
}

TEST_F(ExportFixture, AnUnwritableFolderIsReported)
{
    auto doc = BandSong();
    // The folder "missing" was not created, so the target cannot be opened. This must be noticed
    // before any time is spent on rendering.
    host.saveAnswer = folder.File("missing/song.wav");
    doc->OnFileWaveConvert(0xFFFF, 0xFFFF);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Could not open file for writing. Is it open in another application?");
    EXPECT_TRUE(exporter.renders.empty());
}

TEST_F(ExportFixture, InstrumentModeSkipsUnusedAndMutedInstruments)
{
    auto doc = NewDoc(MOD_TYPE_IT);
    CSoundFile &song = doc->GetSoundFile();
    for (int i = 0; i < 3; i++)
        ASSERT_NE(doc->AddInstrument(1, kInstrumentIndexInvalid, true), kInstrumentIndexInvalid);
    // Instrument 1 is used and audible, 2 appears in no cell and 3 is used but muted below. So
    // only 1 gets a file.
    song.m_Patterns[0].GetCell(0, 0) = PatternCell{49, 1};
    song.m_Patterns[0].GetCell(1, 0) = PatternCell{49, 3};
    std::strcpy(song.m_Instruments[1]->m_Name, "Piano");
    doc->MuteInstrument(3, true);
    exporter.answer->instrumentMode = true;
    host.saveAnswer = folder.File("song.wav");
    doc->OnFileWaveConvert(0xFFFF, 0xFFFF);
    EXPECT_EQ(Files(), (std::set<std::string>{"song-001_Piano.wav"}));
    // The mutes set for rendering must be gone again, while instrument 3 keeps the one it had
    // before the export.
    EXPECT_FALSE(song.m_Instruments[1]->m_Flags & CModDoc::InstrumentFlagMute);
    EXPECT_FALSE(song.m_Instruments[2]->m_Flags & CModDoc::InstrumentFlagMute);
    EXPECT_TRUE(song.m_Instruments[3]->m_Flags & CModDoc::InstrumentFlagMute);
}

TEST_F(ExportFixture, RenderingIntoASampleSlotAddsAnInstrumentForIt)
{
    auto doc = NewDoc(MOD_TYPE_IT);
    CSoundFile &song = doc->GetSoundFile();
    ASSERT_EQ(doc->AddInstrument(1, kInstrumentIndexInvalid, true), 1);
    // Slot 1 is filled, so the render has to go into a new slot, 2. AllocateData takes no size, so
    // the length must be set first.
    song.m_Samples[1].m_Length = 8;
    song.m_Samples[1].AllocateData();
    exporter.answer->toSampleSlot = true;
    doc->OnFileWaveConvert(0xFFFF, 0xFFFF);

    // The target is a sample slot, so no file name is asked for.
    EXPECT_TRUE(host.dialogRequests.empty());
    const SAMPLEINDEX slot = song.GetNumSamples();
    ASSERT_EQ(slot, 2);
    EXPECT_EQ(song.m_Samples[2].m_Length, 8u);
    EXPECT_STREQ(song.m_SampleNames[2].data(), "Render To Sample");
    // In a song with instruments the cells name instruments, so the new sample is given one of its
    // own, instrument 2, which plays sample 2.
    EXPECT_EQ(song.GetNumInstruments(), 2);
    EXPECT_TRUE(doc->InstrumentUsesSample(2, 2));
    EXPECT_TRUE(doc->IsModified());
    // The slot has an undo step, so the rendered sample can be taken back.
    EXPECT_TRUE(doc->GetSampleUndo().CanUndo(2));
}

// A render into a sample slot that brings no audio, or that the user stops, leaves the slot and the sample count
// as they were, and says so.
TEST_F(ExportFixture, AFailedOrStoppedRenderIntoASampleSlotSaysSoAndPutsTheSampleCountBack)
{
    for (const bool stop : {false, true})
    {
        SCOPED_TRACE(stop ? "stopped" : "not audio");
        boxes.boxes.clear();
        auto doc = NewDoc(MOD_TYPE_IT);
        CSoundFile &song = doc->GetSoundFile();
        const SAMPLEINDEX before = song.GetNumSamples();
        exporter.answer->toSampleSlot = true;
        // In the first round the render reports OK but delivers text that cannot be loaded. In the
        // second it is stopped after partial output.
        exporter.notAudio = !stop;
        exporter.renders.clear();
        exporter.cancelAt = stop ? 1 : 0;
        doc->OnFileWaveConvert(0xFFFF, 0xFFFF);

        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, stop ? u"The export was stopped. The sample slot was left as it was."
                                            : u"The rendered audio could not be loaded into the sample slot.");
        EXPECT_EQ(song.GetNumSamples(), before);
        // The slot after the last one is where the sample would have gone, and no undo step may
        // remain there.
        EXPECT_FALSE(doc->GetSampleUndo().CanUndo(before + 1));
        EXPECT_FALSE(doc->IsModified());
    }
}

TEST_F(ExportFixture, CompatibilityExportNamesAndFailures)
{
    auto doc = NewDoc(MOD_TYPE_IT);
    doc->SetPathName(folder.File("tune.it"));
    EXPECT_EQ(doc->CompatibilityExportName(), folder.File("tune.compat.it"));
    // A name that already has .compat before its extension is kept as it is, so exporting again
    // does not pile up suffixes.
    doc->SetPathName(folder.File("tune.compat.it"));
    EXPECT_EQ(doc->CompatibilityExportName(), folder.File("tune.compat.it"));

    host.saveAnswer = folder.File("out.it");
    doc->OnFileCompatibilitySave();
    EXPECT_TRUE(folder.File("out.it").IsFile());
    EXPECT_EQ(host.dialogRequests.back().filter, u"Impulse Tracker Modules (*.it)|*.it||");

    host.saveAnswer = folder.File("nowhere/out.it");
    doc->OnFileCompatibilitySave();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Could not open file for writing. Is it open in another application?");

    auto mod = NewDoc(MOD_TYPE_MOD);
    // Both documents share one host, so the number of dialogs is compared before and after. For a
    // MOD document the command opens none.
    const std::size_t asked = host.dialogRequests.size();
    mod->OnFileCompatibilitySave();
    EXPECT_EQ(host.dialogRequests.size(), asked);
}

} // namespace
