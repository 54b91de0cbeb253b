/*
 * Lets the user give the instruments or samples that the patterns play a MIDI channel and a
 * program or drum key. The mapping starts from MidiExport::InitialMapping, and the number stored
 * with the selected list item is the index into it. ShowSelectedInstrument copies an entry into
 * the controls; the change handlers write a control's value back. Setting a control from code
 * raises the same signals as the user does, so m_Filling is set meanwhile and the handlers return
 * at once.
 */
#include "zikdesk/exportui/ModToMidi.h"

#include "common/Charset.h"
#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/GeneralMidi.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/ModDoc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstring>

namespace
{

constexpr int kFirstKey = kFirstDrumNameKey, kLastKey = kLastDrumNameKey;
// The list position right behind the drum keys, so FillProgramList has to add "Mapped" last.
constexpr int kMappedEntry = kLastKey - kFirstKey + 1;

QString Text(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

// Pads to two digits: 7 gives "07: ". The name is appended after arg has run, so a "%1" inside a
// name stays as it is.
QString Numbered(int number, const zik::ustring &name)
{
    return QStringLiteral("%1: ").arg(number, 2, 10, QLatin1Char('0')) + Text(name);
}

} // namespace

// The choice lasts while the program runs and is the start value of the next dialog. The check box
// writes it at once, so Cancel does not take it back.
bool &CModToMidi::AllowOverlap()
{
    static bool allow = false;
    return allow;
}

CModToMidi::CModToMidi(CSoundFile &song, QWidget *parent)
    : QDialog(parent), m_Song(song), m_Mapping(MidiExport::InitialMapping(song))
{
    setObjectName(QStringLiteral("CModToMidi"));
    setWindowTitle(QStringLiteral("MIDI Conversion Setup"));

    m_Instruments = new QComboBox(this);
    m_Instruments->setObjectName(QStringLiteral("1201"));
    m_Spin = new QSpinBox(this);
    m_Spin->setObjectName(QStringLiteral("1851"));
    // The box serves as a pair of arrows: it rests at 0, and OnSpin reads 1 or -1 as a step.
    m_Spin->setRange(-1, 1);
    m_Spin->setValue(0);
    m_Spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Wide enough for its arrows and the widest value it can hold.
    m_Spin->setFixedWidth(m_Spin->sizeHint().width());
    m_Channels = new QComboBox(this);
    m_Channels->setObjectName(QStringLiteral("1202"));
    m_Programs = new QComboBox(this);
    m_Programs->setObjectName(QStringLiteral("1203"));
    m_Overlap = new QCheckBox(QStringLiteral("Allow instruments to overlap on same MIDI channel"), this);
    m_Overlap->setObjectName(QStringLiteral("1701"));

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Instrument:"), this), 0, 0);
    grid->addWidget(m_Instruments, 0, 1);
    grid->addWidget(m_Spin, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("MIDI Channel:"), this), 1, 0);
    grid->addWidget(m_Channels, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("MIDI Program / Percussion:"), this), 2, 0);
    grid->addWidget(m_Programs, 2, 1, 1, 2);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_Overlap);
    layout->addWidget(buttons);

    // The list of instruments (samples) to set up: only those the patterns play.
    m_Filling = true;
    // Null when the song has no CModDoc behind it; the names then come from the song itself.
    const CModDoc *document = dynamic_cast<const CModDoc *>(song.m_Document);
    const std::array<bool, 256> used = MidiExport::UsedInPatterns(song, false);
    if (song.GetNumInstruments() > 0)
    {
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
        {
            const Instrument *instrument = song.m_Instruments[i];
            // The size test comes before used[i], since the array ends at 255 while instrument
            // numbers may not.
            if (instrument == nullptr || i >= used.size() || !used[i])
                continue;
            const QString name =
                document != nullptr
                    ? Text(document->InstrumentDisplayName(i, false, true))
                    : Numbered(i, zik::ToWide(song.m_FormatDetails.charset,
                                              std::string(instrument->m_Name,
                                                          strnlen(instrument->m_Name, sizeof(instrument->m_Name)))));
            // The number travels as item data because unused instruments are skipped: if only 2
            // and 5 are played, list position 1 is instrument 5.
            m_Instruments->addItem(name, int(i));
        }
    }
    else
    {
        // 255 is the last index of the used array.
        const SAMPLEINDEX count = std::min<SAMPLEINDEX>(song.GetNumSamples(), 255);
        for (SAMPLEINDEX s = 1; s <= count; s++)
        {
            if (!used[s])
                continue;
            const auto &name = song.m_SampleNames[s];
            m_Instruments->addItem(Numbered(s, zik::ToWide(song.m_FormatDetails.charset,
                                                          std::string(name.data(), strnlen(name.data(), name.size())))),
                                   int(s));
        }
    }
    if (m_Instruments->count() > 0)
        m_Instruments->setCurrentIndex(0);

    // ShowSelectedInstrument computes list positions from this order, so the two must change
    // together.
    m_Channels->addItem(QStringLiteral("Don't Export"), 0);
    m_Channels->addItem(QStringLiteral("Melodic (any)"), int(MidiExport::kAnyChannel));
    m_Channels->addItem(QStringLiteral("Percussions"), int(MidiExport::kPercussionChannel));
    for (int c = 1; c <= 16; c++)
        if (c != MidiExport::kPercussionChannel)
            m_Channels->addItem(QStringLiteral("Melodic %1").arg(c), c);
    m_Channels->setCurrentIndex(1);

    // Needed once here, because later calls to ShowSelectedInstrument refill the list only when
    // its kind changes.
    FillProgramList(false);
    m_Programs->setCurrentIndex(0);
    m_Filling = false;
    ShowSelectedInstrument();
    m_Overlap->setChecked(AllowOverlap());

    // The signals are connected after the lists are filled, so the set-up above reaches no
    // handler.
    connect(m_Instruments, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!m_Filling)
            ShowSelectedInstrument();
    });
    connect(m_Channels, &QComboBox::currentIndexChanged, this, &CModToMidi::OnChannelChanged);
    connect(m_Programs, &QComboBox::currentIndexChanged, this, &CModToMidi::OnProgramChanged);
    connect(m_Spin, &QSpinBox::valueChanged, this, &CModToMidi::OnSpin);
    connect(m_Overlap, &QCheckBox::toggled, this, [](bool on) { AllowOverlap() = on; });
    connect(buttons, &QDialogButtonBox::accepted, this, &CModToMidi::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CModToMidi::reject);
}

