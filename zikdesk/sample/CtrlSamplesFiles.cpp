// The file commands of the sample pane: import into the current slot (any readable format, raw data, or a
// module for the library), save one or all samples, new and duplicated slots, and OPL instruments.
#include "zikdesk/sample/CtrlSamples.h"

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/PathUtils.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/SampleDetach.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/ShellHelpers.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/LibrarySongLoader.h"
#include "zikdesk/doc/SafeFileWrite.h"
#include "zikdesk/doc/SampleFileCommands.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/sample/RawSampleDlg.h"
#include "zikdesk/views/ViewsHost.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace
{

// The filter each of the three import dialogs chose last, for the whole run.
int g_ImportFilterIndex[3] = {0, 0, 0};

// Without application settings the result is an empty path, so the dialogs get an empty working
// directory.
zik::FilePath SamplesFolder()
{
    const AppSettings *settings = ViewsHost::Settings();
    return settings ? settings->m_SamplesFolder.GetWorking() : zik::FilePath();
}

// `stripFileName` is true when `path` names a file, as in OpenSample, and false when it is already
// a folder, as the dialogs return it. Nothing is stored when there are no settings.
void SetSamplesFolder(const zik::FilePath &path, bool stripFileName)
{
    if (AppSettings *settings = ViewsHost::Settings())
        settings->m_SamplesFolder.SetWorking(path, stripFileName);
}

} // namespace

// The test hook, when set, replaces the dialog completely. On Cancel the dialog path leaves both
// arguments untouched, so the caller's values survive.
bool CCtrlSamples::AskRawFormat(SampleCodec &format, bool &remember)
{
    if (m_AskRawFormat)
        return m_AskRawFormat(format, remember);
    CRawSampleDlg dialog(this, remember);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The chosen format is read through the class, not the dialog object, and only after OK.
    format = CRawSampleDlg::Format();
    remember = dialog.Remember();
    return true;
}

void CCtrlSamples::OnImport(int kind)
{
    // 0: every format and raw data, 1: the formats only, 2: raw data only.
    static constexpr unsigned kFlags[] = {3, 1, 2};
    const zik::ustring filter =
        kind == 2 ? zik::ustring(SamplePaneFiles::RawImportFilter)
                  : SamplePaneFiles::BuildImportFilter(kind == 0, CSoundFile::ListMediaFoundationTypes());
    FileDialogBuilder dialog;
    dialog.Load().AllowMultiSelect().EnableAudioPreview().ExtensionFilter(filter).WorkingDirectory(
        SamplesFolder().ToWide());
    dialog.FilterIndex(&g_ImportFilterIndex[kind]);
    if (!dialog.Show(this))
        return;
    // The folder is remembered as soon as the dialog is accepted, whether or not the files can
    // then be loaded.
    SetSamplesFolder(dialog.GetWorkingDirectory(), false);
    std::vector<zik::FilePath> files;
    for (const zik::ustring &file : dialog.GetFilenames())
        files.emplace_back(file);
    OpenSamples(files, kFlags[kind]);
}

void CCtrlSamples::OpenSamples(const std::vector<zik::FilePath> &files, unsigned flags)
{
    // 255 means the instrument question has not been asked yet. The first reply is stored here by
    // OfferInstrumentFor and then holds for the remaining files of this call.
    std::uint8_t answer = 255;
    // `needSlot` says the current slot was used up by the previous file; `inserted` says that a
    // slot was added during this call. With slot 5 current and files A, B, C of which B fails: A
    // goes into 5, B gets a new slot 6 and fails, and C goes into 6 without another slot being
    // added.
    bool needSlot = false, inserted = false;
    for (const zik::FilePath &file : files)
    {
        // A file that failed leaves its slot for the next one.
        if (needSlot && !InsertSample(false, nullptr, false))
            break;
        // Stays true once set: a file that reuses the new slot a failed file left behind must
        // still get the instrument question.
        inserted = inserted || needSlot;
        needSlot = false;
        const SAMPLEINDEX slot = m_Model.Current();
        if (OpenSample(file, flags))
        {
            // Success also covers a module given to the library and a cancelled raw dialog.
            // Neither puts data into the slot, which is why HasData is tested before the question.
            needSlot = true;
            // Asked once the sample is there, so that the instrument made for it takes its name.
            if (inserted && m_SndFile.m_Samples[slot].HasData())
                OfferInstrumentFor(slot, &answer);
        }
        else
        {
            ErrorBox(u"Unable to open file.", this);
        }
    }
    ActivateView();
}

