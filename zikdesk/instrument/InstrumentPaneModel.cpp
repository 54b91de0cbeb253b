/*
 * Carries out the instrument pane's edits on the song and works out the texts and ranges the pane
 * shows. A typical setter finds the current instrument, refuses a value that is out of range or
 * unchanged, has the host record undo, stores the value with StoreShared and broadcasts the
 * change. Undo comes before the store, since it has to capture the old state. Edits that must be
 * heard in sounding notes also walk the player's channels under the audio lock. Two flags keep
 * typing and slider movements from recording an undo step for each change. ModDocInstrumentHost
 * forwards the model's requests to the module document.
 */
#include "zikdesk/instrument/InstrumentPaneModel.h"

#include "common/Charset.h"
#include "soundlib/mixer/ResonantFilter.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/DocumentText.h"
#include "zikdesk/doc/ModDoc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// Sets of formats to be tested with &; where only one format is meant, the code compares with ==
// instead.
constexpr MODTYPE kITTypes = MOD_TYPE_IT | MOD_TYPE_NATIVE;
constexpr MODTYPE kInstrumentTypes = MOD_TYPE_XM | MOD_TYPE_IT | MOD_TYPE_NATIVE;
// Playback compatibility flags the pane reads.
constexpr std::size_t kITFilterBehaviour = 36;

// Widens byte by byte without a character set, which is enough for the ASCII texts formatted here.
// The cast through unsigned char keeps a byte above 127 from being sign-extended.
zik::ustring Wide(const char *text)
{
    zik::ustring out;
    for (const char *c = text; *c; c++)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    return out;
}

// The field may be full without a closing zero, so the search for its end stops at 32 bytes.
std::string FixedText(const char (&field)[32])
{
    return std::string(field, strnlen(field, sizeof(field)));
}

} // namespace

// ---- the module document's host

bool ModDocInstrumentHost::PrepareUndo(INSTRUMENTINDEX slot, const char *description)
{
    return m_Doc.GetInstrumentUndo().PrepareUndo(slot, description);
}

// Takes back the step recorded for an edit that then failed. The newest step is the last in the
// list; the check for an empty list also keeps size() - 1 from wrapping round.
void ModDocInstrumentHost::DeleteNewestUndoStep(INSTRUMENTINDEX slot)
{
    InstrumentUndo &undo = m_Doc.GetInstrumentUndo();
    if (const auto *steps = undo.Slot(UndoList::Undo, slot); steps && !steps->empty())
        undo.DeleteStep(UndoList::Undo, slot, steps->size() - 1);
}

void ModDocInstrumentHost::SetModified()
{
    m_Doc.SetModified(true);
}

// The pane is passed on only for changes that came from it; for others the document gets a null
// pointer.
void ModDocInstrumentHost::UpdateAllViews(UpdateHint hint, bool fromPane)
{
    m_Doc.UpdateAllViews(nullptr, hint, fromPane ? m_Pane : nullptr);
}

INSTRUMENTINDEX ModDocInstrumentHost::AddInstrument(INSTRUMENTINDEX copyFrom)
{
    return m_Doc.AddInstrument(kSampleIndexInvalid, copyFrom);
}

// Confirm answers 0 for yes, so testing its result as a truth value would turn the answer round.
bool ModDocInstrumentHost::ConfirmYesNo(const zik::ustring &text)
{
    return MessageReport::Confirm(text) == 0;
}

bool ModDocInstrumentHost::OfferSampleConversion()
{
    return m_Doc.OfferSampleConversion();
}

zik::ustring ModDocInstrumentHost::DocumentBaseName() const
{
    return m_Doc.GetPathName().StemPart().ToWide();
}

// ---- the model

Instrument *InstrumentPaneModel::CurrentInstrument() const
{
    // Slot 0 means no instrument. The number is checked against both the song's count and the
    // array's size before it is used as an index, and the slot itself may still be null, so
    // callers test the result.
    if (m_Instrument == 0 || m_Instrument > m_Song.GetNumInstruments() || m_Instrument >= kMaxInstruments)
        return nullptr;
    return m_Song.m_Instruments[m_Instrument];
}

