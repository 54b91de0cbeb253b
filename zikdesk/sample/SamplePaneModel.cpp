/*
 * Turns the selected sample into the texts, lists and limits the pane shows, and writes the pane's
 * edits back to the song. An edit typically checks or clamps its value, has the host save an undo
 * step, changes the sample and then calls SetModified, which marks the document and broadcasts a
 * hint. The player reads the same samples while it runs, so many setters write inside a short
 * AudioCriticalSection scope and close it before calling a helper that takes the lock itself. Two
 * things decide whether edits share an undo step: the last description for typed fields and
 * m_LastSpin for the spin buttons.
 */
#include "zikdesk/sample/SamplePaneModel.h"

#include "common/Charset.h"
#include "common/LocaleCut.h"
#include "soundlib/edit/SampleOperations.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/DocumentText.h"
#include "zikdesk/doc/SampleFileCommands.h"
#include "zikdesk/sample/SampleDialogMath.h"
#include "zikdesk/sample/SampleLoopSnap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{

// Editor bit of the sample flags: the sample has no default volume (notes keep the channel's).
constexpr std::uint16_t kNoDefaultVolume = 0x8000;
// The formats for which the pane offers bidi loops, auto-vibrato and panning.
constexpr MODTYPE kExtendedTypes = MOD_TYPE_XM | MOD_TYPE_IT | MOD_TYPE_NATIVE;
// The narrower group that also has sustain loops, a global volume and the panning switch.
constexpr MODTYPE kITTypes = MOD_TYPE_IT | MOD_TYPE_NATIVE;
// The highest rate accepted in hertz; S3M songs have the lower limit below for typed rates and
// transposes.
constexpr std::uint32_t kMaxRate = 9999999;
constexpr std::uint32_t kMaxS3MRate = 65535;

zik::ustring Number(std::int64_t value)
{
    const std::string text = std::to_string(value);
    return zik::ustring(text.begin(), text.end());
}

// Puts commas in from the right, so positions still to be visited don't shift: 1234567 becomes
// 1234,567 and then 1,234,567. The loop stops before position 0, so 123 gets no leading comma.
zik::ustring Grouped(std::uint32_t value)
{
    std::string digits = std::to_string(value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), 1, ',');
    return zik::ustring(digits.begin(), digits.end());
}

// Limits a 64-bit result to the 32-bit range instead of letting the cast wrap, which could turn a
// large period negative.
std::int32_t Saturate32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The transpose of a rate as the pane shows it: whole semitones from 8363 Hz, truncated towards zero.
int RateSemitones(std::uint32_t rate)
{
    // Dividing the offset by 128 drops the part below a semitone: an offset of -200 gives -1, not
    // -2. A rate of zero has no pitch and counts as no transpose.
    return rate == 0 ? 0 : Sample::RateToPitchOffset(rate) / 128;
}

} // namespace

bool SamplePaneModel::IsFinetuneFormat(MODTYPE type)
{
    return (type & MOD_TYPE_PITCH_AS_TRANSPOSE) != 0;
}

// Makes n the current sample, or returns false and keeps the old one when n is 0 or past the
// count. A song without samples first gets a count of 1, so that slot 1 can be selected.
bool SamplePaneModel::SelectSample(SAMPLEINDEX n)
{
    if (m_Song.GetNumSamples() == 0)
    {
        // The song may be playing: the player reads the count.
        AudioCriticalSection lock;
        m_Song.m_NumSamples = 1;
    }
    if (n == 0 || n > m_Song.GetNumSamples())
        return false;
    // This depends on the old m_Sample, so it has to come before the assignment; choosing the
    // current sample again does not start a new field edit.
    if (n != m_Sample)
        BeginFieldEdit();
    m_Sample = n;
    return true;
}

// The data is a signed zoom code. A positive n shows 2^(n-1) frames per pixel step, so 4 is 1:8; a
// negative one magnifies by 2^(-n-1), so -4 is 8:1. 0 is automatic, and -1 is not used because 1
// already means 1:1.
std::vector<SamplePaneItem> SamplePaneModel::ZoomItems()
{
    return {{u"Auto", 0},  {u"1:1", 1},   {u"2:1", -2},  {u"4:1", -3},  {u"8:1", -4}, {u"16:1", -5},
            {u"32:1", -6}, {u"1:2", 2},   {u"1:4", 3},   {u"1:8", 4},   {u"1:16", 5}, {u"1:32", 6},
            {u"1:64", 7},  {u"1:128", 8}, {u"1:256", 9}, {u"1:512", 10}};
}

// Row i is the note i + 12, so the list starts in octave 1 and ends with row 119 in octave 10. Row
// 48 is note 60, the first note of octave 5, which TransposeIndex gives for a transpose of zero.
std::vector<zik::ustring> SamplePaneModel::TransposeItems()
{
    const auto &names = CSoundFile::GetNoteNames();
    std::vector<zik::ustring> items;
    for (int i = 0; i < 120; i++)
        items.push_back(names[static_cast<std::size_t>((i + 12) % 12)] + Number((i + 12) / 12));
    return items;
}

