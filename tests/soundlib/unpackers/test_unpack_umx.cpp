#include "soundlib/Sndfile.h"
#include "soundlib/unpackers/ContainerUMX.h"
#include "soundlib/unpackers/UnrealPackage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

void Put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutIndex(Bytes &b, int32_t value)
{
    uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    uint8_t first = static_cast<uint8_t>((v & 0x3F) | (value < 0 ? 0x80 : 0));
    v >>= 6;
    b.push_back(static_cast<uint8_t>(first | (v ? 0x40 : 0)));
    while (v)
    {
        const uint8_t next = v & 0x7F;
        v >>= 7;
        b.push_back(static_cast<uint8_t>(next | (v ? 0x80 : 0)));
    }
}

struct Export
{
    int32_t importIndex; // which import names the class
    int32_t name;
    std::string payload;
};

// A package: header, objects, then names, imports and exports. The imports name
// classes from the name table (by index).
Bytes MakePackage(uint16_t version, const std::vector<std::string> &names, const std::vector<int32_t> &imports,
                  const std::vector<Export> &exports)
{
    Bytes objects;
    std::vector<std::pair<uint32_t, uint32_t>> placement; // offset, size
    for (const Export &e : exports)
    {
        Bytes object;
        if (version < 40)
            object.resize(8, 0xEE);
        if (version < 60)
            object.resize(object.size() + 16, 0xEE);
        PutIndex(object, 0);
        if (version >= 120)
        {
            PutIndex(object, 0);
            object.resize(object.size() + 8, 0xEE);
        }
        else if (version >= 100)
        {
            object.resize(object.size() + 4, 0xEE);
            PutIndex(object, 0);
            object.resize(object.size() + 4, 0xEE);
        }
        else
        {
            PutIndex(object, 0);
            if (version >= 62)
                object.resize(object.size() + 4, 0xEE);
        }
        PutIndex(object, static_cast<int32_t>(e.payload.size()));
        object.insert(object.end(), e.payload.begin(), e.payload.end());
        placement.emplace_back(static_cast<uint32_t>(36 + objects.size()), static_cast<uint32_t>(object.size()));
        objects.insert(objects.end(), object.begin(), object.end());
    }

    Bytes nameTable;
    for (const std::string &name : names)
    {
        if (version >= 64)
            PutIndex(nameTable, static_cast<int32_t>(name.size() + 1));
        nameTable.insert(nameTable.end(), name.begin(), name.end());
        nameTable.push_back(0);
        Put32(nameTable, 0);
    }
    Bytes importTable;
    for (int32_t objectName : imports)
    {
        PutIndex(importTable, 0);
        PutIndex(importTable, 0);
        if (version >= 60)
            Put32(importTable, 0);
        else
            PutIndex(importTable, 0);
        PutIndex(importTable, objectName);
    }
    Bytes exportTable;
    for (std::size_t i = 0; i < exports.size(); i++)
    {
        PutIndex(exportTable, -exports[i].importIndex - 1);
        PutIndex(exportTable, 0);
        if (version >= 60)
            Put32(exportTable, 0);
        PutIndex(exportTable, exports[i].name);
        Put32(exportTable, 0);
        PutIndex(exportTable, static_cast<int32_t>(placement[i].second));
        PutIndex(exportTable, static_cast<int32_t>(placement[i].first));
    }

    Bytes file;
    Put32(file, 0x9E2A83C1);
    file.push_back(static_cast<uint8_t>(version));
    file.push_back(static_cast<uint8_t>(version >> 8));
    file.insert(file.end(), {0, 0, 0, 0, 0, 0});
    const uint32_t nameOffset = static_cast<uint32_t>(36 + objects.size());
    const uint32_t importOffset = static_cast<uint32_t>(nameOffset + nameTable.size());
    const uint32_t exportOffset = static_cast<uint32_t>(importOffset + importTable.size());
    Put32(file, static_cast<uint32_t>(names.size()));
    Put32(file, nameOffset);
    Put32(file, static_cast<uint32_t>(exports.size()));
    Put32(file, exportOffset);
    Put32(file, static_cast<uint32_t>(imports.size()));
    Put32(file, importOffset);
    for (const Bytes *part : {&objects, &nameTable, &importTable, &exportTable})
        file.insert(file.end(), part->begin(), part->end());
    return file;
}

zik::FileCursor CursorOver(const Bytes &bytes)
{
    return zik::FileCursor(bytes.data(), bytes.data() + bytes.size());
}

std::string Text(const zik::FileCursor &cursor)
{
    std::string out(cursor.GetLength(), '\0');
    cursor.PeekBytes(out.data(), out.size());
    return out;
}

// Names 0 "music", 1 "sound", 2 "song1", 3 "song2"; imports 0 = music class, 1 = sound class.
const std::vector<std::string> Names = {"Music", "sound", "Song1", "song2"};
const std::vector<int32_t> Imports = {0, 1};

} // namespace

