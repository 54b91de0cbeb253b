// An instrument as SFZ text: its settings in one <group>, its envelopes as flex envelopes, and one <region> per run
// of keys that play the same sample at consecutive notes, each with its own sample file in a folder named after
// the SFZ file. The SFZ reader reads the result back.

#include "soundlib/sfz/SFZ.h"

#include "common/Charset.h"
#include "common/FilePath.h"
#include "common/FileStreams.h"
#include "common/Version.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ModuleFileSave.h"
#include "soundlib/mixer/ResonantFilter.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/samplefiles/SampleFileSettings.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>

namespace
{

// 1200 / ln 2: cents per natural-log unit of frequency ratio.
constexpr double CentsPerLn = 1731.2340490667561;

double Decibels(double x)
{
    // The logarithm of zero is minus infinity, which is no usable number in SFZ text, so silence
    // is written as -144 dB. Half level gives about -6.02.
    return x > 0.0 ? 20.0 * std::log10(x) : -144.0;
}

std::string ToUTF8(const char *localeText, std::size_t size)
{
    // The length stops at the first null or at size, so a fixed name field filled to its last byte
    // is not read past its end.
    return zik::FromWide(zik::Charset::UTF8, zik::ToWide(zik::Charset::Locale, std::string(localeText, strnlen(localeText, size))));
}

int PanOpcode(uint32_t pan)
{
    // Maps 0 to 256 onto -100 to 100, with 128 added to round before the shift: 64 gives 12928 >>
    // 8 = 50, hence -50.
    return int((pan * 200 + 128) >> 8) - 100;
}

} // namespace

// Node values pass through convert and come out as fractions of amount, which is written once as
// the envelope's depth. Absolute ticks become seconds since the previous node, the form
// ConvertToEnvelope expects: ticks 0, 5 and 6 at 0.02 seconds are written as 0, 0.1 and 0.02. An
// envelope that is off or empty writes nothing.
void WriteSFZEnvelope(std::ostream &out, int number, const Envelope &envelope, const char *word, double tickDuration,
                      double amount, const std::function<double(double)> &convert)
{
    if (!(envelope.m_Flags & EnvelopeFlag::On) || envelope.empty())
        return;
    const bool sustain = (envelope.m_Flags & EnvelopeFlag::Sustain) != 0;
    const std::size_t last = envelope.size() - 1;
    const double lastLevel = convert(envelope.back().m_Value);
    // Without a sustain at the end, a closing point holds the last level for the release.
    const bool closingPoint = (!sustain || envelope.m_SustainStart == last) && lastLevel != 0.0;
    // The number is padded to two digits, as in eg01_.
    const std::string prefix = std::string("\neg") + (number < 10 ? "0" : "") + std::to_string(number) + "_";

    out << "\n" << prefix << word << "=" << amount;
    // The count has to include the closing point, which is written after the loop under the next
    // free index.
    out << prefix << "points=" << (envelope.size() + (closingPoint ? 1 : 0));
    uint32_t previousTick = 0;
    for (std::size_t i = 0; i < envelope.size(); i++)
    {
        const EnvelopePoint &point = envelope[i];
        out << prefix << "time" << i << "=" << (double(point.m_Tick) - double(previousTick)) * tickDuration;
        out << prefix << "level" << i << "=" << convert(point.m_Value);
        previousTick = point.m_Tick;
    }
    if (closingPoint)
    {
        out << prefix << "time" << envelope.size() << "=0";
        out << prefix << "level" << envelope.size() << "=" << lastLevel;
    }
    // Without a sustain, the envelope's own last node is named instead, not the closing point, so
    // the final level holds until the release.
    out << prefix << "sustain=" << (sustain ? std::size_t(envelope.m_SustainStart) : last);
    // Loops and the release node go out as SFZ comments: they inform a person reading the text,
    // but the points above do not carry them.
    if (envelope.m_Flags & EnvelopeFlag::Loop)
        out << "\n// Loop: " << int(envelope.m_LoopStart) << "-" << int(envelope.m_LoopEnd);
    if (sustain && envelope.m_SustainEnd > envelope.m_SustainStart)
        out << "\n// Sustain Loop: " << int(envelope.m_SustainStart) << "-" << int(envelope.m_SustainEnd);
    if (envelope.m_ReleaseNode != Envelope::NoReleaseNode)
        out << "\n// Release Node: " << int(envelope.m_ReleaseNode);
}

