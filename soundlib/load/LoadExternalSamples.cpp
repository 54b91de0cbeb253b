/*
 * Finishes the sample slots of a loaded song and fetches the data of samples kept in files outside
 * the module. PrepareSamples walks the slots; a stored path is resolved and passed to
 * CSoundFile::ReloadExternalSample, which imports the file and then puts the song's own header
 * values back over the importer's. A reload that fails is logged and the load goes on.
 */
#include "common/FileStreams.h"
#include "common/Format.h"
#include "soundlib/load/ExternalFileCheck.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/load/LoadSteps.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{

constexpr int kLogWarning = 2;
constexpr int kLogInformation = 4;

// A stored path is a Windows path, relative ones written as ".\name"; they count from the module's folder.
zik::FilePath ResolveExternalPath(const zik::ustring &stored, const zik::FilePath &loadedFile)
{
    // With the module in C:\songs, ".\kick.wav" becomes "C:\songs\kick.wav". The joining follows
    // Windows syntax, so native separators come last; without a loaded file the path stays as
    // stored.
    zik::FilePath path(stored);
    if (!loadedFile.empty())
        path = path.MakeAbsoluteFrom(loadedFile.FolderPart().ToWindowsSeparators(), zik::PathSyntax::Windows);
    return path.ToNativeSeparators();
}

void PrepareSample(CSoundFile &song, SAMPLEINDEX slot, const zik::FilePath &loadedFile)
{
    Sample &sample = song.m_Samples[slot];
    const zik::ustring stored = song.GetExternalSamplePath(slot);
    if (!stored.empty())
        song.ReloadExternalSample(slot, ResolveExternalPath(stored, loadedFile));
    else
        sample.m_Flags &= ~SampleFlag::External;

    // The External flag decides what a slot without data keeps. A slot that still has its path
    // keeps length and loops although the file could not be loaded; one without a path lost the
    // flag above and is cleared like an ordinary empty sample.
    if (sample.HasData())
    {
        sample.PrepareLoops(song.m_CompatFlags);
    }
    else if (!(sample.m_Flags & SampleFlag::External))
    {
        sample.m_Length = 0;
        sample.m_LoopStart = sample.m_LoopEnd = 0;
        sample.m_SustainStart = sample.m_SustainEnd = 0;
        sample.m_Flags &=
            ~(SampleFlag::Loop | SampleFlag::PingPongLoop | SampleFlag::SustainLoop | SampleFlag::PingPongSustain);
    }
    if (sample.m_GlobalVolume > 64)
        sample.m_GlobalVolume = 64;
    // An OPL sample plays through the song's OPL voices.
    if (sample.IsOPL())
        song.CreateOPL();
}

} // namespace

namespace LoadSteps
{

void PrepareSamples(CSoundFile &song, const zik::FilePath &loadedFile)
{
    // Slot 0 holds no song sample, and kMaxSamples - 1 is the highest slot ReloadExternalSample
    // accepts.
    const SAMPLEINDEX count = std::min<SAMPLEINDEX>(song.m_NumSamples, kMaxSamples - 1);
    for (SAMPLEINDEX slot = 1; slot <= count; slot++)
        PrepareSample(song, slot, loadedFile);
}

} // namespace LoadSteps

bool CSoundFile::ReloadExternalSample(SAMPLEINDEX slot, const zik::FilePath &path)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    const LoadEnvironment &environment = GetLoadEnvironment();
    const zik::ustring slotText = zik::ToText<zik::ustring>(slot);

    // An empty problem means nothing has spoken against the file so far; otherwise it is the
    // reason given in the warning below.
    zik::ustring problem = RefuseExternalFile(path, environment.maxExternalSampleBytes);
    bool imported = false;
    if (problem.empty())
    {
        zik::FileSource source(path, environment.cacheCompleteFileBeforeLoading);
        zik::FileCursor file = zik::MakeFileCursor(source);
        if (!file.IsValid())
            problem = u"file not readable";
        else if (file.GetLength() > environment.maxExternalSampleBytes)
            problem = u"file too large";
        else if (environment.importSample == nullptr)
            problem = u"no sample importer";
        else
        {
            Sample &sample = m_Samples[slot];
            // This copies only the SampleHeader part, so restoring it later leaves the rest of the
            // imported Sample alone.
            const SampleHeader saved = sample;
            const auto savedName = m_SampleNames[slot];
            imported = environment.importSample(*this, slot, file);
            if (imported)
            {
                // The file brings the data; everything else stays as the song stored it.
                const uint32_t length = sample.m_Length;
                // Length and these two bits describe the imported data and must outlive the
                // restored header: a looped 8-bit mono slot given a 16-bit stereo file ends up
                // 16-bit stereo, still looped.
                const uint16_t format = sample.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo);
                static_cast<SampleHeader &>(sample) = saved;
                sample.m_Length = length;
                sample.m_Flags = (sample.m_Flags & ~(SampleFlag::SixteenBit | SampleFlag::Stereo)) | format;
                sample.m_Flags &= ~SampleFlag::Modified;
                // The stored loop may end beyond a shorter file, say at 50000 of 30000 frames, so
                // this needs the new length in place.
                sample.ClampLoops();
            }
            else
            {
                problem = u"unknown sample format";
            }
            m_SampleNames[slot] = savedName;
        }
    }
    // The path is set after a failure too, so the slot still knows its file.
    SetExternalSamplePath(slot, path.ToWide());

    if (imported)
        LogMessage(kLogInformation, zik::FormatPlaceholders(u"External sample %1: %2", slotText, path.ToWide()));
    else
        LogMessage(kLogWarning, zik::FormatPlaceholders(u"External sample %1 not loaded (%2): %3", slotText, problem,
                                                        path.ToWide()));
    return imported;
}