// The groups depend on the format and on the song having instruments at all. The limits for
// fade-out and panning are the same ones the setters work with: SetFadeOut clamps to fadeOutMax,
// and SetPanning turns IT's 0..64 into 0..256.
InstrumentPaneLayout InstrumentPaneModel::Layout() const
{
    InstrumentPaneLayout layout;
    const MODTYPE type = m_Song.GetType();
    const bool any = m_Song.GetNumInstruments() > 0;
    layout.groupA = any && (type & kInstrumentTypes);
    layout.groupB = any && (type & kITTypes);
    layout.groupN = any && type == MOD_TYPE_NATIVE;
    layout.isIT = (type & MOD_TYPE_IT) != 0;
    const FormatSpecification &limits = m_Song.GetModSpecifications();
    layout.nameLength = limits.instrumentNameLength;
    layout.fileNameLength = limits.instrumentFilenameLength;
    layout.fadeOutMax = layout.isIT ? 8192 : 32767;
    layout.panningMax = layout.isIT ? 64 : 256;
    if (const Instrument *instrument = CurrentInstrument())
    {
        // The native format always gets these controls. In other formats a control is enabled only
        // while the instrument holds a value other than the default, so that a leftover setting
        // can still be seen and reset.
        const bool native = type == MOD_TYPE_NATIVE;
        layout.cutoffVariation = native || instrument->m_CutoffRandomVariation != 0;
        layout.resonanceVariation = native || instrument->m_ResonanceRandomVariation != 0;
        layout.filterMode = native || instrument->m_FilterMode != Instrument::FilterModeUnchanged;
        layout.resampling = native || instrument->m_ResamplingMode != Instrument::ResamplingDefault;
        layout.ramping = native || instrument->m_VolumeRamping != 0;
    }
    return layout;
}

zik::ustring InstrumentPaneModel::FilterText() const
{
    const Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return {};
    // The top bit of each byte is the on switch and the lower seven bits are the value: 0xC0 is a
    // cutoff of 64 that is on, 0x40 the same cutoff switched off.
    const bool cutoffOn = (instrument->m_FilterCutoff & 0x80) != 0;
    const bool resonanceOn = (instrument->m_FilterResonance & 0x80) != 0;
    const int cutoff = instrument->m_FilterCutoff & 0x7F, resonance = instrument->m_FilterResonance & 0x7F;
    // A cutoff of 127 alone does not filter. Resonance alone counts only with the IT filter
    // behaviour flag set, and the cutoff is then taken as 127.
    const bool active =
        (cutoffOn && cutoff < 127) || (resonanceOn && resonance > 0 && m_Song.m_CompatFlags[kITFilterBehaviour]);
    if (!active)
        return cutoffOn ? u"Z7F (Off)" : u"No Change";
    const int shown = cutoffOn ? cutoff : 127;
    std::uint32_t hertz = 0;
    {
        // The frequency depends on the song flags, in whose word the player keeps its own bits as it plays.
        AudioCriticalSection lock;
        hertz = FilterCutoffToHz(m_Song, static_cast<std::uint8_t>(shown), 256);
    }
    char text[48];
    std::snprintf(text, sizeof(text), "Z%02X (%u Hz)", shown, hertz);
    return Wide(text);
}

// IT shows panning in 0..64, a quarter of the stored 0..256: a stored 128 is shown as 32.
// SetPanning multiplies by four again.
int InstrumentPaneModel::PanningShown() const
{
    const Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return 0;
    return (m_Song.GetType() & MOD_TYPE_IT) ? int(instrument->m_Panning / 4) : int(instrument->m_Panning);
}

