/*
 * Drives the emulated chip's 18 voices on behalf of up to 256 playback channels. Two tables link
 * the sides: one gives each channel its voice, with a flag bit once released, the other gives each
 * voice its owner. A channel needs AssignVoice first, since the pitch, volume, pan and key-off
 * calls silently do nothing without a held voice. The patch and the last key register are kept per
 * voice, so later calls can rebuild a register value without reading the chip.
 */
#include "soundlib/opl/OPL.h"

#include <algorithm>
#include <limits>

namespace
{
// Operator offset of each channel of a bank: the modulator, the carrier is 3 further on.
constexpr uint8_t kOperatorOffset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
} // namespace

OPL::OPL(uint32_t mixRate)
{
    Initialize(mixRate);
}

// Voices 9 to 17 live in the second register bank: base 0xA0 with voice 10 gives 0x1A1.
uint16_t OPL::ChannelRegister(uint16_t base, uint8_t voice)
{
    return static_cast<uint16_t>(base + (voice % 9) + (voice >= 9 ? 0x100 : 0));
}

// For base 0x40, voice 13 is the fifth of its bank with offset 9, so its carrier register is 0x40
// + 9 + 3 + 0x100 = 0x14C.
uint16_t OPL::OperatorRegister(uint16_t base, uint8_t voice, bool carrier)
{
    return static_cast<uint16_t>(base + kOperatorOffset[voice % 9] + (carrier ? 3 : 0) + (voice >= 9 ? 0x100 : 0));
}

void OPL::Initialize(uint32_t mixRate)
{
    // Without the limit, a rate above the signed range would turn negative and be replaced by the
    // chip's own rate.
    const int32_t rate = static_cast<int32_t>(std::min<uint32_t>(mixRate, std::numeric_limits<int32_t>::max()));
    if (m_Opal == nullptr)
    {
        m_Opal = std::make_unique<Opal>();
        m_Opal->Reset(rate);
    }
    else
    {
        m_Opal->SetOutputRate(rate);
    }
    Reset();
}

void OPL::Reset()
{
    if (m_IsActive)
    {
        // Silencing finds voices through the tables, so it has to run before they are cleared.
        // Channels that already released their voice are skipped; that voice was silenced on
        // release.
        for (uint16_t c = 0; c < kNumChannels; c++)
        {
            SilenceVoice(c, true);
        }
        m_IsActive = false;
    }
    m_KeyOnBlock.fill(0);
    // Zero is a valid voice and a valid channel, so an empty entry needs its own marker and a
    // plain zero fill would not do.
    m_VoiceToChannel.fill(kNoChannel);
    m_ChannelToVoice.fill(kNoVoice);
}

uint8_t OPL::GetVoice(uint16_t channel) const
{
    if (channel >= kNumChannels)
    {
        return kNoVoice;
    }
    const uint8_t voice = m_ChannelToVoice[channel];
    // An entry of 0x85 means voice 5, released. The no-voice marker has the same bit set and also
    // ends up as no voice.
    return (voice & kReleased) ? kNoVoice : voice;
}

uint8_t OPL::ActiveVoice(uint16_t channel) const
{
    return m_Opal != nullptr ? GetVoice(channel) : kNoVoice;
}

// The channel must be in range; AssignVoice checks that. The other table entries are read here, so
// the caller updates them only afterwards.
uint8_t OPL::FindVoice(uint16_t channel)
{
    const uint8_t current = m_ChannelToVoice[channel];
    if (current != kNoVoice)
    {
        if (!(current & kReleased))
        {
            return current;
        }
        const uint8_t released = current & ~kReleased;
        // A released voice is taken back only while it is free or still recorded as this
        // channel's.
        if (m_VoiceToChannel[released] == kNoChannel || m_VoiceToChannel[released] == channel)
        {
            return released;
        }
    }
    uint8_t candidate = kNoVoice, releasedCandidate = kNoVoice;
    for (uint8_t v = 0; v < kNumVoices; v++)
    {
        const uint16_t owner = m_VoiceToChannel[v];
        if (owner == kNoChannel)
        {
            return v;
        }
        // Sounding voices are never taken. Among keyed-off ones, a voice its owner has released is
        // preferred to one its owner still holds; the highest number wins within either group.
        if (!(m_KeyOnBlock[v] & kKeyOn))
        {
            candidate = v;
            const uint8_t ownerEntry = m_ChannelToVoice[owner];
            if (ownerEntry != kNoVoice && (ownerEntry & kReleased) && (ownerEntry & ~kReleased) == v)
            {
                releasedCandidate = v;
            }
        }
    }
    const uint8_t chosen = releasedCandidate != kNoVoice ? releasedCandidate : candidate;
    if (chosen != kNoVoice)
    {
        // The former owner must lose its entry, or its later volume and pitch calls would change
        // the new note. Free voices returned earlier, so the owner index is valid here.
        m_ChannelToVoice[m_VoiceToChannel[chosen]] = kNoVoice;
    }
    return chosen;
}