// Prepares the undo step first, decodes into a separate object, and changes the song only once
// decoding has succeeded. Each exit before that point takes the undo step back, and each exit
// after it keeps the step.
bool CCtrlSamples::OpenSample(const zik::FilePath &path, unsigned flags)
{
    WaitCursor wait;
    const AppSettings *settings = ViewsHost::Settings();
    // Without settings the file is not cached up front.
    zik::FileSource source(path, settings && settings->m_CacheCompleteFileBeforeLoading.Get());
    if (!source.IsValid())
        return false;
    zik::FileCursor file = zik::MakeFileCursor(source);
    if (!file.IsValid())
        return false;

    const SAMPLEINDEX slot = m_Model.Current();
    m_Model.MarkUndoPrepared();
    // A step the undo memory refused must not be removed below: that would take the user's previous step.
    const bool prepared = m_Host->PrepareUndo(slot, SampleUndoType::Replace, "Replace");
    // For the exits that leave the slot as it was; otherwise Undo would offer a step that changes
    // nothing.
    auto dropUndo = [&]
    {
        if (prepared)
            m_Host->RemoveLastUndoStep(slot);
    };

    // `imported` means a format reader recognised the file, `loaded` that it was taken as raw
    // data. Only an imported file has its path recorded with the slot further down.
    bool imported = false, loaded = false;
    SamplePaneFiles::DecodedSample decoded;
    if (flags & 1)
    {
        // Without settings, normalising on load counts as allowed.
        imported = SamplePaneFiles::DecodeSampleFile(
            m_SndFile, file, !settings || settings->m_MayNormalizeSamplesOnLoad.Get(), true, decoded);
        if (!imported)
        {
            // A module goes to the library's browser, and the slot stays as it was.
            if (ILibrarySongLoader *loader = ILibrarySongLoader::Current(); loader && loader->LoadLibrarySong(path))
            {
                dropUndo();
                // Reported as handled, so that OpenSamples shows no error for it.
                return true;
            }
        }
    }
    // With both flag bits set, raw data is the last resort: it is tried only after the format
    // readers and the library have declined the file. With bit 1 alone it is the first attempt.
    if (!imported && (flags & 2))
    {
        // A copy is offered, so that Cancel leaves the remembered format unchanged.
        SampleCodec format = m_RawFormat;
        bool remember = false;
        // Once the user has chosen to reuse the format, later raw imports in this pane go straight
        // to decoding.
        if (!m_ReuseRawFormat)
        {
            if (!AskRawFormat(format, remember))
            {
                dropUndo();
                return true;
            }
            m_RawFormat = format;
            m_ReuseRawFormat = remember;
        }
        decoded.name.clear();
        if (!SamplePaneFiles::DecodeRawSample(m_Model.CurrentSample(), file, format, decoded.sample))
        {
            // Decoded apart from the song: the slot never changed.
            dropUndo();
            return true;
        }
        loaded = true;
    }
    // Reached when raw data was not permitted and neither a format reader nor the library took the
    // file. The false result makes OpenSamples show its error.
    if (!imported && !loaded)
    {
        dropUndo();
        return false;
    }
    // From here on the song is changed and the undo step has to stay. `decoded` is moved from and
    // must not be read afterwards.
    SamplePaneFiles::InstallSample(m_SndFile, slot, std::move(decoded));
    // SaveSample later proposes the name and folder of this path.
    if (imported)
        m_SndFile.SetExternalSamplePath(slot, path.ToWide());

    SetSamplesFolder(path, true);
    Sample &sample = m_SndFile.m_Samples[slot];
    // Applies when the decoded sample brought no file name of its own. The sample name is then
    // filled in too, but only if it is still empty.
    if (SamplePaneFiles::FixedField(sample.m_FileName, sizeof(sample.m_FileName)).empty())
    {
        const zik::ustring base = path.StemPart().ToWide(), extension = path.ExtPart().ToWide();
        if (m_SndFile.GetSampleName(slot).empty())
        {
            std::string name = zik::FromWide(zik::Charset::Locale, base);
            // Cut after the conversion, because the limit counts bytes of the locale charset and
            // not characters of the path.
            name.resize(std::min(name.size(), kMaxSampleNameLength - 1));
            m_SndFile.SetSampleName(slot, name);
        }
        // A base name of up to 8 characters keeps its extension: "kick.wav" stays "kick.wav",
        // while "longdrumloop.wav" becomes "longdrumloop". The result is then cut to the field's
        // size less one.
        std::string fileName = zik::FromWide(zik::Charset::Locale, base.size() <= 8 ? base + extension : base);
        fileName.resize(std::min(fileName.size(), sizeof(sample.m_FileName) - 1));
        // Zeroing the whole field first leaves no rest of an older name and guarantees a
        // terminating zero, since the copy is at least one byte shorter than the field.
        std::memset(sample.m_FileName, 0, sizeof(sample.m_FileName));
        std::memcpy(sample.m_FileName, fileName.data(), fileName.size());
    }
    // An unnamed instrument that plays only this slot (a new song's first) is named after what it now plays.
    for (INSTRUMENTINDEX i = 1; i <= m_SndFile.GetNumInstruments() && i < kMaxInstruments; i++)
    {
        Instrument *instrument = m_SndFile.m_Instruments[i];
        if (!instrument || instrument->m_Name[0] != '\0')
            continue;
        // Entries of 0 count as unassigned. For slot 5, a map holding only 0 and 5 qualifies, one
        // holding 5 and 6 does not, and one of zeros alone fails the `plays` test.
        const auto &map = instrument->m_SampleMap;
        const bool plays = std::find(map.begin(), map.end(), slot) != map.end();
        const bool onlyThis =
            std::all_of(map.begin(), map.end(), [slot](SAMPLEINDEX mapped) { return mapped == 0 || mapped == slot; });
        if (!plays || !onlyThis)
            continue;
        std::copy_n(m_SndFile.m_SampleNames[slot].begin(), sizeof(instrument->m_Name) - 1, instrument->m_Name);
        instrument->m_Name[sizeof(instrument->m_Name) - 1] = '\0';
        // The item number sits above ItemShift and the hint's flags below it, so one value tells
        // the views both what changed and where.
        m_Host->UpdateAllViews(UpdateHint((std::uint32_t(i) << UpdateHint::ItemShift) | 0x1C0), false);
    }
    {
        // The player reads the panning and the flags of a sample it plays.
        AudioCriticalSection lock;
        // In an XM song a sample without panning of its own is given one. For other song types the
        // decoded panning is left alone.
        if (m_SndFile.GetType() == MOD_TYPE_XM && !(sample.m_Flags & SampleFlag::Panning))
        {
            sample.m_Panning = 128;
            sample.m_Flags |= SampleFlag::Panning;
        }
        // Cleared for raw and imported samples alike; the path recorded above remains.
        sample.m_Flags &= ~SampleFlag::External;
    }
    m_Model.SetModified(0x170, true, false);
    return true;
}