// Disabled controls mostly explain which format would enable them, enabled ones show their value
// in a readable unit. An empty text means there is no tip. Numbers are formatted into a fixed
// buffer and then widened.
zik::ustring InstrumentPaneModel::ToolTip(std::uint32_t id, bool enabled) const
{
    using namespace InstrumentPaneId;
    const Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return {};
    static constexpr const char16_t *kNativeOnly = u"Only available in ZIKM format";
    static constexpr const char16_t *kITOnly = u"Only available in IT / ZIKM format";
    char text[96] = {};
    switch (id)
    {
    case Ramping:
    case Resampling:
    case RampingSlider:
    case RampingSpin:
    case InstrumentPaneId::Tuning:
        return enabled ? zik::ustring() : kNativeOnly;
    case Separation:
    case NewNoteAction:
    case DuplicateCheck:
    case DuplicateAction:
    case Centre:
    case SetPan:
    case PanningSpin:
    case SeparationSpin:
        return enabled ? zik::ustring() : kITOnly;
    case FadeOut:
        // Answered first because the line below divides by the fade-out. A value of 256 gives
        // 32768 / 256 = 128 ticks.
        if (instrument->m_FadeOut == 0)
            return u"Fade disabled";
        std::snprintf(text, sizeof(text), "%u ticks (Higher value <-> Faster fade out)", 32768u / instrument->m_FadeOut);
        return Wide(text);
    case GlobalVolume:
        return enabled ? FormatDecibels(instrument->m_GlobalVolume, 64) : kITOnly;
    case Panning:
        return enabled ? FormatPanning(int(instrument->m_Panning)) : kITOnly;
    case MidiChannel:
        return u"Mapped: MIDI channel corresponds to pattern channel modulo 16";
    case MidiProgram:
    case MidiBank:
    {
        // The program the instrument selects, named as the plug-in names it; banks count 128 programs each.
        IMixPlugin *plugin = m_Song.GetPluginForInstrument(m_Instrument);
        const int program = instrument->m_MidiProgram;
        // Program numbers are stored from 1, with 0 or less meaning none selected.
        if (!plugin || program <= 0)
            return {};
        const int bank = instrument->m_MidiBank;
        // Banks count from 1 too, and 0 is treated like bank 1. Bank 1 with program 1 gives index
        // 0; bank 2 with program 1 gives 2 * 128 + 1 - 129 = 128, the first program of the second
        // bank.
        return plugin->GetProgramLabel(bank < 2 ? program - 1 : bank * 128 + program - 129);
    }
    case 2110:
        return enabled ? zik::ustring() : u"No Plugin Loaded";
    case 2278:
    case 2279:
        if (!enabled)
            return kNativeOnly;
        std::snprintf(text, sizeof(text), "Tempo Range: %u - %u", m_Song.GetModSpecifications().tempoMinBPM / 10000,
                      m_Song.GetModSpecifications().tempoMaxBPM / 10000);
        return Wide(text);
    case 2307:
    case 2308:
        if (instrument->m_MixPlugin == 0 || instrument->m_MixPlugin > kMaxMixPlugins)
            return {};
        if (m_Song.m_CompatFlags.Test(2))
            return u"To enable, clear Plugin volume command bug emulation flag from Song Properties";
        return id == 2307 ? zik::ustring(u"Volume commands (vxx) next to a note are sent as note velocity instead.")
                          : zik::ustring();
    case 2439:
        return u"Set this to the actual Pitch Wheel Depth used in your plugin on this channel.";
    case VolumeVariation:
    case PanningVariation:
    case CutoffVariation:
    case ResonanceVariation:
    {
        if (!enabled)
            return (id == CutoffVariation || id == ResonanceVariation) ? kNativeOnly : kITOnly;
        // The doubled percent sign must survive the first formatting, which copies this text
        // unchanged, to become a single one in the second.
        const char *what = id == VolumeVariation    ? "%% volume"
                           : id == PanningVariation ? " panning"
                           : id == CutoffVariation  ? " cutoff"
                                                    : " resonance";
        const int value = id == VolumeVariation    ? instrument->m_VolumeRandomVariation
                          : id == PanningVariation ? instrument->m_PanningRandomVariation
                          : id == CutoffVariation  ? instrument->m_CutoffRandomVariation
                                                   : instrument->m_ResonanceRandomVariation;
        char format[32];
        // Formats twice: this call builds the format and the next one fills in the number. For a
        // volume variation of 10 the format is "%d%% volume variation" and the tip ends up as a
        // plus-minus sign followed by "10% volume variation".
        std::snprintf(format, sizeof(format), "%%d%s variation", what);
        std::snprintf(text, sizeof(text), format, value);
        return u"\u00B1" + Wide(text);
    }
    case Cutoff:
        if (!enabled)
            return kITOnly;
        std::snprintf(text, sizeof(text), "%u", unsigned(instrument->m_FilterCutoff & 0x7F));
        return Wide(text);
    case Resonance:
    {
        if (!enabled)
            return kITOnly;
        const int r = instrument->m_FilterResonance & 0x7F;
        // Maps 0..127 to 0..24 dB; adding 64, half the divisor, rounds to the nearest. 64 gives
        // 1600 / 128 = 12, and 127 gives 3112 / 128 = 24.
        std::snprintf(text, sizeof(text), "%u (%i dB)", unsigned(r), (r * 24 + 64) / 128);
        return Wide(text);
    }
    case NewInstrument:
        return u"Insert Instrument (Hold Shift to duplicate)";
    case Import:
        return u"Import Instrument";
    case Save:
        return u"Save Instrument";
    case Play:
        return u"Play Instrument";
    default:
        return {};
    }
}

