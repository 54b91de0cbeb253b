/*
 * Checks the block of native data that CSoundFile appends to a song file: tunings, the map from
 * instruments to tunings, pattern extras and order sequences. Most tests write a song made by
 * MakeSong, or hand-built bytes, and read the result into a second song, comparing the two. The
 * version passed to ReadNativeChunks picks the layout: the default of ReadTail means the keyed
 * stream, lower values the older layouts. Document collects log messages and the modified flag, so
 * failures that the reader only reports can be checked as well.
 */
#include "tests/soundlib/ExtensionBytes.h"
#include "tests/soundlib/TuningTestData.h"

#include "common/Serializer.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Tuning.h"
#include "soundlib/formats/InstrumentExtensions.h"
#include "soundlib/formats/NativeChunks.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

namespace
{

// Stands in for the editor's document. It only records what the song reports; the undo and record
// group calls do nothing.
struct Document final : ISongDocument
{
    void AddToLog(int level, const zik::ustring &text) override { messages.push_back({level, text}); }
    bool PrepareSampleUndo(uint16_t, int, const char *, uint32_t, uint32_t) override { return true; }
    void ClearSampleRedo(uint16_t) override {}
    void RemoveFromRecordGroups(uint16_t) override {}
    void SetModified() override { modified = true; }

    std::vector<std::pair<int, zik::ustring>> messages;
    bool modified = false;
};

// Gives a song with four channels and one pattern of 64 rows. The song keeps the bare document
// pointer, so a test declares its Document before the song and it is destroyed after it.
std::unique_ptr<CSoundFile> MakeSong(INSTRUMENTINDEX instruments, Document *document = nullptr)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_NATIVE);
    song->m_NumChannels = 4;
    song->m_Patterns.CreateAt(0, 64);
    // Instruments count from 1, so slot 0 is left alone and the loop includes the last number.
    for (INSTRUMENTINDEX i = 1; i <= instruments; i++)
        song->CreateInstrumentSlot(i);
    song->m_NumInstruments = instruments;
    // The same object serves as document and as log: modified and messages are both filled through
    // it.
    song->m_Document = document;
    song->m_CustomLog = document;
    return song;
}

// Each tuning has the same twelve equal steps and differs by name only, so the tests tell tunings
// apart by GetName.
Tuning *AddTuning(CSoundFile &song, const zik::ustring &name)
{
    return song.m_TuneSpecificTunings->AddTuning(Tuning::Create12TET(name));
}

// The seven-byte default prefix makes the stream start at 7 instead of 0, so a start position that
// is written wrongly as 0 would be noticed.
std::string NativeTail(const CSoundFile &song, const std::string &prefix = "IT data")
{
    std::ostringstream out;
    out << prefix;
    song.WriteNativeChunks(out);
    return out.str();
}

// The start must be the offset where the stream begins, which is the length of the prefix given to
// NativeTail.
void ReadTail(CSoundFile &song, const std::string &bytes, size_t start, uint16_t cwtv = 0x0890)
{
    auto file = CursorOver(bytes);
    file.Seek(start);
    song.ReadNativeChunks(file, cwtv);
}

// Reads only the map of entries, not their contents, and returns the ids in the order the
// deserializer lists them. Cutting off the prefix first puts the stream at position 0 of its own
// input.
std::vector<std::string> EntryIds(const std::string &bytes, size_t start)
{
    std::istringstream in(bytes.substr(start));
    zik::Deserializer ser(in);
    ser.BeginRead("zikm", 0x01300005);
    ser.ReadMap();
    std::vector<std::string> ids;
    for (const auto &entry : ser.GetEntries())
        ids.emplace_back(ser.GetEntryId(entry));
    return ids;
}

