/*
 * Builds a dialog for two MIDI ports, a latency in milliseconds and a timing switch, and writes
 * each change straight to the plug-in. OpenEditor creates the dialog when there is none and loads
 * the plug-in's values into it; from then on the widgets' signals drive the handlers.
 * m_Initialising is set during loading so that values put into the widgets are not written back as
 * edits. The dialog owns its widgets, so the raw widget pointers are usable only while the dialog
 * lives.
 */
#include "zikdesk/plugins/MidiInOutEditor.h"

#include "common/Charset.h"
#include "plugins/builtin/MidiInOut.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/controls/NumberEdit.h"
#include "zikdesk/plugins/PluginEditorDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <cmath>
#include <limits>

namespace
{

QString Wide(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

IPluginEditor *MakeEditor(MidiInOut &plugin)
{
    return new MidiInOutEditor(plugin);
}

// Up to four decimals, without trailing zeros.
QString LatencyText(double milliseconds, const DecimalSupport &decimal)
{
    // Works on whole ten-thousandths: 12.5 ms becomes 125000, whose digits are passed on with the
    // decimal point after the second one (6 - 4). A value below one gives a position of zero or
    // less, as 0.01 gives "100" and -1.
    const double scaled = std::round(std::fabs(milliseconds) * 10000.0);
    // Beyond this the scaled number is no longer turned into an integer; the value is written
    // without decimals instead.
    if (scaled > 1e15)
        return QString::number(milliseconds, 'f', 0);
    const QString digits = QString::number(static_cast<qlonglong>(scaled));
    // The sign is dropped when the value rounds to zero, so that -0.00001 does not show as a
    // negative zero.
    return decimal.DecimalText(digits, static_cast<int>(digits.size()) - 4, milliseconds < 0 && scaled != 0);
}

} // namespace

MidiInOutEditor::MidiInOutEditor(MidiInOut &plugin) : m_Plugin(plugin) {}

MidiInOutEditor::~MidiInOutEditor() = default;

void MidiInOutEditor::Install()
{
    MidiInOut::SetEditorFactory(&MakeEditor);
}

bool MidiInOutEditor::HasWindow() const
{
    return m_Dialog != nullptr;
}

// Stores the window position in the plug-in's slot before the dialog is destroyed, since
// OpenEditor moves the next dialog there. Without a dialog or a slot there is nothing to store.
void MidiInOutEditor::DoClose()
{
    if (MixPluginSlot *slot = m_Plugin.GetSlot(); slot != nullptr && m_Dialog)
    {
        slot->editorX = m_Dialog->x();
        slot->editorY = m_Dialog->y();
    }
    m_Dialog.reset();
    m_Input = m_Output = nullptr;
    m_Latency = nullptr;
    m_Steps = nullptr;
    m_Timing = nullptr;
}

void MidiInOutEditor::FillPortList(QComboBox &combo, IMidiPort &stream, int32_t selected, bool isInput)
{
    combo.setUpdatesEnabled(false);
    combo.clear();
    combo.addItem(QStringLiteral("<none>"), -1);
    int selection = 0;
    const uint32_t count = stream.PortCount();
    for (uint32_t i = 0; i < count; i++)
    {
        const std::optional<std::string> name = stream.PortName(i);
        if (!name)
            continue;
        combo.addItem(Wide(PluginHost().MidiPortDisplayName(zik::DecodeUTF8(*name), isInput, true)),
                      static_cast<int>(i));
        if (static_cast<int32_t>(i) == selected)
            selection = combo.count() - 1;
    }
    combo.setCurrentIndex(selection);
    combo.setUpdatesEnabled(true);
}

void MidiInOutEditor::Build()
{
    m_Dialog = std::make_unique<PluginEditorDialog>(m_Plugin);
    m_Dialog->setWindowTitle(QStringLiteral("MIDI Input / Output"));
    auto *grid = new QGridLayout(m_Dialog.get());
    grid->addWidget(new QLabel(QStringLiteral("MIDI Input Device (Sends MIDI data to Quaviro):")), 0, 0, 1, 3);
    m_Input = new QComboBox;
    grid->addWidget(m_Input, 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("MIDI Output Device (Receives MIDI data from Quaviro):")), 2, 0, 1, 3);
    m_Output = new QComboBox;
    grid->addWidget(m_Output, 3, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Output Latency:")), 4, 0);
    auto *row = new QHBoxLayout;
    m_Latency = new CNumberEdit;
    m_Latency->AllowNegative(true);
    m_Latency->AllowFractions(true);
    m_Steps = new QSpinBox;
    m_Steps->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    row->addWidget(m_Latency);
    row->addWidget(m_Steps);
    row->addWidget(new QLabel(QStringLiteral("ms")));
    grid->addLayout(row, 4, 1, 1, 2);
    m_Timing = new QCheckBox(QStringLiteral("Send timing messages"));
    grid->addWidget(m_Timing, 5, 0, 1, 3);

    // The activated signal comes only from a choice by the user, so refilling the lists in
    // OpenEditor does not set a port.
    QObject::connect(m_Input, qOverload<int>(&QComboBox::activated), m_Dialog.get(), [this] { OnPortChosen(true); });
    QObject::connect(m_Output, qOverload<int>(&QComboBox::activated), m_Dialog.get(), [this] { OnPortChosen(false); });
    QObject::connect(m_Latency, &QLineEdit::textChanged, m_Dialog.get(), [this] { OnLatencyEdited(); });
    // The spin box only steps the text: setting it triggers textChanged, and OnLatencyEdited then
    // passes the value to the plug-in. Typed text is not copied back into the spin box.
    QObject::connect(m_Steps, qOverload<int>(&QSpinBox::valueChanged), m_Dialog.get(),
                     [this](int value)
                     {
                         if (!m_Initialising)
                             m_Latency->setText(LatencyText(value, m_Latency->Decimal()));
                     });
    QObject::connect(m_Timing, &QCheckBox::clicked, m_Dialog.get(), [this](bool checked) { OnTimingClicked(checked); });
    // The dialog is still emitting this signal, so it may not be deleted here. Ownership is
    // released, which makes HasWindow false at once, and the event loop deletes the dialog later.
    QObject::connect(m_Dialog.get(), &QDialog::finished, m_Dialog.get(), [this] { m_Dialog.release()->deleteLater(); });
}

// Also refreshes a dialog that is already open, as only the building is skipped then.
void MidiInOutEditor::OpenEditor()
{
    m_Initialising = true;
    if (!m_Dialog)
        Build();
    const double milliseconds = m_Plugin.Latency() * 1000.0;
    m_Latency->setText(LatencyText(milliseconds, m_Latency->Decimal()));
    // The lowest step is the negated output latency of the device: 0.02 s gives -20 ms. While
    // rendering to a file it is 0. The limit binds the spin box only, not typed text.
    const double deviceLatency = PluginHost().IsRenderingToFile() ? 0.0 : PluginHost().OutputLatencySeconds();
    const double lowest = std::clamp(std::round(-1000.0 * deviceLatency), double(std::numeric_limits<int>::min()),
                                     double(std::numeric_limits<int>::max()));
    m_Steps->setRange(static_cast<int>(lowest), std::numeric_limits<int>::max());
    // The spin box holds whole milliseconds, so 12.5 is kept as 13 there. m_Initialising must
    // still be set here, or the rounded value would replace the exact text.
    m_Steps->setValue(static_cast<int>(std::clamp(std::round(milliseconds), lowest, 2147483647.0)));
    FillPortList(*m_Input, m_Plugin.InputStream(), m_Plugin.InputDevice().index, true);
    FillPortList(*m_Output, m_Plugin.OutputStream(), m_Plugin.OutputDevice().index, false);
    m_Timing->setChecked(m_Plugin.SendTiming());
    m_Initialising = false;
    // Back where the window stood when it was last closed (or where another editor handed its place on).
    if (const MixPluginSlot *slot = m_Plugin.GetSlot();
        slot != nullptr && slot->editorX != int32_t(0x80000000) && slot->editorY != int32_t(0x80000000))
        m_Dialog->move(slot->editorX, slot->editorY);
    m_Dialog->show();
}

void MidiInOutEditor::OnPortChosen(bool isInput)
{
    QComboBox *combo = isInput ? m_Input : m_Output;
    const int port = combo->currentData().toInt();
    const uint32_t parameter = isInput ? 0 : 1;
    m_Plugin.SetParameter(parameter, static_cast<float>(static_cast<uint32_t>(port + 1)) / 65536.0f);
    PluginEditing::ReportParameterChange(m_Plugin, parameter);
}

void MidiInOutEditor::OnLatencyEdited()
{
    if (m_Initialising)
        return;
    double value = 0.0;
    // Text that yields no number, as may happen halfway through typing, leaves the plug-in's
    // latency as it was.
    if (!m_Latency->GetDecimalValue(value))
        return;
    // The field is in milliseconds, the plug-in counts in seconds.
    m_Plugin.SetLatency(value * 0.001);
    MarkModified();
}

void MidiInOutEditor::OnTimingClicked(bool checked)
{
    if (m_Initialising)
        return;
    m_Plugin.SetSendTiming(checked);
    MarkModified();
}

// Marks the song as changed only if it belongs to a document and its format supports plug-ins.
void MidiInOutEditor::MarkModified()
{
    CSoundFile *song = m_Plugin.GetSoundFile();
    if (song != nullptr && song->m_Document != nullptr && song->m_ModSpecs != nullptr &&
        song->m_ModSpecs->supportsPlugins)
        PluginHost().SetDocumentModified(*song);
}
