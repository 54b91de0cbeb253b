/*
 * Recognises tuning files by their leading bytes, turns them into tunings or collections, and
 * writes them out again. An import tries the known signatures one after another on a rewindable
 * stream and falls back to the extension for Scala files, which are matched by no signature here.
 * Its result is an ImportOutcome: a single tuning has then already been handed to the song's
 * collection, a collection is passed to the caller to own, and failures become report text.
 * Exporting a collection expands a name pattern into one path per tuning and writes the files
 * separately.
 */
#include "zikdesk/tuning/TuningFiles.h"

#include "soundlib/model/ScalaImport.h"
#include "soundlib/model/TuningFile.h"

#include "common/FileStreams.h"
#include "common/Format.h"
#include "common/PathUtils.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace TuningFiles
{
namespace
{
using namespace std::string_view_literals;

// The sv suffix keeps the full length of these signatures, including embedded NUL bytes at which a
// plain C string would end; kOldCollection2, for instance, is compared over 8 bytes.
constexpr std::string_view kKeyedCollection = "228\x02TC"sv;
constexpr std::string_view kOldCollection2 = "HSCT\x02\x00\x00\x00"sv;
constexpr std::string_view kOldCollection1 = "HSCT\x01\x00\x00\x00"sv;
constexpr std::string_view kOldTuning3 = "CTRTI_B.\x03\x00"sv;
constexpr std::string_view kOldTuning2 = "CTRTI_B.\x02\x00"sv;
// The literal is split because a hex escape takes in all hex digits that follow: unsplit, the C
// would become part of \x09.
constexpr std::string_view kKeyedTuning = "228\x09" "CTB244RTI"sv;

// Ignores case for A to Z only, so ".TUN" matches ".tun". The wanted text must itself be lower
// case.
bool ExtensionIs(const zik::FilePath &ext, std::u16string_view wanted)
{
    const zik::ustring &text = ext.ToWide();
    if (text.size() != wanted.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != wanted[i])
            return false;
    }
    return true;
}

// The search resumes behind the inserted text, so a replacement that contains the placeholder is
// not expanded again and cannot loop forever.
zik::ustring Replace(zik::ustring text, std::u16string_view what, const zik::ustring &with)
{
    for (std::size_t pos = text.find(what); pos != zik::ustring::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
    return text;
}

// Fit for a file name: none of the characters a file name cannot hold, and no NUL that would end it early.
zik::ustring FileNamePart(const zik::ustring &text)
{
    zik::ustring result = zik::ReplaceInvalidFilenameChars(text);
    std::replace(result.begin(), result.end(), u'\0', u'_');
    return result;
}

// A result of 1 counts as success; with any other value the partly read tuning is freed and null
// returned.
std::unique_ptr<Tuning> ReadTuning(std::istream &stream, bool oldBinary)
{
    auto tuning = std::make_unique<Tuning>();
    const int result = oldBinary ? tuning->DeserializeOldBinary(stream, zik::Charset::Locale)
                                 : tuning->Deserialize(stream, zik::Charset::Locale);
    return result == 1 ? std::move(tuning) : nullptr;
}

// The collection's name comes back through the reference parameter; null means that reading
// failed.
std::unique_ptr<TuningCollection> ReadCollection(std::istream &stream, zik::ustring &name)
{
    auto collection = std::make_unique<TuningCollection>();
    if (collection->Deserialize(stream, name, zik::Charset::Locale) != 1)
        return nullptr;
    return collection;
}

std::unique_ptr<Tuning> CopyOf(const Tuning &tuning)
{
    return std::make_unique<Tuning>(tuning);
}
} // namespace

// The stream state is cleared before seeking because a short read in an earlier test leaves
// failbit set, and seekg would then fail. A stream shorter than the signature never matches.
// Afterwards it is back at the start, ready for the next test or reader.
bool StreamStartsWith(std::istream &stream, std::string_view signature)
{
    stream.clear();
    stream.seekg(0);
    std::string head(signature.size(), '\0');
    stream.read(head.data(), std::streamsize(head.size()));
    const bool matches = stream.gcount() == std::streamsize(head.size()) && head == signature;
    stream.clear();
    stream.seekg(0);
    return matches;
}

ImportOutcome ImportStream(std::istream &stream, const zik::FilePath &path, TuningCollection &songTunings,
                           const std::array<zik::ustring, 12> &noteNames)
{
    zik::FilePath stem, ext;
    path.Decompose(nullptr, nullptr, &stem, &ext);
    const zik::ustring fileName = stem.ToWide() + ext.ToWide();
    const bool isTun = ExtensionIs(ext, u".tun");
    const bool isScl = ExtensionIs(ext, u".scl");

    ImportOutcome outcome;
    std::unique_ptr<Tuning> tuning;
    // A collection in a .tun file is tested first because its content decides the result: exactly
    // one tuning is imported as a tuning, any other number as a collection. If reading fails,
    // neither is set and the report line at the end applies.
    if (isTun && StreamStartsWith(stream, kKeyedCollection))
    {
        zik::ustring name;
        if (auto collection = ReadCollection(stream, name))
        {
            if (collection->GetNumTunings() == 1)
            {
                outcome.notice = u"- Tuning Collection with a Tuning file extension (.tun) detected. It only contains "
                                 u"a single Tuning, importing the file as a Tuning.\n";
                outcome.noticeIsInformation = true;
                // A copy is needed because the collection owns its tuning and is destroyed at the
                // end of this branch.
                tuning = CopyOf(*collection->GetTuning(0));
            }
            else
            {
                outcome.notice = u"- Tuning Collection with a Tuning file extension (.tun) detected. It only contains "
                                 u"multiple Tunings, importing the file as a Tuning Collection.\n";
                outcome.collection = std::move(collection);
            }
        }
    }
    else if (StreamStartsWith(stream, kKeyedCollection) || StreamStartsWith(stream, kOldCollection2) ||
             StreamStartsWith(stream, kOldCollection1))
    {
        zik::ustring name;
        if (auto collection = ReadCollection(stream, name))
        {
            outcome.collection = std::move(collection);
            outcome.collectionName = name;
            outcome.collectionPath = path;
        }
    }
    else if (StreamStartsWith(stream, kOldTuning3) || StreamStartsWith(stream, kOldTuning2))
    {
        tuning = ReadTuning(stream, true);
    }
    else if (StreamStartsWith(stream, kKeyedTuning))
    {
        tuning = ReadTuning(stream, false);
    }
    else if (isScl)
    {
        stream.clear();
        stream.seekg(0);
        if (ImportScalaScale(stream, stem.ToWide(), tuning, noteNames) != ScalaImportResult::Success)
            tuning.reset();
    }

    // When the song's collection is full, the tuning is freed on return and the report names the
    // file and the limit.
    if (tuning)
    {
        if (!songTunings.IsFull())
        {
            outcome.addedTuning = songTunings.AddTuning(std::move(tuning));
        }
        else
        {
            outcome.reportLine = zik::FormatPlaceholders(
                u"- Failed to load file \"%1\": maximum number(%2) of temporary tunings is already open.\n", fileName,
                zik::ToWide(zik::Charset::ASCII, std::to_string(TuningCollection::kMaxTunings)));
        }
    }
    else if (!outcome.collection)
    {
        outcome.reportLine = zik::FormatPlaceholders(u"- Unable to load \"%1\": unrecognized file format.\n", fileName);
    }
    return outcome;
}

ImportOutcome ImportFile(const zik::FilePath &path, TuningCollection &songTunings,
                         const std::array<zik::ustring, 12> &noteNames)
{
    zik::ifstream file(path, std::ios::in | std::ios::binary);
    // A file that cannot be opened is treated as an empty stream, which matches no signature, so
    // failure is reported through the same path as for unknown content.
    if (!file.good())
    {
        std::istringstream nothing;
        return ImportStream(nothing, path, songTunings, noteNames);
    }
    return ImportStream(file, path, songTunings, noteNames);
}

// For the path "lib.tc" and the name "Just" this gives "lib.tc - Just - %tuning_number% -
// %tuning_name%". Only the name is cleaned of invalid characters; the path must keep its
// separators.
zik::ustring CollectionExportPattern(const zik::FilePath &collectionPath, const zik::ustring &collectionName)
{
    zik::ustring pattern;
    if (!collectionPath.empty())
        pattern += collectionPath.ToWide() + u" - ";
    if (!collectionName.empty())
        pattern += FileNamePart(collectionName) + u" - ";
    return pattern + u"%tuning_number% - %tuning_name%";
}

zik::FilePath ExportPath(const zik::ustring &pattern, std::size_t index, std::size_t count, const zik::ustring &name)
{
    // Numbers count from 1 and are padded to the width of the total, so files sort in order: index
    // 4 of 12 becomes "05".
    std::string number = std::to_string(index + 1);
    const std::size_t width = std::to_string(count).size();
    if (number.size() < width)
        number.insert(0, width - number.size(), '0');
    zik::ustring path = Replace(pattern, u"%tuning_number%", FileNamePart(zik::ToWide(zik::Charset::ASCII, number)));
    // The name goes in last, so a tuning whose name contains the number placeholder does not have
    // it expanded.
    path = Replace(path, u"%tuning_name%", FileNamePart(name.empty() ? zik::ustring(u"untitled") : name));
    return zik::FilePath(path);
}

bool ExportTuning(const Tuning &tuning, const zik::FilePath &path)
{
    return SaveTuningFile(tuning, path, TuningFileMode::Replace);
}

bool ExportScala(const Tuning &tuning, const zik::FilePath &path)
{
    return WriteTuningFileSafely(path, TuningFileMode::Replace,
                                 [&](std::ostream &stream) { return tuning.ExportScala(stream, path); });
}

// A failed tuning does not stop the rest; the result is false if at least one failed. An empty
// collection writes nothing and returns true.
bool ExportCollection(const TuningCollection &collection, const zik::ustring &pattern)
{
    bool allWritten = true;
    const std::size_t count = collection.GetNumTunings();
    for (std::size_t i = 0; i < count; ++i)
    {
        const Tuning &tuning = *collection.GetTuning(i);
        if (!ExportTuning(tuning, ExportPath(pattern, i, count, tuning.GetName())))
            allWritten = false;
    }
    return allWritten;
}

} // namespace TuningFiles
