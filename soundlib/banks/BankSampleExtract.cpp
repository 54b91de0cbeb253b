// One region's wave as a song sample (with its loop, tuning, volume and pan), the stereo pairing of two hard-panned
// twins, and the dressing of a MIDI file's instruments from a bank.

#include "soundlib/banks/SoundBank.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/GeneralMidi.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/edit/SampleOperations.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/samplefiles/WavFileParser.h"

#include <algorithm>
#include <cstring>

namespace
{

// The 16-bit mono frames of a delivered wave: SoundFont data as it is, a DLS "wave" list through its data chunk.
zik::FileCursor PlainFrames(uint32_t kind, const std::vector<uint8_t> &data, uint32_t size)
{
    // The cursor never runs past the bytes actually delivered, even if size says more.
    zik::FileCursor file(data.data(), data.data() + std::min<std::size_t>(size, data.size()));
    if (kind & SoundBankKind::SF2)
        return file;
    const WavFileParser wav(file);
    // Any other layout yields an empty cursor, which StereoPair turns away because it has too few
    // bytes.
    if (!wav.IsValid() || wav.GetSampleFormat() != WavFormat::PCM || wav.GetBitsPerSample() != 16 ||
        wav.GetNumChannels() != 1)
        return {};
    zik::FileCursor frames = wav.GetSampleData();
    frames.SeekToStart();
    return frames;
}

bool IsHardPan(uint8_t pan)
{
    return pan == 0 || pan == 255;
}

} // namespace

uint8_t SoundBank::GetRegionPanning(uint32_t instrument, uint32_t region) const
{
    if (region >= BankInstrument::MaxRegions || instrument >= instruments.size())
        return 128;
    const BankInstrument &ins = instruments[instrument];
    uint32_t index = ins.envelope;
    // A kit's pan comes from the envelope of the region itself; a melodic instrument gives the
    // same pan for all its regions. An index of 0 or one beyond the list means centre, 128.
    if (ins.IsDrumKit())
        index = region < ins.regions.size() ? ins.regions[region].envelope : 0;
    if (index >= 1 && index <= envelopes.size())
        return envelopes[index - 1].pan;
    return 128;
}

