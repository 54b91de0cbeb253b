// A finished SFZ region as instrument and sample settings: key maps, filter, envelopes, fade-out, volume, panning,
// tuning, vibrato, loops and the sample edits the region asks for. Times convert at the song's current tempo.

#include "soundlib/sfz/SFZ.h"

#include "common/FilePath.h"
#include "soundlib/Sndfile.h"
#include "soundlib/edit/SampleOperations.h"
#include "soundlib/mixer/ResonantFilter.h"
#include "soundlib/model/Instrument.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Seconds per tick at the song's current tempo and mix rate.
double TickDuration(const CSoundFile &song)
{
    const uint32_t rate = song.m_MixerSettings.mixRate;
    // A mix rate of zero yields 0.0, which ConvertToEnvelope takes as a reason to leave the
    // envelope untouched. Example: 882 frames per tick at 44100 Hz last 0.02 seconds.
    return rate != 0 ? double(song.m_PlayState.framesPerTick) / double(rate) : 0.0;
}

// The clamp works on the double, before the cast, because casting a value that T can't hold is
// undefined. The bounds passed in must therefore fit T.
template <typename T>
T RoundClamp(double value, double lo, double hi)
{
    return static_cast<T>(std::clamp(std::round(value), lo, hi));
}

Envelope &TargetEnvelope(Instrument &instrument, SFZFlexEnvelope::Target target)
{
    // A filter envelope has no slot of its own: it occupies the pitch envelope and is told apart
    // by EnvelopeFlag::Filter.
    switch (target)
    {
    case SFZFlexEnvelope::Target::Panning:
        return instrument.m_PanningEnvelope;
    case SFZFlexEnvelope::Target::Pitch:
        return instrument.m_PitchEnvelope;
    default:
        return instrument.m_VolumeEnvelope;
    }
}

} // namespace

// Point times are seconds since the previous point and become absolute ticks; levels become node
// values from 0 to 64. With offset 0, scaled levels of 0 to 1 fill that range; with offset -1,
// levels of -1 to 1 do, so 0 lands on 32. An offset of 1 would divide by zero.
void SFZFlexEnvelope::ConvertToEnvelope(Instrument &instrument, const CSoundFile &song, Target target, bool forFilter,
                                        double scale, double offset) const
{
    const double tickDuration = TickDuration(song);
    if (tickDuration <= 0.0 || points.empty() || scale == 0.0)
        return;
    Envelope &envelope = TargetEnvelope(instrument, target);
    // The cutoff the envelope moves from, for levels given in cents.
    uint8_t cutoff = 127;
    double baseHz = 0.0;
    if (forFilter)
    {
        envelope.m_Flags |= EnvelopeFlag::Filter;
        if (instrument.m_FilterCutoff & 0x80)
            cutoff = instrument.m_FilterCutoff & 0x7F;
        baseHz = FilterCutoffToHz(song, cutoff, 256);
    }
    else if (target == Target::Pitch)
    {
        // A pitch envelope written over an earlier filter envelope plays as pitch again.
        envelope.m_Flags &= ~EnvelopeFlag::Filter;
    }
    const auto toValue = [&](double level) {
        double x = (level * scale - offset) / (1.0 - offset);
        if (forFilter)
        {
            // The ratio below divides by cutoff, so zero needs its own branch.
            if (cutoff == 0)
            {
                x = 1.0; // nothing to scale from: the envelope leaves the cutoff alone
            }
            else
            {
                // For the filter, x is a distance in cents from baseHz. The new cutoff is then
                // taken as a share of the instrument's own, with cutoff / 2 rounding the integer
                // division: cutoff 100 and r 50 give 6400 / 100 = 64, then 64 / 127, which ends as
                // node value 32. An r above cutoff exceeds 1.0 and is held at 64.
                const int r = HzToFilterCutoff(song, baseHz * std::pow(2.0, x / 1200.0));
                x = double((r * 127 + cutoff / 2) / cutoff) / 127.0;
            }
        }
        return static_cast<uint8_t>(std::round(std::clamp(x * 64.0, 0.0, 64.0)));
    };

    envelope.clear();
    // Starting one before tick 0 lets a first point at time 0 land on tick 0, although each point
    // advances by at least one tick.
    int64_t previousTick = -1;
    if (points.front().time > 0.0)
    {
        envelope.push_back({0, toValue(points.front().level)});
        previousTick = 0;
    }
    for (const Point &point : points)
    {
        // The minimum of one tick keeps nodes from sharing a position. With ticks of 0.02 seconds,
        // the times 0, 0.1 and 0.005 land on ticks 0, 5 and 6.
        const int64_t steps = std::max<int64_t>(1, RoundClamp<int64_t>(point.time / tickDuration, 0, 65535));
        const int64_t tick = std::clamp<int64_t>(previousTick + steps, 0, 65535);
        envelope.push_back({static_cast<uint16_t>(tick), toValue(point.level)});
        previousTick = tick;
        // Further points would pile up on this same last tick.
        if (tick == 65535)
            break;
    }
    // An index past the last node means no sustain; SFZEnvelope passes 255 for this.
    if (sustain < envelope.size())
    {
        envelope.m_SustainStart = envelope.m_SustainEnd = sustain;
        envelope.m_Flags |= EnvelopeFlag::Sustain;
    }
    else
    {
        envelope.m_Flags &= ~EnvelopeFlag::Sustain;
    }
    envelope.m_Flags |= EnvelopeFlag::On;
    if (target == Target::Volume && envelope.m_SustainEnd != 0)
        envelope.m_ReleaseNode = envelope.m_SustainEnd;
}

