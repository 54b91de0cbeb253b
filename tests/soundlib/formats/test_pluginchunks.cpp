/*
 * Checks how a song's plug-in slots and per-channel plug-in assignments are saved as tagged chunks
 * and read back. SaveMixPlugins writes the bytes, or only counts them when it gets a null stream,
 * and LoadTrailingChunks walks such chunks from a cursor. Some tests feed the saved bytes into a
 * second song; others build bytes by hand to reach unknown, misplaced or damaged chunks. A slot's
 * chunk is an 8-byte header and a body, and ReadMixPluginChunk takes that body alone.
 */
#include "tests/soundlib/ExtensionBytes.h"
#include "tests/soundlib/TestPlugin.h"

#include "soundlib/Sndfile.h"
#include "soundlib/formats/PluginChunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

namespace
{

std::unique_ptr<CSoundFile> MakeSong(CHANNELINDEX channels = 4)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = channels;
    return song;
}

// Fills the info record, the state bytes and the two settings stored after them, so a round trip
// compares something in each part. The names must fit their arrays with a terminator, because
// strcpy checks no length.
void FillSlot(MixPluginSlot &slot, uint32_t id, std::vector<uint8_t> state)
{
    slot.info.pluginId1 = id;
    slot.info.pluginId2 = id + 1;
    slot.info.routingFlags = MixPluginInfo::Bypass;
    slot.info.mixMode = 3;
    slot.info.gain = 12;
    slot.info.RouteOutputTo(5);
    slot.info.reserved[7] = 0x5A;
    std::strcpy(slot.info.name, "Echo");
    std::strcpy(slot.info.libraryName, "libecho");
    slot.state = std::move(state);
    // A quarter is exact in binary, so the loaded value can be compared with EXPECT_EQ.
    slot.dryWetRatio = 0.25f;
    slot.defaultProgram = 6;
}

// Records the one call the writer makes on a running plug-in.
class StatePlugin final : public TestPluginBase
{
public:
    explicit StatePlugin(MixPluginSlot &slot) : m_Target(slot) {}
    // Writes into the slot being saved, so the three new bytes show up in the size that the writer
    // returns.
    void SaveAllParameters() override { m_Target.state = {9, 8, 7}; }

private:
    MixPluginSlot &m_Target;
};

} // namespace

TEST(PluginChunks, SlotIdsAndRoundTrip)
{
    auto source = MakeSong();
    FillSlot(source->m_MixPlugins[7], 100, {1, 2, 3, 4, 5});
    FillSlot(source->m_MixPlugins[123], 200, {});
    std::ostringstream out;
    const uint32_t size = source->SaveMixPlugins(&out, false);
    const std::string bytes = out.str();
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(source->SaveMixPlugins(nullptr, false), size);
    EXPECT_EQ(bytes.substr(0, 4), "FX07");
    // A chunk has 8 bytes of tag and length, 128 of info, 4 of state length, the state, 4 of
    // settings length and two 8-byte tagged settings. That is 8 + 152 without state; slot 7 adds
    // its 5 bytes.
    EXPECT_EQ(bytes.size(), 2 * (8 + 152) + 5u);
    EXPECT_EQ(bytes.substr(8 + 152 + 5, 4), "F123");
    // The state length follows the info record, low byte first. The explicit count of 4 keeps the
    // zero bytes in the string.
    EXPECT_EQ(bytes.substr(8 + 128, 4), std::string("\x05\x00\x00\x00", 4));

    auto target = MakeSong();
    // A stale value, so the 0x80000000 expected below proves that loading resets the position.
    target->m_MixPlugins[7].editorX = 10;
    auto file = CursorOver(bytes);
    EXPECT_FALSE(target->LoadTrailingChunks(file));
    EXPECT_EQ(file.Tell(), bytes.size());
    for (uint16_t slot : {7, 123})
    {
        const MixPluginSlot &a = source->m_MixPlugins[slot];
        const MixPluginSlot &b = target->m_MixPlugins[slot];
        // Comparing encoded records covers the whole info at once, the reserved bytes included.
        EXPECT_EQ(EncodeMixPluginInfo(b.info), EncodeMixPluginInfo(a.info)) << slot;
        EXPECT_EQ(b.state, a.state) << slot;
        EXPECT_EQ(b.dryWetRatio, 0.25f);
        EXPECT_EQ(b.defaultProgram, 6);
        EXPECT_EQ(b.editorX, int32_t(0x80000000));
    }
    EXPECT_STREQ(target->m_MixPlugins[7].info.name, "Echo");
    EXPECT_EQ(target->m_MixPlugins[7].info.OutputSlot(), 5);
}

TEST(PluginChunks, RefreshAsksRunningPlugins)
{
    auto song = MakeSong();
    MixPluginSlot &slot = song->m_MixPlugins[0];
    FillSlot(slot, 1, {1});
    slot.instance = new StatePlugin(slot);
    // This call must come first: a refresh leaves three bytes in the slot, and the old one-byte
    // state would be gone.
    EXPECT_EQ(song->SaveMixPlugins(nullptr, false), 8 + 152 + 1u);
    EXPECT_EQ(song->SaveMixPlugins(nullptr, true), 8 + 152 + 3u);
    EXPECT_EQ(slot.state, (std::vector<uint8_t>{9, 8, 7}));
}

