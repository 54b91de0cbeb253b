/*
 * Turns the choices made in the instrument file dialogs into writer settings and file names, and
 * writes or names one instrument accordingly. ChooseWriter's result travels through
 * SaveInstrumentFile to the song's writers; XI and ITI go through WriteInstrument, while SFZ is
 * staged together with its sample files. For saving every instrument, SaveAllProposal supplies a
 * template whose placeholders ExpandSaveTemplate fills in for each one, with NumberDigits giving
 * the width of the number.
 */
#include "zikdesk/instrument/InstrumentFiles.h"

#include "common/Charset.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "soundlib/formats/ModuleFileSave.h"
#include "soundlib/sfz/SFZ.h"
#include "zikdesk/doc/SampleFileCommands.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace InstrumentFiles
{
namespace
{

// Pads with leading zeros but never cuts: 7 with three digits gives "007", 1234 with three stays
// "1234".
zik::ustring Decimal(unsigned value, int digits)
{
    zik::ustring text;
    for (const char c : std::to_string(value))
        text.push_back(static_cast<char16_t>(c));
    while (static_cast<int>(text.size()) < digits)
        text.insert(text.begin(), u'0');
    return text;
}

// Changes only A to Z, so the result does not depend on the locale.
zik::ustring Lower(zik::ustring text)
{
    for (char16_t &c : text)
    {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

// Stores text in a 32-byte field: at most `limit` bytes (and never the last one), zero-padded.
void StoreField(char (&field)[32], const std::string &text, std::size_t limit)
{
    // The last byte is kept out of reach so that the field always ends in a zero, even for a limit
    // of 32 or more.
    const std::size_t length = std::min({text.size(), limit, sizeof(field) - 1});
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, text.data(), length);
}

} // namespace

zik::ustring BuildImportFilter(const std::vector<zik::FileTypeInfo> &decoderTypes)
{
    // The decoder's wildcards are joined directly behind "*.sbi", still inside the first row; no
    // separator is added here.
    return u"All Instruments|*.xi;*.pat;*.iti;*.sfz;*.flac;*.wav;*.w64;*.caf;*.aif;*.aiff;*.au;*.snd;*.sf2;*.sbk;"
           u"*.dls;*.oga;*.ogg;*.opus;*.s3i;*.sb0;*.sb2;*.sbi" +
           zik::FileTypesToWildcards(decoderTypes) +
           u"|FastTracker II Instruments (*.xi)|*.xi|GF1 Patches (*.pat)|*.pat|Impulse Tracker Instruments "
           u"(*.iti)|*.iti|SFZ Instruments (*.sfz)|*.sfz|SoundFont 2.0 Banks (*.sf2)|*.sf2;*.sbk|DLS Sound Banks "
           u"(*.dls)|*.dls|All Files (*.*)|*.*||";
}

SaveChoice ChooseWriter(const zik::ustring &extension, int filterIndex)
{
    zik::ustring ext = Lower(extension);
    if (!ext.empty() && ext.front() == u'.')
        ext.erase(ext.begin());
    SaveChoice choice;
    choice.writer = ext == u"xi" ? Writer::XI : ext == u"sfz" ? Writer::SFZ : Writer::ITI;
    // These numbers are positions in SaveFilter, so reordering its rows means changing them here
    // and in DefaultFilterIndex. The writer ignores the filter: a name ending in .sfz with filter
    // 2 selects SFZ with FLAC samples.
    choice.compress = filterIndex == 2 || filterIndex == 6;
    choice.externalSamples = filterIndex == 3;
    return choice;
}

int DefaultFilterIndex(bool compressITI, MODTYPE type)
{
    // The compression preference wins over the song type, so an XM song is then offered compressed
    // ITI too.
    if (compressITI)
        return 2;
    return type == MOD_TYPE_XM ? 4 : 1;
}

zik::ustring SaveAllProposal(const zik::ustring &documentBase, bool formatStoresFileNames)
{
    zik::ustring proposal = documentBase.empty() ? zik::ustring(u"untitled") : documentBase;
    proposal += u" - %instrument_number% - ";
    proposal += formatStoresFileNames ? u"%instrument_filename%" : u"%instrument_name%";
    return proposal;
}

// 9 gives 1, 10 gives 2 and 120 gives 3; 0 still counts as one digit.
int NumberDigits(INSTRUMENTINDEX last)
{
    int digits = 1;
    for (unsigned v = last; v >= 10; v /= 10)
        digits++;
    return digits;
}

zik::ustring ExpandSaveTemplate(const zik::ustring &path, const Instrument &instrument, INSTRUMENTINDEX number,
                                int digits)
{
    const zik::ustring name =
        zik::ToWide(zik::Charset::Locale, SamplePaneFiles::FixedField(instrument.m_Name, sizeof(instrument.m_Name)));
    zik::ustring fileName = zik::ToWide(
        zik::Charset::Locale, SamplePaneFiles::FixedField(instrument.m_FileName, sizeof(instrument.m_FileName)));
    // The raw name stands in here, not "untitled": with both fields empty, the file name
    // placeholder becomes empty text while the name placeholder becomes "untitled".
    if (fileName.empty())
        fileName = name;
    const zik::ustring shownName = name.empty() ? zik::ustring(u"untitled") : name;
    // Invalid characters are replaced only in the inserted texts, because the path's own
    // separators must survive.
    zik::ustring result = zik::ReplaceAll(path, u"%instrument_number%", Decimal(number, digits));
    result = zik::ReplaceAll(result, u"%instrument_filename%", zik::ReplaceInvalidFilenameChars(std::as_const(fileName)));
    return zik::ReplaceAll(result, u"%instrument_name%", zik::ReplaceInvalidFilenameChars(shownName));
}

bool WriteInstrument(const CSoundFile &song, INSTRUMENTINDEX slot, const SaveChoice &choice,
                     const zik::FilePath &path, std::ostream &out)
{
    bool written = false;
    switch (choice.writer)
    {
    case Writer::XI:
        written = song.SaveXIInstrument(slot, out);
        break;
    case Writer::SFZ:
        written = song.SaveSFZInstrument(slot, out, path, choice.compress);
        break;
    case Writer::ITI:
        written = song.SaveITIInstrument(slot, out, path, choice.compress, choice.externalSamples);
        break;
    }
    // A writer may report success although the stream has failed, so both are asked.
    return written && out.good();
}

bool SaveInstrumentFile(const CSoundFile &song, INSTRUMENTINDEX slot, const SaveChoice &choice,
                        const zik::FilePath &path, zik::FlushMode flushMode)
{
    if (choice.writer != Writer::SFZ)
        return WriteFileReplacingDetailed(path, flushMode, [&](std::ostream &out)
                                          { return WriteInstrument(song, slot, choice, path, out); }) ==
               ReplaceResult::Written;
    // The SFZ text and its sample files replace the old ones together, the text last.
    ReplacingFileSet files(flushMode);
    // Commit runs only after staging succeeded; a failed sample or text therefore leaves the old
    // files in place.
    return files.Stage(path,
                       [&](std::ostream &out)
                       { return SaveSFZInstrumentStaged(song, slot, out, path, choice.compress, files) && out.good(); }) &&
           files.Commit();
}

// Each field is filled only if it is empty and the format stores it at all, which a length of 0
// denies.
void NameFromFile(Instrument &instrument, const zik::FilePath &path, const FormatSpecification &limits)
{
    const zik::ustring base = path.StemPart().ToWide(), extension = path.ExtPart().ToWide();
    if (SamplePaneFiles::FixedField(instrument.m_Name, sizeof(instrument.m_Name)).empty() &&
        limits.instrumentNameLength != 0)
        StoreField(instrument.m_Name, zik::FromWide(zik::Charset::Locale, base), limits.instrumentNameLength);
    if (SamplePaneFiles::FixedField(instrument.m_FileName, sizeof(instrument.m_FileName)).empty() &&
        limits.instrumentFilenameLength != 0)
    {
        StoreField(instrument.m_FileName, zik::FromWide(zik::Charset::Locale, base + extension),
                   limits.instrumentFilenameLength);
    }
}

} // namespace InstrumentFiles