// ---- undo and broadcasts

bool InstrumentPaneModel::PrepareUndo(const char *description)
{
    // Set even if the host then records nothing, so PrepareFieldUndo will not try again while the
    // flag stays set.
    m_EditUndoStarted = true;
    return m_Host.PrepareUndo(m_Instrument, description);
}

// Used by fields that report a change with each keystroke: the first change records the old state
// and later ones join that step.
void InstrumentPaneModel::PrepareFieldUndo(const char *description)
{
    if (!m_EditUndoStarted)
        PrepareUndo(description);
}

// The slider's counterpart of PrepareFieldUndo with a flag of its own, so one drag becomes one
// step. It asks the host directly and leaves the flag for typed edits alone.
void InstrumentPaneModel::PrepareSliderUndo(const char *description)
{
    if (m_SliderUndoStarted)
        return;
    m_SliderUndoStarted = true;
    m_Host.PrepareUndo(m_Instrument, description);
}

// The hint carries the instrument number above ItemShift and the kind of change in its low ten
// bits; the mask keeps a larger type from spilling into the number.
void InstrumentPaneModel::Broadcast(std::uint32_t type, bool fromPane)
{
    m_Host.SetModified();
    m_Host.UpdateAllViews(UpdateHint((std::uint32_t(m_Instrument) << UpdateHint::ItemShift) | (type & 0x3FF)),
                          fromPane);
}

// ---- text fields

bool InstrumentPaneModel::SetText(char (&field)[32], const zik::ustring &text, const char *description)
{
    // Converted to the locale's bytes before measuring, because the field's limit counts bytes and
    // not characters.
    std::string value = zik::FromWide(zik::Charset::Locale, text);
    // Only what the field can hold counts, so that typing past the end is no change.
    value.resize(std::min(value.size(), sizeof(field) - 1));
    if (value == FixedText(field))
        return false;
    PrepareFieldUndo(description);
    // Building the whole field first means the store overwrites all 32 bytes, so no remains of a
    // longer old text stay behind the new one.
    char stored[32] = {};
    std::memcpy(stored, value.data(), value.size());
    std::memcpy(field, stored, sizeof(stored));
    Broadcast(0x1C0);
    return true;
}

