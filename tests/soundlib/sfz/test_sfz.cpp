// SFZ instruments: the opcodes, the text syntax, includes, the region conversion and the writer, on text and small
// WAV files written into a temporary folder.

#include "common/FileStreams.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/sfz/SFZ.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/samplefiles/FileBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// A scratch directory that lives as long as the object. Copying is deleted because the destructor
// removes the whole tree, so a copy going out of scope would delete files that the first object
// still uses.
class Folder
{
public:
    Folder()
    {
        // mkdtemp overwrites the trailing X characters in place, so it needs a writable string.
        // The name it makes is unique, which keeps test processes that run at the same time apart.
        std::string pattern = (fs::temp_directory_path() / "quaviro-sfz-XXXXXX").string();
        m_Path = mkdtemp(pattern.data());
    }
    ~Folder()
    {
        // The overload taking an error_code reports a failure instead of throwing. A destructor is
        // noexcept by default, so an exception leaving it would end the whole test run.
        std::error_code error;
        fs::remove_all(m_Path, error);
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // The name may contain folders, as in "sub/x.wav"; missing ones are made first. An existing
    // file is truncated, which lets the table tests reuse one name for each case. The stream is a
    // temporary that closes at the end of its statement, so the bytes can be read through the
    // returned path at once.
    fs::path Write(const std::string &name, const std::string &bytes) const
    {
        const fs::path path = m_Path / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    const fs::path &Path() const { return m_Path; }

private:
    fs::path m_Path;
};

// A 16-bit mono WAV of `frames` frames counting up from 0.
std::string Wav(uint32_t frames, uint32_t rate = 8000)
{
    // Frame i holds i * 7, so the value of a frame tells its position. The offset test relies on
    // this: frame 10 holds 70.
    FileBytes data;
    for (uint32_t i = 0; i < frames; i++)
        data.U16(i * 7);
    FileBytes chunks;
    chunks.RiffChunk("fmt ", WavFormat16(1, 1, rate, 16, 2)).RiffChunk("data", data);
    return RiffWave(chunks).Str();
}

struct Log final : ILog
{
    std::vector<std::pair<int, zik::ustring>> lines;
    void AddToLog(int level, const zik::ustring &text) override { lines.emplace_back(level, text); }
    // Compares the complete message and ignores the level, so a caller has to build the exact
    // text, path included.
    bool Has(const zik::ustring &text) const
    {
        for (const auto &line : lines)
        {
            if (line.second == text)
                return true;
        }
        return false;
    }
};

// Reads the SFZ file at `path` into instrument 1.
bool ReadFile(SongBuilder &song, const fs::path &path)
{
    // The source is declared before the cursor made from it and is therefore destroyed after it.
    zik::FileSource source(zik::FilePath::FromStdPath(path));
    zik::FileCursor file = zik::MakeFileCursor(source);
    return song->ReadSFZInstrument(1, file);
}

// Parses straight from the string's memory, with no file path behind the cursor. The tests that
// use it take their sound from built-in names such as *sine; those that need sample files or
// includes go through ReadFile.
bool ReadText(SongBuilder &song, const std::string &text)
{
    zik::FileCursor file(text.data(), text.data() + text.size());
    return song->ReadSFZInstrument(1, file);
}

// Gives a path in the string type of the log, so that it can be appended to the fixed part of an
// expected message.
zik::ustring Wide(const fs::path &path)
{
    return zik::FilePath::FromStdPath(path).ToWide();
}

} // namespace

TEST(SFZOpcodes, NotesRangesAndFlexEnvelopes)
{
    SFZControl control;
    // An octave number n starts at key (n + 1) * 12: c4 is 5 * 12 = 60, a#3 and bb3 are both 4 *
    // 12 + 10 = 58, and g9 ends the range at 127. An upper-case letter, a missing octave and an
    // empty value all give 0, which is also the proper key of c-1.
    const struct
    {
        const char *value;
        int key;
    } notes[] = {{"c4", 60}, {"a#3", 58}, {"bb3", 58}, {"c-1", 0}, {"C4", 0}, {"c", 0}, {"61", 61}, {"", 0}, {"g9", 127}};
    for (const auto &n : notes)
        EXPECT_EQ(ReadSFZNote(n.value, control), n.key) << n.value;
    // One octave of offset adds 12 keys, so c4 moves from 60 to 72.
    control.Parse("octave_offset", "1");
    EXPECT_EQ(ReadSFZNote("c4", control), 72);

    // A second control without the octave offset; with the first one, key=d4 below would not be
    // 62.
    SFZControl plain;
    SFZRegion region;
    region.Parse("transpose", "-200", plain);
    region.Parse("tune", "150", plain);
    region.Parse("pan", "300", plain);
    // Values out of range are clamped and not dropped: -200 stops at -127, and 150 and 300 both
    // stop at 100.
    EXPECT_EQ(region.transpose, -127);
    EXPECT_EQ(region.fineTune, 100);
    EXPECT_EQ(region.pan, 100);

    region.Parse("pitch_keycenter", "sample", plain);
    EXPECT_TRUE(region.useSampleKeyRoot);
    EXPECT_EQ(region.keyRoot, 0);
    // The key opcode sets both ends of the range, and it also cancels the earlier request to take
    // the root from the sample file.
    region.Parse("key", "d4", plain);
    EXPECT_FALSE(region.useSampleKeyRoot);
    EXPECT_EQ(region.keyLo, 62);
    EXPECT_EQ(region.keyHi, 62);

    region.Parse("eg1_time0", "1", plain); // one digit: not a flex envelope
    EXPECT_TRUE(region.flexEnvs.empty());
    // Envelope numbers index the list directly, so eg01 makes two entries and leaves entry 0
    // empty. The point count wraps at 256: 300 - 256 = 44.
    region.Parse("eg01_points", "300", plain);
    ASSERT_EQ(region.flexEnvs.size(), 2u);
    EXPECT_EQ(region.flexEnvs[1].points.size(), 44u);
    // The same wrap turns point 300 into index 44, one past the 44 existing points, so the list
    // grows to 45.
    region.Parse("eg01_level300", "0.5", plain); // point 300 mod 256
    EXPECT_EQ(region.flexEnvs[1].points.size(), 45u);
    EXPECT_EQ(region.flexEnvs[1].points[44].level, 0.5);
    // The stray x after the point number makes the name no valid opcode, so point 2 keeps its time
    // of 0.
    region.Parse("eg01_time2x", "9", plain);
    EXPECT_EQ(region.flexEnvs[1].points[2].time, 0.0);

    // A copy, not a reference: the decay is compared with its value from before the two ampeg
    // opcodes, to show that neither of them touched it.
    const SFZEnvelope before = region.ampEnv;
    region.Parse("ampeg_vel2attack", "5", plain);
    region.Parse("ampeg_attack", "200", plain);
    EXPECT_EQ(region.ampEnv.attack, 100);
    EXPECT_EQ(region.ampEnv.decay, before.decay);
}

TEST(ReadSFZLine, LongLinesAndLineEnds)
{
    // The first 3000 characters come back in pieces of 1024, 1024 and 952. The pair "\r\n" counts
    // as one line end, otherwise an empty line would appear before "b". A lone "\r" and a lone
    // "\n" each end a line too, and the last line needs no end at all.
    const std::string text = std::string(3000, 'x') + "\r\nb\rc\nd";
    zik::FileCursor file(text.data(), text.data() + text.size());
    std::string line;
    std::vector<std::size_t> lengths;
    std::vector<std::string> lines;
    while (ReadSFZLine(file, line))
    {
        lengths.push_back(line.size());
        lines.push_back(line);
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{1024, 1024, 952, 1, 1, 1}));
    EXPECT_EQ(lines[3], "b");
    EXPECT_EQ(lines[5], "d");
}

