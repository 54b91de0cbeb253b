// The file commands of the instrument pane: import into the current slot and the ones after it (an instrument,
// bank or sample file, or a module for the library), and save one or all instruments as ITI, XI or SFZ.

#include "zikdesk/instrument/CtrlInstruments.h"

#include "common/FileStreams.h"
#include "common/PathUtils.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/ShellHelpers.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/LibrarySongLoader.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocLog.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/instrument/InstrumentFiles.h"
#include "zikdesk/views/ViewsHost.h"

#include <algorithm>
#include <exception>

namespace
{

// Without settings the result is an empty path, which both file dialogs then get as their working
// directory.
zik::FilePath InstrumentsFolder()
{
    const AppSettings *settings = ViewsHost::Settings();
    return settings ? settings->m_InstrumentsFolder.GetWorking() : zik::FilePath();
}

// The dialogs pass a folder with stripFileName false; OpenInstrument passes the full path of the
// loaded file with true. Without settings nothing is remembered.
void SetInstrumentsFolder(const zik::FilePath &path, bool stripFileName)
{
    if (AppSettings *settings = ViewsHost::Settings())
        settings->m_InstrumentsFolder.SetWorking(path, stripFileName);
}

} // namespace

void CCtrlInstruments::OnImport()
{
    // Static and handed over by address, so the filter index outlives this call and the next
    // import starts from it. SaveInstrument works its own index out anew each time.
    static int filterIndex = 0;
    FileDialogBuilder dialog;
    dialog.Load()
        .AllowMultiSelect()
        .EnableAudioPreview()
        .ExtensionFilter(InstrumentFiles::BuildImportFilter(CSoundFile::ListMediaFoundationTypes()))
        .FilterIndex(&filterIndex)
        .WorkingDirectory(InstrumentsFolder().ToWide());
    if (!dialog.Show(this))
        return;
    SetInstrumentsFolder(dialog.GetWorkingDirectory(), false);
    std::vector<zik::FilePath> files;
    for (const zik::ustring &file : dialog.GetFilenames())
        files.emplace_back(file);
    OpenInstruments(files);
}

// The first file goes into the current slot. With slot 4 current, three files land in 4, 5 and 6.
// A file that fails gets its message and the loop goes on; its slot has been passed by then, so
// the next file takes the one after.
void CCtrlInstruments::OpenInstruments(const std::vector<zik::FilePath> &files)
{
    for (std::size_t i = 0; i < files.size(); i++)
    {
        if (i > 0)
        {
            // Each further file goes into the next slot, replacing what is there.
            const INSTRUMENTINDEX next = m_Model.Current() + 1;
            // From slot 254 a step to 255 is still possible; from 255 on the remaining files are
            // left out without a message.
            if (m_Model.Current() > 254)
                break;
            // Past the last instrument a new slot has to be made first. If that is refused the
            // import ends there, and the files loaded so far stay.
            if (next > m_SndFile.GetNumInstruments())
            {
                if (!InsertInstrument(m_SndFile.GetNumInstruments() > 0 && ShiftHeld()))
                    break;
                ActivateView();
            }
            else
            {
                SetCurrentInstrument(next, true);
            }
        }
        if (!OpenInstrument(files[i]))
            ErrorBox(u"Unable to open file.", this);
    }
    ActivateView();
}