// The data is the waveform code as the sample stores it, and the two ramps swap codes between
// formats: 2 is ramp down in XM but ramp up elsewhere. Rows can be missing, so a row number must
// not be used as a code.
std::vector<SamplePaneItem> SamplePaneModel::VibratoTypes(MODTYPE type, std::uint8_t current)
{
    const bool xm = type == MOD_TYPE_XM;
    std::vector<SamplePaneItem> items{{u"Sine", 0}, {u"Square", 1}};
    // IT has no ramp up and XM no random waveform; a sample that already uses one keeps it listed.
    if (type != MOD_TYPE_IT || current == 2)
        items.push_back({u"Ramp Up", xm ? 3 : 2});
    items.push_back({u"Ramp Down", xm ? 2 : 3});
    if (!xm || current == 4)
        items.push_back({u"Random", 4});
    return items;
}

// Collects what the song's format lets the pane edit. SetVibratoDepth, SetVibratoSweep and
// SetVibratoRate take their limits from here too, so a changed maximum affects both the display
// and what is accepted. sweepMax is not assigned and keeps the value SamplePaneLayout starts with.
SamplePaneLayout SamplePaneModel::Layout() const
{
    const MODTYPE type = m_Song.GetType();
    const FormatSpecification &format = m_Song.GetModSpecifications();
    // The range is tested first, so that CurrentSample is not asked for a slot outside the song.
    const bool opl = m_Sample >= 1 && m_Sample <= m_Song.GetNumSamples() && CurrentSample().IsOPL();
    SamplePaneLayout layout;
    layout.finetuneFormat = IsFinetuneFormat(type);
    layout.pitchLabel = layout.finetuneFormat ? u"Finetune" : u"Freq. (Hz)";
    layout.nameLength = format.sampleNameLength;
    layout.fileNameLength = format.sampleFilenameLength;
    layout.fileNameEnabled = !layout.finetuneFormat;
    // These codes are the index values SetLoopType and SetLoopPoints expect, and the ones Texts
    // reports.
    layout.loopTypes = {{u"Off", 0}, {u"On", 1}};
    if (type & kExtendedTypes)
        layout.loopTypes.push_back({u"Bidi", 2});
    layout.loopEnabled = !opl;
    layout.sustainEnabled = !opl && (type & kITTypes);
    layout.vibratoEnabled = (type & kExtendedTypes) != 0;
    layout.depthMax = type == MOD_TYPE_XM ? 15 : 32;
    layout.rateMax = type == MOD_TYPE_XM ? 63 : 64;
    layout.globalVolumeEnabled = (type & kITTypes) != 0;
    layout.setPanEnabled = (type & kITTypes) != 0;
    layout.panningEnabled = (type & kExtendedTypes) != 0;
    layout.panningMax = type == MOD_TYPE_XM ? 255 : 64;
    layout.transposeEnabled = type != MOD_TYPE_MOD;
    layout.keepOnDiskEnabled = type == MOD_TYPE_NATIVE && !m_Song.GetExternalSamplePath(m_Sample).empty();
    return layout;
}

// The row of TransposeItems for the current pitch. The clamp keeps it within 0..119: a transpose
// of 0 gives 60 - 12 = 48, while -60 is raised to 12 and gives row 0, the same row as -48.
int SamplePaneModel::TransposeIndex() const
{
    const Sample &sample = CurrentSample();
    const int transpose = IsFinetuneFormat(m_Song.GetType()) ? sample.m_Transpose : RateSemitones(sample.m_C5Rate);
    return std::clamp(transpose + 60, 12, 131) - 12;
}

zik::ustring SamplePaneModel::PitchText() const
{
    const Sample &sample = CurrentSample();
    if (!IsFinetuneFormat(m_Song.GetType()))
        return Number(sample.m_C5Rate);
    // MOD keeps its finetune in the upper four bits, so a stored -128..112 is shown as -8..7.
    // SetPitchValue does the reverse.
    return Number(m_Song.GetType() == MOD_TYPE_MOD ? (sample.m_Finetune >> 4) : sample.m_Finetune);
}