TEST(ReadSFZInstrument, TextThatIsNotSFZLeavesTheSongAlone)
{
    // The first text fails on an opcode placed before any header, although the define above it is
    // fine. The second shows that one bad line rejects the whole text, even after a complete
    // region.
    const char *texts[] = {
        "// comment\n#define $X 1\nlokey=1\n<region> sample=*sine",
        "<region> sample=*sine\nnot an opcode",
        "<group> lokey=1",        // no region
        "<REGION> sample=*sine",  // header names are case-sensitive
        "#define $A 1 word\n<region>", // the plain second word
        // Macros that grow the line four times over with every token.
        "#define $A $B$B\n#define $B $A$A\n<region> sample=*sine k=$A k=$A k=$A k=$A k=$A k=$A k=$A k=$A k=$A k=$A",
    };
    for (const char *text : texts)
    {
        // A new song for each text, so the checks for an empty instrument slot and no samples
        // can't be affected by an earlier case.
        SongBuilder song(MOD_TYPE_IT);
        EXPECT_FALSE(ReadText(song, text)) << text;
        EXPECT_EQ(song->m_Instruments[1], nullptr);
        EXPECT_EQ(song->GetNumSamples(), 0);
    }
}

TEST(ReadSFZInstrument, SyntaxMacrosAndComments)
{
    // Each text is judged by the lowest and highest key that got a sample; -1 for both means that
    // the instrument exists but no key plays. In the global/master/group case the region inherits
    // lokey from one level and hikey from another, giving 10 to 12. Opcodes under an unknown
    // header are dropped, so lokey stays 0 there, and those under a later curve header don't reach
    // back into the region.
    const struct
    {
        std::string text;
        int firstKey;
        int lastKey;
    } cases[] = {
        {"#define $A 1\n#define $AB 2\n<region> sample=*sine lokey=$AB hikey=9", 1, 9}, // $AB reads "1B"
        {"<region> lokey=7 /* lokey=5 */ hikey=8 sample=*sine", 7, 8},
        {"<region> sample=*sine /* lokey=5 */ lokey=7", -1, -1}, // the comment opener belongs to the sample name
        {"<region> sample=*sine lokey=2 /* hikey=3\nlokey=4\nstill comment */ hikey=6", 2, 6},
        {"<region>\nLOKEY=20 HiKey=30 sample=*sine", 20, 30},
        {"<region> sample=*sine lokey=40 // hikey=41", 40, 127},
        {"<control> octave_offset=1\n<region> sample=*sine key=c4", 72, 72},
        {"<global> lokey=10\n<master>\n<group> hikey=12\n<region> sample=*sine", 10, 12},
        {"<unknown> lokey=1\n<region> sample=*sine hikey=3\n<curve> lokey=2", 0, 3},
    };
    for (const auto &c : cases)
    {
        SongBuilder song(MOD_TYPE_IT);
        ASSERT_TRUE(ReadText(song, c.text)) << c.text;
        const Instrument &instrument = *song->m_Instruments[1];
        // The first value sticks at the first mapped key while the last one moves with every
        // further hit.
        int first = -1, last = -1;
        for (int key = 0; key < 128; key++)
        {
            if (instrument.m_SampleMap[key] != 0)
            {
                if (first < 0)
                    first = key;
                last = key;
            }
        }
        EXPECT_EQ(first, c.firstKey) << c.text;
        EXPECT_EQ(last, c.lastKey) << c.text;
    }
}

