#pragma once

// The instrument pane without its window: which controls a format enables, the texts the controls show for the
// current instrument (filter frequency, tool tips) and every edit of the general settings, each compared with
// what is stored, recorded as one undo step per field edit or slider drag, written so that the player never
// reads a torn value, followed by the voices that play the instrument, and broadcast. The window
// (CCtrlInstruments) only moves values between its controls and this model, so all of it is tested headless.

#include "common/Types.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/UpdateHint.h"

#include <cstdint>
#include <string>

class CModDoc;

// What the pane needs of the document: the instrument histories, the modified flag, broadcasts, new slots and
// questions to the user. The module document's form forwards to CModDoc.
class IInstrumentEditHost
{
public:
    virtual ~IInstrumentEditHost() = default;
    // Saves an undo step of the whole instrument (dropping its redo steps); false when none was kept.
    virtual bool PrepareUndo(INSTRUMENTINDEX slot, const char *description) = 0;
    // Drops the newest undo step of the slot again (what it was made for did not happen).
    virtual void DeleteNewestUndoStep(INSTRUMENTINDEX slot) = 0;
    virtual void SetModified() = 0;
    // Broadcasts the hint; fromPane leaves out the pane that made the change.
    virtual void UpdateAllViews(UpdateHint hint, bool fromPane) = 0;
    // A new instrument (a copy of copyFrom when that is not 0xFFFF); 0xFFFF when none could be made.
    virtual INSTRUMENTINDEX AddInstrument(INSTRUMENTINDEX copyFrom) = 0;
    // A Yes/No question; true for Yes.
    virtual bool ConfirmYesNo(const zik::ustring &text) = 0;
    // The song is about to get its first instrument: its samples may become instruments first (asked); false
    // when the user cancels.
    virtual bool OfferSampleConversion() { return true; }
    // The document's file name without folder and extension; empty for a song never saved.
    virtual zik::ustring DocumentBaseName() const = 0;
    virtual CModDoc *ModDoc() { return nullptr; }
};

class ModDocInstrumentHost final : public IInstrumentEditHost
{
public:
    ModDocInstrumentHost(CModDoc &document, const void *pane) : m_Doc(document), m_Pane(pane) {}
    bool PrepareUndo(INSTRUMENTINDEX slot, const char *description) override;
    void DeleteNewestUndoStep(INSTRUMENTINDEX slot) override;
    void SetModified() override;
    void UpdateAllViews(UpdateHint hint, bool fromPane) override;
    INSTRUMENTINDEX AddInstrument(INSTRUMENTINDEX copyFrom) override;
    bool ConfirmYesNo(const zik::ustring &text) override;
    bool OfferSampleConversion() override;
    zik::ustring DocumentBaseName() const override;
    CModDoc *ModDoc() override { return &m_Doc; }

private:
    CModDoc &m_Doc;
    const void *m_Pane;
};

// Which controls the format (and the current instrument) enables.
struct InstrumentPaneLayout
{
    bool groupA = false; // XM, IT or native, with instruments
    bool groupB = false; // IT or native, with instruments
    bool groupN = false; // native, with instruments
    bool isIT = false;   // panning shown as a quarter
    int nameLength = 0, fileNameLength = 0;
    int fadeOutMax = 32767;
    int panningMax = 256;
    // The controls enabled in native songs, elsewhere only while the instrument uses them.
    bool cutoffVariation = false, resonanceVariation = false, filterMode = false, resampling = false,
         ramping = false;
};

// Control ids of the pane, shared by the model's tool tips and the window.
namespace InstrumentPaneId
{
inline constexpr std::uint32_t Ramping = 1102, FadeOut = 1107, GlobalVolume = 1108, Panning = 1109,
                               MidiProgram = 1110, MidiBank = 1111, Separation = 1115;
inline constexpr std::uint32_t NewNoteAction = 1201, DuplicateCheck = 1202, DuplicateAction = 1203, Centre = 1204,
                               MidiChannel = 1205, Plugin = 1206, Resampling = 1207, FilterMode = 2238;
inline constexpr std::uint32_t FilterText = 1310;
inline constexpr std::uint32_t VolumeVariation = 1501, PanningVariation = 1502, Cutoff = 1503, Resonance = 1504,
                               RampingSlider = 1505, CutoffVariation = 1506, ResonanceVariation = 1507;
inline constexpr std::uint32_t SetPan = 1701, CutoffEnabled = 1702, ResonanceEnabled = 1703;
inline constexpr std::uint32_t RampingSpin = 1851, PanningSpin = 1859, SeparationSpin = 1862;
inline constexpr std::uint32_t Name = 2034, FileName = 2035, Number = 2065, Tuning = 2277;
inline constexpr std::uint32_t NewInstrument = 2060, Import = 2061, Save = 2062, Play = 2063, SaveAll = 2059,
                               SaveCurrent = 2080, Duplicate = 32894, EditSampleMap = 32886, Next = 32796,
                               Previous = 32797;
} // namespace InstrumentPaneId

class InstrumentPaneModel
{
public:
    InstrumentPaneModel(CSoundFile &song, IInstrumentEditHost &host) : m_Song(song), m_Host(host) {}

    CSoundFile &Song() const { return m_Song; }
    IInstrumentEditHost &Host() const { return m_Host; }
    INSTRUMENTINDEX Current() const { return m_Instrument; }
    void SetCurrent(INSTRUMENTINDEX n) { m_Instrument = n; }
    // The current instrument when its slot exists and lies within the count, else null.
    Instrument *CurrentInstrument() const;

