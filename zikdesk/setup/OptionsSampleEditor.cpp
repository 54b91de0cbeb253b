/*
 * Builds a page of sample options from the application settings, tracks edits and writes
 * everything back on OK. The constructor lays out the controls, fills them from the settings and
 * then connects their change signals; an edit does not reach the settings until OnOK reads the
 * controls again. Combo rows and radio positions are themselves the stored numbers, so the order
 * of the captions is part of what the settings mean. The undo budget text is recomputed at each
 * edit with the same limits that OnOK applies, so it describes the value that would be stored.
 */
#include "zikdesk/setup/OptionsSampleEditor.h"

#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/controls/NumberEdit.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/setup/PageNumbers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

COptionsSampleEditor::COptionsSampleEditor(AppSettings &settings, std::uint64_t physicalMemory, DocumentList documents,
                                           QWidget *parent)
    : CSetupPageBase(SetupPage::Samples, parent), m_Settings(settings), m_PhysicalMemory(physicalMemory),
      m_Documents(std::move(documents))
{
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    int row = 0;
    // Puts a caption, its control and an optional trailing widget in one grid row. row is captured
    // by reference and counts up, so the order of the calls is the order on the page. The buddy
    // link lets the & shortcut of the caption focus the control.
    auto addRow = [&](const QString &caption, QWidget *control, QWidget *after = nullptr)
    {
        auto *label = new QLabel(caption, this);
        label->setBuddy(control);
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
        if (after)
            grid->addWidget(after, row, 2);
        row++;
    };

    m_UndoSize = Named(new CNumberEdit(this), 2442);
    m_UndoText = Named(new QLabel(QStringLiteral("%"), this), 2449);
    addRow(tr("Sample &Undo Buffer:"), m_UndoSize, m_UndoText);
    m_FinetuneStep = Named(new CNumberEdit(this), 2441);
    addRow(tr("&Frequency Finetune Steps:"), m_FinetuneStep, new QLabel(tr("Cents"), this));
    for (CNumberEdit *edit : {m_UndoSize, m_FinetuneStep})
    {
        edit->AllowFractions(false);
        edit->AllowNegative(false);
        edit->setMaximumWidth(Scaled(60));
    }
    m_Format = Named(new QComboBox(this), 2444);
    addRow(tr("&Default Sample Format:"), m_Format);

    auto *levelRow = new QWidget(this);
    auto *levelLayout = new QHBoxLayout(levelRow);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    m_FlacLevel = Named(new QSlider(Qt::Horizontal, levelRow), 1501);
    levelLayout->addWidget(new QLabel(tr("Faster Encoding"), levelRow));
    levelLayout->addWidget(m_FlacLevel, 1);
    levelLayout->addWidget(new QLabel(tr("Smaller Files"), levelRow));
    addRow(tr("FLAC Compression &Level:"), levelRow);
    layout->addLayout(grid);

    auto *cuts = new QGroupBox(tr("Note Cuts:"), this);
    auto *cutsLayout = new QHBoxLayout(cuts);
    // The group makes the three buttons exclude one another. A button's position in m_KeyBehaviour
    // is the number stored in the settings, so reordering the captions would change the meaning of
    // stored values.
    auto *cutGroup = new QButtonGroup(this);
    const char *const cutCaptions[] = {"On New &Note", "On Key &Release", "Press &Again"};
    for (int i = 0; i < 3; i++)
    {
        auto *radio = Named(new QRadioButton(tr(cutCaptions[i]), cuts), 1401 + i);
        cutGroup->addButton(radio, i);
        cutsLayout->addWidget(radio);
        m_KeyBehaviour.push_back(radio);
    }
    layout->addWidget(cuts);

    m_CompressITI = Named(new QCheckBox(tr("&Compress ITI Files"), this), 2445);
    layout->addWidget(m_CompressITI);
    auto *plugRow = new QHBoxLayout;
    auto *plugLabel = new QLabel(tr("Default &Plugin Volume Command Handling:"), this);
    m_PlugVolume = Named(new QComboBox(this), 2447);
    plugLabel->setBuddy(m_PlugVolume);
    plugRow->addWidget(plugLabel);
    plugRow->addWidget(m_PlugVolume, 1);
    layout->addLayout(plugRow);
    m_Preview = Named(new QCheckBox(tr("Pre&view Samples / Instruments in File Browser"), this), 2446);
    m_Normalize = Named(new QCheckBox(tr("N&ormalize 24-/32-bit Samples on Load"), this), 2448);
    m_Hex = Named(new QCheckBox(tr("Show Cursor Position in He&x"), this), 2460);
    for (QCheckBox *check : {m_Preview, m_Normalize, m_Hex})
        layout->addWidget(check);
    layout->addStretch();

    {
        // The fill comes before the connect() calls below, so the texts and checks set here do not
        // reach the handlers that mark the page as modified.
        Filling filling(*this);
        m_UndoSize->setText(QString::number(m_Settings.m_SampleUndoBufferSize.Get().percent));
        m_FinetuneStep->setText(QString::number(m_Settings.m_FinetuneStep.Get()));
        for (const char *format : {"FLAC", "WAV", "RAW"})
            m_Format->addItem(QString::fromLatin1(format));
        // Formats the list does not offer (S3I) select nothing.
        const int format = static_cast<int>(m_Settings.m_SampleEditorDefaultFormat.Get());
        // The row is the enum value: the three captions must stay in the order of
        // DefaultSampleFormat, because OnOK casts the row back.
        m_Format->setCurrentIndex(format < m_Format->count() ? format : -1);
        m_FlacLevel->setRange(0, 8);
        m_FlacLevel->setTickInterval(1);
        m_FlacLevel->setTickPosition(QSlider::TicksBelow);
        m_FlacLevel->setValue(m_Settings.m_FLACCompressionLevel.Get());
        const std::int32_t behaviour = m_Settings.m_SampleEditorKeyBehaviour.Get();
        // A stored number outside 0 to 2 checks no button. OnOK then finds none checked and leaves
        // the setting as it is.
        if (behaviour >= 0 && behaviour < 3)
            m_KeyBehaviour[static_cast<std::size_t>(behaviour)]->setChecked(true);
        m_CompressITI->setChecked(m_Settings.m_CompressITI.Get());
        for (const char *handling : {"MIDI volume", "Dry/Wet ratio", "None"})
            m_PlugVolume->addItem(QString::fromLatin1(handling));
        const int handling = static_cast<int>(m_Settings.m_DefaultPlugVolumeHandling.Get());
        // A handling beyond the three captions selects nothing, and OnOK skips this setting when
        // nothing is selected.
        m_PlugVolume->setCurrentIndex(handling < m_PlugVolume->count() ? handling : -1);
        m_Preview->setChecked(m_Settings.m_PreviewInFileDialogs.Get());
        m_Normalize->setChecked(m_Settings.m_MayNormalizeSamplesOnLoad.Get());
        m_Hex->setChecked(m_Settings.m_CursorPositionInHex.Get());
        UpdateUndoBufferText();
    }

    connect(m_UndoSize, &QLineEdit::textChanged, this,
            [this]
            {
                UpdateUndoBufferText();
                SetModified();
            });
    connect(m_FinetuneStep, &QLineEdit::textChanged, this, [this] { SetModified(); });
    connect(m_FlacLevel, &QSlider::valueChanged, this, [this] { SetModified(); });
    for (QComboBox *combo : {m_Format, m_PlugVolume})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { SetModified(); });
    for (QRadioButton *radio : m_KeyBehaviour)
        connect(radio, &QRadioButton::clicked, this, [this] { SetModified(); });
    for (QCheckBox *check : {m_CompressITI, m_Preview, m_Normalize, m_Hex})
        connect(check, &QCheckBox::toggled, this, [this] { SetModified(); });
}

