/*
 * Connects the document code to the song dialogs through three hooks: the document dialogs, the
 * remove-channels question and the sample map factory. Each request builds a dialog, runs it
 * modally and hands the result back to the caller. Install and Withdraw set and clear the hooks.
 */
#include "zikdesk/songdlg/SongDialogs.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/instrument/SampleMapDialog.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/songdlg/EditHistoryDlg.h"
#include "zikdesk/songdlg/ModTypeDlg.h"
#include "zikdesk/songdlg/RemoveChannelsDlg.h"
#include "zikdesk/songdlg/SampleMapDlg.h"
#include "zikdesk/songdlg/TempoSwingDlg.h"

bool SongDialogs::Offers(DocumentDialog dialog) const
{
    switch (dialog)
    {
    case DocumentDialog::SongProperties:
    case DocumentDialog::EditHistory:
    case DocumentDialog::TempoSwing:
        return true;
    default:
        return false;
    }
}

std::optional<SongPropertiesChoice> SongDialogs::SongProperties(CModDoc &document, QWidget *parent)
{
    CModTypeDlg dialog(document.GetSoundFile(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The settings are copied into the closure, because the caller runs it after this dialog has
    // been destroyed.
    return SongPropertiesChoice{dialog.m_nType, dialog.m_nChannels,
                                [settings = dialog.Settings()](CSoundFile &song) { return settings.ApplyTo(song); }};
}

void SongDialogs::EditHistory(CModDoc &document, QWidget *parent)
{
    CEditHistoryDlg dialog(document, parent);
    dialog.exec();
}

bool SongDialogs::TempoSwingSettings(CModDoc &document, TempoSwing &swing, QWidget *parent)
{
    // The dialog shows one slider per table entry, so an empty swing starts as a single row at
    // Unity. After OK the table can come back empty, which is how the dialog reports an even
    // swing.
    if (swing.empty())
        swing.assign(1, TempoSwing::Unity);
    CTempoSwingDlg dialog(parent, swing, document.GetSoundFile(), CTempoSwingDlg::SongTable);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    swing = dialog.m_table;
    return true;
}

namespace
{
// The hooks keep the addresses of these two objects, hence the static lifetime.
SongDialogs g_Dialogs;
RemoveChannelsQuestion g_RemoveChannels;

// The instrument pane's sample map is this dialog.
class SampleMapForPane final : public ISampleMapDialog
{
public:
    SampleMapForPane(QWidget *parent, CSoundFile &song, INSTRUMENTINDEX instrument) : m_Dialog(song, instrument, parent)
    {
    }
    int DoModal() override { return m_Dialog.exec(); }

private:
    CSampleMapDlg m_Dialog;
};
} // namespace

void SongDialogs::Install()
{
    // The program's full set (the General page's registration) takes these in; alone they stand for it.
    if (IDocumentDialogs::Current() == nullptr)
        IDocumentDialogs::Install(&g_Dialogs);
    IRemoveChannelsDialog::Install(&g_RemoveChannels);
    SampleMapDialog::SetFactory([](QWidget *parent, CSoundFile &song, INSTRUMENTINDEX instrument) {
        return std::unique_ptr<ISampleMapDialog>(std::make_unique<SampleMapForPane>(parent, song, instrument));
    });
}

// The first two hooks are cleared only while they still point at the objects here, so a set
// installed by someone else stays in place. The sample map factory is cleared in any case.
void SongDialogs::Withdraw()
{
    if (IDocumentDialogs::Current() == &g_Dialogs)
        IDocumentDialogs::Install(nullptr);
    if (&IRemoveChannelsDialog::Current() == &g_RemoveChannels)
        IRemoveChannelsDialog::Install(nullptr);
    SampleMapDialog::SetFactory({});
}