SamplePaneTexts SamplePaneModel::Texts() const
{
    const Sample &sample = CurrentSample();
    const MODTYPE type = m_Song.GetType();
    SamplePaneTexts texts;
    if (sample.IsOPL())
        texts.info = u"OPL instrument";
    else
        texts.info = Number((sample.m_Flags & SampleFlag::SixteenBit) ? 16 : 8) + u"-bit " +
                     ((sample.m_Flags & SampleFlag::Stereo) ? u"stereo" : u"mono") + u", len: " +
                     Grouped(sample.m_Length);
    texts.name = zik::ToWide(zik::Charset::Locale, m_Song.GetSampleName(m_Sample));
    if (m_Song.GetModSpecifications().sampleFilenameLength > 0)
        texts.fileName = zik::ToWide(zik::Charset::Locale, SamplePaneFiles::FixedField(sample.m_FileName, sizeof(sample.m_FileName)));
    // Volume is stored at four times the shown scale, so 256 reads as 64. The flag wins over the
    // stored number, which stays in the sample while "none" is shown.
    texts.volume = (sample.m_Flags & kNoDefaultVolume) ? zik::ustring(u"none") : Number(sample.m_Volume / 4);
    texts.globalVolume = Number(sample.m_GlobalVolume);
    texts.panFlag = (sample.m_Flags & SampleFlag::Panning) != 0;
    // XM shows the stored panning as it is; the other formats show a quarter of it, so 128 reads
    // as 32.
    texts.panning = Number(type == MOD_TYPE_XM ? sample.m_Panning : sample.m_Panning / 4);
    texts.pitch = PitchText();
    texts.transposeIndex = TransposeIndex();
    texts.vibratoTypes = VibratoTypes(type, sample.m_VibratoType);
    // Searches by code because rows and codes differ: in XM, ramp up is row 2 but has code 3. A
    // code that is not listed leaves vibratoIndex at its initial value.
    for (std::size_t i = 0; i < texts.vibratoTypes.size(); i++)
    {
        if (texts.vibratoTypes[i].data == sample.m_VibratoType)
            texts.vibratoIndex = static_cast<int>(i);
    }
    texts.sweep = Number(sample.m_VibratoSweep);
    texts.depth = Number(sample.m_VibratoDepth);
    texts.rate = Number(sample.m_VibratoRate);
    // The ping-pong bit counts only together with the loop bit; on its own it still shows as off.
    texts.loopType = !(sample.m_Flags & SampleFlag::Loop) ? 0 : (sample.m_Flags & SampleFlag::PingPongLoop) ? 2 : 1;
    texts.sustainType = !(sample.m_Flags & SampleFlag::SustainLoop)      ? 0
                        : (sample.m_Flags & SampleFlag::PingPongSustain) ? 2
                                                                         : 1;
    texts.loopStart = Number(sample.m_LoopStart);
    texts.loopEnd = Number(sample.m_LoopEnd);
    texts.sustainStart = Number(sample.m_SustainStart);
    texts.sustainEnd = Number(sample.m_SustainEnd);
    texts.keepOnDisk = (sample.m_Flags & SampleFlag::External) != 0;
    return texts;
}

// ---- bookkeeping

void SamplePaneModel::PrepareUndo(const char *description, bool always)
{
    // Consecutive edits with the same description share the first one's step, so typing a name
    // letter by letter is undone in one go. Another description, or always, starts a new step.
    // This must be called before the sample changes, because the step is meant to hold the old
    // state.
    if (m_UndoPrepared && !always && m_UndoDescription == description)
        return;
    m_UndoPrepared = true;
    m_UndoDescription = description;
    m_Host.PrepareUndo(m_Sample, SampleUndoType::None, description);
}

// Marks the document modified and tells the views about the current sample. toAll includes the
// pane itself, which is needed when its own fields no longer match the sample; otherwise it is
// left out as the sender. dataChanged is for edits of the waveform, not of properties.
void SamplePaneModel::SetModified(std::uint32_t hint, bool toAll, bool dataChanged)
{
    m_Host.SetModified();
    Sample &sample = CurrentSample();
    if (dataChanged)
    {
        // Tested before the Modified bit is set below, because only the first data change of an
        // external sample adds the names hint; after that the bit is already there.
        if ((sample.m_Flags & SampleFlag::External) && !(sample.m_Flags & SampleFlag::Modified))
            hint |= UpdateHint::SampleNames;
        // The flags word is the player's too.
        AudioCriticalSection lock;
        sample.m_Flags |= SampleFlag::Modified;
    }
    // The sample number goes above the hint bits, and the mask limits the hint to its low ten bits
    // so that it can't run into that number. The lock has been released by now, so views don't
    // update while holding up the player.
    m_Host.UpdateAllViews(UpdateHint((std::uint32_t(m_Sample) << UpdateHint::ItemShift) | (hint & 0x3FF)), !toAll);
}

// Brings the loop state back in line after the points or flags were changed directly. The clamp
// comes first so that the playing channels and the loop preparation work from the corrected
// points, and one lock spans all three steps so the player can't run between them. Without data
// nothing happens, not even the clamp. It takes the lock itself, so callers close theirs first.
void SamplePaneModel::RefreshLoops(Sample &sample)
{
    if (!sample.HasData())
        return;
    AudioCriticalSection lock;
    sample.ClampLoops();
    SampleEdit::RefreshChannelLoops(sample, m_Song);
    sample.PrepareLoops(m_Song.m_CompatFlags);
}

// ---- properties

bool SamplePaneModel::SetName(const zik::ustring &text)
{
    if (m_Sample == 0)
        return false;
    // Cut before the comparison, so that typing past the field's end changes nothing and adds no undo step.
    const std::string name = zik::EncodeLocaleCut(text, kMaxSampleNameLength - 1);
    if (name == m_Song.GetSampleName(m_Sample))
        return false;
    PrepareUndo("Set Name");
    m_Song.SetSampleName(m_Sample, name);
    SetModified(0x150, false, false);
    return true;
}

bool SamplePaneModel::SetFileName(const zik::ustring &text)
{
    Sample &sample = CurrentSample();
    const std::string name = zik::EncodeLocaleCut(text, sizeof(sample.m_FileName) - 1);
    if (name == SamplePaneFiles::FixedField(sample.m_FileName, sizeof(sample.m_FileName)))
        return false;
    PrepareUndo("Set Filename");
    // Clearing the whole field removes the tail of a longer old name. The new name was cut to one
    // byte less than the field, so at least one zero remains after it.
    std::memset(sample.m_FileName, 0, sizeof(sample.m_FileName));
    std::memcpy(sample.m_FileName, name.data(), name.size());
    SetModified(0x110, false, false);
    return true;
}

