/*
 * Edits the MIDI options as a copy held in the controls: the constructor fills them from the
 * settings and the flag word, and OnOK reads them back, stores them and reopens the MIDI input if
 * the port changed. Renaming a port is the exception, since it writes to the settings container at
 * once and then refills the port list. Each combo box entry carries its stored value as item data,
 * so the code goes by that data and not by the entry's position or text.
 */
#include "zikdesk/setup/MidiSetupDlg.h"

#include "zikdesk/DisplayNames.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/controls/NumberEdit.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/midi/MidiInputPorts.h"
#include "zikdesk/setup/PageNumbers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace
{

constexpr const char16_t *PortsSection = u"MIDI Input Ports";

// One check box for one bit of the flag word. The table drives both the layout, one grid row per
// entry in this order, and the mask in OnOK that tells which bits the page controls. A bit missing
// here, such as 0x040, is carried through unchanged.
struct FlagBox
{
    std::uint32_t bit;
    int id;
    const char *caption;
};
constexpr FlagBox FlagBoxes[] = {
    {0x001, 1701, "Record MIDI Note &Velocity, amplify by"},
    {0x002, 1704, "&Apply Octave Transpose to incoming MIDI Notes"},
    {0x004, 1750, "&Pass MIDI to active instrument plugin"},
    {0x008, 2306, "Combine MIDI Vol&ume (CC#07) to Note Velocity"},
    {0x010, 1702, "Record Note &Off"},
    {0x020, 2320, "&Respond to Play / Continue / Stop Song messages"},
    {0x080, 2339, "Record MIDI Contro&ller changes as MIDI Macro changes in pattern"},
    {0x100, 2340, "&Continue song as soon as MIDI notes are being received"},
    {0x200, 1703, "&Enable MIDI recording when launching Quaviro"},
    {0x400, 1705, "Recor&d Pitch Bend messages as MIDI Macro changes in pattern"},
};

constexpr std::pair<const char *, int> AftertouchChoices[] = {
    {"Do not record Aftertouch", atDoNotRecord},
    {"Record as Volume Commands", atRecordAsVolume},
    {"Record as MIDI Macros", atRecordAsMacro},
};

// The number beside each caption is what gets stored, so entries can be reordered without changing
// the meaning of saved settings.
constexpr std::pair<const char *, int> QuantizeChoices[] = {
    {"1/4th Notes", 4},   {"1/6th Notes", 6},   {"1/8th Notes", 8},   {"1/12th Notes", 12}, {"1/16th Notes", 16},
    {"1/24th Notes", 24}, {"1/32nd Notes", 32}, {"1/48th Notes", 48}, {"1/64th Notes", 64}, {"1/96th Notes", 96},
};

// A value that is not in the list makes findData return -1, which leaves the box with no
// selection. OnOK then skips the aftertouch or quantize setting, so an unlisted stored value
// survives.
void SelectData(QComboBox *combo, int value)
{
    combo->setCurrentIndex(combo->findData(value));
}

} // namespace