TEST(ReadSFZInstrument, SampleValuesKeepTheirSpaces)
{
    Folder folder;
    folder.Write("my piano.wav", Wav(100));
    folder.Write("sub/x.wav", Wav(100));
    // A sample value runs over spaces up to the next opcode, a backslash works as a folder
    // separator, and "//" ends the value. In the third case x.wav exists only in sub, so the
    // sample found on key 60 proves that default_path was applied to a region following it.
    const struct
    {
        std::string opcodes;
        std::string name;
    } cases[] = {
        {"sample=my piano.wav lokey=1", "my piano"},
        {"sample=sub\\x.wav", "x"},
        {"sample=x.wav//comment\n<control>default_path=sub/\n<region> sample=x.wav", "x"},
    };
    for (const auto &c : cases)
    {
        SongBuilder song(MOD_TYPE_NATIVE); // the type that keeps samples in their files
        Log log;
        song->m_CustomLog = &log;
        ASSERT_TRUE(ReadFile(song, folder.Write("i.sfz", "<region> " + c.opcodes))) << c.opcodes;
        // Key 60 lies in the range of every case, since the only limit used is lokey=1.
        const SAMPLEINDEX smp = song->m_Instruments[1]->m_SampleMap[60];
        ASSERT_NE(smp, 0) << c.opcodes;
        EXPECT_EQ(song->GetSampleName(smp), c.name);
        EXPECT_EQ(song->m_Samples[smp].m_Length, 100u);
        EXPECT_TRUE(song->m_Samples[smp].m_Flags & SampleFlag::External);
    }

    // With two spaces before the next opcode, the value keeps one of them.
    SongBuilder song(MOD_TYPE_IT);
    Log log;
    song->m_CustomLog = &log;
    // The file exists without the trailing space, so the lookup with the space fails. The read
    // still returns true, because a sample that can't be loaded is only logged.
    ASSERT_TRUE(ReadFile(song, folder.Write("i.sfz", "<region> sample=my piano.wav  lokey=1")));
    EXPECT_TRUE(log.Has(u"Unable to load sample: " + Wide(folder.Path() / "my piano.wav ")));
}

