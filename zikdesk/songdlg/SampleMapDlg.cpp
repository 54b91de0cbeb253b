/*
 * Edits a private copy of an instrument's sample map and writes it back only on OK. The sample
 * list says which sample is being assigned, the octave slider which 36 of the 120 notes the
 * keyboard shows, and both lead to UpdateKeyboard, which redraws the keys from the copy. Mouse
 * events arrive through the keyboard's m_Notify callback in OnKeyboardNotify, which changes the
 * copy according to the drag mode. The instrument's own map stays untouched until accept(), so it
 * also serves as the reference for restoring keys.
 */
#include "zikdesk/songdlg/SampleMapDlg.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/pattern/KeyboardControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <string_view>

CSampleMapDlg::CSampleMapDlg(CSoundFile &song, std::uint16_t instrument, QWidget *parent)
    : QDialog(parent), m_Song(song), m_Instrument(instrument)
{
    setWindowTitle(tr("Sample Map"));
    // Without a valid instrument the working map keeps its zeros, and accept() later finds nothing
    // to change.
    if (const Instrument *ins = TheInstrument())
        std::copy_n(ins->m_SampleMap.begin(), NumNotes, m_Map.begin());

    auto *layout = new QVBoxLayout(this);
    auto *top = new QGridLayout;
    m_SampleList = new QComboBox(this);
    m_ShowAll = new QCheckBox(tr("Show all samples"), this);
    top->addWidget(new QLabel(tr("Sample:"), this), 0, 0);
    top->addWidget(m_SampleList, 0, 1);
    top->addWidget(m_ShowAll, 0, 2);
    layout->addLayout(top);
    m_Keyboard = new CKeyboardControl(this);
    m_Keyboard->Init(3);
    m_Keyboard->setMinimumSize(360, 64);
    layout->addWidget(m_Keyboard);
    auto *bottom = new QGridLayout;
    m_Octave = new QSlider(Qt::Horizontal, this);
    m_Octave->setRange(0, 7);
    m_Octave->setValue(4);
    m_OctaveText = new QLabel(this);
    m_NoteText = new QLabel(QStringLiteral("--"), this);
    bottom->addWidget(m_Octave, 0, 0);
    bottom->addWidget(m_OctaveText, 0, 1);
    bottom->addWidget(m_NoteText, 0, 2);
    layout->addLayout(bottom);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(box);

    // Needs the keyboard and the slider to exist already, as it ends in UpdateKeyboard.
    OnShowAllSamples();
    m_OctaveText->setText(tr("Octaves %1-%2").arg(m_Octave->value()).arg(m_Octave->value() + 2));

    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ShowAll, &QCheckBox::toggled, this, [this] { OnShowAllSamples(); });
    connect(m_SampleList, &QComboBox::currentIndexChanged, this, [this] { UpdateKeyboard(); });
    connect(m_Octave, &QSlider::valueChanged, this,
            [this](int octave)
            {
                m_OctaveText->setText(tr("Octaves %1-%2").arg(octave).arg(octave + 2));
                UpdateKeyboard();
            });
    m_Keyboard->m_Notify = [this](int kind, int key) { OnKeyboardNotify(kind, key); };
}

// Slot 0 and indexes past the end give null, and the slot itself may hold null, so callers test
// the result.
Instrument *CSampleMapDlg::TheInstrument() const
{
    if (m_Instrument == 0 || m_Instrument >= m_Song.m_Instruments.size())
        return nullptr;
    return m_Song.m_Instruments[m_Instrument];
}

std::uint16_t CSampleMapDlg::SelectedSample() const
{
    return m_SampleList->currentIndex() >= 0 ? static_cast<std::uint16_t>(m_SampleList->currentData().toUInt()) : 0;
}