// Runs the staged export with a file set of its own. The text is held back until the sample files
// have been committed, so a failure in either step leaves the caller's stream untouched.
bool CSoundFile::SaveSFZInstrument(INSTRUMENTINDEX slot, std::ostream &out, const zik::FilePath &filename,
                                   bool useFLAC) const
{
    ReplacingFileSet samples(SampleFiles::FlushFileBuffersOnSave() ? zik::FlushMode::FlushToDisk
                                                                   : zik::FlushMode::None);
    std::ostringstream text;
    if (!SaveSFZInstrumentStaged(*this, slot, text, filename, useFLAC, samples) || !samples.Commit())
        return false;
    const std::string result = text.str();
    out.write(result.data(), std::streamsize(result.size()));
    return true;
}

// The sample files are only staged here: the caller owns the set and must commit it for them to
// take their final places. False is returned for an invalid or empty slot, a folder that can't be
// created or a sample that fails to save, and in those cases nothing has been written to out.
bool SaveSFZInstrumentStaged(const CSoundFile &song, uint16_t slot, std::ostream &out, const zik::FilePath &filename,
                             bool useFLAC, ReplacingFileSet &sampleFiles)
{
    if (slot == 0 || slot >= kMaxInstruments || song.m_Instruments[slot] == nullptr)
        return false;
    const Instrument &instrument = *song.m_Instruments[slot];

    // Saving as "Piano.sfz" puts the samples in the folder "Piano" beside it, as "Piano 1.wav",
    // "Piano 2.wav" and so on.
    const zik::ustring stem = filename.StemPart().ToWide();
    const zik::ustring relativeFolder = stem + u"/";
    const zik::FilePath folder(filename.FolderPart().ToWide() + relativeFolder);
    if (!folder.IsDirectory())
    {
        std::error_code error;
        // Creates a single level only, so the folder that holds the SFZ file must already exist.
        if (!std::filesystem::create_directory(folder.ToStdPath(), error) || error)
            return false;
    }
    const uint32_t mixRate = song.m_MixerSettings.mixRate;
    const double tickDuration = mixRate != 0 ? double(song.m_PlayState.framesPerTick) / double(mixRate) : 0.0;

    std::ostringstream text;
    // SFZ numbers need a decimal point and no digit grouping, whatever the global locale is. The
    // ten digits of precision also keep large frequencies and small times from being rounded to
    // the stream's default of six.
    text.imbue(std::locale::classic());
    text.precision(10);

    if (instrument.m_Name[0] != '\0')
        text << "// Name: " << ToUTF8(instrument.m_Name, sizeof(instrument.m_Name)) << "\n";
    text << "// Created with "
         << zik::FromWide(zik::Charset::UTF8, u"Quaviro " + zik::VersionNumber::ToText(zik::VersionNumber::Current()))
         << "\n";
    // Envelope and release times below are seconds derived from the current tempo, so the text
    // records which tempo that was. The tempo is held in units of 1/10000: 1250000 prints as 125.
    text << "// Envelope tempo base: tempo " << double(song.m_PlayState.tempo) * 0.0001;
    switch (song.m_TempoMode)
    {
    case TempoMode::Classic:
        text << " (classic tempo mode)";
        break;
    case TempoMode::Alternative:
        text << " (alternative tempo mode)";
        break;
    case TempoMode::Modern:
        text << ", " << song.m_PlayState.speed << " ticks per row, " << song.m_PlayState.rowsPerBeat
             << " rows per beat (modern tempo mode)";
        break;
    }
    // The path ends in a slash and is put in front of each region's sample name, which is why the
    // regions give the bare file name.
    text << "\n\n<control>\ndefault_path=" << zik::FromWide(zik::Charset::UTF8, relativeFolder) << "\n\n";

    text << "<group>";
    text << "\nbend_up=" << 100 * int(instrument.m_MidiPitchWheelDepth);
    text << "\nbend_down=" << -100 * int(instrument.m_MidiPitchWheelDepth);
    const bool cutoffEnabled = (instrument.m_FilterCutoff & 0x80) != 0;
    const bool resonanceEnabled = (instrument.m_FilterResonance & 0x80) != 0;
    const bool filterEnvelope = (instrument.m_PitchEnvelope.m_Flags & EnvelopeFlag::Filter) != 0;
    // A disabled cutoff counts as fully open at 127, the same default that ConvertToEnvelope uses
    // when reading.
    const uint8_t cutoff = cutoffEnabled ? (instrument.m_FilterCutoff & 0x7F) : 127;
    // A filter envelope moves relative to the cutoff, so the cutoff is written for it even when
    // the instrument has none enabled.
    if (cutoffEnabled || filterEnvelope)
        text << "\ncutoff=" << FilterCutoffToHz(song, cutoff, 256) << " // " << int(cutoff);
    if (resonanceEnabled)
    {
        const int resonance = instrument.m_FilterResonance & 0x7F;
        // Scales 0 to 127 to 0 to 24 dB with rounding: 64 gives 1600 >> 7 = 12, and 127 gives 24,
        // which reads back as 127.
        text << "\nresonance=" << ((resonance * 24 + 64) >> 7) << " // " << resonance;
    }
    if (cutoffEnabled || resonanceEnabled)
        text << "\nfil_type=" << (instrument.m_FilterMode == 1 ? "hpf_2p" : "lpf_2p");
    if (instrument.m_Flags & InstrumentFlag::Panning)
        text << "\npan=" << PanOpcode(instrument.m_Panning) << " // " << instrument.m_Panning;
    if (instrument.m_GlobalVolume != 64)
        text << "\nvolume=" << Decibels(instrument.m_GlobalVolume / 64.0) << " // " << instrument.m_GlobalVolume;
    if (instrument.m_FadeOut != 0)
    {
        // The time in which the per-tick fade uses up 32768: a fade-out of 1024 with ticks of 0.02
        // seconds takes 0.64 seconds. Zero is kept out because it would divide by zero.
        text << "\nampeg_release=" << tickDuration * 32768.0 / instrument.m_FadeOut << " // " << instrument.m_FadeOut;
        text << "\nampeg_release_shape=0";
    }
    if (instrument.m_DuplicateCheckAction == 0 && instrument.m_DuplicateCheckType != 0)
        text << "\npolyphony=1";

    WriteSFZEnvelope(text, 1, instrument.m_VolumeEnvelope, "amplitude", tickDuration, 100,
                     [](double v) { return v / 64.0; });
    WriteSFZEnvelope(text, 2, instrument.m_PanningEnvelope, "pan", tickDuration, 100,
                     [](double v) { return (v - 32.0) / 32.0; });
    if (!filterEnvelope)
    {
        // Node value 32 is the centre, and the full swing is 1600 cents each way: 48 gives level
        // 0.5, or 800 cents.
        WriteSFZEnvelope(text, 3, instrument.m_PitchEnvelope, "pitch", tickDuration, 1600,
                         [](double v) { return (v - 32.0) / 32.0; });
    }
    else
    {
        // Levels are cents away from the cutoff, divided by the span between the lowest and
        // highest filter frequency. Multiplying by range, which is written as the depth, restores
        // the cents.
        const double base = FilterCutoffToHz(song, cutoff, 256);
        const double range = std::log(double(FilterCutoffToHz(song, 127, 256)) / double(FilterCutoffToHz(song, 0, -256))) *
                             CentsPerLn;
        WriteSFZEnvelope(text, 3, instrument.m_PitchEnvelope, "cutoff", tickDuration, range, [&](double v) {
            // Node values 0, 32 and 64 become modifiers -256, 0 and 256. Since base also uses 256,
            // node 64 gives level 0 and leaves the cutoff where it is.
            const int modifier = (int(v) - 32) * 256 / 32;
            return std::log(double(FilterCutoffToHz(song, cutoff, modifier)) / base) * CentsPerLn / range;
        });
    }

    uint32_t filesWritten = 0;
    // The loop header advances nothing, so each path through the body must move key on itself.
    for (unsigned key = 0; key < Instrument::NoteCount;)
    {
        const SAMPLEINDEX smp = instrument.m_SampleMap[key];
        if (smp == 0 || smp > song.m_NumSamples)
        {
            key++;
            continue;
        }
        unsigned last = key;
        // A run continues while the sample stays the same and the note rises by one per key. Keys
        // 48 to 59 mapped to notes 49 to 60 make one region, while keys that all play note 61 each
        // get a region of their own.
        while (last + 1 < Instrument::NoteCount && instrument.m_SampleMap[last + 1] == smp &&
               int(instrument.m_NoteMap[last + 1]) == int(instrument.m_NoteMap[key]) + int(last + 1 - key))
            last++;
        const Sample &sample = song.m_Samples[smp];
        if (!sample.HasData())
        {
            key = last + 1;
            continue;
        }

        const zik::ustring extension = sample.IsOPL() ? u".s3i" : useFLAC ? u".flac" : u".wav";
        // Files are numbered by region, not by sample, so a sample used by two separate runs is
        // saved twice.
        const zik::FilePath path(folder.ToWide() + stem + u" " + zik::ToWide(std::to_string(++filesWritten)) +
                                 extension);
        // Each sample file is written aside, and all of them replace their old files together once the last one
        // is complete: a failed writer (a full disk, an encoder that cannot finish) leaves every old file and
        // the old SFZ text as they were.
        const bool saved = sampleFiles.Stage(path,
                                             [&](std::ostream &file)
                                             {
                                                 // This test comes before the FLAC choice, as does
                                                 // the one for the extension, so that name and
                                                 // contents agree.
                                                 if (sample.IsOPL())
                                                     return song.SaveS3ISample(smp, file);
                                                 if (useFLAC)
                                                     return song.SaveFLACSample(smp, file);
                                                 return song.SaveWAVSample(smp, file);
                                             });
        if (!saved)
        {
            song.LogMessage(LogLevel::Error, u"Unable to save sample: " + path.ToWide());
            return false;
        }

        text << "\n\n<region>";
        const std::string sampleName = song.GetSampleName(smp);
        if (!sampleName.empty())
            text << "\nregion_label=" << ToUTF8(sampleName.c_str(), sampleName.size());
        text << "\nsample=" << zik::FromWide(zik::Charset::UTF8, path.NamePart().ToWide());
        text << "\nlokey=" << key << "\nhikey=" << last;
        // Without a root note the centre follows from the note map, inverting the reader's
        // formula: key 60 playing note 49 gives 72.
        const int keyCentre =
            sample.m_RootNote != 0 ? sample.m_RootNote - 1 : int(key) - int(instrument.m_NoteMap[key]) + 61;
        text << "\npitch_keycenter=" << keyCentre;
        if (sample.m_Flags & SampleFlag::Panning)
            text << "\npan=" << PanOpcode(sample.m_Panning) << " // " << sample.m_Panning;
        // A volume in a region replaces the one in the group, so the instrument's volume has to be
        // multiplied in. With both at 32, 1024 / 4096 is a quarter, about -12.04 dB. At 64 the
        // line is left out and the group's volume applies.
        if (sample.m_GlobalVolume != 64)
            text << "\nvolume=" << Decibels(sample.m_GlobalVolume * instrument.m_GlobalVolume / 4096.0) << " // "
                 << sample.m_GlobalVolume;

        const char *mode = "no_loop";
        const char *type = "forward";
        uint32_t loopStart = 0, loopEnd = 0;
        // A region holds a single loop, and the sustain loop wins when both are set; a comment in
        // the text then notes the loss.
        if (sample.m_Flags & SampleFlag::SustainLoop)
        {
            mode = "loop_sustain";
            loopStart = sample.m_SustainStart;
            loopEnd = sample.m_SustainEnd;
            if (sample.m_Flags & SampleFlag::PingPongSustain)
                type = "alternate";
        }
        else if (sample.m_Flags & SampleFlag::Loop)
        {
            mode = "loop_continuous";
            loopStart = sample.m_LoopStart;
            loopEnd = sample.m_LoopEnd;
            if (sample.m_Flags & SampleFlag::PingPongLoop)
                type = "alternate";
            else if (sample.m_Flags & 0x80) // played backwards
                type = "backward";
        }
        text << "\nloop_mode=" << mode;
        // The end is written as the last frame played, so a loop stored as 100 to 200 ends at 199.
        // An empty loop gets a mode but no points, which also keeps loopEnd - 1 from wrapping at
        // zero.
        if (loopStart < loopEnd)
            text << "\nloop_start=" << loopStart << "\nloop_end=" << (loopEnd - 1) << "\nloop_type=" << type;
        if ((sample.m_Flags & SampleFlag::Loop) && (sample.m_Flags & SampleFlag::SustainLoop))
            text << "\n// Warning: Only sustain loop was exported!";
        key = last + 1;
    }

    const std::string result = text.str();
    out.write(result.data(), std::streamsize(result.size()));
    return true;
}
