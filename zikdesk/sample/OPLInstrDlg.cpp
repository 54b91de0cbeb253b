/*
 * Converts the bytes of an OPL patch into control positions and back, and runs the panel that
 * edits them. ShowPatch decodes a sample's patch into the controls while m_Loading keeps their
 * signals quiet. After that, each change makes OnChange read all controls again, encode a whole
 * patch and store it if it differs. The controls are found by id, with a step of 7 between the
 * operators' sliders and 4 between their check boxes, and the constructor, ShowPatch, OnChange and
 * SliderTip all rely on that layout.
 */
#include "zikdesk/sample/OPLInstrDlg.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/views/ViewMessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>

#include <cstdio>

namespace OPLPanel
{
namespace
{
// Slider 0..3 to the register's bits 6..7 and back: none, 1.5, 3 and 6 dB per octave.
constexpr std::uint8_t KeyScaleCode[4] = {0x00, 0x80, 0x40, 0xC0};

// Searches the table backwards instead of shifting the bits down, because codes 0x40 and 0x80
// stand in swapped order. A byte of 0x8A masks to 0x80 and gives position 1. The low six bits
// belong to the volume and are ignored.
int KeyScaleSlider(std::uint8_t bits)
{
    for (int v = 0; v < 4; v++)
        if (KeyScaleCode[v] == (bits & 0xC0))
            return v;
    return 0;
}
} // namespace

// Bytes 0 to 9 come in pairs, modulator first and carrier second, so operator n finds its values
// at 0, 2, 4, 6 and 8 plus n. Byte 10 is shared: 0x0B means additive with feedback 5.
Controls FromPatch(const OPLPatch &patch)
{
    Controls c;
    c.additive = (patch[10] & 1) != 0;
    c.feedback = (patch[10] >> 1) & 7;
    for (int n = 0; n < 2; n++)
    {
        Operator &op = c.op[n];
        // The envelope fields are stored the other way round from the sliders, two to a byte. 0xF2
        // gives attack 15 - 15 = 0 and decay 15 - 2 = 13.
        op.attack = 15 - (patch[4 + n] >> 4);
        op.decay = 15 - (patch[4 + n] & 15);
        op.sustainLevel = 15 - (patch[6 + n] >> 4);
        op.release = 15 - (patch[6 + n] & 15);
        // The register holds attenuation, so it is turned round into loudness: 0x8A has 10 in its
        // low six bits and gives volume 53.
        op.volume = 63 - (patch[2 + n] & 63);
        op.keyScale = KeyScaleSlider(patch[2 + n]);
        op.multiplier = patch[n] & 15;
        op.sustainOn = (patch[n] & 0x20) != 0;
        op.scaleEnvelope = (patch[n] & 0x10) != 0;
        op.vibrato = (patch[n] & 0x40) != 0;
        op.tremolo = (patch[n] & 0x80) != 0;
        op.waveform = patch[8 + n] & 7;
    }
    return c;
}

// Exact counterpart of FromPatch for the fields that Controls has; other bits of the patch come
// out as zero. The masks keep an out-of-range value from spilling into the neighbouring field of
// the same byte.
OPLPatch ToPatch(const Controls &c)
{
    OPLPatch patch{};
    patch[10] = std::uint8_t((c.additive ? 1 : 0) | ((c.feedback & 7) << 1));
    for (int n = 0; n < 2; n++)
    {
        const Operator &op = c.op[n];
        patch[n] = std::uint8_t((op.multiplier & 15) | (op.sustainOn ? 0x20 : 0) | (op.scaleEnvelope ? 0x10 : 0) |
                                (op.vibrato ? 0x40 : 0) | (op.tremolo ? 0x80 : 0));
        patch[2 + n] = std::uint8_t((63 - (op.volume & 63)) | KeyScaleCode[op.keyScale & 3]);
        // Attack 0 and decay 13 give 0xF0 and 0x02, together 0xF2 again. Both functions must use
        // the same halves of the byte.
        patch[4 + n] = std::uint8_t((15 - (op.decay & 15)) | ((15 - (op.attack & 15)) << 4));
        patch[6 + n] = std::uint8_t((15 - (op.release & 15)) | ((15 - (op.sustainLevel & 15)) << 4));
        patch[8 + n] = std::uint8_t(op.waveform & 7);
    }
    return patch;
}

std::string SliderTip(int id, int v)
{
    if (id < idFeedback || id > idFeedback + 14)
        return {};
    if (id == idFeedback)
    {
        static const char *const feedback[] = {"disabled", "\u03C0/16", "\u03C0/8", "\u03C0/4",
                                               "\u03C0/2",    "\u03C0",    "2\u03C0",  "4\u03C0"};
        return feedback[v & 7];
    }
    // Maps the carrier's ids onto the modulator's, so one switch serves both: 1510 is 8 past the
    // first slider, 8 % 7 is 1, which gives 1503, the decay.
    const int base = (id - idAttack0) % 7 + idAttack0;
    char text[80];
    switch (base)
    {
    case idSustainLevel0:
        // Steps of 3 dB up to 0 dB at position 15, with 1 at -42 dB. Position 0 breaks the line
        // and is far quieter, at -93 dB.
        std::snprintf(text, sizeof(text), "%d dB", v == 0 ? -93 : 3 * v - 45);
        return text;
    case idVolume0:
        // Each step is 0.75 dB: 63 is 0.00 dB and 0 is -47.25 dB.
        std::snprintf(text, sizeof(text), "%.2f dB", (v - 63) * 0.75);
        return text;
    case idKeyScale0:
    {
        static const char *const scale[] = {"disabled", "1.5 dB / octave", "3 dB / octave", "6 dB / octave"};
        return scale[v & 3];
    }
    case idMultiplier0:
        return v == 0 ? std::string("0.5") : std::to_string(v);
    default:
        return "faster < " + std::to_string(v) + " > slower";
    }
}

int WaveformCount(MODTYPE type, int waveform)
{
    return (type == MOD_TYPE_S3M && waveform < 4) ? 4 : 8;
}
} // namespace OPLPanel

