/*
 * Tests how instrument settings are stored as tagged fields behind the XKIZ magic, and how they
 * are read back. The song form writes a field once, with one value of equal width for each
 * instrument slot in turn; the single form covers one instrument. Written blocks are compared byte
 * for byte with hand-built ones, or read into fresh instruments. Other tests feed in odd sizes,
 * unknown codes and cut data, and check the cursor position, since whatever follows in a file is
 * read from there.
 */
#include "tests/soundlib/ExtensionBytes.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/InstrumentExtensions.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace
{

// Owns a song whose instrument slots 1 to count are filled; slot 0 is not created.
struct SongWithInstruments
{
    explicit SongWithInstruments(MODTYPE type, INSTRUMENTINDEX count) : song(std::make_unique<CSoundFile>())
    {
        song->InitializeForType(type);
        for (INSTRUMENTINDEX i = 1; i <= count; i++)
            song->CreateInstrumentSlot(i);
        // Set by hand after the slots are created, because Block passes this number on as the
        // count of instruments to write.
        song->m_NumInstruments = count;
    }
    // The slot must hold an instrument, since the pointer is dereferenced without a check; a slot
    // emptied by DestroyInstrument may not be used here.
    Instrument &operator[](INSTRUMENTINDEX slot) { return *song->m_Instruments[slot]; }
    std::string Block() const
    {
        std::ostringstream out;
        InstrumentExtensions::WriteSongBlock(*song, song->m_NumInstruments, out);
        return out.str();
    }
    std::unique_ptr<CSoundFile> song;
};

// Ticks rise by 10 and values cycle through 0 to 64, so a shifted or lost point shows up in a
// comparison. Only the points are replaced; a release node set earlier survives.
void SetPoints(Envelope &envelope, size_t count)
{
    envelope.resize(count);
    for (size_t i = 0; i < count; i++)
        envelope[i] = EnvelopePoint{static_cast<uint16_t>(i * 10), static_cast<uint8_t>(i % 65)};
}

} // namespace

TEST(InstrumentExtensions, DefaultInstrumentsWriteTheMagicAlone)
{
    for (MODTYPE type : {MOD_TYPE_XM, MOD_TYPE_IT, MOD_TYPE_NATIVE})
    {
        SongWithInstruments song(type, 3);
        EXPECT_EQ(song.Block(), "XKIZ") << type;
    }
    SongWithInstruments none(MOD_TYPE_IT, 0);
    EXPECT_EQ(none.Block(), "XKIZ");
}

TEST(InstrumentExtensions, FieldsWrittenOnlyWhereSomeInstrumentDiffers)
{
    SongWithInstruments xm(MOD_TYPE_XM, 2);
    xm[2].m_VolumeRamping = 300;
    xm[1].m_FadeOut = 1000; // XM keeps fade-out in its own header
    ExtensionBytes expected;
    // One instrument that differs is enough to write the field for both, so the first one's
    // default 0 is stored too.
    expected.Text("XKIZ").Field("VR..", 2).U16(0).U16(300);
    EXPECT_EQ(xm.Block(), expected.Bytes());

    SongWithInstruments it(MOD_TYPE_IT, 2);
    it[1].m_FadeOut = 1000;
    it[2].m_PitchTempoLock = 1234567; // 123.4567
    ExtensionBytes itExpected;
    itExpected.Text("XKIZ").Field("FO..", 4).U32(1000).U32(256);
    // The lock is split into two fields, whole part first: 1234567 gives 123 and 4567. The other
    // instrument stores 0 in both.
    itExpected.Field("PTTL", 2).U16(0).U16(123).U32(ExtensionCode("FTTP")).U16(2).U16(0).U16(4567);
    EXPECT_EQ(it.Block(), itExpected.Bytes());
    // The last ten bytes are a four-byte code, a two-byte size and two values of two bytes. Other
    // codes appear reversed in the file, as FO.. does in the single form below.
    EXPECT_EQ(it.Block().substr(it.Block().size() - 10, 4), "PTTF"); // the one code stored in reading order
}

