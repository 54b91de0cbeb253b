/*
 * Drives the song loader with small made-up formats instead of real module files, so that each
 * stage (archive, container, reader, clean-up) can be checked by plain text such as "MODL data".
 * FakeTables bundles the fake readers, unpacker and archive, and the fixture's Load passes them to
 * LoadFromFile together with the bytes. A test steers the accepting reader through g_Fake.fill,
 * and g_Fake records what the readers were given. The fixture resets that shared record around
 * each test, and one song object serves the successive loads of most fixture tests. A few tests
 * swap in the real tables for one stage and keep the fakes for the others.
 */
#include "soundlib/Sndfile.h"

#include "archive/Archive.h"
#include "common/FileCursor.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/load/LoadExtensions.h"
#include "soundlib/load/LoadUnpackers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// The fake readers and unpackers are plain functions, so what they see and do goes through this record.
struct FakeFormats
{
    // Counts rejected attempts too, so 0 proves that no reader was asked at all.
    int readerCalls = 0;
    std::vector<std::string> readersSeen;
    std::string dataSeen;                   // the bytes the accepting reader got
    std::function<void(CSoundFile &)> fill; // what the accepting reader puts into the song
    // Copied into the song by the accepting reader. With 0, the loader is expected to fill in the
    // type of the container that the file came from.
    uint32_t readerContainerType = 0;
};
FakeFormats g_Fake;

// Reads from offset 0 of the underlying data, whatever the cursor's position. That is why a reader
// that has already consumed its four magic bytes still records the whole file.
std::string Bytes(const zik::FileCursor &file)
{
    std::string bytes(file.GetLength(), '\0');
    file.GetContainer().ReadAt(reinterpret_cast<std::byte *>(bytes.data()), 0, bytes.size());
    return bytes;
}

template <char... Magic>
bool FakeReader(CSoundFile &song, zik::FileCursor &file, LoadFlags flags)
{
    // The closing NUL lets the magic be logged as a C string; sizeof(magic) - 1 leaves it out of
    // the comparison.
    static constexpr char magic[] = {Magic..., '\0'};
    g_Fake.readerCalls++;
    // Logged before the magic is checked, so readersSeen also shows who was asked and declined.
    g_Fake.readersSeen.emplace_back(magic);
    char head[sizeof(magic) - 1] = {};
    if (!file.ReadStruct(head) || std::memcmp(head, magic, sizeof(head)) != 0)
        return false;
    // A probe must leave before InitializeForType, since the tests expect the song to have no type
    // afterwards. The comparison is exact, so ProbeOnly combined with another flag would go on to
    // load.
    if (flags == LoadFlags::ProbeOnly)
        return true;
    song.InitializeForType(MOD_TYPE_IT);
    song.m_ContainerType = g_Fake.readerContainerType;
    g_Fake.dataSeen = Bytes(file);
    // Runs last, so the values a test sets are not overwritten by InitializeForType or the
    // container type above. It is also the point where a test can throw from within a load.
    if (g_Fake.fill)
        g_Fake.fill(song);
    return true;
}

// A null entry stands before each real reader, so the loader has to skip one at the start and one
// in the middle.
const std::array<ModuleReaderEntry, 4> kFakeReaders{{
    {"none", nullptr},
    {"AAAA", &FakeReader<'A', 'A', 'A', 'A'>},
    {"none", nullptr},
    {"MODL", &FakeReader<'M', 'O', 'D', 'L'>},
}};

// A container "PACK" + payload whose only item is the payload.
bool FakeUnpacker(std::vector<ContainerItem> &items, zik::FileCursor &file, bool unpack)
{
    items.clear();
    const std::string bytes = Bytes(file);
    if (bytes.rfind("PACK", 0) != 0)
        return false;
    // A probe gets its yes with an empty item list; callers may only look at items after a real
    // unpack.
    if (!unpack)
        return true;
    ContainerItem item;
    // "PACKMODL inner" has 14 bytes, so the item holds the 10 bytes "MODL inner". A bare "PACK"
    // gives an empty item.
    item.data.resize(bytes.size() - 4);
    std::memcpy(item.data.data(), bytes.data() + 4, item.data.size());
    // The cursor points into item.data, so the item is moved into the list below. A copied item
    // would carry a cursor into the local buffer, which is gone once this function returns.
    item.file = zik::FileCursor(item.data.data(), item.data.data() + item.data.size());
    items.push_back(std::move(item));
    return true;
}