TEST(PluginChunks, ChannelPlugins)
{
    auto song = MakeSong(6);
    song->m_ChannelSettings[2].mixPlugin = 4;
    std::ostringstream out;
    song->SaveMixPlugins(&out, false);
    ExtensionBytes expected;
    // The list ends at the last channel with a plug-in. Channel 2 is the highest, so three 4-byte
    // entries are written although the song has six channels.
    expected.Text("CHFX").U32(12).U32(0).U32(0).U32(4);
    EXPECT_EQ(out.str(), expected.Bytes());

    // Eight bytes set channels 0 and 1 and clear every other channel.
    for (ChannelSettings &settings : song->m_ChannelSettings)
        settings.mixPlugin = 9;
    ExtensionBytes chunk;
    chunk.Text("CHFX").U32(8).U32(3).U32(1000); // 1000 names no slot
    auto file = chunk.Cursor();
    song->LoadTrailingChunks(file);
    EXPECT_EQ(song->m_ChannelSettings[0].mixPlugin, 3);
    EXPECT_EQ(song->m_ChannelSettings[1].mixPlugin, 0);
    for (CHANNELINDEX chn = 2; chn < kMaxPatternChannels; chn++)
        EXPECT_EQ(song->m_ChannelSettings[chn].mixPlugin, 0) << chn;
}

TEST(PluginChunks, WalkStopsAtTheNextBlock)
{
    auto song = MakeSong();
    song->m_LastSavedWithVersion = 0x01300005;
    ExtensionBytes chunks;
    chunks.Text("MODU").U32(3).Text("abc");
    chunks.Text("XYZW").U32(2).Text("zz"); // unknown: skipped
    chunks.Text("FX99").U32(0);            // an empty body still names slot 99
    chunks.Text("F250").U32(0);            // beyond the last slot
    const size_t stopAt = chunks.Size();
    // The padding leaves 12 bytes, so it is the tag that stops the walk and not the rule about
    // fewer than 9 bytes.
    chunks.Text("XKIZ").Text("........");
    auto file = chunks.Cursor();
    EXPECT_TRUE(song->LoadTrailingChunks(file));
    EXPECT_EQ(file.Tell(), stopAt);
    EXPECT_EQ(song->m_LastSavedWithVersion, 0u);
    EXPECT_EQ(song->m_MixPlugins[99].editorX, int32_t(0x80000000));

    for (const char *stop : {"IMPI", "IMPS", "SKIZ"})
    {
        ExtensionBytes other;
        // Exactly 9 bytes, the least that the walk still examines.
        other.Text(stop).U32(0).Text("x");
        auto f = other.Cursor();
        EXPECT_FALSE(song->LoadTrailingChunks(f));
        EXPECT_EQ(f.Tell(), 0u) << stop;
    }
    // A length beyond the data also ends the walk before the chunk; fewer than 9 bytes end it in place.
    ExtensionBytes tooLong;
    tooLong.Text("FX01").U32(500).Text("short");
    auto t = tooLong.Cursor();
    song->LoadTrailingChunks(t);
    EXPECT_EQ(t.Tell(), 0u);
    const std::string fewBytes("FX01\x01\x00", 6);
    auto tiny = CursorOver(fewBytes);
    song->LoadTrailingChunks(tiny);
    EXPECT_EQ(tiny.Tell(), 0u);
}

TEST(PluginChunks, DamagedSlotChunks)
{
    // A short record is zero-filled, the name ends are forced, and odd settings are skipped or made sane.
    MixPluginInfoRecord record{};
    // No byte is zero, so both names lack a terminator until the reader forces one into the last
    // byte of their 32 and 64 bytes.
    record.fill('A');
    ExtensionBytes body;
    body.Text(std::string(record.begin(), record.end()));
    body.U32(2).U8(1).U8(2);
    // The 21 bytes are an unknown setting of 4 + 4 + 1, which is stepped over by its own length, a
    // ratio of 4 + 4 that is not a number, and a bare tag whose value is cut off.
    body.U32(21).Text("XTRA").U32(1).U8(0).Text("DWRT").U32(0x7FC00000).Text("PROG");
    auto chunk = body.Cursor();
    MixPluginSlot slot;
    ReadMixPluginChunk(chunk, slot);
    EXPECT_EQ(std::strlen(slot.info.name), 31u);
    EXPECT_EQ(std::strlen(slot.info.libraryName), 63u);
    EXPECT_EQ(slot.state, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(slot.dryWetRatio, 0.0f); // not a number
    EXPECT_EQ(slot.defaultProgram, 0);

    ExtensionBytes shortRecord;
    shortRecord.U32(0x11223344);
    auto s = shortRecord.Cursor();
    MixPluginSlot partial;
    ReadMixPluginChunk(s, partial);
    EXPECT_EQ(partial.info.pluginId1, 0x11223344u);
    EXPECT_EQ(partial.info.pluginId2, 0u);
    EXPECT_TRUE(partial.state.empty());
}
