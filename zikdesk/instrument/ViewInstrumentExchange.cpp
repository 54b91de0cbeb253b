// The envelope view's exchange: the clipboard, ".envelope" files, dropped files, and the scale dialog.

#include "zikdesk/instrument/ViewInstrument.h"

#include "common/FilePath.h"
#include "soundlib/Sndfile.h"
#include "soundlib/banks/SoundBank.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/StagingSong.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/SafeFileWrite.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/instrument/EnvelopeScaleDlg.h"
#include "zikdesk/views/TreeDragRecord.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

namespace
{

// Shared by the load and save dialogs: a description and its pattern parted by a bar, with a
// double bar closing the list.
constexpr const char16_t *kFilter = u"Instrument Envelopes (*.envelope)|*.envelope||";

// Gives an empty path when the host has no settings, so callers can open a dialog without checking
// for that.
zik::FilePath EnvelopeFolder()
{
    const AppSettings *settings = ViewsHost::Settings();
    return settings ? settings->m_InstrumentsFolder.GetWorking() : zik::FilePath();
}

// Does nothing when the host has no settings; the folder chosen in a dialog is then not
// remembered.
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
    // Has no parent and is never deleted here, because setMimeData hands ownership to the
    // clipboard.
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    QGuiApplication::clipboard()->setMimeData(data);
}

// Every check and the parsing come before the undo step, so a paste that fails leaves both the
// envelope and the undo list as they were.
void CViewInstrument::OnPaste()
{
    Envelope *envelope = CurrentEnvelope();
    CSoundFile *song = Song();
    // Nothing to paste leaves no step behind, so the step is recorded only once there is a text.
    const QMimeData *data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
    if (!envelope || !song || !data || !data->hasFormat(QStringLiteral("text/plain")))
        return;
    QByteArray bytes = data->data(QStringLiteral("text/plain"));
    // Some sources put a terminating zero, or more data after it, into the text. Everything from
    // the first zero on is cut, so "abc\0xyz" is parsed as "abc", and a text that starts with a
    // zero counts as empty.
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0)
        bytes.truncate(end);
    if (bytes.isEmpty())
        return;
    // The text is parsed into a copy, so a parse that stops halfway cannot leave the live envelope
    // partly overwritten.
    Envelope changed = *envelope;
    if (!CModDoc::EnvelopeFromText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), changed,
                                   song->GetModSpecifications()))
        return;
    // Must come before SwapIn, since the step has to hold the envelope as it was before the paste.
    PrepareUndo("Paste Envelope");
    SwapIn(std::move(changed));
    UpdateScrollSize();
    FinishEdit();
}

// Returns false when there is nothing to load into or the document rejects the file. DropFiles
// relies on that result to try the same file as an instrument instead.
bool CViewInstrument::LoadEnvelopeFile(const zik::FilePath &path)
{
    CModDoc *doc = Doc();
    if (!doc || !HasInstrument())
        return false;
    // The document loads straight into the instrument, so the step has to be taken before it is
    // known whether the file is any good.
    PrepareUndo("Replace Envelope");
    if (!doc->LoadEnvelopeFile(m_Instrument, static_cast<EnvelopeKind>(m_EnvelopeType), path))
    {
        // The load changed nothing worth undoing, so the step recorded above is taken off again.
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
    // Remembered before the load is tried, so the folder is kept even if the chosen file turns out
    // not to be an envelope. A cancelled dialog leaves it alone.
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
    // Fetched only after the dialog has closed, because its event loop may have changed what the
    // view shows. If no envelope is left, ok stays false and the error below is shown.
    const Envelope *envelope = CurrentEnvelope();
    bool ok = false;
    if (envelope)
    {
        // Scoped to this block, so the wait cursor ends before the error box opens.
        WaitCursor wait;
        std::string text;
        const AppSettings *settings = ViewsHost::Settings();
        // Without settings the careful choice is taken and the file is flushed to disk.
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
                                        // Flushed before the stream's state is read, so an error
                                        // that shows only when buffered bytes are written out
                                        // still makes the callback return false.
                                        out.flush();
                                        return static_cast<bool>(out);
                                    });
        }
        catch (const std::exception &)
        {
            // An exception while converting or writing ends in the same message as an ordinary
            // failure.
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
    // The factors are written back to the shared values that the dialog is opened with, so the
    // next scaling starts from the last accepted ones.
    dialog.GetFactors(s_ScaleTicks, s_ScaleValues, s_ScaleOffset);
    // The modal dialog ran its own event loop, so the pointer taken before it may no longer be
    // right and is fetched again.
    envelope = CurrentEnvelope();
    if (!envelope)
        return;
    PrepareUndo("Scale Envelope");
    // The copy is scaled while the centre is worked out from the untouched original.
    Envelope changed = *envelope;
    EnvelopeEdit::Scale(changed, s_ScaleTicks, s_ScaleValues, s_ScaleOffset,
                        EnvelopeEdit::ScaleCentre(*envelope, m_EnvelopeType));
    SwapIn(std::move(changed));
    UpdateScrollSize();
    FinishEdit();
}