// The number is the container type; tests that load a "PACK" file expect its 5 in m_ContainerType.
const std::array<ContainerUnpackerEntry, 2> kFakeContainers{{
    {"none", 4, nullptr},
    {"PACK", 5, &FakeUnpacker},
}};

// An archive "ARCH" whose members are the rest of the file split at '|', named by the first word of each.
class FakeArchive final : public IArchive
{
public:
    explicit FakeArchive(const zik::FileCursor &file)
    {
        const std::string bytes = Bytes(file);
        // Leaves the entry list empty, which is how IsArchive later tells that the file is no
        // archive.
        if (bytes.rfind("ARCH", 0) != 0)
            return;
        std::size_t pos = 4;
        // With <= a bare "ARCH" still yields one member, with an empty name and no content, and so
        // counts as an archive. The loop ends because pos becomes size + 1 after the last member.
        while (pos <= bytes.size())
        {
            // The last member has no '|' behind it; min turns the npos of find into the end of the
            // file. For "ARCHreadme.txt hello|song.it MODL" the first member spans 4 to 20 and the
            // next starts at 21.
            const std::size_t end = std::min(bytes.find('|', pos), bytes.size());
            const std::string member = bytes.substr(pos, end - pos);
            // Without a space the whole member becomes the name, because substr(0, npos) takes
            // everything, and the content is empty.
            const std::size_t space = member.find(' ');
            ArchiveEntry entry;
            entry.name = zik::ToWide(zik::Charset::UTF8, member.substr(0, space));
            entry.size = member.size();
            m_Entries.push_back(entry);
            m_Contents.push_back(space == std::string::npos ? std::string() : member.substr(space + 1));
            pos = end + 1;
        }
    }
    bool IsArchive() const override { return !m_Entries.empty(); }
    zik::ustring GetComment() const override { return u"archive comment"; }
    bool ExtractFile(std::size_t index) override
    {
        if (index >= m_Contents.size())
            return false;
        m_Data = m_Contents[index];
        return true;
    }
    // The cursor refers to m_Data without owning it. It is valid only while the archive lives and
    // until the next successful ExtractFile replaces the bytes; before any extraction it is empty.
    zik::FileCursor GetOutputFile() const override
    {
        return zik::FileCursor(m_Data.data(), m_Data.data() + m_Data.size());
    }
    std::size_t size() const override { return m_Entries.size(); }
    const_iterator begin() const override { return m_Entries.begin(); }
    const_iterator end() const override { return m_Entries.end(); }
    const ArchiveEntry &at(std::size_t index) const override { return m_Entries.at(index); }
    const ArchiveEntry &operator[](std::size_t index) const override { return m_Entries[index]; }

private:
    // m_Entries and m_Contents run in parallel: index i names the same member in both, so they
    // must grow together.
    std::vector<ArchiveEntry> m_Entries;
    std::vector<std::string> m_Contents;
    std::string m_Data;
};

// Picks the first member whose name is in the list (the real chooser's rules belong to the archive layer).
int FakeFindBestFile(const IArchive &archive, const std::vector<std::string> &extensions)
{
    for (std::size_t i = 0; i < archive.size(); i++)
    {
        const std::string name = zik::FromWide(zik::Charset::UTF8, archive[i].name);
        // "song.it" gives "it". A name without a dot is compared whole, since npos + 1 wraps to 0.
        // The comparison is case-sensitive.
        const std::string ext = name.substr(name.rfind('.') + 1);
        if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
            return static_cast<int>(i);
    }
    return -1;
}

