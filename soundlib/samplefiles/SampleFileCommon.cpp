/*
 * Brackets the import of a sample: a reader calls BeginSampleImport once its checks have passed,
 * fills the slot, then calls FinishSampleImport. StoreDecodedSample runs that whole sequence for
 * audio already decoded to 16-bit values. The other functions replace an instrument slot or turn
 * bit depths, text and tags into what a sample stores.
 */
#include "soundlib/samplefiles/SampleFileCommon.h"

#include "common/Charset.h"
#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"

#include <algorithm>
#include <memory>
#include <new>

namespace SampleFiles
{

void BeginSampleImport(CSoundFile &song, uint16_t slot, MODTYPE type)
{
    song.FreeSampleLocked(slot);
    song.m_Samples[slot].ResetToDefaults(type);
    song.SetSampleName(slot, {});
}

void FinishSampleImport(CSoundFile &song, uint16_t slot, MODTYPE fileType)
{
    Sample &sample = song.m_Samples[slot];
    sample.ConvertForType(fileType, song.GetType());
    if (sample.HasData())
        sample.PrepareLoops(song.m_CompatFlags);
}

Instrument *ReplaceInstrument(CSoundFile &song, uint16_t slot)
{
    // Allocating before RemoveInstrument is what keeps the old instrument when memory runs out.
    std::unique_ptr<Instrument> instrument(new (std::nothrow) Instrument());
    if (instrument == nullptr)
        return nullptr;
    song.RemoveInstrument(slot, false);
    if (slot > song.m_NumInstruments)
        song.m_NumInstruments = slot;
    AudioCriticalSection lock;
    song.m_Instruments[slot] = instrument.release();
    return song.m_Instruments[slot];
}

// Rounds up to a width in whole bytes: 12 bits give 16 and 20 give 24. Zero and depths above 64
// also end at 8.
uint8_t SampleWidthFromBits(uint32_t bits)
{
    if (bits >= 1 && bits <= 8)
        return 8;
    if (bits >= 9 && bits <= 16)
        return 16;
    if (bits >= 17 && bits <= 24)
        return 24;
    if (bits >= 25 && bits <= 32)
        return 32;
    if (bits >= 57 && bits <= 64)
        return 64;
    return 8;
}

bool StoreDecodedSample(CSoundFile &song, uint16_t slot, const std::vector<int16_t> &values, unsigned channels,
                        uint32_t rate, const zik::ustring &name)
{
    BeginSampleImport(song, slot);
    SetSampleNameFromWide(song, slot, name);
    Sample &sample = song.m_Samples[slot];
    // The division drops an incomplete last frame: 7 values in 2 channels make 3 frames, and 6
    // values are copied. The channel count must not be zero.
    sample.m_Length = static_cast<uint32_t>(values.size() / channels);
    sample.m_C5Rate = rate;
    sample.m_Flags |= SampleFlag::SixteenBit;
    if (channels == 2)
        sample.m_Flags |= SampleFlag::Stereo;
    // AllocateData takes no arguments, so the length and flags must be in place first. On failure
    // the length returns to 0, so the slot claims no frames without memory.
    if (sample.AllocateData() == 0)
    {
        sample.m_Length = 0;
        return false;
    }
    std::copy_n(values.data(), std::size_t(sample.m_Length) * channels, sample.GetSample16());
    FinishSampleImport(song, slot);
    return true;
}

void SetSampleNameFromWide(CSoundFile &song, uint16_t slot, const zik::ustring &name)
{
    std::string text = zik::FromWide(zik::Charset::Locale, name);
    if (text.size() > kMaxSampleNameLength - 1)
        text.resize(kMaxSampleNameLength - 1);
    song.SetSampleName(slot, text);
}

} // namespace SampleFiles

zik::ustring GetSampleNameFromTags(const MetadataTags &tags)
{
    if (tags.artist.empty())
        return tags.title;
    return zik::FormatPlaceholders(u"%1 (by %2)", tags.title, tags.artist);
}