TEST(ReadSFZInstrument, Includes)
{
    Folder folder;
    // This file includes itself after its region. The inner include is refused, but the region
    // read before it stays.
    const fs::path b = folder.Write("b.sfz", "<region> sample=*sine\n#include \"b.sfz\"\n");
    // Two includes of one file in a row are no recursion, as the first has ended before the second
    // begins. The region on the same line as the second include checks that the text behind the
    // file name is still parsed.
    const fs::path a = folder.Write("a.sfz", "#include \"b.sfz\"\n#include \"b.sfz\" <region> sample=*saw\n");
    SongBuilder song(MOD_TYPE_IT);
    Log log;
    song->m_CustomLog = &log;
    ASSERT_TRUE(ReadFile(song, a));
    // b read twice (a region each), then the region after the second include.
    EXPECT_EQ(song->GetNumSamples(), 3);
    EXPECT_TRUE(log.Has(u"Recursive include file ignored: " + Wide(b)));
    EXPECT_EQ(song->m_Samples[3].GetSample16()[0], -32768); // the saw came last

    // A link back to the including file is the same file.
    fs::create_symlink(a, folder.Path() / "link.sfz");
    folder.Write("c.sfz", "<region> sample=*sine\n#include \"link.sfz\"\n");
    // Rewriting a.sfz at the same path leaves the link pointing to it, so the chain is now a, c,
    // link and back to a. The refused file is logged under the name of the link, not of its
    // target.
    const fs::path root = folder.Write("a.sfz", "#include \"c.sfz\"\n");
    SongBuilder other(MOD_TYPE_IT);
    Log otherLog;
    other->m_CustomLog = &otherLog;
    ASSERT_TRUE(ReadFile(other, root));
    EXPECT_TRUE(otherLog.Has(u"Recursive include file ignored: " + Wide(folder.Path() / "link.sfz")));

    // Missing includes and devices are reported; the rest of the file goes on.
    SongBuilder third(MOD_TYPE_IT);
    Log thirdLog;
    third->m_CustomLog = &thirdLog;
    // /dev/zero delivers bytes without end, so reading it like a normal file would never finish.
    // The region after both failed includes is what makes the read succeed.
    ASSERT_TRUE(ReadFile(third, folder.Write("d.sfz", "#include \"none.sfz\"\n#include \"/dev/zero\"\n<region> sample=*sine")));
    EXPECT_TRUE(thirdLog.Has(u"Unable to load include file: " + Wide(folder.Path() / "none.sfz")));
    EXPECT_TRUE(thirdLog.Has(u"Unable to load include file: /dev/zero"));
}

TEST(ReadSFZInstrument, IncludeChainsAreBounded)
{
    // Every file includes the next twice: without limits this would read 2^40 files.
    Folder folder;
    for (int i = 0; i < 40; i++)
    {
        const std::string next = "f" + std::to_string(i + 1) + ".sfz";
        folder.Write("f" + std::to_string(i) + ".sfz", "#include \"" + next + "\"\n#include \"" + next + "\"\n");
    }
    folder.Write("f40.sfz", "<region> sample=*sine\n");
    SongBuilder song(MOD_TYPE_IT);
    Log log;
    song->m_CustomLog = &log;
    // The result isn't checked, as the only region sits in f40, beyond the limit. On the first way
    // down f0 to f32 are opened and f33, the 33rd nested include, is refused. That depth alone
    // would still allow billions of reads with two includes per file, so the test can finish only
    // if the total is bounded as well.
    ReadFile(song, folder.Path() / "f0.sfz");
    EXPECT_TRUE(log.Has(u"Recursive include file ignored: " + Wide(folder.Path() / "f33.sfz")));
}