TEST(InstrumentExtensions, LongEnvelopesOnlyInNativeSongs)
{
    SongWithInstruments native(MOD_TYPE_NATIVE, 2);
    SetPoints(native[1].m_VolumeEnvelope, 30);
    SetPoints(native[2].m_VolumeEnvelope, 3);
    const std::string block = native.Block();
    ExtensionBytes head;
    // Point counts come first, so a reader knows each envelope's size before the lists arrive. The
    // width of a list follows the longest envelope: 30 ticks of two bytes make 60, for the
    // instrument with 3 points as well.
    head.Text("XKIZ").Field("VE..", 4).U32(30).U32(3).Field("VP[.", 60);
    ASSERT_GE(block.size(), head.Size());
    EXPECT_EQ(block.substr(0, head.Size()), head.Bytes());
    // Ticks of both instruments (60 bytes each), then the values field of 30 bytes each.
    const size_t valuesAt = head.Size() + 120;
    ExtensionBytes valuesHeader;
    valuesHeader.Field("VE[.", 30);
    EXPECT_EQ(block.substr(valuesAt, 6), valuesHeader.Bytes());
    EXPECT_EQ(block.size(), valuesAt + 6 + 60);
    // Instrument 2's values start 30 bytes into the data. Its 3 points fill bytes 30 to 32, and
    // the remaining 27 are zero.
    EXPECT_EQ(block.substr(valuesAt + 6 + 33, 27), std::string(27, '\0')); // instrument 2 padded

    SongWithInstruments fresh(MOD_TYPE_NATIVE, 2);
    auto file = CursorOver(block);
    ASSERT_TRUE(InstrumentExtensions::ReadSongBlock(*fresh.song, file));
    // Equality here also proves that the padding did not turn into extra points for instrument 2.
    EXPECT_EQ(fresh[1].m_VolumeEnvelope, native[1].m_VolumeEnvelope);
    EXPECT_EQ(fresh[2].m_VolumeEnvelope, native[2].m_VolumeEnvelope);
    EXPECT_EQ(file.Tell(), block.size());

    SongWithInstruments it(MOD_TYPE_IT, 1);
    SetPoints(it[1].m_VolumeEnvelope, 30);
    it[1].m_VolumeEnvelope.m_ReleaseNode = 2;
    // Neither the 30 points nor the release node leads to a field in an IT song.
    EXPECT_EQ(it.Block(), "XKIZ");
}

TEST(InstrumentExtensions, SongFormRoundTripsEverySetting)
{
    SongWithInstruments source(MOD_TYPE_NATIVE, 3);
    Instrument &a = source[1];
    a.m_VolumeRamping = 500;
    a.m_MixPlugin = 7;
    a.m_MidiChannel = 17;
    a.m_MidiProgram = 99;
    a.m_MidiBank = 0x3FFF;
    a.m_ResamplingMode = 3;
    a.m_PluginVelocityHandling = 1;
    a.m_PluginVolumeHandling = 0;
    a.m_FadeOut = 4000;
    a.m_MidiPitchWheelDepth = -12;
    a.m_Panning = 256;
    a.m_CutoffRandomVariation = 20;
    a.m_ResonanceRandomVariation = 30;
    a.m_FilterMode = 1;
    a.m_PitchTempoLock = 1255000;
    // The release node is set while the envelope is still empty; the resize in SetPoints does not
    // touch it.
    source[3].m_PitchEnvelope.m_ReleaseNode = 4;
    SetPoints(source[3].m_PitchEnvelope, 26);
    source.song->DestroyInstrument(2); // an empty slot is written as a default instrument

    // The target needs the same number of slots as the source, because the block does not store
    // the count and the values are handed out slot by slot.
    SongWithInstruments target(MOD_TYPE_NATIVE, 3);
    const std::string block = source.Block();
    auto file = CursorOver(block);
    ASSERT_TRUE(InstrumentExtensions::ReadSongBlock(*target.song, file));
    const Instrument &b = target[1];
    EXPECT_EQ(b.m_VolumeRamping, 500);
    EXPECT_EQ(b.m_MixPlugin, 7);
    EXPECT_EQ(b.m_MidiChannel, 17);
    EXPECT_EQ(b.m_MidiProgram, 99);
    EXPECT_EQ(b.m_MidiBank, 0x3FFF);
    EXPECT_EQ(b.m_ResamplingMode, 3);
    EXPECT_EQ(b.m_PluginVelocityHandling, 1);
    EXPECT_EQ(b.m_PluginVolumeHandling, 0);
    EXPECT_EQ(b.m_FadeOut, 4000u);
    EXPECT_EQ(b.m_MidiPitchWheelDepth, -12);
    EXPECT_EQ(b.m_Panning, 256u);
    EXPECT_EQ(b.m_CutoffRandomVariation, 20);
    EXPECT_EQ(b.m_ResonanceRandomVariation, 30);
    EXPECT_EQ(b.m_FilterMode, 1);
    EXPECT_EQ(b.m_PitchTempoLock, 1255000u);
    // The empty slot still took up its share of each field; without that, instrument 3 would
    // receive values from the wrong place.
    EXPECT_EQ(target[2].m_ResamplingMode, Instrument::ResamplingDefault);
    EXPECT_EQ(target[2].m_FadeOut, 256u);
    EXPECT_EQ(target[3].m_PitchEnvelope, source[3].m_PitchEnvelope);
    EXPECT_EQ(target[3].m_PitchEnvelope.m_ReleaseNode, 4);
    EXPECT_EQ(target[1].m_PitchEnvelope.m_ReleaseNode, Envelope::NoReleaseNode);
}

