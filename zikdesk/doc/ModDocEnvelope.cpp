#include "zikdesk/doc/ModDoc.h"

#include "common/FileStreams.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/EnvelopeText.h"
#include "zikdesk/doc/WaitCursor.h"

#include <utility>

bool CModDoc::EnvelopeToText(std::string &text, const Envelope &envelope)
{
    return EnvelopeText::Write(text, envelope);
}

bool CModDoc::EnvelopeFromText(std::string_view text, Envelope &envelope, const FormatSpecification &format)
{
    return EnvelopeText::Read(text, envelope, format);
}

bool CModDoc::LoadEnvelopeFile(INSTRUMENTINDEX instrument, EnvelopeKind kind, const zik::FilePath &path)
{
    CSoundFile &song = *m_SndFile;
    if (instrument == 0 || instrument > song.GetNumInstruments() || song.m_Instruments[instrument] == nullptr)
        return false;
    zik::FileSource file(path, m_Host.Settings().cacheCompleteFileBeforeLoading);
    if (!file.IsValid())
        return false;
    WaitCursor wait;
    // An envelope text is a few kilobytes at most; anything longer is not one of ours.
    std::string text;
    zik::FileCursor cursor = zik::MakeFileCursor(file);
    cursor.ReadNullString(text, 65536);
    // Read aside and swapped in under the audio lock: playing voices walk the point list.
    Envelope &target = song.m_Instruments[instrument]->GetEnvelope(static_cast<int>(kind));
    Envelope loaded = target;
    if (!EnvelopeFromText(text, loaded, song.GetModSpecifications()))
        return false;
    AudioCriticalSection lock;
    std::swap(target, loaded);
    return true;
}