TEST(UnrealPackage, CompactIndices)
{
    struct Case
    {
        Bytes bytes;
        int32_t value;
    };
    const Case cases[] = {
        {{0x41, 0x02}, 129},
        {{0x81}, -1},
        {{0x3F}, 63},
        {{}, 0},
        {{0x40}, 0}, // a missing continuation byte keeps the bits so far
        {{0xC1, 0x82, 0x01}, -(1 + (2 << 6) + (1 << 13))},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x05}, -1}, // five bytes at most; the sixth is not read
    };
    for (const Case &c : cases)
    {
        zik::FileCursor cursor = CursorOver(c.bytes);
        EXPECT_EQ(ReadCompactIndex(cursor), c.value);
    }
    const Bytes five = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x05};
    zik::FileCursor cursor = CursorOver(five);
    ReadCompactIndex(cursor);
    EXPECT_EQ(cursor.Tell(), 5u);
}

TEST(UnpackUMX, MusicObjectsBecomeNamedWindowsOnTheFile)
{
    const Bytes file =
        MakePackage(68, Names, Imports, {{0, 2, "first module"}, {1, 3, "a sample"}, {0, 3, "second module"}});
    std::vector<ContainerItem> items;
    zik::FileCursor cursor = CursorOver(file);
    ASSERT_TRUE(UnpackUMX(items, cursor, true));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, u"song1"); // names are lower-cased
    EXPECT_EQ(Text(items[0].file), "first module");
    EXPECT_TRUE(items[0].data.empty());
    EXPECT_EQ(items[1].name, u"song2");
    EXPECT_EQ(Text(items[1].file), "second module");

    // "Music" with a capital passes the probe; the package is a sound package too.
    UMXFileHeader header;
    cursor.Seek(17);
    EXPECT_TRUE(ProbeUnrealPackage(cursor, header, "sound"));
    EXPECT_TRUE(UnpackUMX(items, cursor, false));
}

TEST(UnpackUMX, ObjectLayoutsByVersion)
{
    for (const uint16_t version : {35, 55, 61, 62, 100, 120})
    {
        const Bytes file = MakePackage(version, Names, Imports, {{0, 2, "payload"}});
        std::vector<ContainerItem> items;
        zik::FileCursor cursor = CursorOver(file);
        ASSERT_TRUE(UnpackUMX(items, cursor, true)) << version;
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(Text(items[0].file), "payload") << version;
    }
}

TEST(UnpackUMX, NotAMusicPackage)
{
    std::vector<ContainerItem> items;
    const Bytes sounds = MakePackage(68, {"sound", "x"}, {0}, {{0, 1, "a sample"}});
    zik::FileCursor cursor = CursorOver(sounds);
    EXPECT_FALSE(UnpackUMX(items, cursor, false));

    // Names "music" but exports nothing of that class.
    const Bytes noMusic = MakePackage(68, Names, Imports, {{1, 2, "a sample"}});
    cursor = CursorOver(noMusic);
    EXPECT_TRUE(UnpackUMX(items, cursor, false));
    EXPECT_FALSE(UnpackUMX(items, cursor, true));

    Bytes badExports = MakePackage(68, Names, Imports, {{0, 2, "x"}});
    badExports[24] = 0xFF;
    badExports[27] = 0x7F;
    cursor = CursorOver(badExports);
    EXPECT_FALSE(UnpackUMX(items, cursor, true));

    Bytes noCounts = MakePackage(68, Names, Imports, {{0, 2, "x"}});
    noCounts[28] = noCounts[29] = noCounts[30] = noCounts[31] = 0;
    cursor = CursorOver(noCounts);
    EXPECT_FALSE(UnpackUMX(items, cursor, false));
}

TEST(UnpackUMX, ObjectsCutByTheEndOfTheFileAreWindowsOfWhatRemains)
{
    // The export claims a huge object and payload; both are cut at the file's end.
    Bytes file = MakePackage(68, Names, Imports, {{0, 2, "module"}});
    Bytes tail;
    PutIndex(tail, -1);
    PutIndex(tail, 0);
    Put32(tail, 0);
    PutIndex(tail, 2);
    Put32(tail, 0);
    PutIndex(tail, 0x100000);
    PutIndex(tail, 36);
    file.insert(file.end(), tail.begin(), tail.end());
    file[20] = 2; // two exports
    std::vector<ContainerItem> items;
    zik::FileCursor cursor = CursorOver(file);
    ASSERT_TRUE(UnpackUMX(items, cursor, true));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(Text(items[0].file), "module");
    EXPECT_EQ(Text(items[1].file).substr(0, 6), "module");
    EXPECT_LE(items[1].file.GetLength(), file.size());
}

namespace
{

// A sample chain that records what it was offered and takes the payloads that start with "take".
struct ImportLog
{
    struct Call
    {
        uint16_t slot;
        std::string payload;
        bool mayNormalize;
        bool instrumentFormat;
    };
    static inline std::vector<Call> calls;

