// Recognising, walking and reading bank files. A DLS bank is a RIFF form ("DLS ", "MLS "), possibly inside an
// "XDLS" IFF form or a RIFF MIDI file; a SoundFont 2 bank is a RIFF "sfbk" form. Both keep their instruments in
// LIST chunks and their waves in one pool list, which is located but never read until a wave is asked for.

#include "soundlib/banks/SoundBank.h"

#include "common/FileStreams.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/load/LoadEnvironment.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <new>

namespace
{

// IsSoundBankFile holds this against the length in the RIFF header, Parse against the length of
// the whole file.
constexpr uint32_t kMinBankLength = 256;

// The first 12 bytes of a RIFF or IFF list. The length counts the type field too, so length - 4
// bytes follow this struct.
struct ListHeader
{
    uint32_t id = 0;
    uint32_t length = 0;
    uint32_t type = 0;
};
static_assert(sizeof(ListHeader) == 12);

bool IsBankForm(const ListHeader &header)
{
    return header.id == MagicLE("RIFF") &&
           (header.type == MagicLE("DLS ") || header.type == MagicLE("MLS ") || header.type == MagicLE("sfbk"));
}

// Reads into a buffer first, so a short read leaves the header as it was. IsSoundBankFile relies
// on that where it does not look at the result.
bool ReadHeader(std::istream &in, ListHeader &header)
{
    char bytes[12];
    if (!in.read(bytes, sizeof(bytes)))
        return false;
    std::memcpy(&header, bytes, sizeof(bytes));
    return true;
}

// IFF forms store lengths with the high byte first, RIFF with the low byte first: 0x00000100
// becomes 0x00010000.
uint32_t SwapBytes(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

// Gives the space a chunk's data takes with its pad byte: 5 becomes 6. The 64-bit result lets
// 0xFFFFFFFF become 0x100000000 instead of wrapping to 0.
uint64_t RoundUpEven(uint32_t length)
{
    return (uint64_t(length) + 1) & ~uint64_t(1);
}

// Moves on by n bytes, or to the end when fewer are left.
void Skip(zik::FileCursor &file, uint64_t n)
{
    // Compared in 64 bits before the cast, so a length taken from the file cannot be cut to a
    // small step.
    if (n > file.Remaining())
        file.Advance(file.Remaining());
    else
        file.Advance(static_cast<std::size_t>(n));
}

std::string ReadText(zik::FileCursor &data)
{
    std::string text;
    data.ReadFixedString(text, data.GetLength());
    return text;
}

} // namespace

// Both ends of the range belong to it: a region from 36 to 36 covers key 36 alone.
bool CoversKey(const BankRegion &region, uint32_t key)
{
    // A SoundFont global zone spans every key but plays nothing: it only lends its settings to the other zones.
    return !(region.flags & BankRegionFlag::GlobalZone) && region.keyLow <= key && key <= region.keyHigh;
}

// Looks at headers alone and steps over the data between them, so a file can be tested without
// loading it. A true result says that a bank form of sufficient length is announced, not that
// Parse will accept the file.
bool SoundBank::IsSoundBankFile(const zik::ustring &filePath)
{
    if (filePath.empty())
        return false;
    zik::ifstream in{zik::FilePath(filePath)};
    if (!in)
        return false;
    ListHeader header;
    if (!ReadHeader(in, header))
        return false;
    if (header.id == MagicLE("FORM"))
    {
        for (;;)
        {
            const uint32_t length = SwapBytes(header.length);
            // A length up to 4 leaves no data behind the type, and for less than 3 the subtraction
            // below would wrap.
            if (length <= 4)
                break;
            if (header.type == MagicLE("XDLS"))
            {
                // The bank's own RIFF header follows directly. If it cannot be read, the header
                // still says FORM and the final test turns the file down.
                ReadHeader(in, header);
                break;
            }
            // The 4 type bytes are already read: a length of 5 is rounded to 6, which leaves 2
            // bytes to skip.
            in.seekg(static_cast<std::streamoff>(RoundUpEven(length) - 4), std::ios::cur);
            if (!ReadHeader(in, header))
                break;
        }
    }
    else if (header.id == MagicLE("RIFF") && header.type == MagicLE("RMID"))
    {
        // For a plain chunk the type field holds merely its first 4 data bytes, which are then
        // taken off the distance to skip.
        while (header.type != MagicLE("DLS "))
        {
            if (!ReadHeader(in, header))
                break;
            if (header.type == MagicLE("DLS "))
                break;
            const uint64_t rounded = RoundUpEven(header.length);
            if (rounded <= 4)
                break;
            in.seekg(static_cast<std::streamoff>(rounded - 4), std::ios::cur);
        }
    }
    else if (header.id != MagicLE("RIFF"))
    {
        return false;
    }
    return IsBankForm(header) && header.length >= kMinBankLength;
}

bool SoundBank::OpenFile(const zik::ustring &filePath)
{
    if (filePath.empty())
        return false;
    // The path is kept because ReadWaveData opens the file again whenever a wave is asked for.
    path = filePath;
    zik::FileSource source{zik::FilePath(filePath), GetLoadEnvironment().cacheCompleteFileBeforeLoading};
    if (!source.IsValid())
        return false;
    return Parse(zik::MakeFileCursor(source));
}

bool SoundBank::Parse(zik::FileCursor file)
{
    // A cursor that knows its file replaces the path, so that waves can also be fetched when Parse
    // is called without OpenFile.
    if (const zik::FileSource *source = file.GetSourceFile(); source != nullptr && !source->GetPath().empty())
        path = source->GetPath().ToWide();

    file.SeekToStart();
    if (file.GetLength() < kMinBankLength)
        return false;
    ListHeader header;
    file.ReadStructOrZero(header);
    if (header.id == MagicLE("RIFF") && header.type == MagicLE("RMID"))
    {
        for (;;)
        {
            if (!file.ReadStruct12(header))
                return false;
            if (header.id == MagicLE("RIFF") && header.type == MagicLE("DLS "))
                break;
            // The 4 bytes read as a type are data of an ordinary chunk, so step back before
            // skipping its full length. A chunk at 12 with 101 data bytes starts them at 20, and
            // the next header is at 122. Each round moves on by at least 8 bytes, so the loop
            // ends.
            file.Seek(file.Tell() - 4);
            Skip(file, RoundUpEven(header.length));
        }
    }
    else if (header.id == MagicLE("FORM"))
    {
        while (header.type != MagicLE("XDLS"))
        {
            const uint64_t length = RoundUpEven(SwapBytes(header.length));
            Skip(file, length > 4 ? length - 4 : 0);
            if (!file.ReadStruct12(header))
                return false;
        }
        if (!file.ReadStruct12(header))
            return false;
    }
    // The length is tested against 4 before the subtraction, which would otherwise wrap. A form
    // that is not wholly in the file is turned down.
    if (!IsBankForm(header) || header.length < 4 || !file.HasBytes(header.length - 4))
        return false;

    wavePoolOffset = 0;
    kind = header.type == MagicLE("sfbk") ? SoundBankKind::SF2 : SoundBankKind::DLS;
    instruments.clear();
    poolOffsets.clear();
    envelopes.clear();

    // Offsets in the bank are file offsets; the walk stays within the RIFF form.
    const std::size_t formStart = file.Tell();
    zik::FileCursor form = file.ReadChunk(header.length - 4);
    // Collects cursors to the SoundFont record chunks during the walk; they refer to each other,
    // so they are converted only after it.
    SF2Hydra hydra;
    uint32_t instrumentCounter = 0;
    while (form.HasBytes(8))
    {
        const uint32_t id = form.ReadUint32LE();
        const uint32_t length = form.ReadUint32LE();
        const std::size_t dataStart = form.Tell();
        zik::FileCursor chunk = form.ReadChunk(length);
        if (length & 1)
            form.Advance(1);
        // A chunk cut off by the end of the form stops the walk, but what was read before it is
        // kept and Parse still returns true.
        if (chunk.GetLength() < length)
            break;
        if (id == MagicLE("LIST"))
        {
            const uint32_t listType = chunk.ReadUint32LE();
            if ((listType == MagicLE("wvpl") && kind == SoundBankKind::DLS) ||
                (listType == MagicLE("sdta") && kind == SoundBankKind::SF2))
            {
                // Points behind the list type, where the first chunk of the pool begins. With a
                // form start of 12 and list data at 108 this is 12 + 108 + 4 = 124. Pool offsets
                // are counted from here.
                wavePoolOffset = static_cast<uint32_t>(formStart + dataStart + 4);
                continue;
            }
            while (chunk.HasBytes(12))
            {
                const std::size_t subStart = chunk.Tell();
                const uint32_t subId = chunk.ReadUint32LE();
                const uint32_t subLength = chunk.ReadUint32LE();
                zik::FileCursor sub = chunk.ReadChunk(subLength);
                if (subLength & 1)
                    chunk.Advance(1);
                if (sub.GetLength() < subLength)
                    break;
                if (subId == MagicLE("LIST") && kind == SoundBankKind::DLS)
                {
                    // Instruments are filled in file order into entries made by the colh chunk,
                    // which must therefore come first. Lists beyond its count are dropped.
                    if (sub.ReadUint32LE() == MagicLE("ins ") && instrumentCounter < instruments.size())
                    {
                        ParseInstrumentChunk(instruments[instrumentCounter],
                                             chunk.GetChunkAt(subStart, std::size_t(subLength) + 8));
                        instrumentCounter++;
                    }
                }
                else if (listType == MagicLE("INFO") && subLength != 0)
                {
                    switch (subId)
                    {
                    case MagicLE("INAM"):
                        name = ReadText(sub);
                        break;
                    case MagicLE("ICOP"):
                        rights = ReadText(sub);
                        break;
                    case MagicLE("ICMT"):
                        comments = ReadText(sub);
                        break;
                    case MagicLE("IENG"):
                        author = ReadText(sub);
                        break;
                    case MagicLE("ISFT"):
                        software = ReadText(sub);
                        break;
                    case MagicLE("ISBJ"):
                        subject = ReadText(sub);
                        break;
                    default:
                        break;
                    }
                }
                else if (listType == MagicLE("pdta") && kind == SoundBankKind::SF2)
                {
                    ReadSF2Chunk(hydra, subId, sub);
                }
            }
        }
        else if (id == MagicLE("colh") && instruments.empty())
        {
            // The declared count is only a promise. An instrument of a real bank (its header and at least one
            // region) takes more bytes in the file than it does here, so the list never outgrows the file.
            const uint32_t count = chunk.ReadUint32LE();
            instruments.resize(std::min<std::size_t>(count, file.GetLength() / sizeof(BankInstrument)));
        }
        else if (id == MagicLE("ptbl") && poolOffsets.empty())
        {
            const uint32_t headerSize = chunk.ReadUint32LE();
            const uint32_t cues = chunk.ReadUint32LE();
            // The header size includes the 8 bytes just read: a size of 12 means 4 more to skip.
            Skip(chunk, headerSize >= 8 ? headerSize - 8 : 0);
            // The cue count is held to what the chunk contains: 1000 cues with 40 bytes left give
            // 10.
            const std::size_t count = std::min<std::size_t>(cues, chunk.Remaining() / 4);
            poolOffsets.reserve(count);
            for (std::size_t i = 0; i < count; i++)
                poolOffsets.push_back(chunk.ReadUint32LE());
        }
    }

    // Has to wait for the end of the walk, since both the pool position and waveCount come from
    // it.
    if (poolOffsets.empty() && wavePoolOffset != 0 && kind == SoundBankKind::DLS && waveCount > 0)
        RebuildWavePool(file);
    if (kind == SoundBankKind::SF2 && !sampleHeaders.empty() && !instruments.empty())
        ConvertSF2(hydra);
    return true;
}

// Without a pool table the waves are found by walking the pool list: each "LIST" in it is one wave.
void SoundBank::RebuildWavePool(zik::FileCursor &file)
{
    if (!file.Seek(wavePoolOffset))
        return;
    while (poolOffsets.size() < waveCount && file.HasBytes(8))
    {
        const std::size_t start = file.Tell();
        const uint32_t id = file.ReadUint32LE();
        const uint32_t length = file.ReadUint32LE();
        // Stored relative to the pool, like the entries of a pool table: the first wave gets 0,
        // and one that starts 1008 bytes further on gets 1008. Other chunks are passed over
        // without using up a wave number.
        if (id == MagicLE("LIST"))
            poolOffsets.push_back(static_cast<uint32_t>(start - wavePoolOffset));
        Skip(file, length);
    }
}

// Returns the first match in bank order, or null. Values out of range serve as wildcards: a bank
// above 0x3FFF, a program from 128 up, and for drums key 0 or a key from 128 up. The key plays no
// part for melodic instruments. The index is written only on a match, so the caller's value
// survives a miss.
const BankInstrument *SoundBank::FindInstrument(bool drum, uint32_t bank, uint32_t program, uint32_t key,
                                                uint32_t *index) const
{
    for (std::size_t i = 0; i < instruments.size(); i++)
    {
        const BankInstrument &instrument = instruments[i];
        if (bank <= 0x3FFF && bank != instrument.BankNumber())
            continue;
        if (instrument.IsDrumKit() != drum)
            continue;
        if (program < 128 && program != (instrument.program & 0x7F))
            continue;
        if (drum)
        {
            // A kit without regions has nothing to play, so it is passed over even when the key is
            // a wildcard.
            if (instrument.regionCount == 0)
                continue;
            bool covered = key == 0 || key >= 128;
            for (uint32_t r = 0; r < instrument.regionCount && !covered; r++)
                covered = CoversKey(instrument.regions[r], key);
            if (!covered)
                continue;
        }
        if (index != nullptr)
            *index = static_cast<uint32_t>(i);
        return &instrument;
    }
    return nullptr;
}

// Fetches one wave from the file at the kept path, using the offsets Parse gathered. For a DLS
// bank the data is the whole wave list with its header; for a SoundFont bank it is bare sample
// data. The size and data are emptied first, so an early failure leaves nothing of a previous
// wave.
bool SoundBank::ReadWaveData(uint32_t instrument, uint32_t region, std::vector<uint8_t> &data, uint32_t &size) const
{
    data.clear();
    size = 0;
    if (instrument >= instruments.size() || wavePoolOffset == 0)
        return false;
    const BankInstrument &ins = instruments[instrument];
    if (region >= ins.regionCount || region >= ins.regions.size() || ins.regions[region].wave >= poolOffsets.size())
        return false;
    const uint16_t wave = ins.regions[region].wave;

    zik::ifstream in{zik::FilePath(path)};
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff fileLength = in.tellg();
    // Added in 64 bits, so that a large offset from the file cannot wrap round to a valid-looking
    // position.
    const uint64_t position = uint64_t(wavePoolOffset) + poolOffsets[wave];
    if (fileLength < 0 || position >= uint64_t(fileLength) || !in.seekg(static_cast<std::streamoff>(position)))
        return false;
    // No wave is larger than the file it comes from.
    const uint64_t available = uint64_t(fileLength) - position;
    try
    {
        if (kind & SoundBankKind::SF2)
        {
            const uint32_t length = wave < sampleHeaders.size() ? sampleHeaders[wave].length : 0;
            // Sample offsets count from the start of the sample data, which lies behind an 8-byte
            // chunk header at the pool start. An offset of 2000 is thus read at pool + 2008. The
            // test for 8 available bytes comes first, as the subtraction would wrap without it.
            if (length == 0 || available < 8 || length > available - 8 || !in.seekg(8, std::ios::cur))
                return false;
            size = length;
            // The 8 bytes beyond the wave stay zero and are not counted in size.
            data.resize(std::size_t(length) + 8);
            in.read(reinterpret_cast<char *>(data.data()), length);
        }
        else
        {
            ListHeader header;
            if (!ReadHeader(in, header) || header.id != MagicLE("LIST") || header.type != MagicLE("wave") ||
                header.length <= 4 || uint64_t(header.length) + 8 > available)
                return false;
            // The length already covers the list type, so only the id and length fields are added.
            size = header.length + 8;
            data.resize(size);
            // The header has been taken from the stream, so it is put back in front to make the
            // chunk complete.
            std::memcpy(data.data(), &header, sizeof(header));
            in.read(reinterpret_cast<char *>(data.data()) + sizeof(header), size - sizeof(header));
        }
    }
    catch (const std::bad_alloc &)
    {
        // Running out of memory is reported like a missing wave: the empty buffer makes the result
        // false.
        data.clear();
        size = 0;
    }
    return !data.empty();
}