TEST(InstrumentExtensions, ReadFieldAcceptsOnlyWhatTheFieldCanHold)
{
    // A refused field leaves both the setting and the cursor untouched. A field can also be taken
    // without effect: resampling mode 5 is consumed, but the old value stays.
    struct Case
    {
        uint32_t code;
        std::string bytes;
        bool taken;
        uint32_t expected; // the setting afterwards (volume ramping, resampling or the lock)
    };
    const Case cases[] = {
        {ExtensionCode("VR.."), std::string("\x34\x12", 2), true, 0x1234},
        {ExtensionCode("VR.."), std::string("\x34", 1), true, 0x34},
        {ExtensionCode("VR.."), std::string(), true, 0},
        {ExtensionCode("VR.."), std::string("\x01\x02\x03", 3), false, 77}, // wider than the setting
        {ExtensionCode("R..."), std::string("\x04", 1), true, 4},
        {ExtensionCode("R..."), std::string("\x05", 1), true, 77}, // not a mode: the setting stays
        {ExtensionCode("R..."), std::string("\x02\x00\x00\x00\x09\x09", 6), true, 2},
        {ExtensionCode("R..."), std::string(), true, 0},
    };
    for (const Case &c : cases)
    {
        Instrument instrument;
        // Both settings start at 77, a value no accepted case produces, so an unchanged setting
        // can be told from one that was set to 0.
        instrument.m_VolumeRamping = 77;
        instrument.m_ResamplingMode = 77;
        // The extra text stands for the data after the field; reading must not run into it.
        const std::string bytes = c.bytes + "next";
        auto file = CursorOver(bytes);
        EXPECT_EQ(InstrumentExtensions::ReadField(instrument, c.code, uint16_t(c.bytes.size()), file), c.taken)
            << c.code << " size " << c.bytes.size();
        const bool resampling = c.code == ExtensionCode("R...");
        const uint32_t value = resampling ? instrument.m_ResamplingMode : instrument.m_VolumeRamping;
        EXPECT_EQ(value, c.expected) << c.code << " size " << c.bytes.size();
        // A field that is taken moves the cursor by its full declared size: the six-byte
        // resampling field uses the first four bytes and skips the other two.
        EXPECT_EQ(file.Tell(), c.taken ? c.bytes.size() : 0u) << c.code;
    }

    Instrument lock;
    ExtensionBytes whole, fraction;
    whole.U16(1);
    fraction.U16(2500);
    auto w = whole.Cursor(), f = fraction.Cursor();
    // The whole part is read before the fraction, the order in which the writer stores them: 1 *
    // 10000 + 2500 = 12500.
    EXPECT_TRUE(InstrumentExtensions::ReadField(lock, ExtensionCode("PTTL"), 2, w));
    EXPECT_TRUE(InstrumentExtensions::ReadField(lock, ExtensionCode("FTTP"), 2, f));
    EXPECT_EQ(lock.m_PitchTempoLock, 12500u);

    Instrument unknown;
    auto u = whole.Cursor();
    EXPECT_FALSE(InstrumentExtensions::ReadField(unknown, ExtensionCode("ZZZZ"), 2, u));
    EXPECT_EQ(u.Tell(), 0u);
}

TEST(InstrumentExtensions, PointCountsAreLimited)
{
    Instrument instrument;
    ExtensionBytes count;
    count.U32(1000);
    auto file = count.Cursor();
    EXPECT_TRUE(InstrumentExtensions::ReadField(instrument, ExtensionCode("PE.."), 4, file));
    // The declared 1000 points are cut to 240, so a file cannot make the envelope arbitrarily
    // large.
    EXPECT_EQ(instrument.m_PanningEnvelope.size(), 240u);

    // A list shorter than the envelope leaves zeros; a longer one is consumed whole.
    ExtensionBytes ticks;
    ticks.U16(5).U16(9).U16(11).U16(13);
    instrument.m_VolumeEnvelope.assign(3, EnvelopePoint{100, 40});
    auto t = ticks.Cursor();
    EXPECT_TRUE(InstrumentExtensions::ReadField(instrument, ExtensionCode("VP[."), 8, t));
    // Four ticks were stored for three points. The fourth has no place to go, but its two bytes
    // are still consumed so that the next field is found.
    EXPECT_EQ(t.Tell(), 8u);
    EXPECT_EQ(instrument.m_VolumeEnvelope[2].m_Tick, 11);
    auto shortList = ticks.Cursor();
    EXPECT_TRUE(InstrumentExtensions::ReadField(instrument, ExtensionCode("VP[."), 2, shortList));
    EXPECT_EQ(instrument.m_VolumeEnvelope[0].m_Tick, 5);
    // The earlier tick of 9 is overwritten with 0 rather than kept.
    EXPECT_EQ(instrument.m_VolumeEnvelope[1].m_Tick, 0);
}