void SFZFlexEnvelope::ConvertToInstrument(Instrument &instrument, const CSoundFile &song) const
{
    if (amplitude != 0.0)
        ConvertToEnvelope(instrument, song, Target::Volume, false, amplitude * 0.01, 0.0);
    if (pan != 0.0)
        ConvertToEnvelope(instrument, song, Target::Panning, false, pan * 0.01, -1.0);
    // Pitch and cutoff write the same envelope, so when both are set the cutoff, converted last,
    // replaces the pitch. Pitch is measured against 1600 cents: 1200 at level 1 gives 0.75, then
    // (0.75 + 1) / 2 = 0.875, which is node value 56.
    if (pitch != 0.0)
        ConvertToEnvelope(instrument, song, Target::Pitch, false, pitch / 1600.0, -1.0);
    if (cutoff != 0.0)
        ConvertToEnvelope(instrument, song, Target::Pitch, true, cutoff, 0.0);
}

// Lays the stages out as flex points with levels in percent. The 0.01 on depth cancels the
// percent; for volume, the flex conversion applies its own 0.01, so level 100 becomes node value
// 64. Without delay or hold, attack 0.1, decay 0.2, sustain 50 and release 0.3 give four points,
// with the sustain at index 2.
void SFZEnvelope::ConvertToInstrument(Instrument &instrument, const CSoundFile &song, SFZFlexEnvelope::Target target,
                                      bool forFilter) const
{
    SFZFlexEnvelope flex;
    if (target == SFZFlexEnvelope::Target::Volume)
        flex.amplitude = 1.0;
    else if (forFilter)
        flex.cutoff = depth * 0.01;
    else
        flex.pitch = depth * 0.01;
    auto &points = flex.points;
    const auto add = [&](double time, double level) { points.push_back({time, level}); };
    if (attack > 0.0 || delay > 0.0)
    {
        add(0.0, startLevel);
        if (delay > 0.0)
            add(delay, points.back().level);
        add(attack, 100.0);
    }
    if (hold > 0.0)
    {
        if (points.empty())
            add(0.0, 100.0);
        add(hold, points.back().level);
    }
    if (points.empty())
        add(0.0, 100.0);
    // No decay point is needed when the level is already at the sustain level, for instance at
    // 100.
    if (points.back().level != sustainLevel)
        add(decay, sustainLevel);
    // Once the decay has reached zero there is nothing left to hold or release.
    if (sustainLevel == 0.0)
    {
        flex.sustain = 255;
    }
    else
    {
        // The index has to be taken before the release point is added, so that it names the last
        // point ahead of the release.
        flex.sustain = static_cast<uint8_t>(points.size() - 1);
        add(release, 0.0);
    }
    flex.ConvertToInstrument(instrument, song);
}