bool SoundBank::ExtractSample(CSoundFile &song, uint16_t slot, uint32_t instrument, uint32_t regionIndex,
                              int32_t transpose) const
{
    if (slot == 0 || slot >= kMaxSamples || instrument >= instruments.size() ||
        regionIndex >= instruments[instrument].regionCount)
        return false;
    const BankInstrument &ins = instruments[instrument];
    const BankRegion &region = ins.regions[regionIndex];
    std::vector<uint8_t> data;
    uint32_t size = 0;
    // Waves shorter than 16 bytes are refused before the song's slot is touched.
    if (!ReadWaveData(instrument, regionIndex, data, size) || size < 16)
        return false;

    Sample &sample = song.m_Samples[slot];
    const std::string instrumentName(ins.name, strnlen(ins.name, sizeof(ins.name)));
    const BankSampleHeader *header = nullptr;
    // Filled only by the WAV reader, so for SoundFont waves it stays invalid and the tuning below
    // uses the sample header.
    zik::FileCursor wsmp;
    if (kind & SoundBankKind::SF2)
    {
        song.FreeSampleLocked(slot);
        if (slot > song.m_NumSamples)
            song.m_NumSamples = slot;
        if (region.wave >= sampleHeaders.size())
            return false;
        header = &sampleHeaders[region.wave];
        sample.ResetToDefaults(MOD_TYPE_NONE);
        // The data is 16-bit mono, so two bytes make one frame.
        sample.m_Length = size / 2;
        sample.m_LoopStart = region.loopStart;
        sample.m_LoopEnd = region.loopEnd;
        sample.m_C5Rate = header->sampleRate;
        const std::string headerName(header->name, strnlen(header->name, sizeof(header->name)));
        if (!headerName.empty())
            song.SetSampleName(slot, headerName);
        else if (!instrumentName.empty())
            song.SetSampleName(slot, instrumentName);
        zik::FileCursor frames(data.data(), data.data() + size);
        SampleCodec(16, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::SignedPCM)
            .ReadSample(sample, frames);
        if (!sample.HasData())
            return false;
    }
    else
    {
        zik::FileCursor file(data.data(), data.data() + size);
        // Besides loading the sample, this hands back the wave's own "wsmp" chunk, needed below
        // when the region has no settings of its own.
        if (!song.ReadWAVSample(slot, file, false, &wsmp))
            return false;
        if (slot > song.m_NumSamples)
            song.m_NumSamples = slot;
        if (!instrumentName.empty())
            song.SetSampleName(slot, instrumentName);
        // The WAV reader hands the sample over in the song's conventions; the bank's settings below are applied in
        // the same conventions as for SoundFont waves, and converted once at the end.
        sample.ConvertForType(song.GetType(), MOD_TYPE_IT);
    }

    // Loops.
    sample.m_Flags &=
        ~(SampleFlag::Loop | SampleFlag::PingPongLoop | SampleFlag::SustainLoop | SampleFlag::PingPongSustain);
    // The loop flags were all cleared just before, so those set from here on come from the bank
    // and not from the sample's earlier state.
    if (region.flags & BankRegionFlag::Loop)
        sample.m_Flags |= SampleFlag::Loop;
    if (region.flags & BankRegionFlag::SustainLoop)
        sample.m_Flags |= SampleFlag::SustainLoop;
    if (region.flags & BankRegionFlag::PingPong)
        sample.m_Flags |= SampleFlag::PingPongLoop;
    if (sample.m_Flags & (SampleFlag::Loop | SampleFlag::SustainLoop))
    {
        // An empty or reversed range cannot be played as a loop, so the flags are dropped instead.
        // Otherwise a sustain loop puts the range into the sustain fields and a plain loop into
        // the normal ones.
        if (region.loopEnd > region.loopStart)
        {
            if (sample.m_Flags & SampleFlag::SustainLoop)
            {
                sample.m_SustainStart = region.loopStart;
                sample.m_SustainEnd = region.loopEnd;
            }
            else
            {
                sample.m_LoopStart = region.loopStart;
                sample.m_LoopEnd = region.loopEnd;
            }
        }
        else
        {
            sample.m_Flags &= ~(SampleFlag::Loop | SampleFlag::SustainLoop);
        }
    }

    // Tuning and volume.
    uint32_t unityNote = region.unityNote;
    int32_t fineTune = region.fineTune;
    int32_t volume = region.volume;
    // A region's own settings win over those stored with its wave. The wave's chunk replaces unity
    // note, fine tune and volume together, and adds its loop if it has one.
    if (!(region.flags & BankRegionFlag::SampleSettings) && wsmp.IsValid() && wsmp.GetLength() > 0)
    {
        const WaveSampleSettings chunk = ReadWaveSampleSettings(wsmp);
        unityNote = chunk.info.unityNote & 0xFF;
        fineTune = chunk.info.fineTune;
        // Brings the 16.16 gain to the region's scale: attenuation 0 gives 65536 / 256 = 256,
        // unity.
        volume = AttenuationToGain(chunk.info.attenuation) / 256;
        if (chunk.loop)
        {
            sample.m_Flags |= SampleFlag::Loop;
            sample.m_LoopStart = chunk.loop->start;
            sample.m_LoopEnd = chunk.loop->start + chunk.loop->length;
        }
    }
    else if (header != nullptr)
    {
        // 0xFF means the region gives no unity note, so the header's pitch is used. The header's
        // correction is added in either case.
        if (unityNote >= 128)
            unityNote = header->originalPitch;
        fineTune += header->pitchCorrection;
    }
    const int32_t note = unityNote > 127 ? 60 : static_cast<int32_t>(unityNote);
    // The sum is in 1/128 semitone and 1536 of these make an octave. With no transposition or fine
    // tune, unity note 60 gives 0, while 72 gives -12 * 128 / 1536 = -1, an octave down.
    sample.ShiftRateByOctaves(((transpose - note + 60) * 128 + fineTune) / 1536.0);
    // Volumes of 16..256 become 4..64: unity 256 gives 64 and 128 gives 32.
    sample.m_GlobalVolume = static_cast<uint16_t>(std::clamp(volume, 16, 256) / 4);
    sample.m_Panning = GetRegionPanning(instrument, regionIndex);

    sample.ConvertForType(MOD_TYPE_IT, song.GetType());
    // Follows the conversion, when loop points and frames have their final form.
    if (sample.HasData())
        sample.PrepareLoops(song.m_CompatFlags);
    return true;
}

