/*
 * Checks that the block of extra song properties survives writing and reading, and that the reader
 * limits the values it takes in. The block is the magic SKIZ followed by fields, each a four-byte
 * code, a 16-bit little-endian size and that many value bytes. Writing tests fill a song from
 * MakeSong, turn it into bytes with Block and pick single fields out with FindField and LE.
 * Reading tests feed such bytes, or fields put together by hand in an ExtensionBytes, to a song
 * and compare its members.
 */
#include "tests/soundlib/ExtensionBytes.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/FormatSpecification.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>

namespace
{

// The channel count is stored after InitializeForType, so the requested number stands whatever the
// initialisation sets.
std::unique_ptr<CSoundFile> MakeSong(MODTYPE type, CHANNELINDEX channels = 4)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(type);
    song->m_NumChannels = channels;
    return song;
}

std::string Block(const CSoundFile &song)
{
    std::ostringstream out;
    song.WriteSongExtensions(out);
    return out.str();
}

// The value bytes of the field with this file-order code, or nothing when the block lacks it.
std::optional<std::string> FindField(const std::string &block, const char (&code)[5])
{
    size_t pos = 4;
    // A field needs six bytes of code and size; a shorter tail ends the search.
    while (pos + 6 <= block.size())
    {
        // Both bytes go through uint8_t first, because a plain char may be signed and 0x88 would
        // otherwise smear ones over the high byte.
        const auto size = static_cast<uint16_t>(uint8_t(block[pos + 4]) | uint8_t(block[pos + 5]) << 8);
        if (block.compare(pos, 4, code, 4) == 0)
            return block.substr(pos + 6, size);
        // The step is at least six, so the loop ends even on zero-sized fields; a size past the
        // end only makes the next check fail.
        pos += 6 + size;
    }
    return std::nullopt;
}

// Folds the bytes from last to first, so 88 13 00 00 gives 0x1388, which is 5000. No bytes give 0,
// and of more than four the first four count.
uint32_t LE(const std::string &bytes)
{
    uint32_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;)
        value = (value << 8) | uint8_t(bytes[i]);
    return value;
}

// The cursor lives only here, so tests that check where reading stopped make their own. The false
// lets the block change the channel count; ReadingLimitsValues tries true as well.
void ReadBlock(CSoundFile &song, const ExtensionBytes &bytes)
{
    auto file = bytes.Cursor();
    song.ReadSongExtensions(file, false);
}

} // namespace

// Tempo is held in ten-thousandths of a beat per minute: 1255000 is 125.5. DTFR carries the
// fraction, here 5000, and ..TD the whole part, which is written for 300 but not for 125.
TEST(SongExtensions, TempoFields)
{
    auto native = MakeSong(MOD_TYPE_NATIVE);
    native->m_DefaultTempo = 1255000;
    const std::string block = Block(*native);
    ASSERT_EQ(block.substr(0, 4), "SKIZ");
    ASSERT_TRUE(FindField(block, "DTFR"));
    EXPECT_EQ(LE(*FindField(block, "DTFR")), 5000u);
    EXPECT_FALSE(FindField(block, "..TD"));

    native->m_DefaultTempo = 3000000;
    EXPECT_EQ(LE(FindField(Block(*native), "..TD").value_or("")), 300u);
    EXPECT_FALSE(FindField(Block(*native), "DTFR"));

    auto it = MakeSong(MOD_TYPE_IT);
    it->m_DefaultTempo = 1255000; // IT has no fractional tempo
    EXPECT_FALSE(FindField(Block(*it), "DTFR"));

    // 300.5 needs both fields, and the reader has to join them: 300 x 10000 + 5000.
    auto target = MakeSong(MOD_TYPE_NATIVE);
    native->m_DefaultTempo = 3005000;
    const std::string fractional = Block(*native);
    auto file = CursorOver(fractional);
    target->ReadSongExtensions(file, false);
    EXPECT_EQ(target->m_DefaultTempo, 3005000u);
}