using namespace OPLPanel;

// Creates all controls first and connects them last. The maps hold plain pointers, as the Qt
// parents own the widgets. The song is kept by reference and must outlive the panel.
OPLInstrDlg::OPLInstrDlg(QWidget &owner, const CSoundFile &song) : QWidget(&owner), m_Owner(owner), m_Song(song)
{
    setObjectName(QStringLiteral("OPLInstrDlg"));
    auto *layout = new QGridLayout(this);
    auto *additive = new QCheckBox(QStringLiteral("Additive Synthesis"), this);
    m_Checks[idAdditive] = additive;
    layout->addWidget(additive, 0, 0);
    auto *feedback = new QSlider(Qt::Horizontal, this);
    feedback->setRange(0, 7);
    m_Sliders[idFeedback] = feedback;
    layout->addWidget(new QLabel(QStringLiteral("Modulation Feedback:"), this), 0, 1);
    layout->addWidget(feedback, 0, 2);
    // The entries of these tables follow the order of the control ids, and position i is added to
    // the first id below. Moving an entry here alone would put a label or range on the wrong
    // control.
    static const char *const names[] = {"Attack Rate:",   "Decay Rate:",      "Sustain Level:",
                                        "Release Rate:",  "Volume:",          "Key Scale Level:",
                                        "Frequency Multiplier:"};
    static const int ranges[] = {15, 15, 15, 15, 63, 3, 15};
    static const char *const checks[] = {"Sustain Sound", "Scale Envelope with Keys", "Vibrato", "Tremolo"};
    static const char *const waves[] = {"Sine",
                                        "Half Sine",
                                        "Absolute Sine",
                                        "Pulse Sine",
                                        "Sine (Even Periods)",
                                        "Absolute Sine (Even Periods)",
                                        "Square",
                                        "Derived Square"};
    for (int n = 0; n < 2; n++)
    {
        auto *group = new QGroupBox(n == 0 ? QStringLiteral("Modulator") : QStringLiteral("Carrier"), this);
        auto *grid = new QGridLayout(group);
        for (int i = 0; i < 7; i++)
        {
            auto *slider = new QSlider(Qt::Horizontal, group);
            slider->setRange(0, ranges[i]);
            if (i == 4)
            {
                // Four steps of 0.75 dB, so the ticks are 3 dB apart.
                slider->setTickInterval(4);
                slider->setTickPosition(QSlider::TicksBelow);
            }
            // The carrier's volume, i = 4 and n = 1, gets 1502 + 4 + 7 = 1513.
            m_Sliders[idAttack0 + i + 7 * n] = slider;
            grid->addWidget(new QLabel(QString::fromLatin1(names[i]), group), i, 0);
            grid->addWidget(slider, i, 1);
        }
        for (int i = 0; i < 4; i++)
        {
            auto *check = new QCheckBox(QString::fromLatin1(checks[i]), group);
            m_Checks[idSustainOn0 + i + 4 * n] = check;
            grid->addWidget(check, i, 2);
        }
        auto *wave = new QComboBox(group);
        for (const char *name : waves)
            wave->addItem(QString::fromLatin1(name));
        m_Waveform[n] = wave;
        grid->addWidget(new QLabel(QStringLiteral("Waveform:"), group), 4, 2);
        grid->addWidget(wave, 5, 2);
        layout->addWidget(group, 1, n * 2, 1, 2);
    }
    for (auto &[id, slider] : m_Sliders)
    {
        // The tip explains the value in the chip's units and follows the slider.
        const int controlId = id;
        QSlider *s = slider;
        auto updateTip = [s, controlId] { s->setToolTip(QString::fromStdString(SliderTip(controlId, s->value()))); };
        // Called once by hand, because a slider that still stands at its initial value has sent no
        // signal and would have no tip.
        updateTip();
        connect(slider, &QSlider::valueChanged, this, [this, updateTip] {
            updateTip();
            OnChange();
        });
    }
    for (auto &[id, check] : m_Checks)
        connect(check, &QCheckBox::toggled, this, [this] { OnChange(); });
    for (QComboBox *wave : m_Waveform)
        connect(wave, &QComboBox::currentIndexChanged, this, [this] { OnChange(); });
    // Measured once, while both waveform lists hold all eight names; ShowPatch may shorten them
    // later without changing this size.
    m_MinSize = sizeHint();
    setAutoFillBackground(true);
}