// The order matters: filter settings come before the envelopes, which read the cutoff, and loop
// points are settled before the data is edited. The slot is used as an index without a check, so
// the caller must pass a valid one.
void SFZRegion::Apply(CSoundFile &song, Instrument &instrument, uint16_t slot) const
{
    Sample &sample = song.m_Samples[slot];
    const MODTYPE type = song.GetType();

    for (unsigned key = keyLo; key <= keyHi && key < Instrument::NoteCount; key++)
    {
        instrument.m_SampleMap[key] = slot;
        // A key equal to keyRoot with no transpose maps to 61. The SFZ writer inverts this formula
        // to find the key centre.
        if (type != MOD_TYPE_XM)
            instrument.m_NoteMap[key] = static_cast<uint8_t>(int(key) + transpose - keyRoot + 61);
    }
    // XM leaves the note map alone and moves the transposition into the sample rate: keyRoot 48
    // without transpose raises it by one octave.
    if (type == MOD_TYPE_XM)
        sample.ShiftRateByOctaves(static_cast<int8_t>(transpose - keyRoot + 60) / 12.0);

    instrument.m_FilterMode = filterType;
    // Bit 7 marks the cutoff as enabled, so the value itself is capped at 127 to stay clear of it.
    // Resonance is stored the same way, with 12 dB becoming 64.
    if (cutoff != 0.0)
        instrument.m_FilterCutoff = static_cast<uint8_t>(std::min<int>(HzToFilterCutoff(song, cutoff), 127) | 0x80);
    if (resonance != 0.0)
        instrument.m_FilterResonance =
            static_cast<uint8_t>(std::min<int>(RoundClamp<int>(resonance * 128.0 / 24.0, 0, 255), 127) | 0x80);
    const double randomScale = (song.m_SongFlags & SongFlag::ExtendedFilterRange) ? 20.0 : 24.0;
    instrument.m_CutoffRandomVariation = RoundClamp<uint8_t>(filterRandom / 1200.0 * randomScale, 0, 255);
    instrument.m_MidiPitchWheelDepth = RoundClamp<int8_t>(pitchBend / 100.0, -128, 127);

    instrument.m_NewNoteAction = 2;
    // The SFZ writer turns a nonzero check type with action 0 back into polyphony=1.
    if (polyphony == 1)
    {
        instrument.m_DuplicateCheckType = 2;
        instrument.m_DuplicateCheckAction = 0;
    }

    ampEnv.ConvertToInstrument(instrument, song, SFZFlexEnvelope::Target::Volume, false);
    // Both would land in the pitch envelope, so a pitch depth takes precedence over a filter
    // depth. The flex envelopes follow and replace whatever they target.
    if (pitchEnv.depth != 0.0)
        pitchEnv.ConvertToInstrument(instrument, song, SFZFlexEnvelope::Target::Pitch, false);
    else if (filterEnv.depth != 0.0)
        filterEnv.ConvertToInstrument(instrument, song, SFZFlexEnvelope::Target::Pitch, true);
    for (const SFZFlexEnvelope &flex : flexEnvs)
        flex.ConvertToInstrument(instrument, song);

    if (ampEnv.release > 0.0)
    {
        // The amount per tick that uses up 32768 within the release time. A release of 1 second
        // with ticks of 0.02 seconds gives 655; IT rounds to a multiple of 32, so (655 + 16) & ~31
        // stores 640. The first test below keeps an oversized double away from the integer cast.
        const double f = 32768.0 / ampEnv.release * TickDuration(song);
        uint32_t fadeOut = 0;
        if (f >= 4294967295.0)
            fadeOut = 32767;
        else if (f > 0.0)
            fadeOut = std::min<uint32_t>(static_cast<uint32_t>(f), 32767);
        if (type == MOD_TYPE_IT)
            fadeOut = std::min<uint32_t>((fadeOut + 16) & ~31u, 8192);
        instrument.m_FadeOut = fadeOut;
    }

    // Stored one higher than the key, which leaves 0 free to mean that no root note is set.
    sample.m_RootNote = static_cast<uint8_t>(keyRoot + 1);
    // Decibels and percent combine into one gain, where 64 is full level: -20 dB at 100 percent
    // gives 6.4, stored as 6. Gains above 1 are cut to 64.
    sample.m_GlobalVolume =
        RoundClamp<uint16_t>(64.0 * std::clamp(std::pow(10.0, volume / 20.0) * amplitude / 100.0, 0.0, 1.0), 0, 65535);
    if (pan != PanUnset)
    {
        // Maps -100 to 100 onto 0 to 256, so 50 becomes 192.
        sample.m_Panning = RoundClamp<uint16_t>(pan * 1.28 + 128.0, 0, 65535);
        sample.m_Flags |= SampleFlag::Panning;
    }
    sample.ShiftRateByOctaves(fineTune / 1200.0);

    if (pitchLfoDepth != 0.0 && pitchLfoFreq != 0.0)
    {
        sample.m_VibratoSweep = pitchLfoFade > 0.0 ? RoundClamp<uint8_t>(255.0 / pitchLfoFade, 0, 255) : 255;
        sample.m_VibratoDepth = RoundClamp<uint8_t>(pitchLfoDepth * 0.32, 0, 255);
        sample.m_VibratoRate = RoundClamp<uint8_t>(pitchLfoFreq * 4.0, 0, 255);
    }

    constexpr uint16_t Reverse = 0x80; // played backwards
    switch (loopMode)
    {
    case LoopMode::Continuous:
    case LoopMode::OneShot:
        sample.m_Flags |= SampleFlag::Loop;
        break;
    case LoopMode::Sustain:
        sample.m_Flags |= SampleFlag::SustainLoop;
        break;
    case LoopMode::NoLoop:
        sample.m_Flags &= ~(SampleFlag::Loop | SampleFlag::SustainLoop);
        break;
    case LoopMode::Unset:
        break;
    }
    const bool loops = loopMode == LoopMode::Continuous || loopMode == LoopMode::OneShot;
    if (loopStart < loopEnd)
    {
        if (loopMode == LoopMode::Sustain)
        {
            sample.m_SustainStart = loopStart;
            // The region's loop end is the last frame played, the sample's is one past it: 100 to
            // 199 is stored as 100 to 200.
            sample.m_SustainEnd = loopEnd + 1;
        }
        else if (loops)
        {
            sample.m_LoopStart = loopStart;
            sample.m_LoopEnd = loopEnd + 1;
        }
    }
    else if (sample.m_LoopStart >= sample.m_LoopEnd && (loops || loopMode == LoopMode::Sustain))
    {
        // Without loop points from the region or the sample, the loop runs to the sample's end. In
        // sustain mode the swap further down moves it into the sustain loop.
        sample.m_LoopEnd = sample.m_Length;
    }
    switch (loopType)
    {
    case LoopType::Forward:
        sample.m_Flags &= ~(SampleFlag::PingPongLoop | SampleFlag::PingPongSustain | Reverse);
        break;
    case LoopType::Backward:
        sample.m_Flags |= Reverse;
        break;
    case LoopType::Alternate:
        sample.m_Flags |= SampleFlag::PingPongLoop | SampleFlag::PingPongSustain;
        break;
    case LoopType::Unset:
        break;
    }
    // A sustain loop was asked for but only a normal loop has points, so that loop becomes the
    // sustain loop and its ping-pong flag goes with it.
    if (sample.m_SustainStart >= sample.m_SustainEnd && sample.m_LoopStart < sample.m_LoopEnd &&
        loopMode == LoopMode::Sustain)
    {
        std::swap(sample.m_LoopStart, sample.m_SustainStart);
        std::swap(sample.m_LoopEnd, sample.m_SustainEnd);
        sample.m_Flags |= SampleFlag::SustainLoop;
        if (sample.m_Flags & SampleFlag::PingPongLoop)
            sample.m_Flags |= SampleFlag::PingPongSustain;
        else
            sample.m_Flags &= ~SampleFlag::PingPongSustain;
        sample.m_Flags &= ~(SampleFlag::Loop | SampleFlag::PingPongLoop);
    }

    zik::ustring suffix;
    const bool sustainLoop = (sample.m_Flags & SampleFlag::SustainLoop) != 0;
    // The fade can't be longer than the stretch before the loop start: 0.05 seconds at 44100 Hz is
    // 2205 frames, but a loop starting at frame 1000 allows 1000. A loop starting at 0 gets no
    // fade.
    const uint32_t fadeLimit = sustainLoop ? sample.m_SustainStart : sample.m_LoopStart;
    const auto fade = std::min(
        RoundClamp<uint32_t>(double(sample.PlaybackRate(type)) * loopCrossfade, 0, 4294967295.0), fadeLimit);
    if (fade > 0)
    {
        SampleEdit::CrossfadeLoop(sample, fade, 50000, true, sustainLoop, song);
        sample.m_Flags |= SampleFlag::Modified;
        suffix += u" (cross-fade)";
    }

    uint32_t regionEnd = end;
    if (offset != 0 && offset < sample.m_Length)
    {
        if (sample.HasData())
        {
            const std::size_t frameBytes = sample.GetBytesPerFrame();
            auto *data = static_cast<std::byte *>(sample.GetData());
            // Source and destination overlap, which memmove allows and memcpy does not.
            std::memmove(data, data + std::size_t(offset) * frameBytes, std::size_t(sample.m_Length - offset) * frameBytes);
        }
        // The end counts from the untrimmed start, so it shifts along with the data: offset 1000
        // and end 5000 leave 4000 frames.
        if (regionEnd > offset)
            regionEnd -= offset;
        // A loop that began before the offset wraps around here and is switched off when the loops are clamped.
        sample.m_Length -= offset;
        sample.m_LoopStart -= offset;
        sample.m_LoopEnd -= offset;
        sample.m_SustainStart -= offset;
        sample.m_SustainEnd -= offset;
        sample.m_Flags |= SampleFlag::Modified;
        suffix += u" (offset)";
    }
    // Only the length changes here, so this cut alone neither marks the sample as modified nor
    // adds a suffix.
    if (regionEnd < sample.m_Length)
        sample.m_Length = regionEnd;

    if (invertPhase)
    {
        SampleEdit::Invert(sample, 0, sample.m_Length, song);
        sample.m_Flags |= SampleFlag::Modified;
        suffix += u" (inverted)";
    }

    const zik::ustring externalPath = song.GetExternalSamplePath(slot);
    if ((sample.m_Flags & SampleFlag::External) && (sample.m_Flags & SampleFlag::Modified) && !externalPath.empty())
    {
        const zik::FilePath path(externalPath);
        // The edited sample gets a path of its own instead of its source file's: a trimmed and
        // inverted "kick.wav" becomes "kick (offset) (inverted).wav".
        const zik::FilePath renamed(path.FolderPart().ToWide() + path.StemPart().ToWide() + suffix +
                                    path.ExtPart().ToWide());
        song.SetExternalSamplePath(slot, renamed.Normalize().ToWide());
    }

    // Loop preparation has to follow the edits above, since they change the data, the length and
    // the loop points.
    if (sample.HasData())
        sample.PrepareLoops(song.m_CompatFlags);
    sample.ConvertForType(MOD_TYPE_NATIVE, type);
}