TEST(SongExtensions, WhichFieldsEachFormatWrites)
{
    auto xm = MakeSong(MOD_TYPE_XM);
    xm->m_DefaultGlobalVolume = 128;
    // A non-zero restart position shows that ..PR is absent because of the type and not for want
    // of a value.
    xm->m_Sequences().SetRestartPos(3);
    const std::string xmBlock = Block(*xm);
    EXPECT_TRUE(FindField(xmBlock, ".BPR"));
    EXPECT_TRUE(FindField(xmBlock, ".MPR"));
    EXPECT_FALSE(FindField(xmBlock, "...C"));
    EXPECT_FALSE(FindField(xmBlock, "..PR"));
    EXPECT_EQ(LE(FindField(xmBlock, ".VGD").value_or("")), 128u);
    EXPECT_EQ(LE(FindField(xmBlock, "VWSL").value_or("")), 0x01300005u);

    // Channels past the 64th go into SnhC as two bytes each, panning then volume: 70 channels
    // leave 6, hence 12 bytes. Surround is stored as 100 with 0x80 added for mute, and panning 256
    // as 256 / 4 = 64.
    auto it = MakeSong(MOD_TYPE_IT, 70);
    it->m_Sequences().SetRestartPos(3);
    it->m_ChannelSettings[64].flags = ChannelSettings::FlagSurround | ChannelSettings::FlagMute;
    it->m_ChannelSettings[65].panning = 256;
    it->m_ChannelSettings[65].volume = 20;
    const std::string itBlock = Block(*it);
    EXPECT_FALSE(FindField(itBlock, ".BPR"));
    EXPECT_EQ(LE(FindField(itBlock, "...C").value_or("")), 70u);
    EXPECT_EQ(LE(FindField(itBlock, "..PR").value_or("")), 3u);
    const std::string extra = FindField(itBlock, "SnhC").value_or("");
    ASSERT_EQ(extra.size(), 12u);
    EXPECT_EQ(uint8_t(extra[0]), 100 | 0x80);
    EXPECT_EQ(uint8_t(extra[2]), 64);
    EXPECT_EQ(uint8_t(extra[3]), 20);

    auto target = MakeSong(MOD_TYPE_IT, 10);
    auto file = CursorOver(itBlock);
    bool found = false;
    target->ReadSongExtensions(file, false, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(target->GetNumChannels(), 70);
    EXPECT_EQ(target->m_Sequences().GetRestartPos(), 3);
    EXPECT_EQ(target->m_ChannelSettings[64].flags, ChannelSettings::FlagSurround | ChannelSettings::FlagMute);
    EXPECT_EQ(target->m_ChannelSettings[65].panning, 256);
    EXPECT_EQ(target->m_ChannelSettings[65].volume, 20);
    EXPECT_EQ(file.Tell(), itBlock.size());
}

TEST(SongExtensions, SettingsRoundTrip)
{
    auto source = MakeSong(MOD_TYPE_NATIVE);
    source->m_DefaultRowsPerBeat = 300;
    source->m_DefaultRowsPerMeasure = 1000;
    source->m_TempoMode = TempoMode::Modern;
    source->m_MixLevels = 3;
    source->m_CreatedWithVersion = 0x01200000;
    source->m_SamplePreAmp = 77;
    source->m_PluginPreAmp = 99;
    source->m_ResamplingMode = 2;
    source->m_Artist = u"Ünïcode artist";
    // Clears whatever flags the type starts with, leaving just 3 and 107 to compare.
    source->m_CompatFlags.Reset();
    source->m_CompatFlags.Set(3);
    source->m_CompatFlags.Set(107);
    source->m_TempoSwing.assign(300, TempoSwing::Unity);
    source->m_TempoSwing[0] = TempoSwing::Unity + 1000;
    source->m_TempoSwing[1] = TempoSwing::Unity - 1000;
    source->m_NumSamples = 2;
    source->m_Samples[2].m_Length = 100;
    source->m_Samples[2].AllocateData();
    source->m_Samples[2].m_CuePoints[4] = 17;
    const std::string block = Block(*source);
    EXPECT_EQ(FindField(block, "CUES").value_or("").size(), 38u);
    // Flag 107 is bit 3 of byte 13, so 14 bytes are the fewest that hold it.
    EXPECT_EQ(FindField(block, ".FSM").value_or("").size(), 14u);

    auto target = MakeSong(MOD_TYPE_NATIVE);
    // CUES names its sample by number, so the target must already count two samples.
    target->m_NumSamples = 2;
    auto file = CursorOver(block);
    target->ReadSongExtensions(file, false);
    EXPECT_EQ(target->m_DefaultRowsPerBeat, 300u);
    EXPECT_EQ(target->m_DefaultRowsPerMeasure, 1000u);
    EXPECT_EQ(target->m_TempoMode, TempoMode::Modern);
    EXPECT_EQ(target->m_MixLevels, 3u);
    EXPECT_EQ(target->m_CreatedWithVersion, 0x01200000u);
    EXPECT_EQ(target->m_LastSavedWithVersion, 0x01300005u);
    EXPECT_EQ(target->m_SamplePreAmp, 77u);
    EXPECT_EQ(target->m_PluginPreAmp, 99u);
    EXPECT_EQ(target->m_ResamplingMode, 2);
    EXPECT_EQ(target->m_Artist, source->m_Artist);
    EXPECT_EQ(target->m_CompatFlags, source->m_CompatFlags);
    EXPECT_EQ(target->m_TempoSwing, source->m_TempoSwing);
    EXPECT_EQ(target->m_Samples[2].m_CuePoints, source->m_Samples[2].m_CuePoints);
}

TEST(SongExtensions, ReadingLimitsValues)
{
    auto song = MakeSong(MOD_TYPE_IT, 10);
    song->m_DefaultTempo = 1250000;
    ExtensionBytes block;
    block.Text("SKIZ");
    block.Text("..MT").U16(1).U8(3);
    block.Text("RSMP").U16(4).U32(9);
    block.Text(".MMP").U16(1).U8(0xFF); // sign-extended: -1
    // Bit 0 of the first byte is flag 0 and bit 7 of the second is flag 15.
    block.Text(".FSM").U16(2).U8(0x01).U8(0x80);
    // A count below the present 10 must not drop channels; the 200 further down stops at 127.
    block.Text("...C").U16(2).U16(4);
    block.Text("..TD").U16(4).U32(100000);           // far beyond IT's tempo range
    block.Text(".VGD").U16(8).U32(1000).U32(0xDEAD); // longer than the value: the first bytes count
    ReadBlock(*song, block);
    EXPECT_EQ(song->m_TempoMode, TempoMode::Classic);
    EXPECT_EQ(song->m_ResamplingMode, 5);
    EXPECT_EQ(song->m_MixLevels, 0u);
    EXPECT_EQ(song->m_CompatFlags.CountSet(), 2u);
    EXPECT_TRUE(song->m_CompatFlags.Test(0));
    EXPECT_TRUE(song->m_CompatFlags.Test(15));
    EXPECT_EQ(song->GetNumChannels(), 10);
    EXPECT_EQ(song->m_DefaultTempo, song->GetModSpecifications().tempoMaxBPM * 10000u);
    EXPECT_EQ(song->m_DefaultGlobalVolume, 256u);

    ExtensionBytes wide;
    wide.Text("SKIZ").Text("...C").U16(2).U16(200);
    ReadBlock(*song, wide);
    EXPECT_EQ(song->GetNumChannels(), 127);

    auto ignoring = MakeSong(MOD_TYPE_IT, 10);
    auto file = wide.Cursor();
    ignoring->ReadSongExtensions(file, true);
    EXPECT_EQ(ignoring->GetNumChannels(), 10);
}

TEST(SongExtensions, BlockEnds)
{
    // The explicit length 6 keeps the zero bytes. The sizes 0 and 1 would fit the four bytes of
    // "rest", so there the code itself ends the block; 255 after ABCD exceeds what is left. The
    // cursor must return to the start of the refused field for whoever reads on.
    for (const std::string &end : {std::string("\x01\x02\x03\x04\x00\x00", 6), std::string("228\x04\x10\x00", 6),
                                   std::string("\x80..X\x01\x00", 6), std::string("ABCD\xFF\x00", 6)})
    {
        auto song = MakeSong(MOD_TYPE_IT);
        ExtensionBytes block;
        block.Text("SKIZ").Text(".APS").U16(4).U32(42);
        const size_t endAt = block.Size();
        block.Text(end).Text("rest");
        auto file = block.Cursor();
        song->ReadSongExtensions(file, false);
        EXPECT_EQ(song->m_SamplePreAmp, 42u);
        EXPECT_EQ(file.Tell(), endAt);
    }

    auto song = MakeSong(MOD_TYPE_IT);
    song->m_CompatFlags.Set(5);
    const std::string wrongMagic = "SKIX.APS";
    auto notABlock = CursorOver(wrongMagic);
    bool found = false;
    song->ReadSongExtensions(notABlock, false, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(notABlock.Tell(), 0u);
    EXPECT_TRUE(song->m_CompatFlags.Test(5)); // untouched without the magic
}

TEST(SongExtensions, HostileSizesStayBounded)
{
    auto song = MakeSong(MOD_TYPE_IT);
    ExtensionBytes block;
    block.Text("SKIZ").Text(".BPR").U16(4).U32(0xFFFFFFFF);
    block.Text(".MPR").U16(4).U32(100000);
    // Announces two factors but holds one; the list still ends with one factor per row of the
    // limited beat.
    block.Text("SWNG").U16(6).U16(2).U32(TempoSwing::Unity);
    block.Text("CUES").U16(4).U16(3000).U16(1); // no such sample
    block.Text("SnhC").U16(3).Text("abc");      // odd size: ignored
    ReadBlock(*song, block);
    // No more rows to a beat or a measure than a pattern of the type may have, and a swing factor for each.
    const uint32_t rowsMax = ModSpecs::ForType(MOD_TYPE_IT).rowsMax;
    EXPECT_EQ(song->m_DefaultRowsPerBeat, rowsMax);
    EXPECT_EQ(song->m_DefaultRowsPerMeasure, rowsMax);
    EXPECT_EQ(song->m_TempoSwing.size(), rowsMax);
    EXPECT_EQ(song->m_ChannelSettings[64].panning, 128);
}

TEST(SongExtensions, MidiMappingDirectives)
{
    auto source = MakeSong(MOD_TYPE_NATIVE);
    MidiMappingDirective directive;
    // Above 65535, so two bytes can't hold it.
    directive.parameter = 70000;
    directive.pluginSlot = 3;
    directive.controller = 7;
    directive.SetEvent(MidiMappingDirective::kChannelAftertouch, 9);
    directive.flags = MidiMappingDirective::Active | MidiMappingDirective::Record;
    source->m_MidiMapping.m_Directives = {directive, MidiMappingDirective{}};
    const std::string block = Block(*source);
    // A four-byte parameter takes an 8-byte record, parameter 0 a 5-byte one.
    EXPECT_EQ(FindField(block, "AMIM").value_or("").size(), 13u);

    auto target = MakeSong(MOD_TYPE_NATIVE);
    auto file = CursorOver(block);
    target->ReadSongExtensions(file, false);
    // Read back in controller order.
    EXPECT_EQ(target->m_MidiMapping.m_Directives,
              (std::vector<MidiMappingDirective>{MidiMappingDirective{}, directive}));

    struct Log final : ILog
    {
        void AddToLog(int, const zik::ustring &text) override { messages.push_back(text); }
        std::vector<zik::ustring> messages;
    } log;
    source->m_CustomLog = &log;
    // 9000 records of 8 bytes make 72000, more than the 16-bit field size can state, so the writer
    // drops the field and logs one message.
    source->m_MidiMapping.m_Directives.assign(9000, directive);
    EXPECT_FALSE(FindField(Block(*source), "AMIM"));
    EXPECT_EQ(log.messages,
              std::vector<zik::ustring>{u"Too many MIDI Mapping directives to save; data won't be written."});
}