void OPL::AssignVoice(uint16_t channel, const OPLPatch &patch)
{
    if (channel >= kNumChannels || m_Opal == nullptr)
    {
        return;
    }
    const uint8_t voice = FindVoice(channel);
    // Storing the plain number also clears the released flag. If nothing was found, the channel is
    // marked as having no voice and its later calls are ignored.
    m_ChannelToVoice[channel] = voice;
    if (voice == kNoVoice)
    {
        return;
    }
    m_VoiceToChannel[voice] = channel;
    LoadPatch(voice, patch);
}

void OPL::LoadPatch(uint8_t voice, const OPLPatch &patch)
{
    m_Patches[voice] = patch;
    static constexpr uint16_t kOperatorBases[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
    for (int op = 0; op < 2; op++)
    {
        for (int i = 0; i < 5; i++)
        {
            // Patch bytes come in modulator and carrier pairs: i = 1 with op = 1 writes byte 3,
            // the carrier's level. Byte 10 belongs to the whole channel.
            Write(OperatorRegister(kOperatorBases[i], voice, op == 1), patch[i * 2 + op]);
        }
    }
    Write(ChannelRegister(0xC0, voice), patch[10]);
}

// At 440000 millihertz the block is 4 and the number rounds to 580, so 0xA0 receives 0x44 and 0xB0
// receives 0x32 with the key on. Lower blocks have finer pitch steps; the ladder moves up as the
// number nears its 10-bit limit. Above the top range the pitch stays at block 7, number 1023.
void OPL::SetFrequency(uint16_t channel, uint32_t milliHertz, bool keyOff, bool beating)
{
    const uint8_t voice = ActiveVoice(channel);
    if (voice == kNoVoice)
    {
        return;
    }
    const uint64_t f = milliHertz;
    uint32_t block = 0;
    uint32_t fnum = 1023;
    if (f > 6208431)
    {
        block = 7;
    }
    else
    {
        if (f > 3104215)
            block = 7;
        else if (f >= 1552108)
            block = 6;
        else if (f >= 776054)
            block = 5;
        else if (f >= 388027)
            block = 4;
        else if (f >= 194014)
            block = 3;
        else if (f >= 97007)
            block = 2;
        else if (f > 48503)
            block = 1;
        // Frequency number = f x 2^(20 - block) / 49716 Hz, rounded.
        fnum = static_cast<uint32_t>(((f << (20 - block)) + 24858000) / 49716000);
    }
    if (beating)
    {
        // The limit matters because 1024 would spill into the block bits of the key register.
        fnum = std::min<uint32_t>(fnum + (channel & 3), 1023);
    }
    m_KeyOnBlock[voice] = static_cast<uint8_t>((fnum >> 8) | (block << 2) | (keyOff ? 0 : kKeyOn));
    Write(ChannelRegister(0xA0, voice), static_cast<uint8_t>(fnum & 0xFF));
    Write(ChannelRegister(0xB0, voice), m_KeyOnBlock[voice]);
    m_IsActive = true;
}

void OPL::SetVolume(uint16_t channel, uint8_t volume, bool modulatorOnly)
{
    const uint8_t voice = ActiveVoice(channel);
    if (voice == kNoVoice)
    {
        return;
    }
    const OPLPatch &patch = m_Patches[voice];
    // Adding one makes the shift by 6 nearly exact, while volume 0 stays fully silent. Volume 31
    // with level 0x50 has attenuation 16: 32 x 47 >> 6 is 23, so 0x68 is written, the top two bits
    // unchanged.
    const uint32_t scale = (volume >= 1 && volume <= 62) ? volume + 1u : volume;
    auto level = [&](uint8_t b) -> uint8_t
    {
        if (volume >= 63)
        {
            return b;
        }
        const uint32_t attenuation = b & 0x3F;
        return static_cast<uint8_t>((b & 0xC0) | (63 - ((scale * (63 - attenuation)) >> 6)));
    };
    // With the additive connection the modulator is heard directly and must follow the volume.
    // Otherwise its level shapes the timbre and is left alone unless asked for.
    if ((patch[10] & 1) || modulatorOnly)
    {
        Write(OperatorRegister(0x40, voice, false), level(patch[2]));
    }
    if (!modulatorOnly)
    {
        Write(OperatorRegister(0x40, voice, true), level(patch[3]));
    }
}

void OPL::SetPan(uint16_t channel, int32_t pan)
{
    const uint8_t voice = ActiveVoice(channel);
    if (voice == kNoVoice)
    {
        return;
    }
    // Between 85 and 170 both sides are on. Starting from the patch byte preserves feedback and
    // connection.
    uint8_t value = m_Patches[voice][10] & ~0x30;
    if (pan <= 170)
    {
        value |= 0x10;
    }
    if (pan >= 85)
    {
        value |= 0x20;
    }
    Write(ChannelRegister(0xC0, voice), value);
}

void OPL::NoteOff(uint16_t channel)
{
    const uint8_t voice = ActiveVoice(channel);
    if (voice == kNoVoice)
    {
        return;
    }
    // Only the key bit changes, so the release phase keeps its pitch. The channel still holds the
    // voice, but FindVoice may now give it away.
    m_KeyOnBlock[voice] &= ~kKeyOn;
    Write(ChannelRegister(0xB0, voice), m_KeyOnBlock[voice]);
}

void OPL::SilenceVoice(uint16_t channel, bool release)
{
    const uint8_t voice = ActiveVoice(channel);
    if (voice == kNoVoice)
    {
        return;
    }
    NoteOff(channel);
    const OPLPatch &patch = m_Patches[voice];
    Write(OperatorRegister(0x40, voice, true), static_cast<uint8_t>((patch[3] & 0xC0) | 63));
    if (patch[10] & 1)
    {
        Write(OperatorRegister(0x40, voice, false), static_cast<uint8_t>((patch[2] & 0xC0) | 63));
    }
    if (release)
    {
        // The flag comes last because the calls above no longer find the voice once it is set. The
        // voice's owner entry stays, which lets FindVoice hand it back.
        m_ChannelToVoice[channel] |= kReleased;
    }
}

void OPL::MoveChannel(uint16_t from, uint16_t to)
{
    if (from >= kNumChannels || to >= kNumChannels || from == to)
    {
        return;
    }
    const uint8_t entry = m_ChannelToVoice[from];
    if (entry == kNoVoice)
    {
        return;
    }
    const uint8_t voice = entry & ~kReleased;
    if (m_VoiceToChannel[voice] == from)
    {
        m_VoiceToChannel[voice] = to;
    }
    // The entry is copied with its released flag, so a released voice stays released under the new
    // channel.
    m_ChannelToVoice[to] = entry;
    m_ChannelToVoice[from] = kNoVoice;
}

void OPL::Mix(int32_t *buffer, uint32_t frames, uint32_t gain)
{
    if (m_Opal == nullptr)
    {
        return;
    }
    auto add = [](int32_t sample, int64_t value)
    {
        // The sum is formed in 64 bits and saturates, so a loud mix clips instead of wrapping
        // around.
        return static_cast<int32_t>(std::clamp<int64_t>(sample + value, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    };
    for (uint32_t f = 0; f < frames; f++)
    {
        int16_t left, right;
        m_Opal->RenderFrame(left, right);
        buffer[2 * f] = add(buffer[2 * f], int64_t(left) * gain);
        buffer[2 * f + 1] = add(buffer[2 * f + 1], int64_t(right) * gain);
    }
}