// A region that shares its twin's sample slot: when both are panned hard to opposite-looking sides (0 or 255), the
// shared sample becomes stereo and this region's frames go into its side.
void SoundBank::StereoPair(CSoundFile &song, uint16_t sampleSlot, uint32_t instrument, uint32_t region,
                           uint32_t twin) const
{
    Sample &sample = song.m_Samples[sampleSlot];
    // A sample that is already stereo is left alone, so a third region sharing the slot cannot
    // replace a side of a finished pair.
    if (!sample.HasData() || !(sample.m_Flags & SampleFlag::SixteenBit) || (sample.m_Flags & SampleFlag::Stereo))
        return;
    const uint8_t pan = GetRegionPanning(instrument, region);
    if (!IsHardPan(pan) || !IsHardPan(GetRegionPanning(instrument, twin)))
        return;
    if (!SampleEdit::DuplicateToStereo(sample, song))
        return;
    std::vector<uint8_t> data;
    uint32_t size = 0;
    if (!ReadWaveData(instrument, region, data, size))
        return;
    zik::FileCursor frames = PlainFrames(kind, data, size);
    // Widened before doubling, so a large length does not overflow 32 bits. The whole wave must be
    // there before the first frame is written.
    const std::size_t needed = std::size_t(sample.m_Length) * 2;
    if (!frames.HasBytes(needed))
        return;
    // Frames are interleaved left, right: pan 0 starts at index 0 and pan 255 at index 1, and
    // steps of 2 leave the twin's side untouched.
    int16_t *out = sample.GetSample16() + (pan != 0 ? 1 : 0);
    for (uint32_t i = 0; i < sample.m_Length; i++)
        out[i * 2] = frames.ReadInt16LE();
    // The loops were prepared for the mono sample in ExtractSample and have to be prepared again
    // for the new frames.
    sample.PrepareLoops(song.m_CompatFlags);
}

bool SoundBank::LoadMidiInstrument(CSoundFile &song, uint16_t slot, bool drum) const
{
    if (slot == 0 || slot >= kMaxInstruments || song.m_Instruments[slot] == nullptr)
        return false;
    // Program, bank and key are copied out of this instrument first, because CopyInstrumentToSong
    // removes it and the reference must not be used after that.
    const Instrument &current = *song.m_Instruments[slot];
    const uint32_t program = current.m_MidiProgram != 0 ? current.m_MidiProgram - 1u : 0u;
    // The song's bank is one-based: 1 becomes 0, and an unset 0 wraps round to 0x3FFF.
    const uint32_t bank = (uint32_t(current.m_MidiBank) - 1u) & 0x3FFF;
    const uint32_t key = drum ? (current.m_MidiDrumKey & 0x7Fu) : 255u;

    uint32_t index = 0;
    const BankInstrument *found = FindInstrument(drum, bank, program, key, &index);
    // The second try accepts any bank, and for drums any program as well, so a bank without the
    // exact match can still supply the sound.
    if (found == nullptr)
        found = FindInstrument(drum, 0xFFFF, drum ? 255 : program, key, &index);
    if (found == nullptr)
        return false;
    uint32_t region = 0;
    if (drum)
    {
        // The first region that covers the key wins; without one, region 0 is copied.
        for (uint32_t r = 0; r < found->regionCount; r++)
        {
            if (CoversKey(found->regions[r], key))
            {
                region = r;
                break;
            }
        }
    }
    if (!CopyInstrumentToSong(song, slot, index, region))
        return false;
    Instrument &result = *song.m_Instruments[slot];
    if (drum)
    {
        // The copy put a fresh instrument in the slot, so the drum key has to be written back. The
        // name now follows the requested key, where the copy had used the region's lowest key.
        result.m_MidiDrumKey = static_cast<uint8_t>(key);
        if (const char *drumName = GeneralMidiDrumName(key))
            zik::CharBufRef(result.m_Name).Assign(std::string(drumName));
    }
    return true;
}