TEST(ReadSFZInstrument, DefaultsAndConversion)
{
    SongBuilder song(MOD_TYPE_IT);
    ASSERT_TRUE(ReadText(song, "<region> sample=*sine"));
    const Instrument &instrument = *song->m_Instruments[1];
    const Envelope &volume = instrument.m_VolumeEnvelope;
    // With no envelope opcodes the volume holds at 64 on the sustain point and drops to 0 one tick
    // after release.
    ASSERT_EQ(volume.size(), 2u);
    EXPECT_EQ(volume[0], (EnvelopePoint{0, 64}));
    EXPECT_EQ(volume[1], (EnvelopePoint{1, 0}));
    EXPECT_TRUE(volume.m_Flags & EnvelopeFlag::Sustain);
    EXPECT_EQ(volume.m_SustainStart, 0);
    EXPECT_EQ(volume.m_ReleaseNode, Envelope::NoReleaseNode);
    EXPECT_EQ(instrument.m_MidiPitchWheelDepth, 2);
    EXPECT_EQ(instrument.m_NewNoteAction, 2);
    EXPECT_EQ(instrument.m_FadeOut, 256u);
    // Map entries count notes from 1 while keys count from 0, so an untransposed key k holds k +
    // 1.
    for (int key = 0; key < 128; key++)
        EXPECT_EQ(instrument.m_NoteMap[key], key + 1);

    // A release of 0.5 s is 24000 frames at 48000 Hz, or 25 ticks of 960. Both types are given
    // this same time; the IT result of 1312 is 1310 brought to the nearest multiple of 32 (41 *
    // 32). For the volume, -6 dB is a factor of about 0.5 and gives 32 of 64, while +6 dB times an
    // amplitude of 50 percent comes back to about 64.
    const struct
    {
        MODTYPE type;
        std::string opcodes;
        uint32_t fadeOut;
        uint16_t globalVolume;
    } cases[] = {
        {MOD_TYPE_IT, "ampeg_release=0.5 volume=-6", 1312, 32},
        {MOD_TYPE_NATIVE, "ampeg_release=0.5 volume=6 amplitude=50", 1310, 64},
    };
    for (const auto &c : cases)
    {
        SongBuilder s(c.type);
        // Has to be set before the read, because the release time is converted with the tick
        // length that follows from the mix rate.
        s->m_MixerSettings.mixRate = 48000; // 960 frames per tick at 125 BPM, speed 6
        ASSERT_TRUE(ReadText(s, "<region> sample=*sine " + c.opcodes));
        EXPECT_EQ(s->m_PlayState.framesPerTick, 960u);
        EXPECT_EQ(s->m_Instruments[1]->m_FadeOut, c.fadeOut);
        EXPECT_EQ(s->m_Samples[1].m_GlobalVolume, c.globalVolume);
    }

    // A built-in noise loops whole at key centre 60 whatever the region asked for.
    SongBuilder noise(MOD_TYPE_IT);
    ASSERT_TRUE(ReadText(noise, "<region> sample=*noise loop_start=5 loop_end=9 pitch_keycenter=40 offset=7 pan=-100"));
    const Sample &sample = noise->m_Samples[1];
    // An applied offset=7 would have left 66969 frames.
    EXPECT_EQ(sample.m_Length, 66976u);
    EXPECT_EQ(sample.m_C5Rate, 66976u);
    EXPECT_EQ(sample.m_LoopStart, 0u);
    EXPECT_EQ(sample.m_LoopEnd, 66976u);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::Loop);
    // Root notes count from 1 like the note map, so key 60 is stored as 61; the requested 40 would
    // have been 41.
    EXPECT_EQ(sample.m_RootNote, 61);
    // Unlike the loop, key centre and offset, the pan opcode does take effect: -100 becomes 0, the
    // far left.
    EXPECT_EQ(sample.m_Panning, 0);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::Panning);

    SongBuilder unknown(MOD_TYPE_IT);
    Log log;
    unknown->m_CustomLog = &log;
    ASSERT_TRUE(ReadText(unknown, "<region> sample=*pulse\n<region> sample=*sine"));
    EXPECT_TRUE(log.Has(u"Unknown sample type: *pulse"));
    EXPECT_EQ(unknown->m_Instruments[1]->m_SampleMap[0], 1); // the slot went to the next region
}

