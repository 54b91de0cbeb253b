/*
 * Checks the FM synthesis chain from its lookup tables up to the song mixer. Tests drive an OPL by
 * channel: AssignVoice binds a channel to one of 18 chip voices and loads its patch, SetFrequency
 * keys the voice on, and RenderFrame advances the chip and delivers one stereo frame. Effects are
 * read back through Chip(), which is indexed by voice or operator, or from the rendered samples.
 * Voice 0 uses operator 0 as modulator and operator 3 as carrier.
 */
#include "soundlib/opl/OPL.h"
#include "soundlib/opl/OPLStage.h"
#include "soundlib/opl/Opal.h"
#include "soundlib/opl/OpalTables.h"

#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

// A plain sine on the carrier (attack 15: full level at once, sustaining), the modulator held silent by an
// attack rate of 0, both outputs on, FM connection.
OPLPatch SinePatch(uint8_t waveform = 0, uint8_t carrierRelease = 0, uint8_t byte10 = 0x30)
{
    // The first ten bytes alternate between modulator and carrier. Byte 2 attenuates the modulator
    // fully (63), the high half of byte 5 is the carrier's attack 15, and the low half of byte 7
    // is its release rate. In byte 10 the bits 0x30 switch on the two outputs and bit 0 clear
    // selects FM.
    return {0x01, 0x21, 0x3F, 0x00, 0x00, 0xF0, 0x0F, carrierRelease, 0x00, waveform, byte10, 0x00};
}

// Returns the left output only. Each call continues where the chip stopped, so successive calls
// form one unbroken signal.
std::vector<int16_t> Render(OPL &opl, int frames)
{
    std::vector<int16_t> left(frames);
    for (int i = 0; i < frames; i++)
    {
        int16_t l, r;
        opl.RenderFrame(l, r);
        left[i] = l;
    }
    return left;
}

// Both tables fall from index 0 to 255. The ends fit (2^(255/256) - 1) * 1024 = 1018 for the
// exponent, and -256 * log2(sin(pi / 1024)) = 2137 for the sine, whose peak has attenuation 0.
TEST(OpalTables, EndsOfTheLogAndExponentTables)
{
    EXPECT_EQ(OpalTables::Exponent()[0], 1018);
    EXPECT_EQ(OpalTables::Exponent()[255], 0);
    EXPECT_EQ(OpalTables::LogSine()[0], 2137);
    EXPECT_EQ(OpalTables::LogSine()[255], 0);
}

// The frequency number is f * 2^(20 - block) / 49716, rounded, in the lowest block where it fits
// into 1023. For 440 Hz in block 4 that is 440 * 65536 / 49716 = 580. The pair 48503 and 48504
// sits on the border between blocks 0 and 1. Beating raises channel 3 from 580 to 583, but a
// number already at 1023 stays there.
TEST(OPLSetFrequency, BlockAndFrequencyNumber)
{
    struct Case
    {
        uint32_t milliHertz;
        bool beating;
        uint16_t channel;
        uint16_t block, fnum;
    };
    const Case cases[] = {
        {440000, false, 0, 4, 580},   {440000, true, 3, 4, 583}, {6208432, false, 0, 7, 1023},
        {6208431, true, 3, 7, 1023},  {48503, false, 0, 0, 1023}, {48504, false, 0, 1, 512},
        {3104216, false, 0, 7, 512},  {0, false, 0, 0, 0},
    };
    for (const Case &c : cases)
    {
        OPL opl(48000);
        opl.AssignVoice(c.channel, SinePatch());
        const uint8_t voice = opl.GetVoice(c.channel);
        ASSERT_NE(voice, OPL::kNoVoice);
        opl.SetFrequency(c.channel, c.milliHertz, false, c.beating);
        const Opal::Channel &chip = opl.Chip().GetChannel(voice);
        EXPECT_EQ(chip.Octave(), c.block) << c.milliHertz;
        EXPECT_EQ(chip.Frequency(), c.fnum) << c.milliHertz;
        // The register packs the top two bits of the frequency number, the block from bit 2 and
        // the key-on bit 0x20. For 580 (0x244) in block 4 that is 2 | 16 | 32 = 0x32.
        EXPECT_EQ(opl.StoredKeyRegister(voice), (c.fnum >> 8) | (c.block << 2) | 0x20) << c.milliHertz;
    }
}