QSlider *OPLInstrDlg::Slider(int id) const
{
    const auto it = m_Sliders.find(id);
    return it == m_Sliders.end() ? nullptr : it->second;
}

QCheckBox *OPLInstrDlg::Check(int id) const
{
    const auto it = m_Checks.find(id);
    return it == m_Checks.end() ? nullptr : it->second;
}

// The sample is kept by pointer, so it must stay alive until another one is shown or the panel is
// no longer used.
void OPLInstrDlg::ShowPatch(Sample &sample)
{
    // Setting a control sends its signal at once. Without this flag OnChange would write a
    // half-loaded mix of values into the sample shown before.
    m_Loading = true;
    const Controls c = FromPatch(sample.GetOPLPatch());
    m_Checks[idAdditive]->setChecked(c.additive);
    m_Sliders[idFeedback]->setValue(c.feedback);
    for (int n = 0; n < 2; n++)
    {
        const Operator &op = c.op[n];
        const int values[] = {op.attack, op.decay, op.sustainLevel, op.release, op.volume, op.keyScale, op.multiplier};
        for (int i = 0; i < 7; i++)
            m_Sliders[idAttack0 + i + 7 * n]->setValue(values[i]);
        const bool checks[] = {op.sustainOn, op.scaleEnvelope, op.vibrato, op.tremolo};
        for (int i = 0; i < 4; i++)
            m_Checks[idSustainOn0 + i + 4 * n]->setChecked(checks[i]);
        QComboBox *wave = m_Waveform[n];
        // The list is fitted to each patch anew. For S3M, waveform 2 leaves four names, while
        // waveform 6 keeps eight so that it can be selected.
        const int count = WaveformCount(m_Song.GetType(), op.waveform);
        while (wave->count() > count)
            wave->removeItem(wave->count() - 1);
        static const char *const more[] = {"Sine (Even Periods)", "Absolute Sine (Even Periods)", "Square",
                                           "Derived Square"};
        // The count is 4 or 8, so the list never falls below four names and the index starts at 0
        // with the fifth.
        while (wave->count() < count)
            wave->addItem(QString::fromLatin1(more[wave->count() - 4]));
        wave->setCurrentIndex(op.waveform);
    }
    m_Sample = &sample;
    m_Loading = false;
}

// Serves every control alike: the whole patch is built from scratch, whichever one moved. Until
// ShowPatch has supplied a sample, it does nothing.
void OPLInstrDlg::OnChange()
{
    if (m_Loading || !m_Sample)
        return;
    Controls c;
    c.additive = m_Checks[idAdditive]->isChecked();
    c.feedback = m_Sliders[idFeedback]->value();
    for (int n = 0; n < 2; n++)
    {
        Operator &op = c.op[n];
        int *values[] = {&op.attack, &op.decay, &op.sustainLevel, &op.release, &op.volume, &op.keyScale, &op.multiplier};
        for (int i = 0; i < 7; i++)
            *values[i] = m_Sliders[idAttack0 + i + 7 * n]->value();
        bool *checks[] = {&op.sustainOn, &op.scaleEnvelope, &op.vibrato, &op.tremolo};
        for (int i = 0; i < 4; i++)
            *checks[i] = m_Checks[idSustainOn0 + i + 4 * n]->isChecked();
        op.waveform = std::max(m_Waveform[n]->currentIndex(), 0);
    }
    const OPLPatch patch = ToPatch(c);
    // An unchanged patch stops here, so the owner is not asked for an undo step that would hold no
    // change.
    if (patch == m_Sample->GetOPLPatch())
        return;
    // Has to come before the patch is stored, while the sample still holds the bytes that undo
    // needs to bring back.
    SendPrivateMessage(&m_Owner, ViewMsg::ViewMsg, 25, 0);
    {
        // The player reads the patch of a sounding OPL sample while it renders.
        AudioCriticalSection lock;
        m_Sample->SetOPLPatch(true, patch);
    }
    // Sent after the lock is released, so the owner's updating does not hold up the audio.
    SendPrivateMessage(&m_Owner, ViewMsg::ViewMsg, 24, 0x120);
}