// 0 means that nothing is selected, as with an empty list; instruments and samples count from 1.
uint16_t CModToMidi::SelectedNumber() const
{
    const QVariant data = m_Instruments->currentData();
    return data.isValid() ? static_cast<uint16_t>(data.toInt()) : uint16_t(0);
}

// Clearing and adding items moves the selection, which would store a wrong program without
// m_Filling. The old value is put back at the end, so a call from within ShowSelectedInstrument
// does not end that method's own protection.
void CModToMidi::FillProgramList(bool percussion)
{
    const bool filling = m_Filling;
    m_Filling = true;
    m_Programs->clear();
    if (percussion)
    {
        for (int key = kFirstKey; key <= kLastKey; key++)
        {
            const zik::ustring note = CSoundFile::FormatNoteName(static_cast<uint8_t>(key + 1));
            m_Programs->addItem(QStringLiteral("%1 (%2): %3")
                                    .arg(key)
                                    .arg(Text(note))
                                    .arg(QString::fromUtf8(GeneralMidiDrumName(static_cast<uint32_t>(key)))),
                                key);
        }
        m_Programs->addItem(QStringLiteral("Mapped"), int(MidiExport::kMappedKey));
    }
    else
    {
        // 0 stands for no program change, so programs are kept as 1 to 128 and equal their list
        // positions; the name table counts from 0.
        m_Programs->addItem(QStringLiteral("No Program Change"), 0);
        for (int p = 1; p <= 128; p++)
            m_Programs->addItem(QStringLiteral("%1: %2")
                                    .arg(p, 3, 10, QLatin1Char('0'))
                                    .arg(QString::fromUtf8(GeneralMidiProgramNames[p - 1])),
                                p);
    }
    m_PercussionList = percussion;
    m_Filling = filling;
}