// A keyed-on voice is not taken away, so channel 18 gets nothing while all 18 sound. After the
// key-off, voice 7 changes hands and its former channel loses it.
TEST(OPLAssignVoice, NineteenthKeyedOnChannelWaitsForAKeyOff)
{
    OPL opl(48000);
    for (uint16_t c = 0; c < 18; c++)
    {
        opl.AssignVoice(c, SinePatch());
        ASSERT_EQ(opl.GetVoice(c), c);
        opl.SetFrequency(c, 440000, false, false);
    }
    opl.AssignVoice(18, SinePatch());
    EXPECT_EQ(opl.GetVoice(18), OPL::kNoVoice);
    opl.NoteOff(7);
    opl.AssignVoice(18, SinePatch());
    EXPECT_EQ(opl.GetVoice(18), 7);
    EXPECT_EQ(opl.GetVoice(7), OPL::kNoVoice);
}

TEST(OPLAssignVoice, ReleasedVoicesAreReclaimedOrPreferred)
{
    OPL opl(48000);
    for (uint16_t c = 0; c < 18; c++)
    {
        opl.AssignVoice(c, SinePatch());
        opl.SetFrequency(c, 440000, false, false);
    }
    // A channel that released its voice gets it back while nobody else took it.
    opl.SilenceVoice(4, true);
    EXPECT_EQ(opl.GetVoice(4), OPL::kNoVoice);
    opl.AssignVoice(4, SinePatch());
    EXPECT_EQ(opl.GetVoice(4), 4);
    // Keys voice 4 on again; otherwise it would stay a candidate in the checks that follow.
    opl.SetFrequency(4, 440000, false, false);

    // Among keyed-off voices a released one wins over higher-numbered plain key-offs.
    opl.NoteOff(2);
    opl.SilenceVoice(5, true);
    opl.NoteOff(16);
    opl.AssignVoice(100, SinePatch());
    EXPECT_EQ(opl.GetVoice(100), 5);
    // Without released ones the highest keyed-off voice is taken.
    opl.AssignVoice(101, SinePatch());
    EXPECT_EQ(opl.GetVoice(101), 16);
    EXPECT_EQ(opl.GetVoice(16), OPL::kNoVoice);
    // Channel 5 cannot reclaim: its voice belongs to 100 now, and nothing else is free or keyed off but 2.
    opl.SetFrequency(100, 440000, false, false);
    opl.SetFrequency(101, 440000, false, false);
    opl.AssignVoice(5, SinePatch());
    EXPECT_EQ(opl.GetVoice(5), 2);
}

TEST(OPLReset, SilencesAndFreesEveryVoice)
{
    OPL opl(48000);
    opl.AssignVoice(3, SinePatch());
    opl.SetFrequency(3, 440000, false, false);
    EXPECT_TRUE(opl.IsActive());
    opl.Reset();
    EXPECT_FALSE(opl.IsActive());
    EXPECT_EQ(opl.GetVoice(3), OPL::kNoVoice);
    EXPECT_EQ(opl.StoredKeyRegister(0), 0);
    // Output levels count four units per register step, so the register maximum of 63 reads as
    // 252.
    EXPECT_EQ(opl.Chip().GetOperator(3).OutputLevel(), 63 * 4); // carrier fully attenuated
    EXPECT_EQ(opl.Chip().GetOperator(3).GetStage(), Opal::Operator::Release);
}

// Volume runs from 0 to 63 and scales the distance to full attenuation. Carrier level 20 leaves 43
// steps: volume 31 keeps 43 * 31 / 63 = 21 of them, giving 63 - 21 = 42. The modulator is scaled
// as well when the connection is additive, and alone when modulatorOnly is set; otherwise it keeps
// its patch level, as it shapes the tone.
TEST(OPLSetVolume, ScalesThePatchLevels)
{
    struct Case
    {
        uint8_t volume;
        bool additive, modulatorOnly;
        uint16_t modulator, carrier; // output levels x 4 afterwards
    };
    // Patch levels: modulator 10, carrier 20.
    const Case cases[] = {
        {63, false, false, 10 * 4, 20 * 4}, {0, false, false, 10 * 4, 63 * 4}, {31, false, false, 10 * 4, 42 * 4},
        {0, true, false, 63 * 4, 63 * 4},   {0, false, true, 63 * 4, 20 * 4},  {62, false, false, 10 * 4, 21 * 4},
    };
    for (const Case &c : cases)
    {
        OPL opl(48000);
        OPLPatch patch = SinePatch();
        // The bits above the six level bits are set to show that they do not leak into the output
        // level.
        patch[2] = 0x40 | 10;
        patch[3] = 0x80 | 20;
        patch[10] = static_cast<uint8_t>(0x30 | (c.additive ? 1 : 0));
        opl.AssignVoice(0, patch);
        opl.SetVolume(0, c.volume, c.modulatorOnly);
        EXPECT_EQ(opl.Chip().GetOperator(0).OutputLevel(), c.modulator) << int(c.volume);
        EXPECT_EQ(opl.Chip().GetOperator(3).OutputLevel(), c.carrier) << int(c.volume);
    }
}