// Returns false only when no slot could be added. A duplicate whose copy fails still leaves the
// new slot current and returns true.
bool CCtrlSamples::InsertSample(bool duplicate, std::uint8_t *answer, bool offer)
{
    // Read before SetCurrentSample moves on to the new slot, since this is the source of the
    // duplicate.
    const SAMPLEINDEX previous = m_Model.Current();
    const SAMPLEINDEX slot = m_Host->AddSample();
    if (slot == kSampleIndexInvalid)
        return false;
    SetCurrentSample(slot, -1, true);
    if (duplicate && previous >= 1 && previous <= m_SndFile.GetNumSamples() && previous != slot)
    {
        const bool prepared = m_Host->PrepareUndo(slot, SampleUndoType::Replace, "Duplicate");
        // The undo step is dropped only if the copy failed and the step was really stored;
        // otherwise an earlier step would be removed.
        if (!m_SndFile.CopySampleFromSong(slot, m_SndFile, previous) && prepared)
            m_Host->RemoveLastUndoStep(slot);
    }
    m_Host->UpdateAllViews(UpdateHint((std::uint32_t(slot) << UpdateHint::ItemShift) | 0x170), false);
    if (offer)
        OfferInstrumentFor(slot, answer);
    return true;
}

void CCtrlSamples::OfferInstrumentFor(SAMPLEINDEX slot, std::uint8_t *answer)
{
    // Songs without instruments play samples directly, so there is nothing to offer. 0xFFFF is the
    // "no instrument" result, here and from AddInstrument below.
    if (m_SndFile.GetNumInstruments() > 0 && m_Host->FindInstrumentUsingSample(slot) == 0xFFFF)
    {
        // With no `answer` to share, the question is asked each time and the reply is forgotten.
        std::uint8_t reply = answer ? *answer : 255;
        if (reply == 255)
        {
            // Confirm returns 0 for yes, so the result is turned round into the 1 for yes, 0 for
            // no of the shared answer.
            reply = MessageReport::Confirm(u"This sample is not used by any instrument. Do you want to create a new "
                                           u"instrument using this sample?") == 0
                        ? 1
                        : 0;
            if (answer)
                *answer = reply;
        }
        if (reply == 1)
        {
            const INSTRUMENTINDEX instrument = m_Host->AddInstrument(slot);
            if (instrument != 0xFFFF)
            {
                // The instrument page shows the new instrument when it is opened next.
                m_Parent.RememberedInstrument() = instrument;
                m_Host->UpdateAllViews(UpdateHint((std::uint32_t(instrument) << UpdateHint::ItemShift) | 0x1F0), false);
            }
        }
    }
}