namespace
{

// The first region of the bank instrument that plays the key (any region with `any`).
std::optional<std::uint32_t> RegionForKey(const BankInstrument &instrument, std::uint32_t key, bool any)
{
    // The stated count is capped by the regions really held: a count of 5 with 3 stored regions
    // searches 3.
    const std::uint32_t count =
        std::min<std::uint32_t>(instrument.regionCount, std::uint32_t(instrument.regions.size()));
    for (std::uint32_t r = 0; r < count; r++)
    {
        if (any || (key >= instrument.regions[r].keyLow && key <= instrument.regions[r].keyHigh))
            return r;
    }
    return std::nullopt;
}

// For a MIDI library entry mapped to a bank file: the bank instrument (and region) that entry `entry` stands for,
// a drum key with 0x80 set (any drum region for key 0), else a program (any melodic instrument above 127).
std::optional<std::pair<std::uint32_t, std::uint32_t>> FindEntryInstrument(const SoundBank &bank, std::uint32_t entry)
{
    // For example, 0xA4 is a drum entry for key 36 and 0x80 a drum entry for any key. 5 is melodic
    // program 5, while 0x100 has the drum bit clear and is above 127, so the first melodic
    // instrument matches.
    const bool drum = (entry & 0x80) != 0;
    const std::uint32_t key = entry & 0x7F;
    for (std::uint32_t i = 0; i < bank.instruments.size(); i++)
    {
        const BankInstrument &candidate = bank.instruments[i];
        if (candidate.IsDrumKit() != drum)
            continue;
        if (drum)
        {
            // A kit with no region for the key is passed over, and the search goes on with the
            // next kit.
            if (const auto region = RegionForKey(candidate, key, key == 0))
                return std::pair(i, *region);
        }
        else if (entry > 127 || (candidate.program & 0x7F) == entry)
        {
            // The region is picked by key 60, or is the first one if none covers that key; a
            // matching program is therefore never rejected for its regions.
            return std::pair(i, RegionForKey(candidate, 60, false).value_or(0));
        }
    }
    return std::nullopt;
}

} // namespace

// Replaces the view's current instrument and records the undo step itself. Marking the document as
// modified and updating the views is left to the caller.
bool CViewInstrument::CopyBankInstrument(const SoundBank &bank, std::uint32_t instrument, std::uint32_t region)
{
    CModDoc *doc = Doc();
    if (doc == nullptr || instrument >= bank.instruments.size())
        return false;
    CSoundFile &song = doc->GetSoundFile();
    // The bank's waves are read from its file into a song of our own, so that no file is read while the audio
    // mutex is held; the instrument then comes over as from any other song, swapped in under the mutex.
    const std::unique_ptr<CSoundFile> staging = MakeStagingSong(song);
    // The instrument goes into slot 1 of the staging song, the slot it is copied from below. A
    // failure here comes before any undo step, so nothing needs taking back.
    if (!bank.CopyInstrumentToSong(*staging, 1, instrument, region))
        return false;
    InstrumentUndo &undo = doc->GetInstrumentUndo();
    const bool prepared = undo.PrepareUndo(m_Instrument, "Replace Instrument");
    if (song.CopyInstrumentFromSong(m_Instrument, *staging, 1))
        return true;
    // The last step is removed only if PrepareUndo really added one; otherwise an older, unrelated
    // step would be lost.
    if (const auto *steps = undo.Slot(UndoList::Undo, m_Instrument); prepared && steps && !steps->empty())
        undo.DeleteStep(UndoList::Undo, m_Instrument, steps->size() - 1);
    return false;
}