TEST(OPLOperations, DoNothingWithoutAVoice)
{
    OPL opl(48000);
    opl.SetFrequency(9, 440000, false, false);
    opl.SetVolume(9, 10, false);
    opl.NoteOff(9);
    opl.SilenceVoice(9, true);
    EXPECT_FALSE(opl.IsActive());
    EXPECT_EQ(opl.GetVoice(9), OPL::kNoVoice);
    EXPECT_EQ(opl.GetVoice(999), OPL::kNoVoice);
    opl.AssignVoice(999, SinePatch()); // out of range: ignored
}

TEST(OPLMoveChannel, TheVoiceFollowsTheNote)
{
    OPL opl(48000);
    opl.AssignVoice(1, SinePatch());
    opl.SetFrequency(1, 440000, false, false);
    opl.MoveChannel(1, 130);
    EXPECT_EQ(opl.GetVoice(1), OPL::kNoVoice);
    // Channel 1 was the first to ask, so it held voice 0. StoredKeyRegister below takes that voice
    // number, not the channel.
    EXPECT_EQ(opl.GetVoice(130), 0);
    opl.NoteOff(130);
    EXPECT_EQ(opl.StoredKeyRegister(0) & 0x20, 0);
}

TEST(Opal, KeyOnWithAttack15StartsAtFullLevelInDecay)
{
    OPL opl(48000);
    opl.AssignVoice(0, SinePatch());
    opl.SetFrequency(0, 440000, false, false);
    const Opal::Operator &carrier = opl.Chip().GetOperator(3);
    EXPECT_EQ(carrier.GetStage(), Opal::Operator::Decay);
    // Envelope levels are attenuations: 0 is loudest and 511 is silent.
    EXPECT_EQ(carrier.EnvelopeLevel(), 0);
    EXPECT_EQ(opl.Chip().GetOperator(0).GetStage(), Opal::Operator::Attack);
}

TEST(Opal, OneChipSamplePerFrameAtTheChipRate)
{
    OPL opl(Opal::kChipRate);
    opl.AssignVoice(0, SinePatch());
    opl.SetFrequency(0, 440000, false, false);
    int16_t l, r;
    opl.RenderFrame(l, r); // the first frame interpolates towards the first chip sample
    for (int i = 0; i < 500; i++)
    {
        const uint16_t before = opl.Chip().EnvelopeClock();
        opl.RenderFrame(l, r);
        // The subtraction is cast back to 16 bits so that a wrap of the clock still gives 1.
        ASSERT_EQ(uint16_t(opl.Chip().EnvelopeClock() - before), 1);
    }
    // At 48 kHz the chip runs slightly faster than the output.
    OPL slower(48000);
    for (int i = 0; i < 48000; i++)
    {
        slower.RenderFrame(l, r);
    }
    // One second needs about 49716 chip samples for 48000 frames, which still fits the 16-bit
    // clock without wrapping.
    EXPECT_NEAR(slower.Chip().EnvelopeClock(), 49716 - 1, 1);
}

TEST(Opal, ChipRateOutputIsTheChipSampleOneFrameLate)
{
    OPL fast(Opal::kChipRate), twice(2 * Opal::kChipRate);
    for (OPL *opl : {&fast, &twice})
    {
        opl->AssignVoice(0, SinePatch());
        opl->SetFrequency(0, 440000, false, false);
    }
    const auto a = Render(fast, 300);
    const auto b = Render(twice, 600);
    // At twice the rate every other frame is a chip sample and the ones between are the midpoints.
    for (int i = 1; i < 299; i++)
    {
        ASSERT_EQ(b[2 * i], a[i]) << i;
        ASSERT_EQ(b[2 * i + 1], (a[i] + a[i + 1]) / 2) << i;
    }
    // Two silent outputs would also match each other, so this makes sure that there was a signal.
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 3000);
}

