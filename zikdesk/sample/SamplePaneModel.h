#pragma once

// The sample pane without its window: which controls a format enables and with which ranges and items, the texts
// the controls show for the current sample, and every edit the user makes through them (name, volumes, panning,
// tuning, auto-vibrato, keep-on-disk, loop types and points), each validated, recorded as an undo step and
// broadcast. The window (CCtrlSamples) only moves texts between its controls and this model, so everything here
// is tested without a display.
//
// One undo step per field edit: the first change after BeginFieldEdit (the field got the focus) prepares the
// step, later changes of the same edit reuse it. Commands that prepare a step of their own mark it the same way.

#include "common/Types.h"
#include "soundlib/Sndfile.h"
#include "soundlib/edit/SampleOperations.h"
#include "zikdesk/sample/SampleEditHost.h"

#include <cstdint>
#include <vector>

struct SamplePaneItem
{
    zik::ustring text;
    int data = 0;
};

// What the format (and the current sample) allows.
struct SamplePaneLayout
{
    bool finetuneFormat = false; // transpose and finetune stored instead of a C-5 rate
    zik::ustring pitchLabel;     // "Finetune" or "Freq. (Hz)"
    int nameLength = 0, fileNameLength = 0;
    bool fileNameEnabled = false;
    std::vector<SamplePaneItem> loopTypes; // "Off", "On", and "Bidi" where ping-pong loops exist
    bool loopEnabled = false;              // loop controls and the processing buttons: not for OPL samples
    bool sustainEnabled = false;
    bool vibratoEnabled = false;
    int sweepMax = 255, depthMax = 32, rateMax = 64;
    bool globalVolumeEnabled = false;
    bool setPanEnabled = false;
    bool panningEnabled = false;
    int panningMax = 64;
    bool transposeEnabled = true;
    bool keepOnDiskEnabled = false;
};

// What the controls show for the current sample.
struct SamplePaneTexts
{
    zik::ustring info; // "16-bit mono, len: 1,234" or "OPL instrument"
    zik::ustring name, fileName;
    zik::ustring volume, globalVolume, panning, pitch;
    bool panFlag = false;
    bool keepOnDisk = false;
    int transposeIndex = 0; // 0..119
    std::vector<SamplePaneItem> vibratoTypes;
    int vibratoIndex = -1;
    zik::ustring sweep, depth, rate;
    int loopType = 0, sustainType = 0;
    zik::ustring loopStart, loopEnd, sustainStart, sustainEnd;
};

// A range of the sample view's selection; valid false means none (the whole sample).
struct SampleSelection
{
    std::uint32_t start = 0, end = 0;
    bool valid = false;
};

// The loop point a spin moves.
enum class LoopPoint
{
    LoopStart,
    LoopEnd,
    SustainStart,
    SustainEnd,
};

class SamplePaneModel
{
public:
    SamplePaneModel(CSoundFile &song, ISampleEditHost &host) : m_Song(song), m_Host(host) {}

    CSoundFile &Song() const { return m_Song; }
    ISampleEditHost &Host() const { return m_Host; }
    SAMPLEINDEX Current() const { return m_Sample; }
    Sample &CurrentSample() const { return m_Song.m_Samples[m_Sample]; }
    // A song without samples gets one; 0 and numbers above the count are refused. True when n is valid (it is
    // then current).
    bool SelectSample(SAMPLEINDEX n);

    SamplePaneLayout Layout() const;
    SamplePaneTexts Texts() const;
    // The transpose index the pitch of the current sample gives (0..119).
    int TransposeIndex() const;
    static bool IsFinetuneFormat(MODTYPE type);
    static std::vector<SamplePaneItem> ZoomItems();
    // "C-0" .. "B-9" of the current note name table; item i plays i - 48 semitones from C-5.
    static std::vector<zik::ustring> TransposeItems();
    static std::vector<SamplePaneItem> VibratoTypes(MODTYPE type, std::uint8_t current);

