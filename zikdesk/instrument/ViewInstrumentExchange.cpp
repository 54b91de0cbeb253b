// The envelope view's exchange: the clipboard, ".envelope" files, dropped files, and the scale dialog.

#include "zikdesk/instrument/ViewInstrument.h"

#include "common/FilePath.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/app/AppSettings.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/dialogs/MessageReport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/SafeFileWrite.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/instrument/EnvelopeScaleDlg.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <exception>

namespace
{

constexpr const char16_t *kFilter = u"Instrument Envelopes (*.envelope)|*.envelope||";

zik::FilePath EnvelopeFolder()
{
    const AppSettings *settings = ViewsHost::Settings();
    return settings ? settings->m_InstrumentsFolder.GetWorking() : zik::FilePath();
}

void SetEnvelopeFolder(const zik::ustring &folder)
{
    if (AppSettings *settings = ViewsHost::Settings())
        settings->m_InstrumentsFolder.SetWorking(zik::FilePath(folder), false);
}

} // namespace

void CViewInstrument::OnCopy()
{
    const Envelope *envelope = CurrentEnvelope();
    if (!Doc() || !envelope || !QGuiApplication::clipboard())
        return;
    WaitCursor wait;
    std::string text;
    if (!CModDoc::EnvelopeToText(text, *envelope))
        return;
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    QGuiApplication::clipboard()->setMimeData(data);
}

void CViewInstrument::OnPaste()
{
    Envelope *envelope = CurrentEnvelope();
    CSoundFile *song = Song();
    // Nothing to paste leaves no step behind, so the step is recorded only once there is a text.
    const QMimeData *data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
    if (!envelope || !song || !data || !data->hasFormat(QStringLiteral("text/plain")))
        return;
    QByteArray bytes = data->data(QStringLiteral("text/plain"));
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0)
        bytes.truncate(end);
    if (bytes.isEmpty())
        return;
    Envelope changed = *envelope;
    if (!CModDoc::EnvelopeFromText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), changed,
                                   song->GetModSpecifications()))
        return;
    PrepareUndo("Paste Envelope");
    SwapIn(std::move(changed));
    UpdateScrollSize();
    FinishEdit();
}

bool CViewInstrument::LoadEnvelopeFile(const zik::FilePath &path)
{
    CModDoc *doc = Doc();
    if (!doc || !HasInstrument())
        return false;
    PrepareUndo("Replace Envelope");
    if (!doc->LoadEnvelopeFile(m_Instrument, static_cast<EnvelopeKind>(m_EnvelopeType), path))
    {
        DeleteNewestUndoStep();
        return false;
    }
    UpdateScrollSize();
    FinishEdit();
    return true;
}

void CViewInstrument::OnLoad()
{
    if (!HasInstrument())
        return;
    FileDialogBuilder dialog;
    dialog.Load().DefaultExtension(u"envelope").ExtensionFilter(kFilter).WorkingDirectory(EnvelopeFolder().ToWide());
    if (!dialog.Show(this))
        return;
    SetEnvelopeFolder(dialog.GetWorkingDirectory());
    LoadEnvelopeFile(zik::FilePath(dialog.GetFirstFile()));
}

void CViewInstrument::OnSave()
{
    if (PointCount() == 0)
    {
        QApplication::beep();
        return;
    }
    FileDialogBuilder dialog;
    dialog.Save().DefaultExtension(u"envelope").ExtensionFilter(kFilter).WorkingDirectory(EnvelopeFolder().ToWide());
    if (!dialog.Show(this))
        return;
    SetEnvelopeFolder(dialog.GetWorkingDirectory());
    const zik::FilePath path(dialog.GetFirstFile());
    const Envelope *envelope = CurrentEnvelope();
    bool ok = false;
    if (envelope)
    {
        WaitCursor wait;
        std::string text;
        const AppSettings *settings = ViewsHost::Settings();
        const zik::FlushMode flush = (!settings || settings->m_FlushFileBuffersOnSave.Get())
                                         ? zik::FlushMode::FlushToDisk
                                         : zik::FlushMode::None;
        try
        {
            // Written beside the target and renamed over it only when every byte reached the disk, so a failed
            // save says so and leaves what was there.
            ok = CModDoc::EnvelopeToText(text, *envelope) &&
                 WriteFileReplacing(path, flush,
                                    [&](std::ostream &out)
                                    {
                                        out.write(text.data(), static_cast<std::streamsize>(text.size()));
                                        out.flush();
                                        return static_cast<bool>(out);
                                    });
        }
        catch (const std::exception &)
        {
            ok = false;
        }
    }
    if (!ok)
        MessageReport::ErrorWithCaption(u"Unable to save file " + path.ToWide(), u"Quaviro", this);
}

void CViewInstrument::OnScale()
{
    Envelope *envelope = CurrentEnvelope();
    if (!envelope)
        return;
    CScaleEnvPointsDlg dialog(s_ScaleTicks, s_ScaleValues, s_ScaleOffset, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    dialog.GetFactors(s_ScaleTicks, s_ScaleValues, s_ScaleOffset);
    envelope = CurrentEnvelope();
    if (!envelope)
        return;
    PrepareUndo("Scale Envelope");
    Envelope changed = *envelope;
    EnvelopeEdit::Scale(changed, s_ScaleTicks, s_ScaleValues, s_ScaleOffset,
                        EnvelopeEdit::ScaleCentre(*envelope, m_EnvelopeType));
    SwapIn(std::move(changed));
    UpdateScrollSize();
    FinishEdit();
}

MsgParam CViewInstrument::OnDropItem(MsgParam, MsgParam)
{
    // Items dragged from the module tree come with the tree; until then only files from the desktop are taken.
    return 0;
}

void CViewInstrument::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CViewInstrument::dropEvent(QDropEvent *event)
{
    std::vector<zik::FilePath> files;
    for (const QUrl &url : event->mimeData()->urls())
    {
        if (url.isLocalFile())
            files.push_back(zik::FilePath::FromNative(url.toLocalFile().toStdString()));
    }
    event->acceptProposedAction();
    DropFiles(files);
}

void CViewInstrument::DropFiles(const std::vector<zik::FilePath> &files)
{
    if (QWidget *main = window())
        main->activateWindow();
    for (std::size_t i = 0; i < files.size(); i++)
    {
        if (LoadEnvelopeFile(files[i]))
            continue;
        // Not an envelope: the pane loads it as an instrument, the next ones into new instruments.
        zik::FilePath path = files[i];
        if (SendCtrlMessage(40, reinterpret_cast<MsgParam>(&path)) && i + 1 < files.size())
            SendCtrlMessage(2060);
    }
}
