#pragma once

// What the module trees' items stand for: the kinds an item decodes to, the images by index, the per-document
// record of item handles, and the texts and images of the song's items. No widget here: the tree logic
// (ModTreeCore) builds on it and the tests read it directly.

#include "common/Types.h"
#include "zikdesk/tree/TreeStore.h"

#include <bitset>
#include <cstdint>
#include <vector>

class CModDoc;
class CSoundFile;

enum class TreeItemKind : std::uint16_t
{
    None = 0,
    OrderEntry,
    Pattern,
    Sample,
    Instrument,
    Comments,
    PluginSlot,
    Sequence,
    SongRoot,
    SequenceFolder,
    PatternsFolder,
    SamplesFolder,
    InstrumentsFolder,
    LibraryRoot,
    MidiLibraryRoot,
    MidiFamily,
    MidiInstrument,
    MidiDrum,
    LibraryFolder,
    LibrarySample,
    LibraryInstrument,
    LibrarySong,
    SoundBankRoot,
    SoundBankInstrument,
};

// A decoded item. Orders: value the order, extra the sequence. Sequences: value the sequence. MIDI items: the
// family, program or key. Sound bank items: value the data word with bits 24..29 holding bits 16..21 of the bank
// index, extra the low 16 bits of the bank index. Patterns, samples, instruments, plug-ins: the data word.
struct TreeItemRef
{
    std::uint32_t value = 0;
    std::uint16_t extra = 0;
    TreeItemKind kind = TreeItemKind::None;

    bool operator==(const TreeItemRef &) const = default;
};

// The 27 fixed images, by the index the items use.
namespace TreeImage
{
inline constexpr int Comments = 0;
inline constexpr int Pattern = 1; // also OPL samples
inline constexpr int Sample = 2;  // sample with data, sample files, mapped percussion key
inline constexpr int Instrument = 3;
inline constexpr int Folder = 5;
inline constexpr int OpenFolder = 6;
inline constexpr int Order = 7;
inline constexpr int EmptySample = 8;
inline constexpr int ParentFolder = 9;
inline constexpr int SongFile = 10;
inline constexpr int EffectPlugin = 12;
inline constexpr int MutedSample = 15;
inline constexpr int EmptyInstrument = 16; // also unmapped MIDI program and muted instrument
inline constexpr int PlayingSample = 17;
inline constexpr int PlayingInstrument = 18;
inline constexpr int PluginWithoutInstance = 19;
inline constexpr int PlayingOplSample = 21;
inline constexpr int MutedOplSample = 22;
inline constexpr int MissingExternalSample = 23;
inline constexpr int ExternalSample = 24;
inline constexpr int PlayingExternalSample = 25;
inline constexpr int MutedExternalSample = 26;
inline constexpr int Count = 27;
} // namespace TreeImage

// The item handles of one open document, and what of it plays.
struct DocumentNodes
{
    explicit DocumentNodes(CModDoc &document);

    std::vector<std::vector<TreeItem>> orderItems; // per sequence
    std::vector<TreeItem> sequenceItems;           // empty entries while the song has a single sequence
    std::vector<TreeItem> patternItems;            // per pattern slot
    CModDoc *document;
    TreeItem root = nullptr, patterns = nullptr, samples = nullptr, instruments = nullptr, comments = nullptr,
             sequences = nullptr, plugins = nullptr;
    std::uint16_t playingOrder = 0xFFFF;
    std::uint8_t playingSequence = 0xFF;
    std::bitset<4000> playingSamples;
    std::bitset<256> playingInstruments;
    // The layout the order items were built for: true when each sequence has an item of its own.
    bool builtForSeveral = false;
};

namespace ModTreeText
{
// "[%02u] Pattern %u", "[%02u] %u: name", the hexadecimal forms with "h", "[%02u] Skip" and "[%02u] Stop".
zik::ustring OrderText(const CSoundFile &song, std::uint32_t order, std::uint16_t pattern, bool hexOrders);
// "%u" or "%u: name".
zik::ustring PatternText(const CSoundFile &song, std::uint16_t pattern);
// "%3d: name", in native songs with the modified mark and the external suffixes.
zik::ustring SampleText(const CSoundFile &song, std::uint32_t sample);
int SampleImage(const CSoundFile &song, std::uint32_t sample, bool playing);
zik::ustring InstrumentText(const CSoundFile &song, std::uint32_t instrument);
int InstrumentImage(const CSoundFile &song, std::uint32_t instrument, bool playing);
// The document's root text: the file name, else the title with the characters files cannot hold replaced.
zik::ustring DocumentTitle(const zik::ustring &fileName, const zik::ustring &title);
// A formatted number text, classic locale.
zik::ustring Format(const char *format, std::uint32_t a, std::uint32_t b = 0);
} // namespace ModTreeText
