#pragma once

// The "Samples" page: the memory the sample undo steps may hold (a share of the physical memory, shown in MiB as
// it is typed), the finetune step, the format and FLAC level samples are saved in, how a previewed note is cut,
// ITI compression, the volume command handling of new plug-in instruments, previews in the file dialogs,
// normalisation of 24- and 32-bit samples on load and hexadecimal cursor positions. OK applies a new undo budget
// to every open document at once, dropping their oldest steps where they no longer fit.

#include "zikdesk/setup/SetupPageBase.h"

#include <functional>
#include <vector>

class AppSettings;
class CModDoc;
class CNumberEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QSlider;

class COptionsSampleEditor final : public CSetupPageBase
{
public:
    using DocumentList = std::function<std::vector<CModDoc *>()>;
    // `physicalMemory`: what the budget is a share of; `documents`: the open documents.
    COptionsSampleEditor(AppSettings &settings, std::uint64_t physicalMemory, DocumentList documents,
                         QWidget *parent = nullptr);

    void OnOK() override;

    // The text after the percentage: "% of physical memory (123 MiB)", or "... (disabled)" for 0 %.
    static QString BudgetText(std::int32_t percent, std::uint64_t physicalMemory);

private:
    void UpdateUndoBufferText();

    AppSettings &m_Settings;
    std::uint64_t m_PhysicalMemory;
    DocumentList m_Documents;
    CNumberEdit *m_UndoSize, *m_FinetuneStep;
    QLabel *m_UndoText;
    QComboBox *m_Format, *m_PlugVolume;
    QSlider *m_FlacLevel;
    std::vector<QRadioButton *> m_KeyBehaviour;
    QCheckBox *m_CompressITI, *m_Preview, *m_Normalize, *m_Hex;
};