ModuleLoadTables FakeTables()
{
    ModuleLoadTables tables;
    tables.readers = kFakeReaders;
    tables.containers = kFakeContainers;
    // Returns an object for any input, never null; a file that is no archive is recognised by
    // IsArchive being false.
    tables.archives.open = [](const zik::FileCursor &file) -> std::unique_ptr<IArchive>
    { return std::make_unique<FakeArchive>(file); };
    tables.archives.findBestFile = &FakeFindBestFile;
    return tables;
}

class LoadFromFile : public ::testing::Test
{
protected:
    void SetUp() override { g_Fake = FakeFormats{}; }
    // Also drops the fill function, so a lambda that refers to a test's locals does not outlive
    // the test in the global record.
    void TearDown() override { g_Fake = FakeFormats{}; }

    bool Load(const std::string &bytes, LoadFlags flags = LoadFlags::Complete)
    {
        // The cursor only points at the bytes, so they are kept in the fixture. Calling Load twice
        // in a test reuses m_Song, which makes the second call a load into a song that already has
        // content.
        m_Data = bytes;
        return m_Song->LoadFromFile(zik::FileCursor(m_Data.data(), m_Data.data() + m_Data.size()), flags, nullptr,
                                    FakeTables());
    }

    std::unique_ptr<CSoundFile> m_Song = std::make_unique<CSoundFile>();
    std::string m_Data;
};

} // namespace

TEST(LoadTables, ReaderTableHasTheFixedOrderAndStartsEmpty)
{
    const auto readers = ModuleReaderTable();
    // Must stop the test on a mismatch, because the loop below indexes the 41 expected names by
    // the table's size. The order matters, as the first reader to accept a file wins.
    ASSERT_EQ(readers.size(), 41u);
    const std::vector<std::string> expected{
        "XM",  "IT",  "S3M",  "STM", "MED",  "MTM",   "MDL", "DBM", "FAR",  "AMS", "AMS2", "OKT", "PTM", "ULT",
        "DMF", "DSM", "AMF0", "AMF", "PSM",  "PSM16", "MT2", "ITP", "UAX",  "WAV", "MID",  "GDM", "IMF", "DIGI",
        "DTM", "PLM", "AM",   "J2B", "PT36", "SFX",   "STP", "MOD", "ST26", "669", "C67",  "MO3", "STK"};
    for (std::size_t i = 0; i < readers.size(); i++)
        EXPECT_EQ(readers[i].format, expected[i]) << i;
    const auto containers = ContainerUnpackerTable();
    ASSERT_EQ(containers.size(), 4u);
    // Compared as text: EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(containers[0].format, "XPK");
    EXPECT_EQ(containers[0].containerType, 4u);
    EXPECT_EQ(containers[3].containerType, 3u);
}

TEST(LoadTables, ModuleExtensionsAreListedOnceInTableOrder)
{
    const auto plain = CSoundFile::ListModuleExtensions(false);
    const auto withMidi = CSoundFile::ListModuleExtensions(true);
    EXPECT_EQ(plain.size(), 54u);
    // The three extra entries are the MIDI extensions checked at the end of the list, 54 + 3 = 57.
    ASSERT_EQ(withMidi.size(), 57u);
    EXPECT_EQ(plain.front(), "zikm");
    // Two readers go by AMF (AMF0, AMF) and two by AMS (AMS, AMS2), yet each extension may be
    // listed only once.
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "amf"), 1);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "ams"), 1);
    EXPECT_EQ(std::vector<std::string>(plain.end() - 6, plain.end()),
              (std::vector<std::string>{"umx", "xpk", "ppm", "mmcmp", "wav", "uax"}));
    EXPECT_EQ(std::vector<std::string>(withMidi.end() - 3, withMidi.end()),
              (std::vector<std::string>{"mid", "rmi", "smf"}));
    EXPECT_EQ(ModuleFormatTable().size(), 50u);
}

