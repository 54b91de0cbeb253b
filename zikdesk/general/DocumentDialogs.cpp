/*
 * Runs the windows behind the document commands: the macro and mapping dialogs are modal and live
 * for one call, while the channel manager is a shared window that outlasts it.
 */
#include "zikdesk/general/DocumentDialogs.h"

#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ChannelManagerDlg.h"
#include "zikdesk/general/MidiMacroSetup.h"
#include "zikdesk/general/MidiMappingDialog.h"

bool AppDocumentDialogs::ZxxMacros(CModDoc &document, MacroConfiguration &macros, QWidget *parent)
{
    CMidiMacroSetup dialog(document.GetSoundFile(), macros, parent);
    // `macros` is assigned only after acceptance, and the result tells the caller whether that
    // happened.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    macros = dialog.Macros();
    return true;
}

void AppDocumentDialogs::MidiMapping(CModDoc &document, std::uint8_t pluginSlot, std::uint32_t parameter,
                                     QWidget *parent)
{
    CMIDIMappingDialog dialog(document, pluginSlot, parameter, parent);
    dialog.exec();
}

bool AppDocumentDialogs::ChannelManagerVisible() const
{
    // Existing() can return null, which counts as not visible; showing goes through GetInstance()
    // instead.
    const CChannelManagerDlg *manager = CChannelManagerDlg::Existing();
    return manager && manager->IsVisibleWindow();
}

void AppDocumentDialogs::ShowChannelManager(CModDoc &document)
{
    CChannelManagerDlg::GetInstance().Show(document);
}

void AppDocumentDialogs::HideChannelManager()
{
    if (CChannelManagerDlg *manager = CChannelManagerDlg::Existing())
        manager->Hide();
}