bool InstrumentPaneModel::SetName(const zik::ustring &text)
{
    Instrument *instrument = CurrentInstrument();
    return instrument && SetText(instrument->m_Name, text, "Set Name");
}

bool InstrumentPaneModel::SetFileName(const zik::ustring &text)
{
    Instrument *instrument = CurrentInstrument();
    return instrument && SetText(instrument->m_FileName, text, "Set Filename");
}

// ---- numbers

bool InstrumentPaneModel::SetFadeOut(int value)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return false;
    // Clamped instead of refused: in an IT song 9000 becomes 8192. A typed value that clamps to
    // the present one is no change and records no undo.
    const std::uint32_t v = static_cast<std::uint32_t>(std::clamp(value, 0, Layout().fadeOutMax));
    if (v == instrument->m_FadeOut)
        return false;
    PrepareFieldUndo("Set Fade Out");
    StoreShared(instrument->m_FadeOut, v);
    Broadcast(0x190);
    return true;
}

// Gives the multiple of 32 nearest to the typed number, or -1 if there is nothing to correct:
// another format, text that is not a plain number, or a result the instrument already has. Nothing
// is stored here.
int InstrumentPaneModel::RoundedFadeOut(const zik::ustring &text) const
{
    const Instrument *instrument = CurrentInstrument();
    // Nine digits at most keep the sum below 2^32, so the loop cannot overflow.
    if (!instrument || m_Song.GetType() != MOD_TYPE_IT || text.empty() || text.size() > 9)
        return -1;
    std::uint32_t v = 0;
    for (char16_t c : text)
    {
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    // 100 gives 116 with the low five bits cleared, which is 96; 112 lies halfway and goes up to
    // 128.
    const std::uint32_t rounded = (v + 16) & ~std::uint32_t(31);
    return rounded != instrument->m_FadeOut ? int(rounded) : -1;
}

bool InstrumentPaneModel::SetGlobalVolume(int value)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return false;
    const std::uint32_t v = static_cast<std::uint32_t>(std::clamp(value, 0, 64));
    if (v == instrument->m_GlobalVolume)
        return false;
    PrepareFieldUndo("Set Global Volume");
    {
        // The voices are the player's: which instrument and sample they play is read under the lock too.
        AudioCriticalSection lock;
        StoreShared(instrument->m_GlobalVolume, v);
        for (PlaybackChannel &voice : m_Song.m_PlayState.channels)
        {
            if (voice.instrument != instrument)
                continue;
            // A voice keeps the product of sample and instrument volume, so it has to be worked
            // out anew for each one: a sample at 48 with the instrument at 32 gives 48 * 32 / 64 =
            // 24. A voice without a sample counts as full volume, 64.
            const std::uint32_t sampleVolume = voice.sample ? voice.sample->m_GlobalVolume : 64;
            StoreShared(voice.instrumentVolume, (sampleVolume * v) / 64);
        }
    }
    Broadcast(0x190);
    return true;
}

bool InstrumentPaneModel::SetPanning(int shown)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return false;
    // The comparison and the store below use the 0..256 scale, so an IT value is converted first:
    // 32 becomes 128.
    const int typed = (m_Song.GetType() & MOD_TYPE_IT) ? shown * 4 : shown;
    const std::uint32_t v = static_cast<std::uint32_t>(std::clamp(typed, 0, 256));
    if (v == instrument->m_Panning)
        return false;
    PrepareFieldUndo("Set Panning");
    StoreShared(instrument->m_Panning, v);
    Broadcast(0x190);
    return true;
}

