// The save road of the module document: which writer, which name, the ".bak" of the replaced file, and the
// external samples of native songs.

#include "zikdesk/doc/ModDoc.h"

#include "common/Charset.h"
#include "common/Format.h"
#include "common/Version.h"
#include "common/WriteAllToFd.h"
#include "soundlib/formats/PluginChunks.h"
#include "zikdesk/UserInteraction.h"
#include "zikdesk/doc/SafeFileWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <unistd.h>
#include <vector>
#include <optional>

namespace
{

zik::ustring LowerAscii(zik::ustring text)
{
    for (char16_t &c : text)
    {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

// Characters that file names cannot hold, replaced in a title proposed as a file name.
zik::ustring SanitizedFileName(zik::ustring name)
{
    for (char16_t &c : name)
    {
        if (c < 32 || zik::ustring_view(u"\\/:*?\"<>|").find(c) != zik::ustring_view::npos)
            c = u'_';
    }
    return name;
}

zik::FlushMode FlushModeFor(const DocumentSettings &settings)
{
    return settings.flushFileBuffersOnSave ? zik::FlushMode::FlushToDisk : zik::FlushMode::None;
}

// A chosen name whose extension belongs to another module format would misname the file: the song is saved
// under its own format's extension if the user agrees. Empty when the save is called off.
std::optional<zik::FilePath> NameForFormat(const zik::FilePath &chosen, const zik::ustring &ownExtension,
                                           QWidget *parent)
{
    zik::ustring extension = LowerAscii(chosen.ExtPart().ToWide());
    if (!extension.empty() && extension.front() == u'.')
        extension.erase(0, 1);
    if (extension.empty() || u"." + extension == LowerAscii(ownExtension))
        return chosen;
    const auto known = CSoundFile::ListModuleExtensions(true);
    if (std::find(known.begin(), known.end(), zik::FromWide(zik::Charset::UTF8, extension)) == known.end())
        return chosen;
    const auto upper = [](zik::ustring text)
    {
        for (char16_t &c : text)
        {
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
        }
        return text;
    };
    const zik::FilePath renamed = chosen.WithExtension(zik::FilePath(ownExtension));
    zik::ustring text = zik::FormatPlaceholders(
        u"The name \"%1\" says %2, but this song is in the %3 format.\n\nSave it as \"%4\" instead?",
        chosen.NamePart().ToWide(), upper(extension), upper(ownExtension.substr(1)), renamed.NamePart().ToWide());
    if (renamed.IsFile())
        text += u"\nThe file of that name is replaced.";
    if (UserInteraction::Get().Show(text, u"Save As", MessageBoxFlags::YesNo | MessageBoxFlags::IconWarning, parent) !=
        MessageBoxResult::Yes)
        return std::nullopt;
    return renamed;
}

zik::FilePath HomeFolder()
{
    const char *home = std::getenv("HOME");
    return home && *home == '/' ? zik::FilePath::FromNative(std::string(home) + "/") : zik::FilePath();
}

// Whether two names reach one file; a file not there yet is only itself.
bool IsSameFile(const zik::FilePath &a, const zik::FilePath &b)
{
    if (a.empty() || b.empty())
        return false;
    if (a.FullPath() == b.FullPath())
        return true;
    std::error_code error;
    return std::filesystem::equivalent(a.ToStdPath(), b.ToStdPath(), error);
}

void ShowSaveError(IDocumentHost &host)
{
    ShowLevelMessage(1, u"Unable to save song!", {}, host.MainWindow());
}

// An output stream buffer over a file descriptor, written out with write(2).
class DescriptorBuf final : public std::streambuf
{
public:
    explicit DescriptorBuf(int fd) : m_Fd(fd), m_Buffer(64 * 1024)
    {
        setp(m_Buffer.data(), m_Buffer.data() + m_Buffer.size());
    }
    bool Failed() const { return m_Failed; }

protected:
    int_type overflow(int_type c) override
    {
        if (!WriteOut())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
        {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return WriteOut() ? 0 : -1; }
    // The writers go back to fill in offsets they learn later.
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        if (!WriteOut())
            return pos_type(off_type(-1));
        const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
        const off_t at = ::lseek(m_Fd, static_cast<off_t>(offset), whence);
        return at < 0 ? pos_type(off_type(-1)) : pos_type(static_cast<off_type>(at));
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

private:
    bool WriteOut()
    {
        if (!m_Failed)
            m_Failed = !zik::WriteAllToFd(m_Fd, pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(m_Buffer.data(), m_Buffer.data() + m_Buffer.size());
        return !m_Failed;
    }

    int m_Fd;
    std::vector<char> m_Buffer;
    bool m_Failed = false;
};

} // namespace

bool CModDoc::OnSaveDocument(const zik::FilePath &path)
{
    if (path.empty())
        return false;
    return SaveModule(path, true);
}

bool CModDoc::DoSave(const zik::FilePath &path)
{
    return DoSaveFile(path, true);
}

bool CModDoc::DoSaveFile(const zik::FilePath &path, bool setPath)
{
    CSoundFile &song = *m_SndFile;
    switch (song.ChooseSaveFormat())
    {
    case MOD_TYPE_MOD:
        m_Host.ShowHidableMessage(0);
        break;
    case MOD_TYPE_IT:
        m_Host.ShowHidableMessage(1);
        break;
    case MOD_TYPE_XM:
        m_Host.ShowHidableMessage(3);
        break;
    case MOD_TYPE_S3M:
    case MOD_TYPE_NATIVE:
        break;
    default:
        ShowSaveError(m_Host);
        return false;
    }

    const DocumentSettings settings = m_Host.Settings();
    const zik::ustring extension = u"." + zik::ToWide(zik::Charset::UTF8, song.GetModSpecifications().extension);
    zik::FilePath target = path;
    if (path.empty() || m_AskForFileName)
    {
        SaveDialogRequest request;
        request.defaultExtension = extension;
        const zik::FilePath &current = GetPathName();
        zik::ustring stem = current.StemPart().ToWide();
        if (stem.empty())
            stem = SanitizedFileName(GetTitle());
        request.defaultFileName = current.PrefixPart() + current.DirPart() + zik::FilePath(stem + extension);
        request.filter = FileFilterForType(song);
        request.startFolder = settings.songsDirectory;
        // Without a songs folder yet, not wherever a dialog last was (the templates folder, for a song made from
        // one): the user's home.
        if (request.startFolder.empty())
            request.startFolder = HomeFolder();
        const std::optional<zik::FilePath> chosen = m_Host.AskSaveFileName(request);
        if (!chosen || chosen->empty())
            return false;
        const auto named = NameForFormat(*chosen, extension, m_Host.MainWindow());
        if (!named)
            return false;
        m_Host.SetSongsDirectory(named->FolderPart());
        target = *named;
    }

    zik::FilePath backup;
    if (settings.createBackupFiles && IsModified() && LowerAscii(target.ToWide()) == LowerAscii(GetPathName().ToWide()) &&
        target.IsFile())
    {
        backup = target.WithExtension(zik::FilePath(u".bak"));
    }

    // A copy elsewhere leaves the song's own file as it was: the song stays modified, and its next Save still asks
    // for a name when it had to. Only a copy onto the song's own file brings that file up to date.
    const bool ownFile = setPath || IsSameFile(target, GetPathName());
    const bool ok = SaveModule(target, setPath, backup);
    if (ok && ownFile)
    {
        SetModified(false);
        m_AskForFileName = false;
        m_HasValidPath = true;
    }
    if (ok)
    {
        m_Host.RefreshTree(*this, UpdateHint::ForGeneral(UpdateHint::General), nullptr);
        // A new name is a new title, also when the modified state did not flip.
        if (setPath)
            m_Host.DocumentModifiedChanged(*this);
    }
    return ok;
}

bool CModDoc::SaveModule(const zik::FilePath &path, bool setPath, const zik::FilePath &backupPath)
{
    ScopedLogCapture capture(*this);
    if (path.empty())
        return false;

    CSoundFile &song = *m_SndFile;
    const MODTYPE type = song.GetType();
    bool ok = false;
    if (IsSavableType(type))
    {
        song.m_MidiCfg.TerminateStrings();
        song.m_LastSavedWithVersion = zik::VersionNumber::Current().GetRawVersion();
        ok = WriteFileReplacing(
            path, FlushModeFor(m_Host.Settings()),
            [&](std::ostream &out) {
                switch (type)
                {
                case MOD_TYPE_MOD:
                    return song.SaveMOD(out);
                case MOD_TYPE_S3M:
                    return song.SaveS3M(out);
                case MOD_TYPE_XM:
                    return song.SaveXM(out, false);
                default:
                    // The target's folder, not the temporary file's name, anchors relative sample paths.
                    return song.SaveIT(out, path, false);
                }
            },
            backupPath);
    }
    if (!ok)
    {
        ShowSaveError(m_Host);
        return false;
    }
    if (setPath)
    {
        CDocument::SetPathName(path);
        m_Host.AddToRecentFiles(path);
    }
    capture.ShowLog(true);
    if (m_Host.Settings().rememberSongWindows)
        m_Host.SaveWindowLayout(*this);
    return true;
}

bool CModDoc::SaveRescueCopy(const zik::FilePath &path)
{
    // Kept from the log box (a box in the middle of a crash report), and dropped: the report says what happened.
    ScopedLogCapture capture(*this, {}, nullptr, false);
    CSoundFile &song = *m_SndFile;
    const MODTYPE type = song.GetType();
    const std::string target = path.ToNative();
    if (target.empty() || !IsSavableType(type))
    {
        ShowSaveError(m_Host);
        return false;
    }
    // Beside the target until whole, so that a copy cut short is never taken for a rescued song.
    const std::string partial = target + ".part";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok)
    {
        song.m_MidiCfg.TerminateStrings();
        song.m_LastSavedWithVersion = zik::VersionNumber::Current().GetRawVersion();
        DescriptorBuf buffer(fd);
        std::ostream out(&buffer);
        // What the plug-ins' slots last stored: a plug-in asked now may wait for ever for a lock the crashed
        // thread holds, or for a bridge that no longer answers.
        const ScopedStoredPluginStates storedStates;
        try
        {
            switch (type)
            {
            case MOD_TYPE_MOD:
                ok = song.SaveMOD(out);
                break;
            case MOD_TYPE_S3M:
                ok = song.SaveS3M(out);
                break;
            case MOD_TYPE_XM:
                ok = song.SaveXM(out, false);
                break;
            default:
                ok = song.SaveIT(out, path, false);
                break;
            }
        } catch (...)
        {
            ok = false;
        }
        ok = ok && out.flush().good() && !buffer.Failed() && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(partial.c_str(), target.c_str()) == 0;
        if (!ok)
            ::unlink(partial.c_str());
    }
    if (!ok)
        ShowSaveError(m_Host);
    return ok;
}

bool CModDoc::SaveExternalSample(SAMPLEINDEX smp)
{
    CSoundFile &song = *m_SndFile;
    if (smp < 1 || smp > song.GetNumSamples() || song.GetExternalSamplePath(smp).empty())
        return false;
    const zik::FilePath path(song.GetExternalSamplePath(smp));
    zik::ustring extension = LowerAscii(path.ExtPart().ToWide());
    if (!extension.empty() && extension.front() == u'.')
        extension.erase(0, 1);
    const bool asS3I = song.m_Samples[smp].IsOPL() || extension == u"s3i";
    const bool asWAV = !asS3I && extension == u"wav";
    // Any other name, or one without an extension, is written as FLAC.
    const bool ok = WriteFileReplacing(path, FlushModeFor(m_Host.Settings()), [&](std::ostream &out) {
        if (asS3I)
            return song.SaveS3ISample(smp, out);
        return asWAV ? song.SaveWAVSample(smp, out) : song.SaveFLACSample(smp, out);
    });
    if (ok)
    {
        song.m_Samples[smp].m_Flags &= ~SampleFlag::Modified;
        return true;
    }
    LogMessage(1, zik::FormatPlaceholders(u"Unable to save sample %1: %2", smp, path.ToWide()));
    return false;
}