// A tuning map as the files store it: names with their indices, then one index per instrument.
std::string TuningMap(const std::vector<std::pair<std::string, uint16_t>> &names,
                      const std::vector<uint16_t> &instruments, uint16_t count = 0)
{
    ExtensionBytes map;
    // A count of 0 means the real number of names. Another value lets a test declare more names
    // than follow.
    map.U16(count ? count : static_cast<uint16_t>(names.size()));
    for (const auto &[name, index] : names)
        map.U8(static_cast<uint8_t>(name.size())).Text(name).U16(index);
    for (uint16_t index : instruments)
        map.U16(index);
    return map.Bytes();
}

} // namespace

TEST(NativeChunks, PlainSongWritesOnlyTheSequences)
{
    auto song = MakeSong(2);
    const std::string bytes = NativeTail(*song);
    EXPECT_EQ(bytes.substr(7, 3), "228");
    EXPECT_EQ(EntryIds(bytes, 7), std::vector<std::string>{"zikSeqC"});
    // The last four bytes hold the stream's start, 7, in little-endian order. The explicit length
    // 4 is needed because the string would otherwise end at the first null.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x07\x00\x00\x00", 4));
}

TEST(NativeChunks, TuningsOrdersAndPatternExtrasRoundTrip)
{
    auto source = MakeSong(3);
    Tuning *a = AddTuning(*source, u"Just");
    Tuning *b = AddTuning(*source, u"Pythagorean");
    // The instruments use the tunings in the opposite order to their creation, and instrument 2
    // has none, so a mix-up of indices shows in the names below.
    source->m_Instruments[1]->m_Tuning = b;
    source->m_Instruments[3]->m_Tuning = a;
    // An index above 255 needs more than one byte wherever pattern numbers are stored.
    source->m_Patterns.CreateAt(300, 16);
    source->m_Patterns[300].SetSignature(3, 12);
    source->m_Sequences().assign({0, 300, 0});
    source->m_Sequences.AppendSequence();
    source->m_Sequences().assign({300});
    source->m_Sequences.SetCurrentSequence(0);
    const std::string bytes = NativeTail(*source);
    EXPECT_EQ(EntryIds(bytes, 7), (std::vector<std::string>{"UTF8Tuning", "0", "1", "2", "zikPc", "zikSeqC"}));

    auto target = MakeSong(3);
    // The pattern is made by hand here, so what the assertions below see of the stream is its rows
    // per beat, 3.
    target->m_Patterns.CreateAt(300, 16);
    ReadTail(*target, bytes, 7);
    ASSERT_EQ(target->m_TuneSpecificTunings->GetNumTunings(), 2u);
    ASSERT_NE(target->m_Instruments[1]->m_Tuning, nullptr);
    EXPECT_EQ(target->m_Instruments[1]->m_Tuning->GetName(), u"Pythagorean");
    EXPECT_EQ(target->m_Instruments[2]->m_Tuning, nullptr);
    EXPECT_EQ(target->m_Instruments[3]->m_Tuning->GetName(), u"Just");
    EXPECT_EQ(target->m_Patterns[300].GetRowsPerBeat(), 3u);
    ASSERT_EQ(target->m_Sequences.GetNumSequences(), 2);
    EXPECT_EQ(target->m_Sequences(0), source->m_Sequences(0));
    EXPECT_EQ(target->m_Sequences(1), source->m_Sequences(1));
}