bool InstrumentPaneModel::SetPanFlag(bool on)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return false;
    // Recorded without comparing with the present flag, so each call makes a step of its own.
    m_Host.PrepareUndo(m_Instrument, "Toggle Panning");
    StoreShared(instrument->m_Flags, on ? (instrument->m_Flags | InstrumentFlag::Panning)
                                        : (instrument->m_Flags & ~InstrumentFlag::Panning));
    if (on && (m_Song.GetType() & kITTypes))
    {
        // The note map may name samples the song does not have, so each number is checked against
        // the sample count before the array is read, here and in the loop below.
        const std::set<std::uint16_t> samples = instrument->ReferencedSamples();
        const auto pansItself = [this](std::uint16_t s)
        { return s <= m_Song.GetNumSamples() && (m_Song.m_Samples[s].m_Flags & SampleFlag::Panning); };
        // The question appears only if at least one sample has its own panning. Declining keeps
        // the samples as they are, while the instrument's flag stays set either way.
        if (std::any_of(samples.begin(), samples.end(), pansItself) &&
            m_Host.ConfirmYesNo(u"Some of the samples used in the instrument have \"Set Pan\" enabled. Sample panning "
                                u"overrides instrument panning for the notes associated with such samples. Do you "
                                u"wish to disable panning from those samples so that the instrument pan setting is "
                                u"effective for the whole instrument?"))
        {
            for (std::uint16_t s : samples)
            {
                if (s <= m_Song.GetNumSamples())
                    StoreShared(m_Song.m_Samples[s].m_Flags, m_Song.m_Samples[s].m_Flags & ~SampleFlag::Panning);
            }
            // Sample flags changed as well, so the views get a hint of their own besides the
            // instrument's broadcast below.
            m_Host.UpdateAllViews(UpdateHint(0x111), true);
        }
    }
    Broadcast(0x190);
    return true;
}

// Shared by the choice lists: each selection is a finished edit and records its own undo step,
// unlike typing or dragging. The upper bound protects the one-byte field; callers check the
// tighter limit of their list first, while negative values, such as an empty selection, are
// refused here.
bool InstrumentPaneModel::ComboEdit(std::uint8_t Instrument::*field, int value, const char *description)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument || value < 0 || value > 255 || instrument->*field == value)
        return false;
    m_Host.PrepareUndo(m_Instrument, description);
    StoreShared(instrument->*field, value);
    Broadcast(0x190);
    return true;
}

bool InstrumentPaneModel::SetNewNoteAction(int index)
{
    return index <= 3 && ComboEdit(&Instrument::m_NewNoteAction, index, "Set New Note Action");
}

bool InstrumentPaneModel::SetDuplicateCheckType(int index)
{
    return index <= 4 && ComboEdit(&Instrument::m_DuplicateCheckType, index, "Set Duplicate Check Type");
}

bool InstrumentPaneModel::SetDuplicateCheckAction(int index)
{
    return index <= 2 && ComboEdit(&Instrument::m_DuplicateCheckAction, index, "Set Duplicate Check Action");
}

bool InstrumentPaneModel::SetCentre(int index)
{
    // 120 notes, counted from 0.
    return index <= 119 && ComboEdit(&Instrument::m_PitchPanCentre, index, "Set Pitch/Pan Center");
}

bool InstrumentPaneModel::SetResampling(int mode)
{
    return ComboEdit(&Instrument::m_ResamplingMode, mode, "Set Resampling");
}

// Refuses a value outside -32..32 instead of clamping it, so a half-typed number leaves the
// instrument alone.
bool InstrumentPaneModel::SetSeparation(int value)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument || value < -32 || value > 32 || instrument->m_PitchPanSeparation == value)
        return false;
    PrepareFieldUndo("Set Pitch/Pan Separation");
    StoreShared(instrument->m_PitchPanSeparation, value);
    Broadcast(0x190);
    return true;
}

// Returns the value the pane should show afterwards, or -1 without an instrument. Typed numbers
// are clamped to 0..2000, whereas a slider position outside that range changes nothing and yields
// the stored value.
int InstrumentPaneModel::SetRamping(int value, bool fromSlider)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return -1;
    if (fromSlider && (value < 0 || value > 2000))
        return instrument->m_VolumeRamping;
    const int v = std::clamp(value, 0, 2000);
    if (v != instrument->m_VolumeRamping)
    {
        // The source of the change decides which undo flag applies, so a drag and a typed entry
        // become separate steps.
        if (fromSlider)
            PrepareSliderUndo("Set Ramping");
        else
            PrepareFieldUndo("Set Ramping");
        StoreShared(instrument->m_VolumeRamping, v);
        Broadcast(0x190);
    }
    return v;
}

