#pragma once

// The editor of an OPL FM patch, shown by the sample view in place of the waveform for OPL samples: the two
// operators (modulator and carrier) with sliders, check boxes and waveform lists. Every change goes straight into
// the sample's patch, announced to the owner before (view request 25, undo) and after (24, update).

#include "soundlib/model/ModType.h"
#include "soundlib/model/Sample.h"

#include <QWidget>

#include <array>
#include <map>
#include <string>

class CSoundFile;
class QCheckBox;
class QComboBox;
class QSlider;

namespace OPLPanel
{
// Control ids: the feedback slider, then each operator's seven sliders; the check boxes; the waveform lists.
enum : int
{
    idFeedback = 1501,
    idAttack0 = 1502, // + 7 for the carrier, likewise for the other sliders
    idDecay0 = 1503,
    idSustainLevel0 = 1504,
    idRelease0 = 1505,
    idVolume0 = 1506,
    idKeyScale0 = 1507,
    idMultiplier0 = 1508,
    idAdditive = 1701,
    idSustainOn0 = 1702, // + 4 for the carrier
    idScaleEnv0 = 1703,
    idVibrato0 = 1704,
    idTremolo0 = 1705,
    idWaveform0 = 1201,
};

struct Operator
{
    int attack = 0, decay = 0, sustainLevel = 0, release = 0, volume = 0, keyScale = 0, multiplier = 0, waveform = 0;
    bool sustainOn = false, scaleEnvelope = false, vibrato = false, tremolo = false;
    bool operator==(const Operator &) const = default;
};

// The patch as the controls show it: rates and levels run "more is faster / louder".
struct Controls
{
    bool additive = false;
    int feedback = 0;
    std::array<Operator, 2> op{};
    bool operator==(const Controls &) const = default;
};

Controls FromPatch(const OPLPatch &patch);
OPLPatch ToPatch(const Controls &controls);
// The tip of a slider at a position; empty for other controls.
std::string SliderTip(int id, int value);
// How many waveforms the list offers: S3M only knows the first four, unless the patch already uses another.
int WaveformCount(MODTYPE type, int waveform);
} // namespace OPLPanel

class OPLInstrDlg final : public QWidget
{
public:
    OPLInstrDlg(QWidget &owner, const CSoundFile &song);

    // Shows the sample's patch and edits it from now on.
    void ShowPatch(Sample &sample);
    QSize MinimumSize() const { return m_MinSize; }

    QSlider *Slider(int id) const;
    QCheckBox *Check(int id) const;
    QComboBox *Waveform(int op) const { return m_Waveform[op]; }

private:
    void OnChange();

    QWidget &m_Owner;
    const CSoundFile &m_Song;
    Sample *m_Sample = nullptr;
    std::map<int, QSlider *> m_Sliders;
    std::map<int, QCheckBox *> m_Checks;
    std::array<QComboBox *, 2> m_Waveform{};
    QSize m_MinSize;
    bool m_Loading = false;
};