// Takes the shown scale of 0..64, clamps to it and stores four times the value: 70 becomes 64 and
// is stored as 256. Setting a volume also ends the "none" state.
bool SamplePaneModel::SetDefaultVolume(int value)
{
    Sample &sample = CurrentSample();
    const int v = std::clamp(value, 0, 64);
    // A sample shown as "none" takes any typed volume, even the one it stores.
    if (v * 4 == sample.m_Volume && !(sample.m_Flags & kNoDefaultVolume))
        return false;
    PrepareUndo("Set Default Volume");
    {
        AudioCriticalSection lock;
        sample.m_Flags &= ~kNoDefaultVolume;
        sample.m_Volume = static_cast<std::uint16_t>(v * 4);
    }
    SetModified(0x110, false, false);
    return true;
}

bool SamplePaneModel::SetGlobalVolume(int value)
{
    Sample &sample = CurrentSample();
    const int v = std::clamp(value, 0, 64);
    if (v == sample.m_GlobalVolume)
        return false;
    PrepareUndo("Set Global Volume");
    {
        AudioCriticalSection lock;
        sample.m_GlobalVolume = static_cast<std::uint16_t>(v);
        // Voices carry their own combined volume, so those already playing this sample are updated
        // here for the change to be heard at once. With a sample volume of 32 and an instrument
        // volume of 48 it is (32 * 48) >> 6 = 24; without an instrument it is the sample's volume
        // alone.
        for (PlaybackChannel &voice : m_Song.m_PlayState.channels)
        {
            if (voice.sample != &sample)
                continue;
            voice.instrumentVolume =
                voice.instrument ? static_cast<std::int32_t>((v * voice.instrument->m_GlobalVolume) >> 6) : v;
        }
    }
    SetModified(0x110, false, false);
    return true;
}

bool SamplePaneModel::SetPanFlag(bool on)
{
    Sample &sample = CurrentSample();
    // Outside the IT group the flag can only be cleared: a request to set it counts as off, and
    // changes nothing if the flag is already clear.
    const bool wanted = (m_Song.GetType() & kITTypes) ? on : false;
    if (wanted == ((sample.m_Flags & SampleFlag::Panning) != 0))
        return false;
    // Forced, so each toggle can be undone separately even when several follow one another.
    PrepareUndo("Toggle Panning", true);
    {
        AudioCriticalSection lock;
        if (wanted)
            sample.m_Flags |= SampleFlag::Panning;
        else
            sample.m_Flags &= ~SampleFlag::Panning;
    }
    SetModified(0x110, false, false);
    return true;
}

bool SamplePaneModel::SetPanning(int value)
{
    Sample &sample = CurrentSample();
    int v = std::max(value, 0);
    // Brings the typed value to the stored scale, the reverse of what Texts does: in XM 200 stays
    // 200, elsewhere 32 becomes 128 and anything above 64 ends as 256.
    v = m_Song.GetType() == MOD_TYPE_XM ? std::min(v, 255) : std::min(v, 64) * 4;
    if (v == sample.m_Panning)
        return false;
    PrepareUndo("Set Panning");
    {
        AudioCriticalSection lock;
        sample.m_Panning = static_cast<std::uint16_t>(v);
    }
    SetModified(0x110, false, false);
    return true;
}

// Takes the number PitchText shows: a finetune in the transpose-based formats, a rate in hertz in
// the others. Apart from MOD, values outside the range are refused rather than clamped.
bool SamplePaneModel::SetPitchValue(int value)
{
    Sample &sample = CurrentSample();
    const MODTYPE type = m_Song.GetType();
    PrepareUndo("Finetune");
    if (IsFinetuneFormat(type))
    {
        int finetune = value;
        // Only the low four bits of the value survive the multiplication and the cast to a byte,
        // so signed and unsigned spellings agree: -1 and 15 both store -16, and 7 stores 112. The
        // unsigned arithmetic keeps the wrap well defined for negative input.
        if (type == MOD_TYPE_MOD)
            finetune = static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<unsigned>(value) * 16u));
        else if (value < -128 || value > 127)
            return false;
        {
            AudioCriticalSection lock;
            sample.m_Finetune = static_cast<std::int8_t>(finetune);
        }
    }
    else
    {
        const std::int64_t maximum = type == MOD_TYPE_S3M ? kMaxS3MRate : kMaxRate;
        if (value < 1 || value > maximum || static_cast<std::uint32_t>(value) == sample.m_C5Rate)
            return false;
        AudioCriticalSection lock;
        sample.m_C5Rate = static_cast<std::uint32_t>(value);
    }
    SetModified(0x110, false, false);
    return true;
}