TEST(LoadEntry, EmptyReaderTableLoadsNothing)
{
    auto song = std::make_unique<CSoundFile>();
    const std::string data = "IMPM and some more bytes of a module";
    // No tables are passed, so the loader works with its defaults rather than the fakes. Both a
    // full load and a probe have to refuse the data.
    EXPECT_FALSE(song->LoadFromFile(zik::FileCursor(data.data(), data.data() + data.size()), LoadFlags::Complete));
    EXPECT_EQ(song->GetType(), MOD_TYPE_NONE);
    EXPECT_EQ(song->m_ContainerType, 0u);
    EXPECT_FALSE(song->LoadFromFile(zik::FileCursor(data.data(), data.data() + data.size()), LoadFlags::ProbeOnly));
}

TEST(LoadEntry, InvalidInputGivesAnEmptySong)
{
    auto song = std::make_unique<CSoundFile>();
    // A default cursor has no data behind it. The load must fail and still leave the defaults in
    // place, such as the tempo of 1250000.
    EXPECT_FALSE(song->LoadFromFile(zik::FileCursor(), LoadFlags::Complete, nullptr, FakeTables()));
    EXPECT_EQ(song->GetType(), MOD_TYPE_NONE);
    EXPECT_EQ(song->m_CreatedWithVersion, 0x01300005u);
    EXPECT_EQ(song->m_PlayState.tempo, 1250000u);
}

TEST_F(LoadFromFile, FirstAcceptingReaderWinsAndNullEntriesAreSkipped)
{
    EXPECT_TRUE(Load("MODL data"));
    EXPECT_EQ(m_Song->GetType(), MOD_TYPE_IT);
    // "AAAA" was asked first and declined; the null entries leave no trace.
    EXPECT_EQ(g_Fake.readersSeen, (std::vector<std::string>{"AAAA", "MODL"}));
    EXPECT_EQ(g_Fake.dataSeen, "MODL data"); // every reader starts at the beginning
    EXPECT_EQ(m_Song->m_ContainerType, 0u);

    // The song still has the type of the load before, so this also shows that a failed load clears
    // it.
    EXPECT_FALSE(Load("nothing known"));
    EXPECT_EQ(m_Song->GetType(), MOD_TYPE_NONE);
}

TEST_F(LoadFromFile, ProbeAnswersWithoutLoading)
{
    EXPECT_TRUE(Load("AAAA", LoadFlags::ProbeOnly));
    EXPECT_EQ(m_Song->GetType(), MOD_TYPE_NONE);
    EXPECT_FALSE(Load("????", LoadFlags::ProbeOnly));
    // A recognised container answers the probe on its own.
    g_Fake.readerCalls = 0;
    EXPECT_TRUE(Load("PACK????", LoadFlags::ProbeOnly));
    EXPECT_EQ(g_Fake.readerCalls, 0);
}

TEST_F(LoadFromFile, UnpackOnlyFailsAfterUnpackingEvenForAModule)
{
    // The "MODL" reader would accept these bytes; the zero count below shows that it is not even
    // asked.
    EXPECT_FALSE(Load("MODL data", LoadFlags::Complete | LoadFlags::UnpackOnly));
    EXPECT_FALSE(Load("PACKMODL data", LoadFlags::Complete | LoadFlags::UnpackOnly));
    EXPECT_EQ(g_Fake.readerCalls, 0);
    EXPECT_EQ(m_Song->GetType(), MOD_TYPE_NONE);
}

TEST_F(LoadFromFile, ContainerItemReplacesTheFile)
{
    EXPECT_TRUE(Load("PACKMODL inner"));
    EXPECT_EQ(g_Fake.dataSeen, "MODL inner");
    // The reader left 0 here, so the type comes from the container's table entry.
    EXPECT_EQ(m_Song->m_ContainerType, 5u);
    // A reader's own container type is kept.
    g_Fake.readerContainerType = 8;
    EXPECT_TRUE(Load("PACKMODL inner"));
    EXPECT_EQ(m_Song->m_ContainerType, 8u);
    // Without unpacking the container is just data the readers do not know.
    EXPECT_FALSE(Load("PACKMODL inner", LoadFlags::Complete | LoadFlags::NoUnpacking));
}