TEST(InstrumentExtensions, OversizedFieldsKeepLaterInstrumentsInStep)
{
    // Three instruments, "R..." stored 6 bytes wide, then a volume ramping field.
    SongWithInstruments song(MOD_TYPE_IT, 3);
    ExtensionBytes block;
    block.Text("XKIZ").Field("R...", 6);
    // Each instrument's share is six bytes: a four-byte mode and two filler bytes. If only the
    // used four were skipped, instrument 2 would start at the filler and all later values would be
    // shifted.
    block.U32(1).U16(0xFFFF).U32(9).U16(0xFFFF).U32(4).U16(0xFFFF);
    block.Field("VR..", 2).U16(10).U16(20).U16(30);
    auto file = block.Cursor();
    ASSERT_TRUE(InstrumentExtensions::ReadSongBlock(*song.song, file));
    EXPECT_EQ(song[1].m_ResamplingMode, 1);
    EXPECT_EQ(song[2].m_ResamplingMode, Instrument::ResamplingDefault); // 9 is no mode
    EXPECT_EQ(song[3].m_ResamplingMode, 4);
    EXPECT_EQ(song[1].m_VolumeRamping, 10);
    EXPECT_EQ(song[2].m_VolumeRamping, 20);
    EXPECT_EQ(song[3].m_VolumeRamping, 30);
}

TEST(InstrumentExtensions, SongBlockStopsAtWhatIsNotAField)
{
    for (const std::string &stop :
         {std::string(4, '\0'), std::string("SKIZ"), std::string("228\x04", 4), std::string("\x81XYZ", 4)})
    {
        SongWithInstruments song(MOD_TYPE_IT, 2);
        ExtensionBytes block;
        // The size applies per instrument, so two instruments need 600 bytes of map data.
        block.Text("XKIZ").Field("K[..", 300);
        block.Text(std::string(600, '\x01')); // the old sample map is skipped, whatever its size
        block.Field("MiP.", 1).U8(3).U8(4);
        const size_t stopAt = block.Size();
        block.Text(stop).Text("tail bytes");
        auto file = block.Cursor();
        ASSERT_TRUE(InstrumentExtensions::ReadSongBlock(*song.song, file));
        // The cursor stops in front of the four bytes that are not a field code, not behind them,
        // so the caller can still read them as the start of the next section.
        EXPECT_EQ(file.Tell(), stopAt);
        EXPECT_EQ(song[1].m_SampleMap[0], 0);
        EXPECT_EQ(song[2].m_MixPlugin, 4);
    }

    SongWithInstruments song(MOD_TYPE_IT, 1);
    const std::string wrongMagic = "XKIY....";
    auto noMagic = CursorOver(wrongMagic);
    EXPECT_FALSE(InstrumentExtensions::ReadSongBlock(*song.song, noMagic));
    // Without the magic nothing is consumed, so the same position can be tried as something else.
    EXPECT_EQ(noMagic.Tell(), 0u);
    // A size beyond the data ends at the end of the data.
    ExtensionBytes truncated;
    truncated.Text("XKIZ").Field("FO..", 4).U16(1);
    auto t = truncated.Cursor();
    EXPECT_TRUE(InstrumentExtensions::ReadSongBlock(*song.song, t));
    EXPECT_EQ(t.Tell(), truncated.Size());
    // Two of the four declared bytes are there. The cursor goes to the end, and the incomplete
    // value is dropped in favour of the default 256.
    EXPECT_EQ(song[1].m_FadeOut, 256u);
}