// Moves the pitch by step, which counts finetune units in the transpose-based formats and
// multiples of cents in the others. cents is not used for a finetune. Unlike typed values, results
// past the limit are clamped.
bool SamplePaneModel::StepFinetune(int step, int cents)
{
    Sample &sample = CurrentSample();
    const MODTYPE type = m_Song.GetType();
    // 4 stands for this spin; 0 to 3 belong to the loop points in StepLoopPoint. A run of clicks
    // here therefore shares one undo step until another spin is used or the marker is reset.
    if (m_LastSpin != 4)
        m_Host.PrepareUndo(m_Sample, SampleUndoType::None, "Finetune");
    MarkUndoPrepared();
    m_LastSpin = 4;
    {
        AudioCriticalSection lock;
        if (!IsFinetuneFormat(type))
        {
            // A rate of zero would stay zero under any factor, so the step starts from the default
            // rate.
            if (sample.m_C5Rate == 0)
                sample.m_C5Rate = Sample::DefaultC5Rate;
            // 1200 cents double the rate. One step of 100 cents takes 8363 to 8363 * 2^(1/12),
            // rounded to 8860. The bounds below are tested on the double, before the cast, because
            // converting a value that doesn't fit is undefined.
            const double rate = std::round(sample.m_C5Rate * std::pow(2.0, step * cents / 1200.0));
            sample.m_C5Rate = rate >= 4294967295.0 || rate > kMaxRate ? kMaxRate
                              : rate <= 0.0                           ? 1u
                                                                      : static_cast<std::uint32_t>(rate);
        }
        else if (type == MOD_TYPE_MOD)
        {
            // Works in the shown range of -8..7, so a step up from 7 (stored 112) stays there
            // instead of wrapping to -8.
            const int n = std::clamp((sample.m_Finetune >> 4) + step, -8, 7);
            sample.m_Finetune = static_cast<std::int8_t>(n * 16);
        }
        else
        {
            sample.m_Finetune = static_cast<std::int8_t>(std::clamp(sample.m_Finetune + step, -128, 127));
        }
    }
    ApplyPitchToPlayingVoices();
    SetModified(0x130, false, false);
    return true;
}

// Takes the transpose in semitones, not a row of TransposeItems; row 48 stands for 0. Each call
// prepares its own undo step.
bool SamplePaneModel::SetTranspose(int semitones)
{
    Sample &sample = CurrentSample();
    const MODTYPE type = m_Song.GetType();
    PrepareUndo("Transpose", true);
    if (IsFinetuneFormat(type))
    {
        if (semitones < -128 || semitones > 127)
            return false;
        {
            AudioCriticalSection lock;
            sample.m_Transpose = static_cast<std::int8_t>(semitones);
        }
    }
    else
    {
        const int current = RateSemitones(sample.m_C5Rate);
        // Scales the present rate by the difference in semitones instead of computing a new one
        // from the reference, so detuning below a semitone is kept. From 8363, a transpose of 12
        // gives 16726; 36 would give 66904, which is refused in S3M because it exceeds 65535.
        const double x = std::round(std::pow(2.0, (semitones - current) / 12.0) * sample.m_C5Rate);
        const std::uint32_t rate = x >= 4294967295.0 ? 0xFFFFFFFFu : x <= 0.0 ? 0u : static_cast<std::uint32_t>(x);
        const std::uint32_t maximum = type == MOD_TYPE_S3M ? kMaxS3MRate : kMaxRate;
        if (rate == 0 || rate > maximum || rate == sample.m_C5Rate)
            return false;
        AudioCriticalSection lock;
        sample.m_C5Rate = rate;
    }
    ApplyPitchToPlayingVoices();
    SetModified(0x110, false, false);
    return true;
}

// Voices hold their own transpose, finetune and rate, so a note that is already sounding follows
// an edit only through this copy. Call it after the sample has its new pitch and the caller's lock
// is closed; the old rate is taken from each voice.
void SamplePaneModel::ApplyPitchToPlayingVoices()
{
    const Sample &sample = CurrentSample();
    // The player keeps its own bits in the song flags word: it is read under the lock.
    AudioCriticalSection lock;
    const bool linear = (m_Song.m_SongFlags & SongFlag::LinearSlides) != 0;
    const bool scaleFrequency = (m_Song.m_CompatFlags.Word(0) & 0x80) != 0 && m_Song.GetType() != MOD_TYPE_XM;
    const std::int64_t rate = sample.m_C5Rate;
    for (PlaybackChannel &voice : m_Song.m_PlayState.channels)
    {
        if (voice.sample != &sample)
            continue;
        voice.transpose = sample.m_Transpose;
        voice.finetune = sample.m_Finetune;
        const std::int64_t old = voice.c5Rate;
        // Both rates act as divisors below, so with either at zero the period is left as it is.
        if (old != 0 && rate != 0)
        {
            // Without linear slides the period falls as the rate rises: going from 8363 to 16726
            // turns 400 into 200. With linear slides and scaleFrequency the value rises with the
            // rate, 400 to 800; with linear slides alone it doesn't depend on the rate. Half the
            // divisor is added to round, and 64-bit products avoid overflow.
            if (!linear)
                voice.period = Saturate32((std::int64_t(voice.period) * old + rate / 2) / rate);
            else if (scaleFrequency)
                voice.period = Saturate32((std::int64_t(voice.period) * rate + old / 2) / old);
        }
        voice.c5Rate = Saturate32(rate);
    }
}

// type is a waveform code from the data of VibratoTypes, not a row number.
bool SamplePaneModel::SetVibratoType(int type)
{
    PrepareUndo("Set Vibrato Type", true);
    {
        AudioCriticalSection lock;
        CurrentSample().m_VibratoType = static_cast<std::uint8_t>(type);
    }
    PropagateAutoVibrato();
    SetModified(0x110, false, false);
    return true;
}