// Replaces the current slot with a small OPL patch. Song types other than S3M and the native one
// are left alone without a message.
void CCtrlSamples::InitializeOPL()
{
    const MODTYPE type = m_SndFile.GetType();
    if (!(type & (MOD_TYPE_S3M | MOD_TYPE_NATIVE)))
        return;
    const SAMPLEINDEX slot = m_Model.Current();
    // The undo step copies the sample: that happens before the audio lock is taken.
    m_Model.MarkUndoPrepared();
    // The emulator and the patch's buffer are made beside the song; the lock covers the swap, and the old
    // buffer is freed after it.
    void *patchData = Sample::AllocateBuffer(4, 1);
    // Checked before the undo step is made, so this exit has no step to take back.
    if (!patchData)
    {
        MessageReport::Error(u"Out of memory.");
        return;
    }
    m_SndFile.CreateOPL();
    m_Host->PrepareUndo(slot, SampleUndoType::Replace, "Initialize OPL Instrument");
    void *oldData = nullptr;
    {
        AudioCriticalSection lock;
        // The old buffer is only unhooked here; the pointer is kept so it can be freed once the
        // lock is released.
        oldData = DetachSampleData(m_SndFile, slot);
        Sample &sample = m_SndFile.m_Samples[slot];
        sample.m_C5Rate = 8363;
        // An OPL sample of 4 frames keeps its buffer: the patch goes into the one made above.
        sample.m_Flags |= SampleFlag::OPL;
        sample.m_Length = 4;
        sample.SetData(patchData);
        sample.SetOPLPatch(true, {0x00, 0x20, 0x00, 0x00, 0xF0, 0xF0, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00});
        // Raises the sample count when the slot lies beyond it; a larger count is kept.
        m_SndFile.m_NumSamples = std::max(m_SndFile.m_NumSamples, slot);
    }
    Sample::FreeBuffer(oldData);
    m_Model.SetModified(0x170, true, true);
    ActivateView();
}