TEST(ReadSFZInstrument, LoopsAndSampleEdits)
{
    Folder folder;
    folder.Write("piano.wav", Wav(1000));
    // SFZ loop ends name the last frame of the loop and the stored ends lie one past it, so 19
    // becomes 20. In the cross-fade case the offset then shifts both points: 200 - 10 = 190 and
    // 799 + 1 - 10 = 790. The fade of 0.005 s is 40 frames at 8000 Hz, which fits before the loop
    // start. Edits of the sample data add their suffixes to the file name; a loop or an end opcode
    // adds none.
    const struct
    {
        std::string opcodes;
        uint32_t length;
        uint32_t loopStart, loopEnd;
        uint16_t loopFlags;
        std::string pathEnd;
    } cases[] = {
        // An offset past the loop start takes the loop away.
        {"offset=100 loop_mode=loop_continuous loop_start=50 loop_end=499", 900, 0, 0, 0, "piano (offset).wav"},
        {"loop_crossfade=0.005 offset=10 loop_mode=loop_continuous loop_start=200 loop_end=799", 990, 190, 790,
         SampleFlag::Loop, "piano (cross-fade) (offset).wav"},
        {"loop_mode=one_shot", 1000, 0, 1000, SampleFlag::Loop, "piano.wav"},
        {"loop_mode=loop_sustain loop_start=10 loop_end=19 loop_type=alternate end=500", 500, 10, 20,
         SampleFlag::SustainLoop | SampleFlag::PingPongSustain, "piano.wav"},
        {"phase=invert", 1000, 0, 0, 0, "piano (inverted).wav"},
    };
    for (const auto &c : cases)
    {
        SongBuilder song(MOD_TYPE_IT);
        ASSERT_TRUE(ReadFile(song, folder.Write("p.sfz", "<region> sample=piano.wav " + c.opcodes))) << c.opcodes;
        const Sample &sample = song->m_Samples[1];
        EXPECT_EQ(sample.m_Length, c.length) << c.opcodes;
        // One pair of columns serves both kinds of loop, and the expected flags decide which pair
        // of sample fields is compared with it.
        const bool sustain = (c.loopFlags & SampleFlag::SustainLoop) != 0;
        EXPECT_EQ(sustain ? sample.m_SustainStart : sample.m_LoopStart, c.loopStart) << c.opcodes;
        EXPECT_EQ(sustain ? sample.m_SustainEnd : sample.m_LoopEnd, c.loopEnd) << c.opcodes;
        EXPECT_EQ(sample.m_Flags & (SampleFlag::Loop | SampleFlag::SustainLoop | SampleFlag::PingPongSustain),
                  c.loopFlags)
            << c.opcodes;
        const std::string path = zik::FilePath(song->GetExternalSamplePath(1)).ToNative();
        EXPECT_EQ(path, (folder.Path() / c.pathEnd).string()) << c.opcodes;
    }

    // Offsets move the data.
    SongBuilder song(MOD_TYPE_IT);
    ASSERT_TRUE(ReadFile(song, folder.Write("p.sfz", "<region> sample=piano.wav offset=10")));
    EXPECT_EQ(song->m_Samples[1].GetSample16()[0], 70);

    // A sample that does not load is reported and its slot goes to the next region.
    SongBuilder missing(MOD_TYPE_IT);
    Log log;
    missing->m_CustomLog = &log;
    ASSERT_TRUE(ReadFile(missing, folder.Write("m.sfz", "<region> sample=gone.wav\n<region> sample=piano.wav key=5")));
    EXPECT_TRUE(log.Has(u"Unable to load sample: " + Wide(folder.Path() / "gone.wav")));
    EXPECT_EQ(missing->m_Instruments[1]->m_SampleMap[5], 1);
}

namespace
{

// The export has two outputs: the text goes to the stream, and the sample files go to a folder
// beside the given path, named after its stem. The text is then stored at that same path, so that
// its relative sample paths resolve when the file is read back.
std::string SaveToFolder(CSoundFile &song, const Folder &folder, bool flac, bool &result)
{
    std::ostringstream out;
    result = song.SaveSFZInstrument(1, out, zik::FilePath::FromStdPath(folder.Path() / "inst.sfz"), flac);
    folder.Write("inst.sfz", out.str());
    return out.str();
}

void MakeInstrument(SongBuilder &song)
{
    // Slot 3 is used and slots 1 and 2 stay empty, so the file name "inst 1.wav" shows that the
    // export numbers its files by region and not by sample slot.
    Sample &sample = song->m_Samples[3];
    sample.m_Length = 300;
    sample.m_Flags = SampleFlag::SixteenBit;
    // AllocateData takes no arguments, so the length and the format flags have to be in place
    // before the call. The values written next run from -15000 to 14900 and fit in 16 bits.
    sample.AllocateData();
    for (uint32_t i = 0; i < 300; i++)
        sample.GetSample16()[i] = int16_t(i * 100 - 15000);
    song->m_NumSamples = 3;
    song->SetSampleName(3, "Lead");
    Instrument *instrument = song->CreateInstrumentSlot(1, 3);
    song->m_NumInstruments = 1;
    instrument->m_GlobalVolume = 32;
}

} // namespace