// Shared by the depth, sweep and rate setters, with field choosing the member. A value out of
// range is refused, not clamped, and an unchanged one adds no undo step. The new value must be
// stored before PropagateAutoVibrato runs, since that reads it back from the sample.
bool SamplePaneModel::SetVibratoValue(std::uint8_t Sample::*field, int value, int maximum, const char *description)
{
    if (value < 0 || value > maximum)
        return false;
    Sample &sample = CurrentSample();
    if (sample.*field == value)
        return false;
    PrepareUndo(description);
    {
        AudioCriticalSection lock;
        sample.*field = static_cast<std::uint8_t>(value);
    }
    PropagateAutoVibrato();
    SetModified(0x110, false, false);
    return true;
}

bool SamplePaneModel::SetVibratoDepth(int value)
{
    return SetVibratoValue(&Sample::m_VibratoDepth, value, Layout().depthMax, "Set Vibrato Depth");
}

bool SamplePaneModel::SetVibratoSweep(int value)
{
    return SetVibratoValue(&Sample::m_VibratoSweep, value, Layout().sweepMax, "Set Vibrato Sweep");
}

bool SamplePaneModel::SetVibratoRate(int value)
{
    return SetVibratoValue(&Sample::m_VibratoRate, value, Layout().rateMax, "Set Vibrato Rate");
}

void SamplePaneModel::PropagateAutoVibrato()
{
    // XM keeps auto-vibrato per instrument: every sample an instrument plays must agree.
    if (m_Song.GetType() != MOD_TYPE_XM)
        return;
    const Sample &sample = CurrentSample();
    // Instruments count from 1 and slots may be null. Only the first 120 entries of the note map
    // are searched, and an instrument that does not use the current sample there keeps its
    // settings.
    for (INSTRUMENTINDEX i = 1; i <= m_Song.GetNumInstruments(); i++)
    {
        const Instrument *instrument = m_Song.m_Instruments[i];
        if (!instrument || std::find(instrument->m_SampleMap.begin(), instrument->m_SampleMap.begin() + 120,
                                     m_Sample) == instrument->m_SampleMap.begin() + 120)
            continue;
        {
            AudioCriticalSection lock;
            m_Song.SetInstrumentAutoVibrato(i, sample.m_VibratoType, sample.m_VibratoSweep, sample.m_VibratoDepth,
                                            sample.m_VibratoRate);
        }
        // Other samples of the instrument may have new vibrato values now, so a hint goes out for
        // each sample it references, not just the edited one. The pane is left out as the sender.
        for (const std::uint16_t used : instrument->ReferencedSamples())
            m_Host.UpdateAllViews(UpdateHint((std::uint32_t(used) << UpdateHint::ItemShift) | 0x110), true);
    }
}

// Sets or clears the external flag on the current sample or, with all, on every slot. A sample
// without an external path can't be kept on disk, so for it keep counts as off; samples already in
// the wanted state are skipped without a hint.
void SamplePaneModel::SetKeepOnDisk(bool keep, bool all)
{
    const SAMPLEINDEX first = all ? 1 : m_Sample;
    const SAMPLEINDEX last = all ? m_Song.GetNumSamples() : m_Sample;
    // The test for s >= 1 makes the loop do nothing when no sample is selected and m_Sample is 0.
    for (SAMPLEINDEX s = first; s >= 1 && s <= last; s++)
    {
        Sample &sample = m_Song.m_Samples[s];
        const bool wanted = keep && !m_Song.GetExternalSamplePath(s).empty();
        if (wanted == ((sample.m_Flags & SampleFlag::External) != 0))
            continue;
        if (wanted)
            sample.m_Flags |= SampleFlag::External;
        else
            sample.m_Flags &= ~SampleFlag::External;
        m_Host.UpdateAllViews(UpdateHint((std::uint32_t(s) << UpdateHint::ItemShift) | 0x150), true);
    }
    m_Host.SetModified();
}

// ---- loops

bool SamplePaneModel::SetLoopType(bool sustain, int index, const SampleSelection &selection)
{
    Sample &sample = CurrentSample();
    const std::uint16_t on = sustain ? SampleFlag::SustainLoop : SampleFlag::Loop;
    const std::uint16_t pingPong = sustain ? SampleFlag::PingPongSustain : SampleFlag::PingPongLoop;
    const bool wasOn = (sample.m_Flags & on) != 0;
    m_Host.PrepareUndo(m_Sample, SampleUndoType::None, "Set Loop Type");
    MarkUndoPrepared();
    // References, so the whole-sample case below writes straight into the chosen loop.
    std::uint32_t &start = sustain ? sample.m_SustainStart : sample.m_LoopStart;
    std::uint32_t &end = sustain ? sample.m_SustainEnd : sample.m_LoopEnd;
    {
        AudioCriticalSection lock;
        // Both bits are cleared first, so that going from bidi to a plain loop doesn't leave the
        // ping-pong bit behind.
        sample.m_Flags &= ~(on | pingPong);
        if (index >= 1)
            sample.m_Flags |= on;
        if (index == 2)
            sample.m_Flags |= pingPong;
    }
    if (wasOn || index <= 0 || start != end)
    {
        RefreshLoops(sample);
    }
    else
    {
        // A loop switched on while empty: the selection, or else the whole sample.
        if (selection.valid)
        {
            AudioCriticalSection lock;
            const bool refresh =
                sustain ? sample.SetSustainLoopPoints(selection.start, selection.end, true, index == 2,
                                                      m_Song.m_CompatFlags)
                        : sample.SetLoopPoints(selection.start, selection.end, true, index == 2, m_Song.m_CompatFlags);
            if (refresh)
                SampleEdit::RefreshChannelLoops(sample, m_Song);
        }
        else
        {
            {
                AudioCriticalSection lock;
                start = 0;
                end = sample.m_Length;
                // In a sample of length zero the whole-sample loop is still empty, so it is
                // switched off again.
                if (sample.m_Length == 0)
                    sample.m_Flags &= ~(on | pingPong);
                if (sustain && sample.m_LoopEnd > sample.m_Length)
                    sample.m_LoopEnd = sample.m_Length;
            }
            RefreshLoops(sample);
        }
        // The points were chosen here and not typed, so this hint includes the pane, whose start
        // and end fields have to show them. The SetModified call at the end leaves the pane out.
        m_Host.UpdateAllViews(UpdateHint((std::uint32_t(m_Sample) << UpdateHint::ItemShift) | 0x130), false);
    }
    if (sample.HasData())
        SampleEdit::RefreshChannelLoops(sample, m_Song);
    SetModified(0x110, false, false);
    return true;
}