TEST_F(LoadFromFile, ArchiveMemberIsLoadedAndItsCommentBecomesTheMessage)
{
    // Two members are found, and "txt" is not among the extensions, so the chooser returns index 1
    // and the reader gets the text after "song.it ".
    EXPECT_TRUE(Load("ARCHreadme.txt hello|song.it MODL from archive"));
    EXPECT_EQ(g_Fake.dataSeen, "MODL from archive");
    // The archive comment is used because the reader left the message empty; the next load shows
    // that a message from the module itself wins.
    EXPECT_EQ(m_Song->m_SongMessage, "archive comment");

    g_Fake.fill = [](CSoundFile &song) { song.m_SongMessage = "own message"; };
    EXPECT_TRUE(Load("ARCHsong.xm MODL"));
    EXPECT_EQ(m_Song->m_SongMessage, "own message");
}

TEST_F(LoadFromFile, ArchiveThenContainer)
{
    // Unpacking is chained: the archive gives "PACKMODL deep", whose container in turn gives "MODL
    // deep".
    EXPECT_TRUE(Load("ARCHsong.mod PACKMODL deep"));
    EXPECT_EQ(g_Fake.dataSeen, "MODL deep");
    EXPECT_EQ(m_Song->m_ContainerType, 5u);
}

TEST_F(LoadFromFile, StoredDefaultsAreMadeUsable)
{
    g_Fake.fill = [](CSoundFile &song)
    {
        // Zero tempo and speed are replaced by the defaults 1250000 and 6. The play state must be
        // filled from the repaired values, not from the stored zeros.
        song.m_DefaultTempo = 0;
        song.m_DefaultSpeed = 0;
        song.m_DefaultRowsPerBeat = 8;
        // A measure shorter than a beat is raised to the beat's length, here from 4 to 8.
        song.m_DefaultRowsPerMeasure = 4;
        song.m_DefaultGlobalVolume = 128;
    };
    ASSERT_TRUE(Load("MODL"));
    EXPECT_EQ(m_Song->m_DefaultTempo, 1250000u);
    EXPECT_EQ(m_Song->m_DefaultSpeed, 6u);
    EXPECT_EQ(m_Song->m_DefaultRowsPerMeasure, 8u);
    const auto &state = m_Song->m_PlayState;
    EXPECT_EQ(state.tempo, 1250000u);
    EXPECT_EQ(state.speed, 6u);
    EXPECT_EQ(state.tickCount, 6u);
    EXPECT_EQ(state.rowsPerBeat, 8u);
    EXPECT_EQ(state.globalVolume, 128);
    EXPECT_EQ(state.globalVolumeHighRes, 128 << 12);
    EXPECT_EQ(state.orderOverride, 0xFFFF);
    EXPECT_GT(state.framesPerTick, 0u);
    EXPECT_EQ(m_Song->m_Render.mixLevelProfileMode, m_Song->m_MixLevels);

    // Pins the lower limit: 9999 is too low and becomes the default rather than being raised to
    // 10000, while 10000 itself is kept.
    g_Fake.fill = [](CSoundFile &song) { song.m_DefaultTempo = 9999; };
    ASSERT_TRUE(Load("MODL"));
    EXPECT_EQ(m_Song->m_DefaultTempo, 1250000u);
    g_Fake.fill = [](CSoundFile &song) { song.m_DefaultTempo = 10000; };
    ASSERT_TRUE(Load("MODL"));
    EXPECT_EQ(m_Song->m_DefaultTempo, 10000u);
}