TEST(SaveSFZInstrument, RegionsAndOpcodes)
{
    Folder folder;
    SongBuilder song(MOD_TYPE_IT);
    MakeInstrument(song);
    bool saved = false;
    const std::string text = SaveToFolder(song.Song(), folder, false, saved);
    ASSERT_TRUE(saved);
    EXPECT_NE(text.find("default_path=inst/\n"), std::string::npos);
    // The instrument's volume is 32 of 64, and 20 * log10(0.5) is -6.0206 dB.
    EXPECT_NE(text.find("\nvolume=-6.020599913 // 32"), std::string::npos);
    EXPECT_NE(text.find("\n\n<region>\nregion_label=Lead\nsample=inst 1.wav\nlokey=0\nhikey=127\npitch_keycenter=60"),
              std::string::npos);
    // The second search starts one character after the first match. All 128 keys share one sample
    // and one transposition, so they merge into a single region.
    EXPECT_EQ(text.find("<region>", text.find("<region>") + 1), std::string::npos); // one region
    EXPECT_TRUE(fs::is_regular_file(folder.Path() / "inst" / "inst 1.wav"));

    // Both loops: only the sustain loop goes out, with a warning.
    Sample &sample = song->m_Samples[3];
    // The two loops get different points, so the output shows which one was taken. The exclusive
    // end 40 is written as loop_end=39, the reverse of the conversion on reading.
    sample.m_Flags |= SampleFlag::Loop | SampleFlag::SustainLoop;
    sample.m_LoopStart = 10;
    sample.m_LoopEnd = 20;
    sample.m_SustainStart = 30;
    sample.m_SustainEnd = 40;
    const std::string loops = SaveToFolder(song.Song(), folder, false, saved);
    EXPECT_NE(loops.find("\nloop_mode=loop_sustain\nloop_start=30\nloop_end=39\nloop_type=forward\n"
                         "// Warning: Only sustain loop was exported!"),
              std::string::npos);

    // No instrument, or a folder that cannot be made: nothing is written.
    folder.Write("blocked", "a file where the folder would go");
    std::ostringstream out;
    // The samples would go to a folder called "blocked", but a regular file already has that name.
    EXPECT_FALSE(song->SaveSFZInstrument(1, out, zik::FilePath::FromStdPath(folder.Path() / "blocked.sfz"), false));
    EXPECT_FALSE(song->SaveSFZInstrument(2, out, zik::FilePath::FromStdPath(folder.Path() / "x.sfz"), false));
    EXPECT_TRUE(out.str().empty());
}

TEST(SaveSFZInstrument, AFailedSampleWriterFailsTheExportAndKeepsTheOldFile)
{
    Folder folder;
    SongBuilder song(MOD_TYPE_IT);
    MakeInstrument(song);
    const fs::path sampleFile = folder.Write("inst/inst 1.flac", "the file from last time");
    // A file size limit makes every sample writer fail once its data reaches the disk (at the latest when the FLAC
    // encoder goes back to finish its header, or when the file is closed).
    struct rlimit old = {};
    // The old limit must be known before anything changes, because the limit belongs to the whole
    // process and is put back from this copy.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary process may raise the
    // soft one again afterwards.
    small.rlim_cur = 64;
    // Writing past the limit raises SIGXFSZ, which by default ends the process. When it is
    // ignored, the write returns an error that the exporter can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::ostringstream out;
    // The result is kept and checked later, so the limit and the signal handler are restored
    // before any expectation runs.
    const bool saved = song->SaveSFZInstrument(1, out, zik::FilePath::FromStdPath(folder.Path() / "inst.sfz"), true);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_TRUE(out.str().empty());
    std::ifstream kept(sampleFile, std::ios::binary);
    // The old bytes can survive only if new data isn't written directly into the existing file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the file from last time");
    for (const auto &entry : fs::directory_iterator(folder.Path() / "inst"))
        EXPECT_EQ(entry.path().filename(), "inst 1.flac") << "nothing else is left behind";

    // Without the limit the same export writes a FLAC file over the old one.
    EXPECT_TRUE(song->SaveSFZInstrument(1, out, zik::FilePath::FromStdPath(folder.Path() / "inst.sfz"), true));
    std::ifstream written(sampleFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}).substr(0, 4), "fLaC");
}