// Rebuilds the list while keeping the selected sample where possible. The selection has to be read
// before clear() discards it.
void CSampleMapDlg::OnShowAllSamples()
{
    const std::uint16_t remembered = SelectedSample();
    // Clearing and refilling change the current index; with the signals blocked the keyboard is
    // redrawn once, by the call at the end.
    const QSignalBlocker quiet(m_SampleList);
    m_SampleList->clear();
    m_SampleList->addItem(tr("0: No sample"), 0u);
    // A map without a single entry would leave only "No sample" to choose from, so all samples are
    // listed then even when the box is not checked.
    const bool anyEntry = std::any_of(m_Map.begin(), m_Map.end(), [](std::uint16_t s) { return s != 0; });
    const bool all = m_ShowAll->isChecked() || !anyEntry;
    const SAMPLEINDEX samples = std::min<SAMPLEINDEX>(m_Song.GetNumSamples(), kMaxSamples - 1);
    for (SAMPLEINDEX i = 1; i <= samples; ++i)
    {
        if (!all && std::find(m_Map.begin(), m_Map.end(), i) == m_Map.end())
            continue;
        const auto &name = m_Song.m_SampleNames[i];
        const std::string_view bytes(name.data(), strnlen(name.data(), name.size()));
        m_SampleList->addItem(
            QStringLiteral("%1: %2").arg(i).arg(QString::fromStdU16String(zik::ToWide(zik::Charset::Locale, bytes))),
            static_cast<uint>(i));
    }
    const int index = m_SampleList->findData(static_cast<uint>(remembered));
    // A sample that has dropped out of the shortened list gives -1, and the selection falls back
    // to "0: No sample".
    m_SampleList->setCurrentIndex(std::max(index, 0));
    UpdateKeyboard();
}

// Marks a key 1 when it holds the selected sample, 2 when it holds another and 0 when it is empty.
// With "No sample" selected the empty keys therefore get mark 1. At the highest octave, 7, the
// base is 84 and the last key is note 119, the end of the map.
void CSampleMapDlg::UpdateKeyboard()
{
    const int base = 12 * m_Octave->value();
    const std::uint16_t selected = SelectedSample();
    for (int j = 0; j < ShownKeys; ++j)
    {
        const int note = base + j;
        const std::uint16_t entry = note < NumNotes ? m_Map[static_cast<std::size_t>(note)] : 0;
        const std::uint8_t mark = entry == selected ? 1 : entry != 0 ? 2 : 0;
        m_Keyboard->SetKeyState(j, mark);
        m_Keyboard->SetKeyNumber(j, entry);
    }
}

// Every event on a valid key updates the note text; kind 1 also edits the key and kind 2 ends the
// drag. An event off the keys only clears the text, and a drag survives it unless its kind is 2.
void CSampleMapDlg::OnKeyboardNotify(int kind, int key)
{
    const int note = 12 * m_Octave->value() + key;
    if (key < 0 || key >= ShownKeys || note >= NumNotes)
    {
        m_NoteText->setText(QStringLiteral("--"));
        if (kind == 2)
            m_DragMode = DragMode::None;
        return;
    }
    const QString name =
        QString::fromStdU16String(m_Song.NoteDisplayName(static_cast<std::uint8_t>(note + 1), m_Instrument));
    m_NoteText->setText(name.size() >= 32 ? QStringLiteral("...") : name);

    const std::uint16_t selected = SelectedSample();
    const Instrument *ins = TheInstrument();
    if (kind == 1 && selected < 4000 && ins)
    {
        std::uint16_t &entry = m_Map[static_cast<std::size_t>(note)];
        const std::uint16_t stored = ins->m_SampleMap[static_cast<std::size_t>(note)];
        // Decided once per drag and kept until kind 2 arrives. With sample 5 selected, a first key
        // holding 3 starts Set; one holding 5 starts Clear if the instrument stored 5 there, or
        // Restore if it stored 3.
        if (m_DragMode == DragMode::None)
        {
            if (entry == selected)
                m_DragMode = entry == stored ? DragMode::Clear : DragMode::Restore;
            else
                m_DragMode = DragMode::Set;
        }
        switch (m_DragMode)
        {
        case DragMode::Set:
            entry = selected;
            break;
        case DragMode::Restore:
            entry = stored;
            break;
        case DragMode::Clear:
            // Clear passes over keys that hold another sample, while Set and Restore overwrite
            // whatever key they reach.
            if (entry == selected)
                entry = 0;
            break;
        case DragMode::None:
            break;
        }
        UpdateKeyboard();
    }
    else if (kind == 2)
    {
        m_DragMode = DragMode::None;
    }
}

// Copies only the entries that differ and counts as accepted only if there was one. Pressing OK on
// an unchanged map thus returns Rejected from exec(), just as Cancel does.
void CSampleMapDlg::accept()
{
    bool changed = false;
    if (Instrument *ins = TheInstrument())
    {
        // A note the player starts meanwhile reads the map.
        AudioCriticalSection lock;
        for (int note = 0; note < NumNotes; ++note)
        {
            std::uint16_t &stored = ins->m_SampleMap[static_cast<std::size_t>(note)];
            if (stored != m_Map[static_cast<std::size_t>(note)])
            {
                stored = m_Map[static_cast<std::size_t>(note)];
                changed = true;
            }
        }
    }
    if (changed)
        QDialog::accept();
    else
        QDialog::reject();
}