TEST_F(LoadFromFile, SequencesLoseTrailingEndItems)
{
    g_Fake.fill = [](CSoundFile &song)
    {
        // Both stop items at the end go, leaving two entries. Restart position 3 then lies outside
        // the sequence and becomes 0.
        song.m_Sequences().assign({0, 1, kOrderStop, kOrderStop});
        song.m_Sequences().SetRestartPos(3);
        const SEQUENCEINDEX second = song.m_Sequences.AppendSequence();
        // A stop item with a pattern behind it has to stay, so the length remains 3 and restart
        // position 2 is still valid.
        song.m_Sequences(second).assign({0, kOrderStop, 2});
        song.m_Sequences(second).SetRestartPos(2);
    };
    ASSERT_TRUE(Load("MODL"));
    EXPECT_EQ(m_Song->m_Sequences(0), (std::vector<PATTERNINDEX>{0, 1}));
    EXPECT_EQ(m_Song->m_Sequences(0).GetRestartPos(), 0);
    EXPECT_EQ(m_Song->m_Sequences(1), (std::vector<PATTERNINDEX>{0, kOrderStop, 2}));
    EXPECT_EQ(m_Song->m_Sequences(1).GetRestartPos(), 2);
}

TEST_F(LoadFromFile, ChannelsSamplesAndInstrumentsAreBroughtIntoRange)
{
    g_Fake.fill = [](CSoundFile &song)
    {
        song.m_ChannelSettings[0].volume = 65;
        // Out of range panning goes to 128 instead of being cut to the limit: 257 becomes 128, but
        // 256 is allowed and stays. Volume differs, as 65 is cut to 64.
        song.m_ChannelSettings[1].panning = 257;
        song.m_ChannelSettings[2].panning = 256;
        song.m_NumSamples = 2;
        Sample &empty = song.m_Samples[1];
        // This sample claims 100 frames but never gets any data, so its length and loops must be
        // cleared.
        empty.m_Length = 100;
        empty.m_LoopStart = 10;
        empty.m_LoopEnd = 90;
        empty.m_Flags |= SampleFlag::Loop | SampleFlag::SustainLoop;
        empty.m_GlobalVolume = 200;
        Sample &withData = song.m_Samples[2];
        withData.m_Length = 50;
        withData.m_LoopStart = 10;
        // With data present the sample keeps its length of 50 and only the loop end is pulled back
        // to it.
        withData.m_LoopEnd = 500;
        withData.m_Flags |= SampleFlag::Loop;
        withData.AllocateData();
        song.CreateInstrumentSlot(3);
        song.m_Instruments[3]->m_GlobalVolume = 99;
        // Claims nine instruments though the highest used slot is 3. It is set after the slot is
        // created so that the wrong count is what the loader meets.
        song.m_NumInstruments = 9;
    };
    ASSERT_TRUE(Load("MODL"));
    EXPECT_EQ(m_Song->m_ChannelSettings[0].volume, 64);
    EXPECT_EQ(m_Song->m_ChannelSettings[1].panning, 128);
    EXPECT_EQ(m_Song->m_ChannelSettings[2].panning, 256);
    const Sample &empty = m_Song->m_Samples[1];
    EXPECT_EQ(empty.m_Length, 0u);
    EXPECT_EQ(empty.m_LoopEnd, 0u);
    EXPECT_EQ(empty.m_Flags & (SampleFlag::Loop | SampleFlag::SustainLoop), 0);
    EXPECT_EQ(empty.m_GlobalVolume, 64);
    EXPECT_EQ(m_Song->m_Samples[2].m_LoopEnd, 50u);
    EXPECT_EQ(m_Song->GetNumInstruments(), 3);
    EXPECT_EQ(m_Song->m_Instruments[3]->m_GlobalVolume, 64u);
}

TEST_F(LoadFromFile, ReusedSongGivesBackWhatItHeld)
{
    g_Fake.fill = [](CSoundFile &song) { song.CreateInstrumentSlot(1); };
    ASSERT_TRUE(Load("MODL"));
    g_Fake.fill = nullptr;
    // The first load filled instrument slot 1; a rejected file must leave nothing of it behind.
    EXPECT_FALSE(Load("unknown"));
    EXPECT_EQ(m_Song->m_Instruments[1], nullptr);
}

