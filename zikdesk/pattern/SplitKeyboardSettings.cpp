/*
 * Runs the dialog that edits a SplitKeyboardSettings record held by reference, so the record must
 * outlive the dialog. The constructor fills the lists from the song and selects the entries that
 * match the record; accept translates the selections back. Some lists are read by position and
 * others by the number stored with an entry, so a change to how a list is filled must be matched
 * in accept.
 */
#include "zikdesk/pattern/SplitKeyboardSettings.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/dialogs/NoteLists.h"
#include "zikdesk/doc/ModDoc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

#include <algorithm>

namespace
{
// The text ends at the first NUL or at size, so a fixed array that is completely full needs no
// terminator.
QString FromLocale(const char *text, std::size_t size)
{
    const std::string s(text, std::find(text, text + size, '\0'));
    return QString::fromStdU16String(zik::ToWide(zik::LocaleString(s.begin(), s.end())));
}

// Pads to two digits: 5 gives "05: " and 123 gives "123: ".
QString Numbered(std::uint32_t n, const QString &name)
{
    return QStringLiteral("%1: ").arg(n, 2, 10, QLatin1Char('0')) + name;
}
} // namespace

CSplitKeyboardSettings::CSplitKeyboardSettings(const CSoundFile &song, SplitKeyboardSettings &settings, QWidget *parent)
    : QDialog(parent), m_Settings(settings)
{
    setWindowTitle(QStringLiteral("Keyboard Split Settings"));
    auto *grid = new QGridLayout(this);
    m_SplitNote = new QComboBox(this);
    m_Instrument = new QComboBox(this);
    m_Volume = new QComboBox(this);
    m_Octave = new QComboBox(this);
    m_Transpose = new QCheckBox(QStringLiteral("Transpose"), this);
    grid->addWidget(new QLabel(QStringLiteral("Split Note"), this), 0, 0);
    grid->addWidget(m_SplitNote, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Instrument"), this), 1, 0);
    grid->addWidget(m_Instrument, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Volume"), this), 2, 0);
    grid->addWidget(m_Volume, 2, 1);
    grid->addWidget(m_Transpose, 3, 0);
    grid->addWidget(m_Octave, 3, 1);
    auto *text = new QLabel(QStringLiteral("Enabling instrument, volume or octave change will enable the keyboard "
                                           "split feature. These options are applied to the lower section of the "
                                           "keyboard."),
                            this);
    text->setWordWrap(true);
    grid->addWidget(text, 4, 0, 1, 2);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, 5, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const FormatSpecification &format = song.GetModSpecifications();
    FillNoteComboBox(*m_SplitNote, format.noteMin, format.noteMax);
    // The record holds the note minus one. With noteMin 13, a splitNote of 59 means note 60 and
    // index 47; notes outside the format's range move to the nearest end.
    m_SplitNote->setCurrentIndex(std::clamp(settings.splitNote + 1 - format.noteMin, 0, m_SplitNote->count() - 1));

    for (int octave = -9; octave <= 9; ++octave)
        m_Octave->addItem(octave < 0    ? QStringLiteral("Octave -%1").arg(-octave)
                          : octave == 0 ? QStringLiteral("No Change")
                                        : QStringLiteral("Octave +%1").arg(octave),
                          octave);
    // Index 9 is "No Change", so a modifier of -2 selects index 7.
    m_Octave->setCurrentIndex(std::clamp(settings.octaveModifier + 9, 0, 18));
    m_Transpose->setChecked(settings.octaveLink && settings.octaveModifier != 0);

    m_Volume->addItem(QStringLiteral("No Change"), 0);
    for (int volume = 1; volume <= 64; ++volume)
        m_Volume->addItem(QString::number(volume), volume);
    // Entry 0 is "No Change" and the others stand at their own volume, so index and volume are the
    // same number.
    m_Volume->setCurrentIndex(std::min<int>(settings.splitVolume, 64));

    m_Instrument->addItem(QStringLiteral("No Change"), 0);
    if (song.GetNumInstruments() == 0)
    {
        // Samples without data are left out here, as are null instruments below, so a position in
        // this list is not the number; the number is kept as item data.
        for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); ++s)
            if (song.m_Samples[s].HasData())
            {
                const std::string name = song.GetSampleName(s);
                m_Instrument->addItem(Numbered(s, FromLocale(name.c_str(), name.size())), s);
            }
    }
    else
    {
        // Named as every other instrument list names them: the sample's name or "(no name)" for an unnamed one,
        // and the plug-in it plays through.
        const auto *document = dynamic_cast<const CModDoc *>(song.m_Document);
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments() && i < song.m_Instruments.size(); ++i)
            if (const Instrument *ins = song.m_Instruments[i])
                m_Instrument->addItem(document
                                          ? QString::fromStdU16String(document->InstrumentDisplayName(i, false, true))
                                          : Numbered(i, FromLocale(ins->m_Name, sizeof(ins->m_Name))),
                                      i);
    }
    const int instrument = m_Instrument->findData(settings.splitInstrument);
    // findData gives -1 for a number that is not listed, such as a sample without data. The list
    // then shows "No Change", and OK stores 0.
    m_Instrument->setCurrentIndex(instrument >= 0 ? instrument : 0);

    // A new octave choice sets the box: any shift ticks it, and index 9, "No Change", clears it.
    // The user can still change the box afterwards.
    connect(m_Octave, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { m_Transpose->setChecked(index != 9); });
}

void CSplitKeyboardSettings::accept()
{
    // Reverses the constructor's offset: note 60 is stored as 59.
    m_Settings.splitNote = static_cast<std::uint8_t>(m_SplitNote->currentData().toInt() - 1);
    m_Settings.octaveModifier = m_Octave->currentIndex() - 9;
    m_Settings.octaveLink = m_Transpose->isChecked();
    m_Settings.splitVolume = static_cast<std::uint8_t>(std::max(0, m_Volume->currentIndex()));
    m_Settings.splitInstrument = static_cast<std::uint16_t>(m_Instrument->currentData().toInt());
    QDialog::accept();
}