TEST(NativeChunks, TuningMapWriterNumbersByFirstUse)
{
    auto song = MakeSong(4);
    Tuning *a = AddTuning(*song, u"A");
    Tuning *b = AddTuning(*song, u"B");
    song->m_Instruments[1]->m_Tuning = b;
    song->m_Instruments[3]->m_Tuning = a;
    song->m_Instruments[4]->m_Tuning = b;
    std::ostringstream out;
    WriteInstrumentTuningMap(out, *song);
    // Instruments 1 to 4 use B, none, A, B. B is met first and gets 0, having no tuning takes 1, A
    // gets 2, and instrument 4 reuses 0.
    EXPECT_EQ(out.str(), TuningMap({{"B", 0}, {kNoTuningName, 1}, {"A", 2}}, {0, 1, 2, 0}));

    // A name beyond the 8-bit length is cut at a character boundary, never past it.
    std::u16string longName(200, u'a');
    longName += std::u16string(100, u'é'); // two bytes each in UTF-8
    a->SetName(longName);
    std::ostringstream cut;
    WriteInstrumentTuningMap(cut, *song);
    const std::string bytes = cut.str();
    // Offset of the long name's length byte: the count (2), then the entry for B (1 + 1 + 2), then
    // the entry for no tuning, whose name length is its array size less the terminator.
    const size_t second = 2 + 1 + 1 + 2 + 1 + sizeof(kNoTuningName) - 1 + 2;
    ASSERT_GT(bytes.size(), second);
    // The name is 200 + 100 * 2 = 400 bytes in UTF-8. With 27 of the two-byte letters it reaches
    // 254; one more would make 256, which does not fit in 8 bits.
    EXPECT_EQ(uint8_t(bytes[second]), 254);
    EXPECT_TRUE(zik::IsValidUTF8(bytes.substr(second + 1, 254)));
    // After the name come its 2-byte index and four 2-byte instrument entries.
    EXPECT_EQ(bytes.size(), second + 1 + 254 + 2 + 8);
}

TEST(NativeChunks, MissingTuningsAreFoundMadeOrReported)
{
    Document document;
    auto song = MakeSong(4, &document);
    TuningCollection local;
    local.AddTuning(Tuning::Create12TET(u"Local one"));
    // The collection is set globally and lives on this stack, so it has to be unset again before
    // the test ends.
    SetLocalTuningCollection(&local);
    const std::string map = TuningMap({{"Gone", 0}, {"12TET", 1}, {"Local one", 2}, {kNoTuningName, 3}}, {0, 1, 2, 0});
    std::istringstream in(map);
    // Instrument 4 starts with a tuning of its own, to show that a name that is not found clears
    // the old pointer instead of leaving it.
    song->m_Instruments[4]->m_Tuning = AddTuning(*song, u"Stale");
    ReadInstrumentTuningMap(in, *song, zik::Charset::UTF8, false);
    SetLocalTuningCollection(nullptr);

    EXPECT_EQ(song->m_Instruments[1]->m_Tuning, nullptr);
    EXPECT_EQ(song->m_Instruments[4]->m_Tuning, nullptr);
    ASSERT_NE(song->m_Instruments[2]->m_Tuning, nullptr);
    EXPECT_EQ(song->m_Instruments[2]->m_Tuning->GetName(), u"12TET");
    ASSERT_NE(song->m_Instruments[3]->m_Tuning, nullptr);
    EXPECT_EQ(song->m_Instruments[3]->m_Tuning->GetName(), u"Local one");
    // Stale, 12TET and Local one: the tuning from the local collection is taken into the song's
    // own collection too.
    EXPECT_EQ(song->m_TuneSpecificTunings->GetNumTunings(), 3u);
    EXPECT_TRUE(document.modified);
    int notFound = 0;
    for (const auto &[level, text] : document.messages)
        notFound += text == u"Tuning 'Gone' used by the module was not found." ? 1 : 0;
    // Instruments 1 and 4 both refer to Gone, yet it is reported once, by name and not by
    // instrument.
    EXPECT_EQ(notFound, 1);
    EXPECT_EQ(document.messages.size(), 3u);
}

TEST(NativeChunks, OversizedMapIsIgnored)
{
    Document document;
    auto song = MakeSong(2, &document);
    Tuning *own = AddTuning(*song, u"X");
    song->m_Instruments[1]->m_Tuning = own;
    // X exists in the song and would be found, so the declared count of 600 is the only reason
    // left for refusing this map.
    std::istringstream in(TuningMap({{"X", 0}}, {0, 0}, 600));
    ReadInstrumentTuningMap(in, *song, zik::Charset::UTF8, false);
    EXPECT_EQ(song->m_Instruments[1]->m_Tuning, nullptr);
    EXPECT_EQ(song->m_Instruments[2]->m_Tuning, nullptr);
    EXPECT_FALSE(document.modified);
}