CMidiSetupDlg::CMidiSetupDlg(AppSettings &settings, std::uint32_t flags, std::int32_t device, InputControl input,
                             QWidget *parent)
    : CSetupPageBase(SetupPage::MIDI, parent), m_Settings(settings), m_Input(std::move(input)), m_Flags(flags)
{
    auto *layout = new QVBoxLayout(this);

    auto *deviceRow = new QHBoxLayout;
    auto *deviceLabel = new QLabel(tr("MIDI Input Device:"), this);
    m_Devices = Named(new QComboBox(this), 1201);
    deviceLabel->setBuddy(m_Devices);
    auto *rename = Named(new QPushButton(tr("Re&name"), this), 1001);
    deviceRow->addWidget(deviceLabel);
    deviceRow->addWidget(m_Devices, 1);
    deviceRow->addWidget(rename);
    layout->addLayout(deviceRow);

    auto *options = new QGridLayout;
    int row = 0;
    for (const FlagBox &box : FlagBoxes)
    {
        auto *check = Named(new QCheckBox(tr(box.caption), this), box.id);
        m_FlagBoxes.emplace_back(box.bit, check);
        options->addWidget(check, row++, 0);
        // The row counter has already moved on when the amplification field is placed, hence row -
        // 1: the box goes to row 0, the counter becomes 1, and the field lands in row 0, column 1.
        if (box.id == 1701)
        {
            // The amplification sits beside its box.
            auto *amp = new QHBoxLayout;
            m_VelocityAmp = Named(new CNumberEdit(this), 1103);
            m_VelocityAmp->AllowFractions(false);
            m_VelocityAmp->AllowNegative(false);
            m_VelocityAmp->setMaximumWidth(Scaled(60));
            amp->addWidget(m_VelocityAmp);
            amp->addWidget(new QLabel(QStringLiteral("%"), this));
            amp->addStretch();
            options->addLayout(amp, row - 1, 1);
        }
    }
    layout->addLayout(options);

    auto *recordRow = new QGridLayout;
    auto *ccLabel = new QLabel(tr("I&gnore CCs (e.g. 1,123,127)"), this);
    m_IgnoredCCs = Named(new QLineEdit(this), 1104);
    ccLabel->setBuddy(m_IgnoredCCs);
    auto *aftertouchLabel = new QLabel(tr("Record A&ftertouch Messages"), this);
    m_Aftertouch = Named(new QComboBox(this), 1202);
    aftertouchLabel->setBuddy(m_Aftertouch);
    recordRow->addWidget(ccLabel, 0, 0);
    recordRow->addWidget(m_IgnoredCCs, 0, 1);
    recordRow->addWidget(aftertouchLabel, 1, 0);
    recordRow->addWidget(m_Aftertouch, 1, 1);
    layout->addLayout(recordRow);

    auto *import = new QGroupBox(tr("MIDI File Import"), this);
    auto *importLayout = new QGridLayout(import);
    auto *quantizeLabel = new QLabel(tr("&Quantize:"), import);
    m_Quantize = Named(new QComboBox(import), 1203);
    quantizeLabel->setBuddy(m_Quantize);
    auto *ticksLabel = new QLabel(tr("Tic&ks / Row:"), import);
    m_Ticks = Named(new CNumberEdit(import), 1101);
    ticksLabel->setBuddy(m_Ticks);
    auto *sizeLabel = new QLabel(tr("Pattern Si&ze:"), import);
    m_PatternSize = Named(new CNumberEdit(import), 1102);
    sizeLabel->setBuddy(m_PatternSize);
    for (CNumberEdit *edit : {m_Ticks, m_PatternSize})
    {
        edit->AllowFractions(false);
        edit->AllowNegative(false);
        edit->setMaximumWidth(Scaled(60));
    }
    importLayout->addWidget(quantizeLabel, 0, 0);
    importLayout->addWidget(m_Quantize, 0, 1);
    importLayout->addWidget(ticksLabel, 1, 0);
    importLayout->addWidget(m_Ticks, 1, 1);
    importLayout->addWidget(sizeLabel, 2, 0);
    importLayout->addWidget(m_PatternSize, 2, 1);
    layout->addWidget(import);
    layout->addStretch();

    {
        // The controls get their first values before any change signal is connected below, so
        // filling them cannot reach the SetModified handlers.
        Filling filling(*this);
        for (const auto &[bit, check] : m_FlagBoxes)
            check->setChecked((m_Flags & bit) != 0);
        FillDeviceList(device);
        for (const auto &[text, value] : AftertouchChoices)
            m_Aftertouch->addItem(tr(text), value);
        SelectData(m_Aftertouch, m_Settings.m_AftertouchBehaviour.Get());
        m_VelocityAmp->setText(QString::number(m_Settings.m_MidiVelocityAmp.Get()));
        m_IgnoredCCs->setText(IgnoredCCsText(m_Settings.m_IgnoredCCs.Get()));
        m_Ticks->setText(QString::number(m_Settings.m_MidiImportTicks.Get()));
        m_PatternSize->setText(QString::number(m_Settings.m_MidiImportPatLen.Get()));
        for (const auto &[text, value] : QuantizeChoices)
            m_Quantize->addItem(tr(text), value);
        SelectData(m_Quantize, static_cast<int>(m_Settings.m_MidiImportQuantize.Get()));
    }

    // The connections come last on purpose: made before the filling, each initial value would
    // count as a change by the user.
    connect(rename, &QPushButton::clicked, this, [this] { OnRenameDevice(); });
    for (const auto &[bit, check] : m_FlagBoxes)
        connect(check, &QCheckBox::toggled, this, [this] { SetModified(); });
    for (QComboBox *combo : {m_Devices, m_Aftertouch, m_Quantize})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { SetModified(); });
    for (QLineEdit *edit : {static_cast<QLineEdit *>(m_VelocityAmp), m_IgnoredCCs, static_cast<QLineEdit *>(m_Ticks),
                            static_cast<QLineEdit *>(m_PatternSize)})
        connect(edit, &QLineEdit::textChanged, this, [this] { SetModified(); });
}