TEST_F(LoadFromFile, SongsOfOlderVersionsAreUpgraded)
{
    for (const uint32_t version : {0x01190000u, 0u})
    {
        g_Fake.fill = [version](CSoundFile &song)
        {
            song.m_NumChannels = 1;
            // A failing ASSERT returns from this lambda only, not from the test; it also requires
            // the lambda to return void.
            ASSERT_TRUE(song.m_Patterns.CreateAt(0, 1));
            song.m_Patterns[0].GetCell(0, 0).command = EffectCommand::VolumeSlide;
            song.m_Patterns[0].GetCell(0, 0).param = 0x12;
            song.m_LastSavedWithVersion = version;
            song.m_CompatFlags.Reset();
        };
        ASSERT_TRUE(Load("MODL"));
        // Old versions read D12 as D02; songs of other trackers keep what they say.
        EXPECT_EQ(m_Song->m_Patterns[0].GetCell(0, 0).param, version ? 0x02 : 0x12) << version;
    }
}

TEST_F(LoadFromFile, SampleDataBeyondTheBudgetIsReportedAsTruncated)
{
    struct Log : ILog
    {
        std::vector<zik::ustring> texts;
        void AddToLog(int, const zik::ustring &text) override { texts.push_back(text); }
    } log;
    m_Song->m_CustomLog = &log;
    // Asks for more than one load may allocate, as a hostile file would.
    g_Fake.fill = [](CSoundFile &)
    {
        // The grants are discarded, as only the attempt matters. Exceeding the budget does not
        // fail the load; it must lead to one message, however many requests were cut.
        for (int i = 0; i < 40; i++)
            LoadBudget::GrantSampleFrames(Sample::MaxFrames, 4);
    };
    ASSERT_TRUE(Load("MODL"));
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_NE(log.texts[0].find(u"truncated"), zik::ustring::npos);

    log.texts.clear();
    g_Fake.fill = nullptr;
    ASSERT_TRUE(Load("MODL")); // every load has a budget of its own
    EXPECT_TRUE(log.texts.empty());
}

namespace
{
// A gzip file of the bytes, as a user's packed module would come.
std::string Gzip(const std::string &bytes)
{
    // The zeroed structure makes zlib use its default allocators, which it reads during
    // deflateInit2.
    z_stream stream{};
    // Adding 16 to the window bits of 15 asks zlib for a gzip header and trailer instead of the
    // zlib ones.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream. With a buffer of at least that size, one deflate
    // call with Z_FINISH completes the output, hence Z_STREAM_END below.
    std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}
} // namespace

TEST_F(LoadFromFile, ModuleIsTakenOutOfARealArchive)
{
    ModuleLoadTables tables = FakeTables();
    // Only the archive stage is real here; the unpacked text still goes to the fake readers.
    tables.archives = DefaultArchiveAccess();
    m_Data = Gzip("MODL packed with gzip, padded so that the archive is long enough");
    ASSERT_TRUE(m_Song->LoadFromFile(zik::FileCursor(m_Data.data(), m_Data.data() + m_Data.size()), LoadFlags::Complete,
                                     nullptr, tables));
    EXPECT_EQ(g_Fake.dataSeen, "MODL packed with gzip, padded so that the archive is long enough");
    // The probe looks into the archive too.
    EXPECT_TRUE(m_Song->LoadFromFile(zik::FileCursor(m_Data.data(), m_Data.data() + m_Data.size()),
                                     LoadFlags::ProbeOnly, nullptr, tables));
    // Unless asked not to unpack.
    EXPECT_FALSE(m_Song->LoadFromFile(zik::FileCursor(m_Data.data(), m_Data.data() + m_Data.size()),
                                      LoadFlags::Complete | LoadFlags::NoUnpacking, nullptr, tables));
}