// True means that there is nothing to report: the instrument was loaded, the conversion offer was
// cancelled, or the library took the file as a module. False means that the file could not be
// opened or no loader accepted it.
bool CCtrlInstruments::OpenInstrument(const zik::FilePath &path)
{
    WaitCursor wait;
    const AppSettings *settings = ViewsHost::Settings();
    // The two settings read here have opposite defaults: without settings the file is not cached
    // whole, while samples are normalized in the import below.
    zik::FileSource source(path, settings && settings->m_CacheCompleteFileBeforeLoading.Get());
    if (!source.IsValid())
        return false;
    zik::FileCursor file = zik::MakeFileCursor(source);

    bool firstInstrument = false, converted = false, imported = false;
    if (file.IsValid())
    {
        // The count is tested twice on purpose. The offer may be accepted, which fills the song
        // with instruments, or be passed over, which leaves the count at 0 and makes the second
        // test create slot 1.
        if (m_SndFile.GetNumInstruments() == 0)
        {
            // Cancelled: nothing was loaded, and nothing went wrong either.
            if (!m_Host->OfferSampleConversion())
                return true;
            // The samples became instruments: the file goes into a slot of its own after them.
            converted = m_SndFile.GetNumInstruments() != 0;
            // With 12 converted samples and a format limit of 99 the file goes to slot 13; with 99
            // converted samples the limit wins and it replaces slot 99.
            if (converted)
                m_Model.SetCurrent(static_cast<INSTRUMENTINDEX>(
                    std::min<int>({m_SndFile.GetNumInstruments() + 1, m_SndFile.GetModSpecifications().maxInstruments,
                                   kMaxInstruments - 1})));
        }
        if (m_SndFile.GetNumInstruments() == 0)
        {
            {
                AudioCriticalSection lock;
                m_SndFile.m_NumInstruments = 1;
            }
            // Remembered because a failed import has to take slot 1 away again, and because the
            // views then need the wider update.
            firstInstrument = true;
            // It tells the window titles and the tree: after the lock.
            m_Host->SetModified();
        }
        // Slots count from 1 and 0 means that none is selected, so the import needs a real slot
        // number before it starts.
        if (m_Model.Current() == 0)
            m_Model.SetCurrent(1);
        const INSTRUMENTINDEX current = m_Model.Current();
        {
            // The capture lives in this inner block, so it has ended before the error box or the
            // view updates below. Without a document there is none.
            std::unique_ptr<ScopedLogCapture> log;
            if (CModDoc *doc = m_ModDoc.GetModDoc())
                log = std::make_unique<ScopedLogCapture>(*doc, u"Instrument Import", this);
            // An empty slot has nothing to take back; only a step made here may be dropped again.
            const bool prepared = m_Model.PrepareUndo("Replace Instrument");
            imported = m_SndFile.ImportInstrumentFile(current, file,
                                                      !settings || settings->m_MayNormalizeSamplesOnLoad.Get());
            if (!imported && prepared)
                m_Host->DeleteNewestUndoStep(current);
        }
        if (firstInstrument)
        {
            if (!imported)
            {
                // The slot made for this load goes again: the song is as it was.
                AudioCriticalSection lock;
                m_SndFile.DestroyInstrument(1);
                m_SndFile.m_NumInstruments = 0;
            }
            else
            {
                m_NoteMap->SetCurrentInstrument(1);
            }
        }
    }
    // A finished conversion is not taken back when the import fails, so this flag goes out with
    // the failure update as well.
    const std::uint32_t first = (firstInstrument || converted) ? UpdateHint::ModType : 0;
    if (!imported)
    {
        // A module opens in the library's browser, and the song stays as it was.
        if (ILibrarySongLoader *loader = ILibrarySongLoader::Current(); loader && loader->LoadLibrarySong(path))
            return true;
        m_Host->UpdateAllViews(UpdateHint(0x170 | first), false);
        ErrorBox(u"Unsupported file type", this);
        return false;
    }

    SetInstrumentsFolder(path, true);
    // Read again, since the conversion or the new first slot may have moved the selection during
    // this call.
    const INSTRUMENTINDEX current = m_Model.Current();
    // The name is set before the slot is selected again, so that the refresh already finds it.
    if (Instrument *instrument = m_Model.CurrentInstrument())
        InstrumentFiles::NameFromFile(*instrument, path, m_SndFile.GetModSpecifications());
    SetCurrentInstrument(current, true);
    m_Host->SetModified();
    m_Host->UpdateAllViews(UpdateHint((std::uint32_t(current) << UpdateHint::ItemShift) | 0x1F0 | first), false);
    m_Host->UpdateAllViews(UpdateHint(0x170 | first), false);
    return true;
}