std::optional<zik::ustring> CMidiSetupDlg::PortName(std::uint32_t device)
{
    std::optional<zik::ustring> name = MidiInputPorts().GetDevName(device);
    // Without a NUL, find returns npos and the minimum falls back to 32; substr then stops at the
    // end of a shorter name. A name of "Keys" followed by NULs gives 4 and is cut to "Keys".
    if (name)
        *name = name->substr(0, std::min<std::size_t>(name->find(u'\0'), 32));
    return name;
}

// Rebuilds the list and selects the port with number `select`, or none for -1. Used by the
// constructor and again after a rename, when the names shown may have changed.
void CMidiSetupDlg::FillDeviceList(std::int32_t select)
{
    Filling filling(*this);
    m_Devices->setUpdatesEnabled(false);
    m_Devices->clear();
    SettingsContainer &conf = m_Settings.GetContainer();
    const std::uint32_t count = MidiInputPorts().GetNumDevs();
    for (std::uint32_t device = 0; device < count; device++)
    {
        // A port whose name cannot be read gets no entry, so list positions and port numbers can
        // differ: with ports 0, 1 and 2 and port 1 unreadable, positions 0 and 1 hold ports 0 and
        // 2. That is why the number is kept as item data.
        const std::optional<zik::ustring> name = PortName(device);
        if (!name)
            continue;
        m_Devices->addItem(QString::fromStdU16String(MidiPortDisplayName(conf, *name, true)), device);
        // A QComboBox selects its first entry by itself when it is filled from empty, so not
        // choosing anything here is not enough to end up with no selection; the check after the
        // loop clears that automatic choice.
        if (select >= 0 && device == static_cast<std::uint32_t>(select))
            m_Devices->setCurrentIndex(m_Devices->count() - 1);
    }
    // Only the wanted device is selected; with none of that number, none is.
    if (m_Devices->currentIndex() >= 0 && m_Devices->currentData().toInt() != select)
        m_Devices->setCurrentIndex(-1);
    m_Devices->setUpdatesEnabled(true);
}

// The user's name is stored under the system's name for the port, not its number, so two ports
// with the same system name share one entry. The change is written here and does not wait for
// OnOK.
void CMidiSetupDlg::OnRenameDevice()
{
    if (m_Devices->currentIndex() < 0)
        return;
    const auto device = static_cast<std::int32_t>(m_Devices->currentData().toUInt());
    const std::optional<zik::ustring> name = PortName(static_cast<std::uint32_t>(device));
    if (!name)
        return;
    SettingsContainer &conf = m_Settings.GetContainer();
    // Read as the port list reads it (an empty default), so that both agree on the cached default.
    zik::ustring current = conf.Read<zik::ustring>(PortsSection, *name, zik::ustring());
    if (current.empty())
        current = *name;
    // The prompt shows the system name, while the field starts with the name in use, which is the
    // system name when no entry exists.
    CInputDlg dialog(this, QStringLiteral("New name for ") + QString::fromStdU16String(*name) + QStringLiteral(":"),
                     QString::fromStdU16String(current));
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    const zik::ustring chosen = dialog.resultAsString.toStdU16String();
    // A port called by its own name needs no entry.
    if (!chosen.empty() && chosen != *name)
        conf.Write<zik::ustring>(PortsSection, *name, chosen);
    else
        conf.Remove(PortsSection, *name);
    // Refilling with the same number shows the new name and keeps the port selected.
    FillDeviceList(device);
}