TEST(InstrumentExtensions, OldFieldsAndFlags)
{
    SongWithInstruments song(MOD_TYPE_IT, 1);
    ExtensionBytes block;
    // One byte holds the flags of all three envelopes: 0x01 and 0x04 belong to the volume, 0x10 to
    // the panning, 0x40 and 0x80 to the pitch envelope.
    block.Text("XKIZ").Field("dF..", 1).U8(0x01 | 0x04 | 0x10 | 0x40 | 0x80);
    block.Field("GV..", 1).U8(32).Field("NNA.", 1).U8(2).Field("n[..", 5).Text("Piano");
    block.Field("NM[.", 2).U8(61).U8(62);
    // These flags are set beforehand to show that the field replaces envelope flags instead of
    // adding to them: Filter and Loop are gone afterwards.
    song[1].m_PitchEnvelope.m_Flags = EnvelopeFlag::Filter | EnvelopeFlag::Loop;
    auto file = block.Cursor();
    ASSERT_TRUE(InstrumentExtensions::ReadSongBlock(*song.song, file));
    const Instrument &ins = song[1];
    EXPECT_EQ(ins.m_VolumeEnvelope.m_Flags, EnvelopeFlag::On | EnvelopeFlag::Loop);
    EXPECT_EQ(ins.m_PanningEnvelope.m_Flags, EnvelopeFlag::Sustain);
    EXPECT_EQ(ins.m_PitchEnvelope.m_Flags, EnvelopeFlag::On | EnvelopeFlag::Sustain);
    EXPECT_EQ(ins.m_Flags, 0);
    EXPECT_EQ(ins.m_GlobalVolume, 32u);
    EXPECT_EQ(ins.m_NewNoteAction, 2);
    // The name is stored as five bare characters, with no terminator, and must still end up as a
    // proper C string.
    EXPECT_STREQ(ins.m_Name, "Piano");
    EXPECT_EQ(ins.m_NoteMap[0], 61);
    EXPECT_EQ(ins.m_NoteMap[1], 62);
    EXPECT_EQ(ins.m_NoteMap[2], 0);
}

TEST(InstrumentExtensions, SingleFormRoundTrip)
{
    Instrument source;
    // 70000 does not fit into 16 bits, so it survives only if all four bytes of the field are
    // written and read.
    source.m_FadeOut = 70000;
    source.m_Panning = 12;
    source.m_MidiBank = 5;
    source.m_MixPlugin = 250;
    source.m_ResamplingMode = 0;
    source.m_FilterMode = 2;
    source.m_PitchTempoLock = 900001;
    source.m_MidiPitchWheelDepth = 48;
    SetPoints(source.m_VolumeEnvelope, 40);
    SetPoints(source.m_PitchEnvelope, 2);
    source.m_VolumeEnvelope.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Carry;
    source.m_PanningEnvelope.m_ReleaseNode = 1;

    std::ostringstream out;
    // WriteField puts out fields alone, so the magic that starts the block has to be written
    // first.
    out << "XKIZ";
    InstrumentExtensions::WriteField(source, out, InstrumentExtensions::kAllFields, 0);
    const std::string bytes = out.str();
    // The first field follows the magic directly: the code FO.. in reversed byte order, then the
    // size 4 with its low byte first.
    EXPECT_EQ(bytes.substr(4, 6), std::string("..OF\x04\x00", 6));

    Instrument target;
    auto file = CursorOver(bytes);
    InstrumentExtensions::ReadBlock(target, file);
    EXPECT_EQ(file.Tell(), bytes.size());
    EXPECT_EQ(target.m_FadeOut, source.m_FadeOut);
    EXPECT_EQ(target.m_Panning, source.m_Panning);
    EXPECT_EQ(target.m_MidiBank, source.m_MidiBank);
    EXPECT_EQ(target.m_MixPlugin, source.m_MixPlugin);
    EXPECT_EQ(target.m_ResamplingMode, 0);
    EXPECT_EQ(target.m_FilterMode, 2);
    EXPECT_EQ(target.m_PitchTempoLock, source.m_PitchTempoLock);
    EXPECT_EQ(target.m_MidiPitchWheelDepth, 48);
    EXPECT_EQ(target.m_VolumeEnvelope, source.m_VolumeEnvelope);
    EXPECT_EQ(target.m_VolumeEnvelope.m_Flags, source.m_VolumeEnvelope.m_Flags);
    EXPECT_EQ(target.m_PitchEnvelope, source.m_PitchEnvelope);
    EXPECT_TRUE(target.m_PanningEnvelope.empty());
    // A release node is stored even for an envelope that has no points.
    EXPECT_EQ(target.m_PanningEnvelope.m_ReleaseNode, 1);

    // Cut anywhere, the block reads what is complete and stops inside the data.
    for (size_t cut = 0; cut < bytes.size(); cut += 7)
    {
        Instrument partial;
        const std::string head = bytes.substr(0, cut);
        auto c = CursorOver(head);
        InstrumentExtensions::ReadBlock(partial, c);
        EXPECT_LE(c.Tell(), head.size());
    }
}