bool InstrumentPaneModel::SetFilterMode(int data)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return false;
    // Narrowed before comparing, since the field is one byte: -1 from the list becomes 255.
    const auto mode = static_cast<std::uint8_t>(data);
    if (instrument->m_FilterMode == mode)
        return false;
    m_Host.PrepareUndo(m_Instrument, "Set Filter Mode");
    StoreShared(instrument->m_FilterMode, mode);
    Broadcast(0x190);
    // Voices take over a definite mode at once. The unchanged setting imposes none, so they keep
    // the mode they have.
    if (mode != Instrument::FilterModeUnchanged)
    {
        AudioCriticalSection lock;
        for (PlaybackChannel &voice : m_Song.m_PlayState.channels)
        {
            if (voice.instrument == instrument)
                StoreShared(voice.filterMode, mode);
        }
    }
    return true;
}

// Switches the top bit only, so the cutoff value survives being turned off and on again. Sounding
// voices get the stored value when it is on and 127, fully open, when it is off.
bool InstrumentPaneModel::ToggleCutoff(bool on)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return false;
    m_Host.PrepareUndo(m_Instrument, "Toggle Cutoff");
    {
        AudioCriticalSection lock;
        StoreShared(instrument->m_FilterCutoff,
                    on ? (instrument->m_FilterCutoff | 0x80) : (instrument->m_FilterCutoff & 0x7F));
        for (PlaybackChannel &voice : m_Song.m_PlayState.channels)
        {
            if (voice.instrument == instrument)
                StoreShared(voice.cutoff, on ? (instrument->m_FilterCutoff & 0x7F) : 0x7F);
        }
    }
    Broadcast(0x190);
    return true;
}

// Works like ToggleCutoff, but a voice whose resonance is switched off goes to 0, since no
// resonance is the neutral setting.
bool InstrumentPaneModel::ToggleResonance(bool on)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument)
        return false;
    m_Host.PrepareUndo(m_Instrument, "Toggle Resonance");
    {
        AudioCriticalSection lock;
        StoreShared(instrument->m_FilterResonance,
                    on ? (instrument->m_FilterResonance | 0x80) : (instrument->m_FilterResonance & 0x7F));
        for (PlaybackChannel &voice : m_Song.m_PlayState.channels)
        {
            if (voice.instrument == instrument)
                StoreShared(voice.resonance, on ? (instrument->m_FilterResonance & 0x7F) : 0);
        }
    }
    Broadcast(0x190);
    return true;
}

// Shared by the variation sliders. A position outside 0..maximum is ignored, and the undo step is
// shared by the whole drag.
bool InstrumentPaneModel::SliderEdit(std::uint8_t Instrument::*field, int value, int maximum, const char *description)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument || value < 0 || value > maximum || instrument->*field == value)
        return false;
    PrepareSliderUndo(description);
    StoreShared(instrument->*field, value);
    Broadcast(0x190);
    return true;
}

bool InstrumentPaneModel::SetVolumeVariation(int value)
{
    return SliderEdit(&Instrument::m_VolumeRandomVariation, value, 100, "Set Volume Random Variation");
}

bool InstrumentPaneModel::SetPanningVariation(int value)
{
    return SliderEdit(&Instrument::m_PanningRandomVariation, value, 64, "Set Panning Random Variation");
}

bool InstrumentPaneModel::SetCutoffVariation(int value)
{
    return SliderEdit(&Instrument::m_CutoffRandomVariation, value, 64, "Set Cutoff Random Variation");
}