bool SamplePaneModel::SetLoopPoints(bool sustain, std::uint32_t start, std::uint32_t end, int typeIndex)
{
    Sample &sample = CurrentSample();
    const bool on = (sample.m_Flags & (sustain ? SampleFlag::SustainLoop : SampleFlag::Loop)) != 0;
    // An empty or reversed range is refused only while the loop is on; when it is off, the fields
    // may pass through such values on the way to a new loop.
    if (start >= end && on)
        return false;
    PrepareUndo(sustain ? "Set Sustain Loop" : "Set Loop");
    bool refresh;
    {
        AudioCriticalSection lock;
        refresh = sustain ? sample.SetSustainLoopPoints(start, end, typeIndex > 0, typeIndex == 2, m_Song.m_CompatFlags)
                          : sample.SetLoopPoints(start, end, typeIndex > 0, typeIndex == 2, m_Song.m_CompatFlags);
    }
    if (refresh)
        SampleEdit::RefreshChannelLoops(sample, m_Song);
    SetModified(0x130, false, false);
    return true;
}

bool SamplePaneModel::StepLoopPoint(LoopPoint point, int direction)
{
    Sample &sample = CurrentSample();
    const int spin = static_cast<int>(point);
    // The search comes before any undo step, so a click that finds no matching frame leaves the
    // history and m_LastSpin alone.
    const std::optional<std::uint32_t> found = SnapLoopPoint(sample, point, direction);
    if (!found)
        return false;
    // Indexed by the LoopPoint value, so the order here must follow that enumeration.
    static constexpr const char *kDescriptions[] = {"Set Loop Start", "Set Loop End", "Set Sustain Loop Start",
                                                    "Set Sustain Loop End"};
    // A run of clicks on one spin is one step; another spin starts a step of its own.
    if (m_LastSpin != spin)
        m_Host.PrepareUndo(m_Sample, SampleUndoType::None, kDescriptions[spin]);
    MarkUndoPrepared();
    m_LastSpin = spin;
    {
        AudioCriticalSection lock;
        switch (point)
        {
        case LoopPoint::LoopStart:
            sample.m_LoopStart = *found;
            break;
        case LoopPoint::LoopEnd:
            sample.m_LoopEnd = *found;
            break;
        case LoopPoint::SustainStart:
            sample.m_SustainStart = *found;
            break;
        case LoopPoint::SustainEnd:
            sample.m_SustainEnd = *found;
            break;
        }
    }
    RefreshLoops(sample);
    SetModified(0x130, false, false);
    return true;
}

// ---- crossfade

SamplePaneModel::CrossfadeStart SamplePaneModel::PrepareCrossfade(const SampleSelection &selection)
{
    Sample &sample = CurrentSample();
    if (!sample.HasData())
        return CrossfadeStart::NoData;
    // Looser than IsUsableLoop: a loop starting at frame 0 passes here, so it isn't replaced by
    // the selection, but is then reported as NoDataBeforeLoop.
    auto isLoop = [&sample](bool sustain)
    {
        const std::uint16_t flag = sustain ? SampleFlag::SustainLoop : SampleFlag::Loop;
        const std::uint32_t start = sustain ? sample.m_SustainStart : sample.m_LoopStart;
        const std::uint32_t end = sustain ? sample.m_SustainEnd : sample.m_LoopEnd;
        return (sample.m_Flags & flag) && start < end && end <= sample.m_Length;
    };
    if (!isLoop(false) && !isLoop(true))
    {
        // A selection starting at frame 0 is no help, since a loop made from it would have no
        // audio in front to fade with.
        if (!selection.valid || selection.start == 0)
            return CrossfadeStart::NoLoop;
        {
            AudioCriticalSection lock;
            sample.m_LoopStart = selection.start;
            // The end is cut to the sample's length. If the selection starts at or past that end
            // the loop comes out empty, and the flag is cleared instead of set.
            sample.m_LoopEnd = std::min(selection.end, sample.m_Length);
            sample.m_Flags &= ~SampleFlag::PingPongLoop;
            if (sample.m_LoopStart < sample.m_LoopEnd)
                sample.m_Flags |= SampleFlag::Loop;
            else
                sample.m_Flags &= ~SampleFlag::Loop;
        }
        RefreshLoops(sample);
    }
    // Only a loop that is switched on, inside the sample and with audio before it can be faded.
    if (!SampleDialogMath::IsUsableLoop(sample, false) && !SampleDialogMath::IsUsableLoop(sample, true))
        return CrossfadeStart::NoDataBeforeLoop;
    return CrossfadeStart::Ready;
}