// Reads "1, 123 7x 200" as controllers 1, 123 and 7: empty parts are skipped, reading stops at the
// first character that is not a digit, and 200 is dropped. A token such as "x7" has no leading
// digits and therefore names controller 0. Repeated numbers just set the same bit again.
std::bitset<128> CMidiSetupDlg::ParseIgnoredCCs(const QString &text)
{
    std::bitset<128> controllers;
    for (const QString &token : text.split(QRegularExpression(QStringLiteral("[, ]")), Qt::SkipEmptyParts))
    {
        std::uint32_t number = 0;
        for (QChar c : token)
        {
            if (c < u'0' || c > u'9')
                break;
            // Capping at 1000 keeps a long run of digits from wrapping round into the valid range.
            // Once reached, the cap holds, since 1000 * 10 plus a digit is capped again, and it
            // stays above 127.
            number = std::min<std::uint32_t>(number * 10 + (c.unicode() - u'0'), 1000);
        }
        // The test is also what keeps set() from throwing, as it does for a position outside the
        // bitset.
        if (number <= 127)
            controllers.set(number);
    }
    return controllers;
}

// ParseIgnoredCCs reads this text back to the same set, so a list entered as "123,1,1" appears as
// "1,123" the next time the page is filled.
QString CMidiSetupDlg::IgnoredCCsText(const std::bitset<128> &controllers)
{
    QStringList numbers;
    for (std::size_t cc = 0; cc < controllers.size(); cc++)
    {
        if (controllers[cc])
            numbers.push_back(QString::number(cc));
    }
    return numbers.join(u',');
}

void CMidiSetupDlg::OnOK()
{
    std::uint32_t flags = 0;
    for (const auto &[bit, check] : m_FlagBoxes)
    {
        if (check->isChecked())
            flags |= bit;
    }
    // Bits without a box keep what they were.
    std::uint32_t shown = 0;
    for (const FlagBox &box : FlagBoxes)
        shown |= box.bit;
    // The table's bits add up to 0x7BF. With an old word of 0x041 and the box for 0x001 cleared,
    // flags is 0 here and becomes 0x040.
    flags |= m_Flags & ~shown;
    // No selection becomes -1, which turns into 0xFFFFFFFF in the unsigned comparison and store
    // below.
    const std::int32_t device =
        m_Devices->currentIndex() >= 0 ? static_cast<std::int32_t>(m_Devices->currentData().toUInt()) : -1;

    if (m_Aftertouch->currentIndex() >= 0)
        m_Settings.m_AftertouchBehaviour = static_cast<RecordAftertouchOptions>(m_Aftertouch->currentData().toInt());
    // The limits also make the narrowing casts lossless: 10000 fits in 16 bits, and the 16 ticks
    // below fit in 8.
    m_Settings.m_MidiVelocityAmp.Set(static_cast<std::uint16_t>(PageNumbers::Clamped(m_VelocityAmp->text(), 1, 10000)));
    m_Settings.m_IgnoredCCs.Set(ParseIgnoredCCs(m_IgnoredCCs->text()));
    m_Settings.m_MidiImportTicks = static_cast<std::uint8_t>(PageNumbers::Clamped(m_Ticks->text(), 2, 16));
    m_Settings.m_MidiImportPatLen = static_cast<std::uint32_t>(PageNumbers::Clamped(m_PatternSize->text(), 1, 1024));
    if (m_Quantize->currentIndex() >= 0)
        m_Settings.m_MidiImportQuantize = m_Quantize->currentData().toUInt();

    // Read before SetMidiInputDevice replaces it; afterwards there would be nothing left to
    // compare the new choice with.
    const std::uint32_t storedDevice = m_Settings.m_MidiDevice.Get();
    m_Settings.m_MidiSetup = flags;
    // Kept in step with the stored word, so that a further OnOK on the same page starts from the
    // current bits.
    m_Flags = flags;
    m_Settings.SetMidiInputDevice(static_cast<std::uint32_t>(device));
    // Each hook is tested before its call because calling an empty std::function throws. The input
    // is only restarted when it was already open, and by then the new device has been stored.
    if (static_cast<std::uint32_t>(device) != storedDevice && m_Input.isOpen && m_Input.isOpen())
    {
        if (m_Input.close)
            m_Input.close();
        if (m_Input.open)
            m_Input.open();
    }
    SetModified(false);
}