    InstrumentPaneLayout Layout() const;
    // The text under the filter sliders.
    zik::ustring FilterText() const;
    // The tool tip of a control (`enabled` as the window shows it); empty when it has none.
    zik::ustring ToolTip(std::uint32_t id, bool enabled) const;
    // What the panning field shows for the stored panning (a quarter in IT).
    int PanningShown() const;

    // ---- Undo grouping: one step from gaining the focus to leaving a field, one per slider drag.
    void BeginFieldEdit() { m_EditUndoStarted = false; }
    void EndSliderDrag() { m_SliderUndoStarted = false; }
    // Prepares a step of the whole current instrument; marks the field edit as having one.
    bool PrepareUndo(const char *description);

    // ---- Edits. Each answers whether the instrument changed (it then was broadcast).
    bool SetName(const zik::ustring &text);
    bool SetFileName(const zik::ustring &text);
    bool SetFadeOut(int value);
    // Leaving the fade-out field in IT: the typed value rounded to a multiple of 32, -1 when the field stays.
    int RoundedFadeOut(const zik::ustring &text) const;
    bool SetGlobalVolume(int value);
    // The value as the field shows it (a quarter in IT).
    bool SetPanning(int shown);
    // Sets the panning flag; with samples of the instrument that pan themselves, asks whether they stop.
    bool SetPanFlag(bool on);
    bool SetNewNoteAction(int index);
    bool SetDuplicateCheckType(int index);
    bool SetDuplicateCheckAction(int index);
    bool SetSeparation(int value);
    bool SetCentre(int index);
    // Typed (clamped) or from the slider; the value stored, -1 without a current instrument.
    int SetRamping(int value, bool fromSlider);
    bool SetResampling(int mode);
    bool SetFilterMode(int data);
    bool ToggleCutoff(bool on);
    bool ToggleResonance(bool on);
    // Slider positions: outside their range nothing happens.
    bool SetVolumeVariation(int value);
    bool SetPanningVariation(int value);
    bool SetCutoffVariation(int value);
    bool SetResonanceVariation(int value);
    bool SetCutoff(int value);
    bool SetResonance(int value);

    // ---- Plug-in and MIDI settings (InstrumentPaneModelPlugin.cpp).
    // The mix plug-in number 0..250; larger ones are ignored.
    bool SetPlugin(int plugin);
    // After an instrument plug-in was assigned: a channel of 0 becomes 1 and a depth of 0 becomes 2 (no undo step,
    // no hint); the sample map is emptied, after asking when a sample it uses holds data. True when the channel
    // changed, so that the pane shows it.
    bool PrepareForInstrumentPlugin();
    bool SetMidiChannel(int channel);
    // The typed program 0..128 (0 none); other values are left to LeaveMidiProgram.
    bool SetMidiProgram(int program);
    // Leaving the program field: a number above 128 names a bank and a program; false when nothing was split.
    bool LeaveMidiProgram(int typed);
    bool SetMidiBank(int bank);
    // Held within the format's range (0..36 in XM, -128..127 elsewhere).
    bool SetPitchWheelDepth(int depth);
    int PitchWheelDepthMin() const;
    int PitchWheelDepthMax() const;
    // "Volume commands with note are Velocities" as the box shows it.
    bool SetVelocityFromVolume(bool velocities);
    bool SetVolumeHandling(int handling);
    // Whether the volume-handling controls apply: a plug-in is chosen and the MIDI CC bug emulation is off.
    bool VolumeHandlingEnabled(int plugin) const;
    // Sets the instrument's tuning (null: none) under the audio mutex with an undo step.
    bool SetTuning(Tuning *tuning);
    // "Loop Tempo" switched for the current instrument or, with allInstruments, every one: on, each unlocked one
    // gets the typed tempo (tempo x 10000; 0 for the song's default tempo) and keeps a lock it has; off clears
    // the locks. The tempo the field then shows.
    std::uint32_t SwitchTempoLock(bool on, std::uint32_t typed, bool allInstruments);
    // The typed lock tempo (tempo x 10000), held within the format's range.
    bool SetTempoLock(std::uint32_t typed);
    // The format's tempo range, tempo x 10000.
    std::uint32_t TempoLockMin() const;
    std::uint32_t TempoLockMax() const;

    // Copies instrument `number` of another song into the current slot (a first slot for a song without
    // instruments) under the audio lock; false when there is nothing to copy. `madeFirst` tells whether the count
    // was raised.
    bool CopyFromSong(const CSoundFile *source, INSTRUMENTINDEX number, bool &madeFirst);

    // Marks the document modified and broadcasts the instrument hint of the current instrument.
    void Broadcast(std::uint32_t type, bool fromPane = true);

private:
    bool SliderEdit(std::uint8_t Instrument::*field, int value, int maximum, const char *description);
    bool ComboEdit(std::uint8_t Instrument::*field, int value, const char *description);
    void PrepareSliderUndo(const char *description);
    void PrepareFieldUndo(const char *description);
    bool SetText(char (&field)[32], const zik::ustring &text, const char *description);
    void UpdateVoiceFilters(bool cutoff, bool resonance);

    CSoundFile &m_Song;
    IInstrumentEditHost &m_Host;
    INSTRUMENTINDEX m_Instrument = 0;
    bool m_EditUndoStarted = false;
    bool m_SliderUndoStarted = false;
};

// Stores a scalar the player reads while it plays. The player reads these fields plainly, under the audio lock, at
// many places; an atomic store beside such reads would still be a data race, so the store takes the lock (it is
// recursive: callers that walk the voices hold it already).
template <typename T, typename V>
inline void StoreShared(T &field, V value)
{
    AudioCriticalSection lock;
    field = static_cast<T>(value);
}