TEST(Opal, Waveforms)
{
    struct Case
    {
        uint8_t waveform;
        bool negative;
    };
    const Case cases[] = {{0, true}, {1, false}, {2, false}, {3, false},
                          {4, true}, {5, false}, {6, true},  {7, true}};
    for (const Case &c : cases)
    {
        OPL opl(Opal::kChipRate);
        opl.AssignVoice(0, SinePatch(c.waveform));
        opl.SetFrequency(0, 440000, false, false);
        // At 440 Hz a period lasts about 113 chip samples, so 400 frames cover more than three and
        // reach both extremes.
        const auto out = Render(opl, 400);
        const int16_t lo = *std::min_element(out.begin(), out.end());
        const int16_t hi = *std::max_element(out.begin(), out.end());
        EXPECT_EQ(lo < -100, c.negative) << int(c.waveform);
        EXPECT_GE(hi, 4000) << int(c.waveform);
        // The ceiling is 2 * (1024 + 1018) = 4084, with 1018 from the start of the exponent table.
        EXPECT_LE(hi, 4084) << int(c.waveform);
    }
    // The square wave is either full level or its bitwise complement.
    OPL opl(Opal::kChipRate);
    opl.AssignVoice(0, SinePatch(6));
    opl.SetFrequency(0, 440000, false, false);
    for (int16_t v : Render(opl, 200))
    {
        // The complement of 4084 is -4085, so both halves clear the 4080 bound. Zero is let
        // through for the start of the output, before the first chip sample arrives.
        if (v != 0)
        {
            EXPECT_TRUE(v >= 4080 || v <= -4080) << v;
        }
    }
}

TEST(Opal, NoOutputUntilTheOutputsAreEnabled)
{
    OPL opl(Opal::kChipRate);
    opl.AssignVoice(0, SinePatch(0, 0, 0x00));
    opl.SetFrequency(0, 440000, false, false);
    for (int16_t v : Render(opl, 200))
    {
        ASSERT_EQ(v, 0);
    }
    // Panning switches the outputs on while the note is sounding; no new key-on is needed.
    opl.SetPan(0, 128);
    const auto out = Render(opl, 200);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 3000);
}

TEST(Opal, PanningChoosesTheOutputs)
{
    for (int32_t pan : {0, 128, 256})
    {
        OPL opl(Opal::kChipRate);
        opl.AssignVoice(0, SinePatch());
        opl.SetPan(0, pan);
        opl.SetFrequency(0, 440000, false, false);
        int maxLeft = 0, maxRight = 0;
        for (int i = 0; i < 200; i++)
        {
            int16_t l, r;
            opl.RenderFrame(l, r);
            maxLeft = std::max<int>(maxLeft, l);
            maxRight = std::max<int>(maxRight, r);
        }
        // Pan 0 sounds on the left only, 128 on both sides and 256 on the right only.
        EXPECT_EQ(maxLeft > 0, pan <= 170) << pan;
        EXPECT_EQ(maxRight > 0, pan >= 85) << pan;
    }
}

TEST(Opal, ReleaseEndsInSilenceUntilTheNextKeyOn)
{
    OPL opl(Opal::kChipRate);
    opl.AssignVoice(0, SinePatch(0, 0x0F));
    opl.SetFrequency(0, 440000, false, false);
    Render(opl, 50);
    opl.NoteOff(0);
    const Opal::Operator &carrier = opl.Chip().GetOperator(3);
    int frames = 0;
    // Renders one frame at a time to stop right at the change of stage. The limit turns an
    // envelope that never ends into a failed assertion instead of a hang.
    while (carrier.GetStage() != Opal::Operator::Off && frames < 10000)
    {
        Render(opl, 1);
        frames++;
    }
    ASSERT_EQ(carrier.GetStage(), Opal::Operator::Off);
    EXPECT_EQ(carrier.EnvelopeLevel(), 511);
    Render(opl, 1); // the frame still carries the last chip sample before silence
    for (int16_t v : Render(opl, 300))
    {
        ASSERT_EQ(v, 0);
    }
    opl.SetFrequency(0, 440000, false, false);
    const auto out = Render(opl, 200);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 3000);
}