    template <bool InstrumentFormat>
    static bool Read(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool mayNormalize)
    {
        file.SeekToStart();
        calls.push_back({slot, Text(file), mayNormalize, InstrumentFormat});
        if (calls.back().payload.rfind("take", 0) != 0)
            return false;
        Sample &sample = song.m_Samples[slot];
        sample.ResetToDefaults(song.GetType());
        sample.m_Length = 8;
        sample.AllocateData();
        return true;
    }
    static constexpr SampleImportEntry Chain[] = {{&Read<false>, false}, {&Read<true>, true}};
};

std::unique_ptr<CSoundFile> SongWithImportLog()
{
    ImportLog::calls.clear();
    auto song = std::make_unique<CSoundFile>();
    song->m_SampleImportReaders = ImportLog::Chain;
    return song;
}

} // namespace

TEST(ReadUAX, EachSoundObjectIsOfferedToTheSampleImport)
{
    const Bytes file = MakePackage(68, Names, Imports, {{1, 2, "refused"}, {0, 2, "a module"}, {1, 3, "take me"}});
    auto song = SongWithImportLog();
    zik::FileCursor cursor = CursorOver(file);
    ASSERT_TRUE(song->ReadUAX(cursor, LoadFlags::Complete));
    // The refused payload leaves slot 1 free for the next one; instrument formats are allowed, and the import
    // may normalise.
    ASSERT_EQ(ImportLog::calls.size(), 3u);
    EXPECT_EQ(ImportLog::calls[0].slot, 1u);
    EXPECT_EQ(ImportLog::calls[0].payload, "refused");
    EXPECT_TRUE(ImportLog::calls[0].mayNormalize);
    EXPECT_TRUE(ImportLog::calls[1].instrumentFormat);
    EXPECT_EQ(ImportLog::calls[2].slot, 1u);
    EXPECT_EQ(ImportLog::calls[2].payload, "take me");

    EXPECT_EQ(song->GetNumSamples(), 1u);
    EXPECT_EQ(song->GetSampleName(1), "song2");
    EXPECT_EQ(song->GetType(), MOD_TYPE_NATIVE);
    EXPECT_EQ(song->m_ContainerType, 8u);
    EXPECT_EQ(song->GetNumChannels(), 4u);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Unreal Package v68");
    EXPECT_EQ(song->m_FormatDetails.type, u"uax");
    EXPECT_EQ(song->m_FormatDetails.charset, zik::Charset::Windows1252);
    ASSERT_TRUE(song->m_Patterns.IsValidPat(0));
    EXPECT_EQ(song->m_Patterns[0].GetNumRows(), 64u);
    EXPECT_EQ(song->m_Sequences().size(), 1u);
}

TEST(ReadUAX, WithoutAnySampleTheLoadFails)
{
    const Bytes file = MakePackage(68, Names, Imports, {{1, 2, "a sound"}});
    {
        // The payload is not a sample file any reader of the chain takes: the reader fails.
        auto song = std::make_unique<CSoundFile>();
        zik::FileCursor cursor = CursorOver(file);
        EXPECT_TRUE(song->ReadUAX(cursor, LoadFlags::ProbeOnly));
        EXPECT_FALSE(song->ReadUAX(cursor, LoadFlags::Complete));
        EXPECT_EQ(song->GetNumSamples(), 0u);
        EXPECT_FALSE(song->LoadFromFile(CursorOver(file), LoadFlags::Complete));
    }
    auto song = SongWithImportLog();
    zik::FileCursor cursor = CursorOver(file);
    EXPECT_FALSE(song->ReadUAX(cursor, LoadFlags::Complete));
    ASSERT_EQ(ImportLog::calls.size(), 2u);
    EXPECT_EQ(ImportLog::calls[0].slot, 1u);
    EXPECT_EQ(song->GetNumSamples(), 0u);

    const Bytes music = MakePackage(68, {"music", "x"}, {0}, {{0, 1, "a module"}});
    cursor = CursorOver(music);
    EXPECT_FALSE(song->ReadUAX(cursor, LoadFlags::ProbeOnly));
}

TEST(ReadUAX, AtMost3999Samples)
{
    const std::vector<Export> exports(4001, Export{1, 2, "take"});
    const Bytes file = MakePackage(68, Names, Imports, exports);
    auto song = SongWithImportLog();
    zik::FileCursor cursor = CursorOver(file);
    ASSERT_TRUE(song->ReadUAX(cursor, LoadFlags::Complete));
    EXPECT_EQ(song->GetNumSamples(), 3999u);
    EXPECT_EQ(ImportLog::calls.size(), 3999u);
}

TEST(ImportSampleFile, OnlySlotsOneTo3999)
{
    const Bytes bytes = {'t', 'a', 'k', 'e'};
    auto song = SongWithImportLog();
    for (const SAMPLEINDEX slot : {SAMPLEINDEX(0), SAMPLEINDEX(4000)})
    {
        zik::FileCursor cursor = CursorOver(bytes);
        EXPECT_FALSE(song->ImportSampleFile(slot, cursor, false, true));
    }
    EXPECT_TRUE(ImportLog::calls.empty());
    zik::FileCursor cursor = CursorOver(bytes);
    EXPECT_TRUE(song->ImportSampleFile(3999, cursor, false, false));
    EXPECT_EQ(song->GetNumSamples(), 3999u);
    ASSERT_EQ(ImportLog::calls.size(), 1u);
    EXPECT_FALSE(ImportLog::calls[0].instrumentFormat);
}
