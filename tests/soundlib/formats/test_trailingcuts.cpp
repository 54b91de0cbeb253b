// The optional data our own writer appends to IT and XM files (song message, names, plug-ins, the instrument and
// song extension blocks): a file may end before any of it and opens as a whole file, but one cut inside a chunk or
// field whose header promised more than the file holds says that it is truncated.

#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/formats/CutTesting.h"

#include "soundlib/model/Pattern.h"

#include <cstring>
#include <sstream>

namespace
{

// A song with all the optional data: a message, a pattern and a channel name, a plug-in and an instrument.
CSoundFile &FullSong(SongBuilder &builder)
{
    builder.Pattern(0, 64).Orders({0}).Note(0, 0, 0, 49, 1);
    Sample &sample = builder.AddSample(1, 2000);
    for (uint32_t i = 0; i < sample.m_Length; i++)
        sample.GetSample8()[i] = static_cast<int8_t>(i * 7);
    // Values away from the defaults, so that the instrument extension block holds fields.
    Instrument &instrument = builder.AddInstrument(1, 1);
    instrument.m_VolumeRamping = 100;
    instrument.m_MidiBank = 3;
    CSoundFile &song = builder.Song();
    song.m_SongMessage.assign("a message that the file keeps at its end");
    song.m_Patterns[0].SetName("named pattern");
    std::strcpy(song.m_ChannelSettings[0].name, "lead");
    song.m_MixPlugins[0].info.pluginId2 = 1;
    song.m_MixPlugins[0].state.assign(40, 0x5A);
    return song;
}

std::vector<uint8_t> Bytes(const std::ostringstream &out)
{
    const std::string text = out.str();
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Where the four characters start in the file; the test fails when they are not there.
std::size_t Find(const std::vector<uint8_t> &bytes, const char (&id)[5])
{
    for (std::size_t at = 0; at + 4 <= bytes.size(); at++)
        if (std::memcmp(bytes.data() + at, id, 4) == 0)
            return at;
    ADD_FAILURE() << id << " is not in the file";
    return 0;
}

// A cut `into` bytes into the data of the first field of an extension block (its id, then fields of a 32-bit code,
// a 16-bit size and one value of that size, as the song and a single instrument have) that holds two bytes or more.
// The block ends where the next one starts.
std::size_t InsideAField(const std::vector<uint8_t> &bytes, std::size_t block, std::size_t end, std::size_t into)
{
    for (std::size_t at = block + 4; at + 6 <= end;)
    {
        const std::size_t size = bytes[at + 4] | (bytes[at + 5] << 8);
        if (at + 6 + size > end)
            break;
        if (size >= 2)
            return at + 6 + into;
        at += 6 + size;
    }
    ADD_FAILURE() << "no field of two bytes or more";
    return 0;
}

} // namespace

TEST(TrailingCuts, XMEndsBeforeOrInsideItsOptionalChunks)
{
    SongBuilder builder(MOD_TYPE_XM, 4);
    std::ostringstream out;
    ASSERT_TRUE(FullSong(builder).SaveXM(out));
    const std::vector<uint8_t> bytes = Bytes(out);
    const std::size_t text = Find(bytes, "text"), names = Find(bytes, "PNAM"), plugin = Find(bytes, "FX00"),
                      instruments = Find(bytes, "XKIZ"), song = Find(bytes, "SKIZ");
    ASSERT_TRUE(text < names && names < plugin && plugin < instruments && instruments < song);

    ExpectOpensSilently(bytes, {{"after the samples", text},
                                {"after the names", plugin},
                                {"after the plug-in", instruments},
                                {"after the instrument extensions", song}});
    ExpectCutsRefusedOrReported(bytes, MOD_TYPE_XM,
                                {{"inside the message", text + 10},
                                 {"inside the pattern names", names + 10},
                                 {"inside the plug-in", plugin + 20},
                                 {"after an instrument field's header", InsideAField(bytes, instruments, song, 0)},
                                 {"inside a song field", InsideAField(bytes, song, bytes.size(), 1)}});
}

TEST(TrailingCuts, ITEndsBeforeOrInsideItsExtensionBlocks)
{
    SongBuilder builder(MOD_TYPE_IT, 4);
    std::ostringstream out;
    ASSERT_TRUE(FullSong(builder).SaveIT(out, {}));
    const std::vector<uint8_t> bytes = Bytes(out);
    const std::size_t instruments = Find(bytes, "XKIZ"), song = Find(bytes, "SKIZ");
    ASSERT_LT(instruments, song);

    ExpectOpensSilently(bytes, {{"after the samples", instruments}, {"after the instrument extensions", song}});
    ExpectCutsRefusedOrReported(bytes, MOD_TYPE_IT,
                                {{"after an instrument field's header", InsideAField(bytes, instruments, song, 0)},
                                 {"inside a song field", InsideAField(bytes, song, bytes.size(), 1)}});
}

TEST(TrailingCuts, AnITMessageLongerThanTheFileSaysItIsTruncated)
{
    SongBuilder builder(MOD_TYPE_IT, 4);
    std::ostringstream out;
    ASSERT_TRUE(FullSong(builder).SaveIT(out, {}));
    std::vector<uint8_t> bytes = Bytes(out);
    const std::size_t offset = bytes[56] | (bytes[57] << 8) | (bytes[58] << 16) | (std::size_t(bytes[59]) << 24);
    const std::size_t length = bytes[54] | (bytes[55] << 8);
    ASSERT_GT(length, 0u);
    ASSERT_LT(offset + length, bytes.size() + 1);
    // The message's length word runs past the end of the file; the rest of the file is whole.
    const std::size_t longer = bytes.size() - offset + 1;
    ASSERT_LE(longer, 0xFFFFu);
    bytes[54] = static_cast<uint8_t>(longer);
    bytes[55] = static_cast<uint8_t>(longer >> 8);
    const OpenedFile opened = OpenLikeTheProgram(bytes);
    EXPECT_TRUE(opened.loaded);
    EXPECT_TRUE(opened.saidTruncated);
}