TEST(Opal, FourOperatorModeDisablesTheSecondChannel)
{
    Opal chip;
    // Bit 0 of register 0x104 joins channels 0 and 3 into one four-operator voice.
    chip.WriteRegister(0x104, 0x01);
    EXPECT_TRUE(chip.GetChannel(0).HasPartner());
    EXPECT_FALSE(chip.GetChannel(3).IsEnabled());
    // Frequency writes reach both halves.
    chip.WriteRegister(0xA0, 0x44);
    // 0x32 supplies the high bits 2, giving 0x244 with the 0x44 before, and block (0x32 >> 2) & 7
    // = 4.
    chip.WriteRegister(0xB0, 0x32);
    EXPECT_EQ(chip.GetChannel(3).Frequency(), 0x244);
    EXPECT_EQ(chip.GetChannel(3).Octave(), 4);
    chip.WriteRegister(0x104, 0x00);
    EXPECT_FALSE(chip.GetChannel(0).HasPartner());
    EXPECT_TRUE(chip.GetChannel(3).IsEnabled());
    // Bank 1 and ignored registers.
    chip.WriteRegister(0x1A8, 0x12);
    EXPECT_EQ(chip.GetChannel(17).Frequency() & 0xFF, 0x12);
    chip.WriteRegister(0xA9, 0x77); // no channel 9 in a bank
    chip.WriteRegister(0x36, 0xFF); // no operator
    // Operator offsets have gaps: 0x10 to 0x15 belong to operators 12 to 17, while 0x16, used
    // above, belongs to none.
    chip.WriteRegister(0xF5, 0x07);
    EXPECT_EQ(chip.GetOperator(17).Waveform(), 7);
}

TEST(OPLStage, MixesWithTheSongGainOnlyOnceVoicesStarted)
{
    EXPECT_EQ(OPLStage::MixGain(0x10000, 48), 6169u);
    // The gain saturates at the 32-bit maximum instead of wrapping.
    EXPECT_EQ(OPLStage::MixGain(0xFFFFFFFF, 0xFFFFFFFF), 0xFFFFFFFFu);

    auto song = std::make_unique<CSoundFile>();
    song->m_MixerSettings.mixRate = 48000;
    song->m_OPLVolumeFactor = 0x10000;
    song->m_PluginPreAmp = 48;
    song->CreateOPL();
    ASSERT_NE(song->m_OPL, nullptr);
    OPL *opl = song->m_OPL.get();
    // A second call keeps the existing chip, so pointers to it and sounding notes survive.
    song->CreateOPL();
    EXPECT_EQ(song->m_OPL.get(), opl);

    auto &buffer = song->m_Render.dryBuffer;
    // A nonzero fill tells adding to the buffer apart from overwriting it, and shows that an idle
    // stage leaves it untouched.
    std::fill(buffer.begin(), buffer.end(), 7);
    OPLStage::Instance().Process(*song, 256);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](int32_t v) { return v == 7; }));

    opl->AssignVoice(0, SinePatch());
    opl->SetFrequency(0, 440000, false, false);
    // Gets the same rate and calls as the song's chip, so both must give the same frames. This
    // also relies on the idle Process call not having advanced the song's chip.
    OPL reference(48000);
    reference.AssignVoice(0, SinePatch());
    reference.SetFrequency(0, 440000, false, false);
    OPLStage::Instance().Process(*song, 256);
    for (uint32_t f = 0; f < 256; f++)
    {
        int16_t l, r;
        reference.RenderFrame(l, r);
        // The buffer interleaves left and right; each sample is multiplied by the gain of 6169 and
        // added to the 7 already there.
        ASSERT_EQ(buffer[2 * f], 7 + l * 6169) << f;
        ASSERT_EQ(buffer[2 * f + 1], 7 + r * 6169) << f;
    }
    // 256 stereo frames fill entries 0 to 511, so this is the first one past the processed range.
    EXPECT_EQ(buffer[512], 7);

    // New mixer settings re-initialise the chip for the rate, which ends in a reset.
    song->m_MixerSettings.mixRate = 44100;
    OPLStage::Instance().Prepare(*song, false);
    EXPECT_EQ(opl->Chip().OutputRate(), 44100);
    // The reset drops the voices, so notes have to be started again after a rate change.
    EXPECT_FALSE(opl->IsActive());
}

} // namespace