// Serves both the query during a drag and the drop itself. A query gets 1 or 0 from the checks
// alone and changes nothing; a drop goes on to pick a route by the record's kind.
MsgParam CViewInstrument::OnDropItem(MsgParam drop, MsgParam data)
{
    const auto *record = reinterpret_cast<const TreeDragRecord *>(data);
    CModDoc *doc = Doc();
    if (record == nullptr || doc == nullptr)
        return 0;
    CSoundFile &song = doc->GetSoundFile();
    const zik::ustring *path = record->Path();
    const SoundBank *loadedBank =
        record->kind == TreeDragKind::SoundBankInstrument ? TreeDragBanks::Find(record->value) : nullptr;
    bool accept = false;
    switch (record->kind)
    {
    case TreeDragKind::SoundBankInstrument:
        accept = loadedBank != nullptr && !loadedBank->instruments.empty();
        break;
    case TreeDragKind::Instrument:
        // Within this song the number must be an existing instrument, so 1 to 10 if there are ten.
        // For another song only a non-zero number is asked for here.
        accept = record->song == &song ? (record->value >= 1 && record->value <= song.GetNumInstruments())
                                       : (record->song != nullptr && record->value != 0);
        break;
    case TreeDragKind::SoundFile:
    case TreeDragKind::MappedMidiFile:
        accept = path != nullptr && !path->empty();
        break;
    default:
        break;
    }
    if (!accept || drop == TreeDragQuery)
        return accept ? 1 : 0;

    // A song without instruments has no slot to drop into, so the pane is messaged first. The
    // check that follows ends the drop if there is still no valid current instrument.
    if (song.GetNumInstruments() == 0 && song.GetModSpecifications().maxInstruments > 0)
        SendCtrlMessage(42);
    if (m_Instrument < 1 || m_Instrument > song.GetNumInstruments())
        return 0;
    WaitCursor wait;
    MsgParam result = 1;
    bool bankCopied = false;
    if (record->kind == TreeDragKind::SoundBankInstrument)
    {
        // The low 15 bits hold the instrument. With the top bit set, bits 16 to 23 hold the
        // region: 0x80030005 means instrument 5, region 3. With it clear, the region is looked up
        // by key 60, falling back to 0.
        const std::uint32_t instrument = std::uint32_t(record->word) & 0x7FFF;
        std::uint32_t region = 0;
        if (instrument < loadedBank->instruments.size())
            region = (record->word & 0x80000000u)
                         ? (std::uint32_t(record->word) >> 16) & 0xFF
                         : RegionForKey(loadedBank->instruments[instrument], 60, false).value_or(0);
        result = CopyBankInstrument(*loadedBank, instrument, region) ? 1 : 0;
        bankCopied = true;
    }
    else if (record->kind == TreeDragKind::Instrument && record->song == &song)
    {
        // An instrument of this same song is not copied; only its number is sent to the pane.
        SendCtrlMessage(19, MsgParam(record->value));
    }
    else if (record->kind == TreeDragKind::Instrument)
    {
        // A local whose address is sent, so the receiver may use it only while the message is
        // being handled.
        const std::pair<const CSoundFile *, INSTRUMENTINDEX> source{record->song, INSTRUMENTINDEX(record->value)};
        result = SendCtrlMessage(43, reinterpret_cast<MsgParam>(&source));
    }
    else
    {
        SoundBank bank;
        // The tests run in this order so that a file is opened as a bank only for a mapped entry.
        // A plain sound file, or a bank that fails to open, takes the file route below.
        if (record->kind == TreeDragKind::MappedMidiFile && SoundBank::IsSoundBankFile(*path) && bank.OpenFile(*path))
        {
            const auto found = FindEntryInstrument(bank, record->value);
            result = found && CopyBankInstrument(bank, found->first, found->second) ? 1 : 0;
            bankCopied = true;
        }
        else
        {
            zik::FilePath file(*path);
            result = SendCtrlMessage(40, reinterpret_cast<MsgParam>(&file));
        }
    }
    // Only the bank routes change the song from here, so only they mark the document and update
    // the views; the other routes work through messages to the pane.
    if (bankCopied)
    {
        doc->SetModified();
        doc->UpdateAllViews(nullptr, UpdateHint((std::uint32_t(m_Instrument) << UpdateHint::ItemShift) | 0x1F0));
        doc->UpdateAllViews(nullptr, UpdateHint(0x170), this);
        Refresh();
    }
    setFocus(Qt::OtherFocusReason);
    return result;
}

void CViewInstrument::dragEnterEvent(QDragEnterEvent *event)
{
    // Any URL is enough to accept the drag; those that are not local files are left out on the
    // drop.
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
    // Each file is tried as an envelope first. With one envelope and two instrument files, the
    // envelope goes into the current instrument, then message 40 loads the second file, 2060 is
    // sent, and 40 loads the third.
    for (std::size_t i = 0; i < files.size(); i++)
    {
        if (LoadEnvelopeFile(files[i]))
            continue;
        // Not an envelope: the pane loads it as an instrument, the next ones into new instruments.
        zik::FilePath path = files[i];
        // 2060 is sent only after a successful load with another file still to come, so the last
        // file leaves no extra instrument behind.
        if (SendCtrlMessage(40, reinterpret_cast<MsgParam>(&path)) && i + 1 < files.size())
            SendCtrlMessage(2060);
    }
}