TEST(NativeChunks, OldLayouts)
{
    // Before the keyed stream the collection came first, then the map (with 32-bit counts in the oldest files).
    tuningtest::OldTuning old;
    old.name = "Old";
    const std::string collection = tuningtest::OldBinaryCollection("x", 1, {tuningtest::OldBinaryTuning(old)});
    ExtensionBytes oldMap;
    // One name, its length 3, the text and its index 0, then index 0 again for instrument 1.
    oldMap.U32(1).U32(3).Text("Old").U16(0).U16(0);

    auto target = MakeSong(1);
    const std::string bytes = collection + oldMap.Bytes();
    ReadTail(*target, bytes, 0, 0x88B);
    ASSERT_NE(target->m_Instruments[1]->m_Tuning, nullptr);
    EXPECT_EQ(target->m_Instruments[1]->m_Tuning->GetName(), u"Old");

    Document document;
    auto broken = MakeSong(1, &document);
    ReadTail(*broken, "not a tuning collection", 0, 0x88C);
    ASSERT_EQ(document.messages.size(), 1u);
    EXPECT_EQ(document.messages[0].first, 1);
    EXPECT_EQ(document.messages[0].second, u"Loading tune specific tunings failed.");

    Document garbage;
    auto keyed = MakeSong(1, &garbage);
    // With the default version the bytes are taken for a keyed stream, so the error differs from
    // the one above.
    ReadTail(*keyed, "garbage", 0);
    ASSERT_EQ(garbage.messages.size(), 1u);
    EXPECT_EQ(garbage.messages[0].second, u"Unknown error occurred while deserializing file.");
}

TEST(NativeChunks, WholeExtensionTailReadsInOrder)
{
    // What the native writer puts after the instruments: both extension blocks, then the stream and its position.
    auto source = MakeSong(2);
    source->m_Instruments[2]->m_VolumeRamping = 40;
    source->m_SamplePreAmp = 33;
    AddTuning(*source, u"T");
    source->m_Instruments[1]->m_Tuning = source->m_TuneSpecificTunings->GetTuning(0);
    std::ostringstream out;
    out << "IT";
    InstrumentExtensions::WriteSongBlock(*source, 2, out);
    source->WriteSongExtensions(out);
    // Taken between the two writes, this is both where the extension reader must stop and the
    // value expected in the last four bytes.
    const size_t streamStart = out.str().size();
    source->WriteNativeChunks(out);
    const std::string bytes = out.str();

    auto target = MakeSong(2);
    auto file = CursorOver(bytes);
    file.Seek(2);
    ASSERT_TRUE(InstrumentExtensions::ReadSongBlock(*target, file));
    bool found = false;
    target->ReadSongExtensions(file, false, &found);
    EXPECT_TRUE(found);
    // All three readers share one cursor, and each starts where the one before it stopped. If the
    // extension reader went too far, the chunks below would be read from the wrong place.
    EXPECT_EQ(file.Tell(), streamStart);
    target->ReadNativeChunks(file, 0x0890);
    // One value from each part: the ramping comes from the instrument block, the preamp from the
    // song block and the tuning from the stream.
    EXPECT_EQ(target->m_Instruments[2]->m_VolumeRamping, 40);
    EXPECT_EQ(target->m_SamplePreAmp, 33u);
    ASSERT_NE(target->m_Instruments[1]->m_Tuning, nullptr);
    EXPECT_EQ(target->m_Instruments[1]->m_Tuning->GetName(), u"T");
    EXPECT_EQ(bytes.substr(bytes.size() - 4), ExtensionBytes().U32(static_cast<uint32_t>(streamStart)).Bytes());
}