// The memory is handed on as a 32-bit number, so it is capped at 0xFFFFFFFF first: a machine with
// 16 GiB counts as one byte short of 4 GiB, where a plain cast would give 0. The integer division
// drops the fraction, so a budget of 1.9 MiB reads as 1 MiB.
QString COptionsSampleEditor::BudgetText(std::int32_t percent, std::uint64_t physicalMemory)
{
    const QString prefix = QStringLiteral("% of physical memory (");
    if (percent == 0)
        return prefix + QStringLiteral("disabled)");
    const std::uint32_t memory = static_cast<std::uint32_t>(std::min<std::uint64_t>(physicalMemory, 0xFFFFFFFFu));
    return prefix + QStringLiteral("%1 MiB)").arg(UndoBufferSetting::SizeFor(percent, memory) / 1048576u);
}

// Uses the same 0 to 100 clamp as OnOK: typing 150 shows the size for 100 %, which is also what OK
// would store. The constructor calls it once for the loaded value, then each text change does.
void COptionsSampleEditor::UpdateUndoBufferText()
{
    m_UndoText->setText(BudgetText(PageNumbers::Clamped(m_UndoSize->text(), 0, 100), m_PhysicalMemory));
}

void COptionsSampleEditor::OnOK()
{
    // The step is held to 1 to 200 cents, so an entry of 0 is stored as 1 and 500 as 200.
    m_Settings.m_FinetuneStep = PageNumbers::Clamped(m_FinetuneStep->text(), 1, 200);
    m_Settings.m_SampleUndoBufferSize = UndoBufferSetting(PageNumbers::Clamped(m_UndoSize->text(), 0, 100));
    m_Settings.m_SampleEditorDefaultFormat = static_cast<DefaultSampleFormat>(std::max(0, m_Format->currentIndex()));
    m_Settings.m_FLACCompressionLevel = m_FlacLevel->value();
    for (std::size_t i = 0; i < m_KeyBehaviour.size(); i++)
    {
        if (m_KeyBehaviour[i]->isChecked())
            m_Settings.m_SampleEditorKeyBehaviour = static_cast<std::int32_t>(i);
    }
    m_Settings.m_CompressITI = m_CompressITI->isChecked();
    if (m_PlugVolume->currentIndex() >= 0)
        m_Settings.m_DefaultPlugVolumeHandling = static_cast<PlugVolumeHandling>(m_PlugVolume->currentIndex());
    m_Settings.m_PreviewInFileDialogs = m_Preview->isChecked();
    m_Settings.m_MayNormalizeSamplesOnLoad = m_Normalize->isChecked();
    m_Settings.m_CursorPositionInHex = m_Hex->isChecked();
    // The documents read the budget at each use: the one stored above.
    if (m_Documents)
    {
        // Reached only with a list function set, since calling an empty std::function throws
        // std::bad_function_call.
        for (CModDoc *document : m_Documents())
            document->GetSampleUndo().RestrictBufferSize();
    }
    SetModified(false);
}