    // ---- The field edits. Each answers whether the sample changed.
    void BeginFieldEdit()
    {
        m_UndoPrepared = false;
        m_UndoDescription = nullptr;
        m_LastSpin = -1;
    }
    bool UndoPrepared() const { return m_UndoPrepared; }
    // A command prepared a step of its own: the field's next change starts another.
    void MarkUndoPrepared()
    {
        m_UndoPrepared = true;
        m_UndoDescription = nullptr;
        m_LastSpin = -1;
    }
    bool SetName(const zik::ustring &text);
    bool SetFileName(const zik::ustring &text);
    bool SetDefaultVolume(int value);
    bool SetGlobalVolume(int value);
    bool SetPanFlag(bool on);
    bool SetPanning(int value);
    // The finetune (finetune formats) or C-5 frequency typed into the pitch field.
    bool SetPitchValue(int value);
    // One step of the pitch spin: `cents` of frequency in frequency formats, one finetune unit (one sixteenth of
    // a semitone in MOD) otherwise. The pitch field then shows PitchText().
    bool StepFinetune(int step, int cents);
    zik::ustring PitchText() const;
    // A transpose item's semitones relative to C-5.
    bool SetTranspose(int semitones);
    bool SetVibratoType(int type);
    bool SetVibratoDepth(int value);
    bool SetVibratoSweep(int value);
    bool SetVibratoRate(int value);
    // The keep-on-disk box: only samples with a stored path keep it. All: every sample, else the current one.
    void SetKeepOnDisk(bool keep, bool all);
    // Copies the sample's pitch into the voices that play it.
    void ApplyPitchToPlayingVoices();

    // ---- Loops.
    // Loop type 0 off, 1 on, 2 ping-pong; a loop switched on while empty takes the selection, or the whole sample.
    bool SetLoopType(bool sustain, int index, const SampleSelection &selection);
    // Typed points; refused while the loop is on and start >= end.
    bool SetLoopPoints(bool sustain, std::uint32_t start, std::uint32_t end, int typeIndex);
    // One click of a loop point spin (+1 towards the end, -1 towards the start): the point moves to the next
    // smooth join. Clicks on the same spin in a row make one undo step.
    bool StepLoopPoint(LoopPoint point, int direction);

    // ---- Crossfade of the loop seam.
    enum class CrossfadeStart
    {
        Ready,
        NoData,           // beep
        NoLoop,           // "Crossfade requires a sample loop to work."
        NoDataBeforeLoop, // "Crossfade requires the sample to have data before the loop start."
    };
    // Without a loop the selection becomes one; then a loop that is on, not empty and has audio before it must
    // exist.
    CrossfadeStart PrepareCrossfade(const SampleSelection &selection);
    // Fades the chosen loop (a length in 1/1000 % of it) with one undo step; false when nothing changed (a fade
    // under 2 frames, a loop that cannot be faded), telling a lack of memory for the faded copy apart.
    SampleEdit::EditResult Crossfade(std::uint32_t lengthPermille, int law, bool afterLoop, bool useSustain);

    // Takes the current sample one step back (or forth) in its history.
    bool UndoRedo(bool redo);

    // The tool tip of a control that explains its value (v, as the control shows it); empty for others.
    zik::ustring ToolTip(std::uint32_t id, int value) const;

    // Marks the document modified and broadcasts the hint for the current sample (fromPane: not to the pane).
    void SetModified(std::uint32_t hint, bool toAll, bool dataChanged);
    // Clamps the loops and refreshes the padding and the voices playing the sample.
    void RefreshLoops(Sample &sample);

private:
    // Prepares the field's undo step once per edit (always when `always`).
    void PrepareUndo(const char *description, bool always = false);
    bool SetVibratoValue(std::uint8_t Sample::*field, int value, int maximum, const char *description);
    void PropagateAutoVibrato();

    CSoundFile &m_Song;
    ISampleEditHost &m_Host;
    SAMPLEINDEX m_Sample = 1;
    bool m_UndoPrepared = false;
    // The edit the prepared step belongs to; a change of another field (spin clicks change fields without moving
    // the focus) gets a step of its own.
    const char *m_UndoDescription = nullptr;
    int m_LastSpin = -1;
};