// Saves the current instrument under the chosen name, or slots 1 to the last with the chosen name
// as a template that is expanded per instrument.
void CCtrlInstruments::SaveInstrument(bool all)
{
    const INSTRUMENTINDEX current = m_Model.Current();
    const Instrument *currentInstrument = m_Model.CurrentInstrument();
    if (!all && !currentInstrument)
        return;
    const AppSettings *settings = ViewsHost::Settings();
    zik::ustring proposed;
    if (!all)
    {
        // The fields are 32 bytes and need not end in a zero when full, so the length is bounded
        // by the array size.
        const auto field = [](const char (&text)[32])
        { return zik::ToWide(zik::Charset::Locale, std::string(text, strnlen(text, sizeof(text)))); };
        proposed = field(currentInstrument->m_FileName);
        if (proposed.empty())
            proposed = field(currentInstrument->m_Name);
    }
    else
    {
        proposed = InstrumentFiles::SaveAllProposal(m_Host->DocumentBaseName(),
                                                    m_SndFile.GetModSpecifications().sampleFilenameLength > 0);
    }
    // Instrument names may hold characters such as a slash, which a file name cannot.
    zik::ReplaceInvalidFilenameChars(proposed);

    int filterIndex =
        InstrumentFiles::DefaultFilterIndex(!settings || settings->m_CompressITI.Get(), m_SndFile.GetType());
    FileDialogBuilder dialog;
    dialog.Save()
        .DefaultExtension(m_SndFile.GetType() == MOD_TYPE_XM ? u"xi" : u"iti")
        .DefaultFilename(proposed)
        .ExtensionFilter(InstrumentFiles::SaveFilter)
        .FilterIndex(&filterIndex)
        .WorkingDirectory(InstrumentsFolder().ToWide());
    if (!dialog.Show(this))
        return;
    const zik::FilePath chosen = dialog.GetFirstFile();

    WaitCursor wait;
    // A song without instruments gives last = 0, so the loop does not run and nothing is written.
    const INSTRUMENTINDEX first = all ? 1 : current, last = all ? m_SndFile.GetNumInstruments() : current;
    // Taken from the last slot, so that one width serves the whole batch.
    const int digits = InstrumentFiles::NumberDigits(last);
    const InstrumentFiles::SaveChoice choice = InstrumentFiles::ChooseWriter(chosen.ExtPart().ToWide(), filterIndex);
    const zik::FlushMode flush =
        (!settings || settings->m_FlushFileBuffersOnSave.Get()) ? zik::FlushMode::FlushToDisk : zik::FlushMode::None;
    bool ok = true;
    for (INSTRUMENTINDEX i = first; i >= 1 && i <= last && i < kMaxInstruments; i++)
    {
        const Instrument *instrument = m_SndFile.m_Instruments[i];
        if (!instrument)
            continue;
        const zik::FilePath path =
            all ? zik::FilePath(InstrumentFiles::ExpandSaveTemplate(chosen.ToWide(), *instrument, i, digits)) : chosen;
        std::unique_ptr<ScopedLogCapture> log;
        if (CModDoc *doc = m_ModDoc.GetModDoc())
            log = std::make_unique<ScopedLogCapture>(*doc, zik::ustring(), this);
        // Caught inside the loop, so one instrument that fails does not keep the following ones
        // from being saved. The message comes once, at the end.
        try
        {
            // A file that cannot be written whole leaves what was there before.
            ok &= InstrumentFiles::SaveInstrumentFile(m_SndFile, i, choice, path, flush);
        }
        catch (const std::exception &)
        {
            ok = false;
        }
    }
    if (ok)
        SetInstrumentsFolder(dialog.GetWorkingDirectory(), false);
    else
        ErrorBox(u"Unable to save instrument", this);
    ActivateView();
}