bool InstrumentPaneModel::SetResonanceVariation(int value)
{
    return SliderEdit(&Instrument::m_ResonanceRandomVariation, value, 64, "Set Resonance Random Variation");
}

// Brings sounding voices up to date after a slider move. The caller must have made sure that there
// is a current instrument: with none, voices without an instrument would match and the null
// pointer would be read.
void InstrumentPaneModel::UpdateVoiceFilters(bool cutoff, bool resonance)
{
    const Instrument *instrument = CurrentInstrument();
    AudioCriticalSection lock;
    for (PlaybackChannel &voice : m_Song.m_PlayState.channels)
    {
        if (voice.instrument != instrument)
            continue;
        // While the switch is off the stored value may change, but the voices keep theirs;
        // ToggleCutoff hands it to them when it is turned on.
        if (cutoff && (instrument->m_FilterCutoff & 0x80))
            StoreShared(voice.cutoff, instrument->m_FilterCutoff & 0x7F);
        if (resonance && (instrument->m_FilterResonance & 0x80))
            StoreShared(voice.resonance, instrument->m_FilterResonance & 0x7F);
    }
}

bool InstrumentPaneModel::SetCutoff(int value)
{
    Instrument *instrument = CurrentInstrument();
    if (!instrument || value < 0 || value > 127 || (instrument->m_FilterCutoff & 0x7F) == value)
        return false;
    PrepareSliderUndo("Set Cutoff");
    // The switch bit is kept: with 0xC0 stored, a value of 32 gives 0xA0. Moving the slider
    // therefore never turns the filter on or off.
    StoreShared(instrument->m_FilterCutoff, (instrument->m_FilterCutoff & 0x80) | value);
    Broadcast(0x190);
    UpdateVoiceFilters(true, false);
    return true;
}

bool InstrumentPaneModel::SetResonance(int value)
{
    Instrument *instrument = CurrentInstrument();
    // Only the lower seven bits are compared, since the top bit belongs to the switch and not to
    // the slider.
    if (!instrument || value < 0 || value > 127 || (instrument->m_FilterResonance & 0x7F) == value)
        return false;
    PrepareSliderUndo("Set Resonance");
    StoreShared(instrument->m_FilterResonance, (instrument->m_FilterResonance & 0x80) | value);
    Broadcast(0x190);
    UpdateVoiceFilters(false, true);
    return true;
}

// Replaces the current instrument with one from another song. A song without instruments first
// gets room for one, and madeFirst tells the caller so; it ends up false whenever the copy fails.
bool InstrumentPaneModel::CopyFromSong(const CSoundFile *source, INSTRUMENTINDEX number, bool &madeFirst)
{
    madeFirst = false;
    if (!source || number == 0 || number > source->GetNumInstruments() || number >= kMaxInstruments ||
        !source->m_Instruments[number])
        return false;
    // The copy takes the audio lock only for its swaps: copying the samples under it would make the song drop
    // out for as long.
    if (m_Song.GetNumInstruments() == 0)
    {
        // The player reads the instrument count too, so it changes under the lock. The block ends
        // before the copy, which releases the lock again.
        AudioCriticalSection lock;
        m_Song.m_NumInstruments = 1;
        m_Instrument = 1;
        madeFirst = true;
    }
    if (m_Instrument == 0)
        m_Instrument = 1;
    // The result is remembered because only a step recorded here may be taken back below;
    // otherwise a failed copy would delete the step of an earlier edit.
    const bool prepared = m_Host.PrepareUndo(m_Instrument, "Replace Instrument");
    if (m_Song.CopyInstrumentFromSong(m_Instrument, *source, number))
        return true;
    if (prepared)
        m_Host.DeleteNewestUndoStep(m_Instrument);
    if (madeFirst)
    {
        // Nothing was copied: the song has no instruments again.
        AudioCriticalSection lock;
        m_Song.m_NumInstruments = 0;
        madeFirst = false;
    }
    return false;
}