void CModToMidi::ShowSelectedInstrument()
{
    const uint16_t number = SelectedNumber();
    if (number == 0 || number >= m_Mapping.size())
    {
        m_Programs->setEnabled(false);
        return;
    }
    const MidiMappingEntry entry = m_Mapping[number];
    const bool filling = m_Filling;
    m_Filling = true;
    m_Programs->setEnabled(entry.channel != 0);
    const bool percussion = entry.channel == MidiExport::kPercussionChannel;
    if (percussion != m_PercussionList)
        FillProgramList(percussion);
    // The first three positions are fixed, and the melodic channels follow without the percussion
    // channel 10. Channel 9 is therefore at 9 + 2 = 11 and channel 11 at 11 + 1 = 12.
    int channelEntry = 1;
    if (entry.channel == 0)
        channelEntry = 0;
    else if (entry.channel == MidiExport::kAnyChannel)
        channelEntry = 1;
    else if (entry.channel == MidiExport::kPercussionChannel)
        channelEntry = 2;
    else if (entry.channel <= 9)
        channelEntry = entry.channel + 2;
    else if (entry.channel <= 16)
        channelEntry = entry.channel + 1;
    m_Channels->setCurrentIndex(channelEntry);
    if (percussion)
    {
        // Positions count from the first drum key, so key kFirstKey + 3 is at position 3.
        const int key = entry.program;
        m_Programs->setCurrentIndex(key >= kFirstKey && key <= kLastKey ? key - kFirstKey
                                    : key == MidiExport::kMappedKey     ? kMappedEntry
                                                                        : 24);
    }
    else
    {
        m_Programs->setCurrentIndex(entry.program <= 128 ? entry.program : 0);
    }
    m_Filling = filling;
}

void CModToMidi::OnChannelChanged(int index)
{
    if (m_Filling || index < 0)
        return;
    const uint16_t number = SelectedNumber();
    if (number == 0 || number >= m_Mapping.size())
        return;
    const auto channel = static_cast<uint8_t>(m_Channels->itemData(index).toInt());
    const uint8_t previous = m_Mapping[number].channel;
    m_Mapping[number].channel = channel;
    const bool wantsPercussion = channel == MidiExport::kPercussionChannel;
    // Going from melodic channel 3 to 5 changes nothing else on screen. Turning export on or off
    // changes whether the program list is enabled, and going to or from percussion needs the other
    // list; both are left to ShowSelectedInstrument.
    if (channel != 0 && previous != 0 && wantsPercussion == m_PercussionList)
        return;
    ShowSelectedInstrument();
}

void CModToMidi::OnProgramChanged(int index)
{
    if (m_Filling || index < 0)
        return;
    const uint16_t number = SelectedNumber();
    if (number >= 1 && number < kMaxSamples && number < m_Mapping.size())
        m_Mapping[number].program = static_cast<uint8_t>(m_Programs->itemData(index).toInt());
}

void CModToMidi::OnSpin(int value)
{
    if (value == 0)
        return;
    {
        // Back to 0, so that the next press of an arrow gives 1 or -1 again.
        const QSignalBlocker blocker(m_Spin);
        m_Spin->setValue(0);
    }
    const int count = m_Instruments->count();
    if (count == 0)
        return;
    // Wraps at both ends. The remainder of a negative number is negative in C++, hence the added
    // count: from position 0 of 5, a step of -1 gives (-1 + 5) % 5 = 4.
    const int next = ((m_Instruments->currentIndex() + value) % count + count) % count;
    m_Instruments->setCurrentIndex(next);
    ShowSelectedInstrument();
}

void CModToMidi::accept()
{
    // Starts at 1 because 0 is no instrument. One entry with a channel is enough to close without
    // a question.
    for (std::size_t i = 1; i < m_Mapping.size(); i++)
    {
        if (m_Mapping[i].channel != 0)
        {
            QDialog::accept();
            return;
        }
    }
    const int answer = MessageReport::Confirm(
        u"No instruments have been selected for export. Would you still like to export the file?", true, true, this);
    // 0 exports anyway and 1 gives up the export; another answer leaves the dialog open for
    // changes.
    if (answer == 0)
        QDialog::accept();
    else if (answer == 1)
        QDialog::reject();
}