// Saves the current sample under one name, or each slot with data under a name expanded from a
// template. The format finally used follows from the extension of the name chosen in the dialog,
// not from the setting.
void CCtrlSamples::SaveSample(bool all)
{
    const AppSettings *settings = ViewsHost::Settings();
    const SAMPLEINDEX current = m_Model.Current();
    zik::FilePath folder = SamplesFolder();
    SamplePaneFiles::SaveFormat format = settings
                                             ? SamplePaneFiles::FromSetting(settings->m_SampleEditorDefaultFormat.Get())
                                             : SamplePaneFiles::SaveFormat::FLAC;
    zik::ustring proposed;
    if (!all)
    {
        const Sample &sample = m_SndFile.m_Samples[current];
        // The sample reference taken above is read only if a slot is current and holds data;
        // otherwise no dialog appears.
        if (current == 0 || !sample.HasData())
        {
            ActivateView();
            return;
        }
        // A recorded path wins over the names stored in the song, and its folder replaces the
        // samples folder.
        const zik::FilePath external = m_SndFile.GetExternalSamplePath(current);
        if (!external.empty())
        {
            proposed = external.NamePart().ToWide();
            folder = external.FolderPart();
        }
        else
        {
            // Falls back from the stored file name to the sample name and then to "untitled", so
            // the dialog never starts with an empty name.
            proposed = zik::ToWide(zik::Charset::Locale, SamplePaneFiles::FixedField(sample.m_FileName, sizeof(sample.m_FileName)));
            if (proposed.empty())
                proposed = zik::ToWide(zik::Charset::Locale, m_SndFile.GetSampleName(current));
            if (proposed.empty())
                proposed = u"untitled";
        }
        // An extension in the proposed name overrides the default format: "Snare.WAV" preselects
        // WAV even if the setting says FLAC. Other extensions leave the setting in force.
        const zik::ustring extension = zik::LowerText(zik::FilePath(proposed).ExtPart().ToWide());
        if (extension == u".flac")
            format = SamplePaneFiles::SaveFormat::FLAC;
        else if (extension == u".wav")
            format = SamplePaneFiles::SaveFormat::WAV;
    }
    else
    {
        proposed = SamplePaneFiles::SaveAllProposal(m_Host->DocumentBaseName(),
                                                    m_SndFile.GetModSpecifications().sampleFilenameLength > 0);
    }
    // Sample and song names may hold characters that a file name cannot.
    zik::ReplaceInvalidFilenameChars(proposed);

    int filterIndex = m_Model.CurrentSample().IsOPL() ? 3 : SamplePaneFiles::FilterIndexOf(format);
    FileDialogBuilder dialog;
    dialog.Save()
        .ExtensionFilter(SamplePaneFiles::SaveFilter)
        .FilterIndex(&filterIndex)
        .DefaultExtension(SamplePaneFiles::ExtensionOf(format))
        .WorkingDirectory(folder.ToWide())
        .DefaultFilename(proposed);
    if (!dialog.Show(this))
        return;
    const zik::FilePath chosen = dialog.GetFirstFile();
    format = SamplePaneFiles::FormatFromExtension(chosen.ExtPart().ToWide());

    WaitCursor wait;
    // For a single sample the range is just that slot. With "all" in a song without samples,
    // `last` is 0 and the loop does not run.
    const SAMPLEINDEX first = all ? 1 : current, last = all ? m_SndFile.GetNumSamples() : current;
    const int digits = SamplePaneFiles::NumberDigits(last);
    const zik::FlushMode flush =
        (!settings || settings->m_FlushFileBuffersOnSave.Get()) ? zik::FlushMode::FlushToDisk : zik::FlushMode::None;
    bool failed = false;
    for (SAMPLEINDEX s = first; s >= 1 && s <= last; s++)
    {
        Sample &sample = m_SndFile.m_Samples[s];
        if (!sample.HasData())
            continue;
        zik::FilePath path = chosen;
        if (all)
        {
            // The chosen name serves as a template here, expanded anew for each slot; `digits`
            // comes from the last slot, so it is the same for the whole run.
            path = SamplePaneFiles::ExpandSaveTemplate(chosen.ToWide(), m_SndFile, s, digits);
            // When everything is saved as .flac, the OPL slots still get .s3i names while the
            // others keep .flac.
            if (sample.IsOPL() && format != SamplePaneFiles::SaveFormat::S3I)
                path = path.WithExtension(u".s3i");
        }
        bool written = false;
        // An exception counts as a failure of this one sample, so the remaining ones are still
        // tried.
        try
        {
            written = WriteFileReplacing(path, flush,
                                         [&](std::ostream &out)
                                         { return SamplePaneFiles::WriteSample(m_SndFile, s, format, out); });
        }
        catch (const std::exception &)
        {
            written = false;
        }
        if (!written)
        {
            // Every sample that could not be written counts, not only the last one tried.
            failed = true;
            continue;
        }
        // Reached only after a successful write: a sample that failed keeps its old path and its
        // Modified flag.
        m_SndFile.SetExternalSamplePath(s, path.ToWide());
        sample.m_Flags &= ~SampleFlag::Modified;
        // The file now holds this slot's data, so another external slot with the same path can no
        // longer rely on it. If slots 3 and 7 both refer to one file, saving 3 clears the External
        // flag of 7, and its data then belongs to the song.
        if (sample.m_Flags & SampleFlag::External)
        {
            for (SAMPLEINDEX other = 1; other <= m_SndFile.GetNumSamples(); other++)
            {
                Sample &o = m_SndFile.m_Samples[other];
                if (other == s || !(o.m_Flags & SampleFlag::External) ||
                    m_SndFile.GetExternalSamplePath(other) != path.ToWide())
                    continue;
                o.m_Flags &= ~SampleFlag::External;
                m_Host->UpdateAllViews(UpdateHint((std::uint32_t(other) << UpdateHint::ItemShift) | 0x150), true);
            }
        }
    }
    // Refreshes this pane directly, also after a partial failure, since some paths and flags may
    // have changed.
    UpdateView(UpdateHint((std::uint32_t(current) << UpdateHint::ItemShift) | 0x110), nullptr);
    // A single failed sample is enough for the message, shown once after the loop. The folder is
    // remembered only when nothing failed.
    if (failed)
        ErrorBox(u"Unable to save sample", this);
    else
        SetSamplesFolder(dialog.GetWorkingDirectory(), false);
    ActivateView();
}