// Fades over a length given in thousandths of the loop, limited to the longest fade the loop
// allows. A fade under two frames, or an unusable loop, returns false before the history is
// touched.
SampleEdit::EditResult SamplePaneModel::Crossfade(std::uint32_t lengthPermille, int law, bool afterLoop, bool useSustain)
{
    Sample &sample = CurrentSample();
    if (!SampleDialogMath::IsUsableLoop(sample, useSustain))
        return false;
    const std::uint32_t end = useSustain ? sample.m_SustainEnd : sample.m_LoopEnd;
    const SampleDialogMath::FadeLimits limits = SampleDialogMath::LimitsOf(sample, useSustain);
    const std::uint32_t fade =
        std::min(SampleDialogMath::FadeFrames(lengthPermille, limits.loopLength), limits.longestFade);
    if (fade < 2)
        return false;
    // The part after the loop can't run past the sample. With 10000 frames, a loop end of 9800 and
    // a fade of 500, after is 200 and the undo step covers frames 9300 to 10000. That range has to
    // span what the fade changes.
    const std::uint32_t after = afterLoop ? std::min(fade, sample.m_Length - end) : 0;
    const bool prepared = m_Host.PrepareUndo(m_Sample, SampleUndoType::Update, "Crossfade", end - fade, end + after);
    MarkUndoPrepared();
    const SampleEdit::EditResult result = SampleEdit::CrossfadeLoop(sample, fade, law, afterLoop, useSustain, m_Song);
    if (!result)
    {
        // Only a step made by this call may be dropped; if none could be saved, the newest one
        // belongs to an earlier edit.
        if (prepared)
            m_Host.RemoveLastUndoStep(m_Sample);
        return result;
    }
    SetModified(0x130, true, true);
    return true;
}

// Returns false when the host had nothing to restore. Otherwise the field edit starts afresh, so
// the next edit is not tied to a step from before, and all views including the pane are told,
// since any of the shown values may have changed.
bool SamplePaneModel::UndoRedo(bool redo)
{
    if (!(redo ? m_Host.Redo(m_Sample) : m_Host.Undo(m_Sample)))
        return false;
    BeginFieldEdit();
    SetModified(0x170, true, true);
    return true;
}

// ---- tool tips

zik::ustring SamplePaneModel::ToolTip(std::uint32_t id, int value) const
{
    const Sample &sample = CurrentSample();
    const MODTYPE type = m_Song.GetType();
    char text[96] = {};
    switch (id)
    {
    case 1105:
    case 1855:
    case 2046:
        // The other formats already show the pitch in hertz, so they need no tip.
        if (!IsFinetuneFormat(type))
            return {};
        std::snprintf(text, sizeof(text), "%uHz", sample.PlaybackRate(type));
        break;
    case 1107:
    case 1108:
        return FormatDecibels(value, 64);
    case 1109:
        return FormatPanning(sample.m_Panning);
    case 1114:
    {
        const bool fullDepth = (m_Song.m_CompatFlags.Word(0) & 0x200000) != 0;
        if (fullDepth || (type & kITTypes))
        {
            const std::int64_t scale = fullDepth ? 256 : 128;
            // Depth times scale divided by the sweep, rounded: with depth 16, scale 128 and a
            // sweep of 10 it is (2048 + 5) / 10 = 205 ticks. A sweep of zero skips the division
            // and is reported as no vibrato, as is a result that doesn't fit an int.
            const std::int64_t ticks =
                value == 0 ? -1 : (std::int64_t(sample.m_VibratoDepth) * scale + value / 2) / value;
            if (value == 0 || ticks < 0 || ticks > std::numeric_limits<std::int32_t>::max())
                return u"No Vibrato";
            std::snprintf(text, sizeof(text), "%d ticks", static_cast<int>(ticks));
        }
        else
        {
            if (value < 0)
                return u"No Vibrato";
            std::snprintf(text, sizeof(text), "%d ticks", value);
        }
        break;
    }
    case 1115:
        // 64 units make 100 cents, and adding 32 rounds: 1 gives 132 / 64 = 2 cents.
        std::snprintf(text, sizeof(text), "%u cents", static_cast<unsigned>((value * 100 + 32) / 64));
        break;
    case 1116:
    {
        if (value == 0)
            return u"Stopped";
        // A cycle has 256 steps, so a rate of 64 takes 4 ticks; zero was handled above because it
        // would divide by zero.
        const double ticks = 256.0 / value;
        double perBeat;
        {
            // The play state is the player's while the song plays.
            AudioCriticalSection lock;
            // Ticks per beat, held to at least 1 so the division below is valid. With 4 rows per
            // beat and speed 6 it is 24, and a 4-tick cycle reads as 0.17 beats. The value is
            // copied out so that formatting runs without the lock.
            perBeat = std::max<double>(1.0, double(m_Song.m_PlayState.rowsPerBeat) * m_Song.m_PlayState.speed);
        }
        std::snprintf(text, sizeof(text), "%.2f beats per cycle (%.2f ticks)", ticks / perBeat, ticks);
        break;
    }
    default:
        return {};
    }
    return zik::ToWide(zik::Charset::UTF8, text);
}