TEST_F(LoadFromFile, PackedModuleIsRecognisedWithoutUnpacking)
{
    ModuleLoadTables tables = FakeTables();
    // Real unpackers with fake readers and a fake archive, so the yes below has to come from one
    // of the container entries.
    tables.containers = ContainerUnpackerTable();
    for (const auto &container : tables.containers)
        EXPECT_NE(container.unpack, nullptr) << container.format;
    // A PowerPacker header; the crunched data behind it is never looked at by a probe.
    m_Data = std::string("PP20\x09\x0A\x0B\x0B", 8) + std::string(16, '\x55');
    g_Fake.readerCalls = 0;
    EXPECT_TRUE(m_Song->LoadFromFile(zik::FileCursor(m_Data.data(), m_Data.data() + m_Data.size()),
                                     LoadFlags::ProbeOnly, nullptr, tables));
    EXPECT_EQ(g_Fake.readerCalls, 0);
}

TEST_F(LoadFromFile, PlayedRowsAreForgotten)
{
    g_Fake.fill = [](CSoundFile &song)
    {
        song.m_NumChannels = 1;
        ASSERT_TRUE(song.m_Patterns.CreateAt(0, 4));
        song.m_Sequences().assign({0});
        song.m_VisitedRows.Reset(true);
        song.m_VisitedRows.SetVisited(0, 2, true);
        // Makes sure there is something to forget; otherwise the empty list after the load would
        // prove nothing.
        ASSERT_FALSE(song.m_VisitedRows.GetVisitOrder().empty());
    };
    ASSERT_TRUE(Load("MODL"));
    EXPECT_TRUE(m_Song->m_VisitedRows.GetVisitOrder().empty());
    uint16_t order = 0;
    uint32_t row = 0;
    EXPECT_TRUE(m_Song->m_VisitedRows.GetFirstUnvisitedRow(order, row));
    EXPECT_EQ(order, 0);
}

// A reader that runs out of memory or throws half-way: the load fails with a message, the process goes on and the
// song is as empty as after any rejected file.
TEST_F(LoadFromFile, ThrowingReaderGivesAFailedLoadAndAnEmptySong)
{
    // Keeps errors only, so messages of other levels cannot disturb the exact comparison below.
    struct Log : ILog
    {
        std::vector<zik::ustring> messages;
        void AddToLog(int level, const zik::ustring &text) override
        {
            if (level == static_cast<int>(LogLevel::Error))
                messages.push_back(text);
        }
    };
    struct Case
    {
        std::function<void()> raise;
        zik::ustring message;
    };
    // std::bad_alloc is itself a std::exception, so its own message shows that it is told apart
    // from the general case, which appends what(). The thrown int has no text to add.
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, u"Not enough memory to load this file."},
        {[] { throw std::runtime_error("bad block"); }, u"The file could not be loaded: bad block"},
        {[] { throw 42; }, u"The file could not be loaded."},
    };
    for (const Case &c : cases)
    {
        m_Song = std::make_unique<CSoundFile>();
        Log log;
        m_Song->m_CustomLog = &log;
        g_Fake.fill = [&](CSoundFile &song)
        {
            // Puts content into the song before throwing, so the checks below see whether a
            // half-finished load is cleaned up.
            song.m_NumChannels = 4;
            song.m_NumSamples = 1;
            song.m_Samples[1].m_Length = 16;
            song.m_Patterns.CreateAt(0, 64);
            c.raise();
        };
        EXPECT_FALSE(Load("MODL data"));
        // Compares the whole list: the failure must be logged exactly once.
        EXPECT_EQ(log.messages, std::vector<zik::ustring>{c.message});
        EXPECT_EQ(m_Song->GetType(), MOD_TYPE_NONE);
        EXPECT_EQ(m_Song->GetNumSamples(), 0);
        EXPECT_EQ(m_Song->m_Samples[1].m_Length, 0u);
        EXPECT_EQ(m_Song->m_Patterns.Size(), 0);
        // The log ends with this round of the loop while the song lives on, so the pointer is
        // taken back first.
        m_Song->m_CustomLog = nullptr;
    }
    // The same song still loads a good file afterwards.
    g_Fake.fill = nullptr;
    EXPECT_TRUE(Load("MODL data"));
    EXPECT_EQ(m_Song->GetType(), MOD_TYPE_IT);
}