namespace
{

// Returns the whole file, or an empty string if it can't be opened, so a missing file shows up as
// a failed comparison.
std::string Contents(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The instrument of MakeInstrument with a second, long sample on the upper keys, and the files of an earlier
// export of it in the folder.
void MakeTwoSampleInstrument(SongBuilder &song, const Folder &folder)
{
    MakeInstrument(song);
    Sample &big = song->m_Samples[4];
    // 20000 frames of 16 bits are 40000 bytes against 600 for the first sample. This lets a size
    // limit be set between the two.
    big.m_Length = 20000;
    big.m_Flags = SampleFlag::SixteenBit;
    big.AllocateData();
    song->m_NumSamples = 4;
    // Keys 0 to 63 stay on slot 3, so the export has two regions and two sample files.
    for (int key = 64; key < 128; key++)
        song->m_Instruments[1]->m_SampleMap[key] = 4;
    // Recognisable texts in place of real exports let a test see whether a file was left alone or
    // replaced.
    folder.Write("inst.sfz", "the old text");
    folder.Write("inst/inst 1.wav", "the old first sample");
    folder.Write("inst/inst 2.wav", "the old second sample");
}

} // namespace

TEST(SaveSFZInstrument, ASampleThatFailsLeavesEveryOldFileAndTheSecondSaveReplacesThemAll)
{
    Folder folder;
    SongBuilder song(MOD_TYPE_IT);
    MakeTwoSampleInstrument(song, folder);
    // The first sample's file fits under the size limit, the second one's does not.
    struct rlimit old = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 8192;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::ostringstream out;
    const bool saved = song->SaveSFZInstrument(1, out, zik::FilePath::FromStdPath(folder.Path() / "inst.sfz"), false);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_TRUE(out.str().empty());
    // The first sample was encoded without trouble, and yet its old file is still there: files are
    // replaced only once every sample has been written. The count of two below shows that the
    // finished first file was cleaned up too.
    EXPECT_EQ(Contents(folder.Path() / "inst" / "inst 1.wav"), "the old first sample");
    EXPECT_EQ(Contents(folder.Path() / "inst" / "inst 2.wav"), "the old second sample");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path() / "inst"), {}), 2) << "nothing else is left";

    ASSERT_TRUE(song->SaveSFZInstrument(1, out, zik::FilePath::FromStdPath(folder.Path() / "inst.sfz"), false));
    EXPECT_EQ(Contents(folder.Path() / "inst" / "inst 1.wav").substr(0, 4), "RIFF");
    EXPECT_EQ(Contents(folder.Path() / "inst" / "inst 2.wav").substr(0, 4), "RIFF");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path() / "inst"), {}), 2);
}

TEST(SaveSFZInstrument, ReadsBackThroughTheInstrumentImport)
{
    for (const bool flac : {false, true})
    {
        Folder folder;
        SongBuilder song(MOD_TYPE_IT);
        MakeInstrument(song);
        Instrument &instrument = *song->m_Instruments[1];
        // Two runs of one sample (written twice) and a transposed run.
        for (int key = 0; key < 128; key++)
            instrument.m_SampleMap[key] = key < 40 || key >= 50 ? 3 : 0;
        for (int key = 90; key < 128; key++)
            instrument.m_NoteMap[key] = uint8_t(key - 11);
        bool saved = false;
        SaveToFolder(song.Song(), folder, flac, saved);
        ASSERT_TRUE(saved);
        EXPECT_TRUE(fs::is_regular_file(folder.Path() / "inst" / (flac ? "inst 3.flac" : "inst 3.wav")));

        SongBuilder back(MOD_TYPE_IT);
        zik::FileSource source(zik::FilePath::FromStdPath(folder.Path() / "inst.sfz"));
        zik::FileCursor file = zik::MakeFileCursor(source);
        // Goes through the general instrument import and not the SFZ reader, so recognising the
        // file as SFZ is tested as well.
        ASSERT_TRUE(back->ImportInstrumentFile(1, file, false)) << flac;
        const Instrument &read = *back->m_Instruments[1];
        for (int key = 0; key < 128; key++)
        {
            // Only whether a key has a sample is compared: slot 3 of the source comes back as
            // slots 1 to 3, one for each region. The notes are compared just for mapped keys.
            EXPECT_EQ(read.m_SampleMap[key] != 0, instrument.m_SampleMap[key] != 0) << key;
            if (read.m_SampleMap[key] != 0)
            {
                EXPECT_EQ(read.m_NoteMap[key], instrument.m_NoteMap[key]) << key;
            }
        }
        EXPECT_EQ(back->GetNumSamples(), 3);
        for (SAMPLEINDEX smp = 1; smp <= 3; smp++)
        {
            const Sample &sample = back->m_Samples[smp];
            ASSERT_EQ(sample.m_Length, 300u);
            EXPECT_EQ(back->GetSampleName(smp), "Lead");
            // Both file formats are lossless, so the samples must match exactly.
            for (uint32_t i = 0; i < 300; i++)
                ASSERT_EQ(sample.GetSample16()[i], song->m_Samples[3].GetSample16()[i]) << i;
            EXPECT_EQ(sample.m_GlobalVolume, 32); // the instrument's volume came back on the region
        }
    }
}
