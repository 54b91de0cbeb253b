// The pattern side of MED and OctaMED files: a song's play sequences become its order list, its blocks become
// patterns, and the MED commands become the song's effects.

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/MEDShared.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The result counts in 1/10000 BPM, so 1250000 stands for 125 BPM. BPM mode takes precedence over
// the eight-channel table, and both over the classic rules: tempo 125 at 4 rows per beat gives 125
// * 4 * 2500 = 1250000. ImportMEDEffect rounds this value into a cell's parameter,
// RememberExactTempo keeps what the rounding loses, and ApplySongFields takes it as the song's
// default tempo.
uint32_t MEDTempoToTempo(uint32_t tempo, bool eightChannel, bool bpmMode, uint32_t rowsPerBeat)
{
    // OctaMED's classic tempo counts in units of 1/33 of 125 BPM; the factor is the double just below 1250000 / 33
    // so that tempo 33 lands on 124.9999 BPM, as the trackers' timers did.
    const double classicFactor = std::bit_cast<double>(uint64_t(0x40E27ED9364D9364));
    double result;
    if (bpmMode)
        result = double(tempo) * rowsPerBeat * 2500.0;
    else if (eightChannel)
    {
        // Tempos 1 to 10 pick an entry and higher ones reuse the last, so tempo 200 plays as 26
        // classic units. Tempo 0 is tested first because the index is the tempo minus one.
        static constexpr uint8_t kEightChannelTempos[10] = {47, 43, 40, 37, 35, 32, 30, 29, 27, 26};
        result = tempo == 0 ? 0.0 : kEightChannelTempos[std::min<uint32_t>(tempo, 10) - 1] * classicFactor;
    }
    else if (tempo >= 1 && tempo <= 10)
        result = 7338401.379310345 / tempo; // SoundTracker-compatible speeds
    else
        result = tempo * classicFactor;
    return static_cast<uint32_t>(std::min(result, 4294967295.0));
}

// Works in place: ReadBlocks stores the raw MED command number and parameter in the cell, and this
// replaces both. Note and vol must be filled in beforehand, since command 0x0F can overwrite the
// note with a cut and commands 0x20 and 0x29 read vol as a second parameter. A command without a
// counterpart here ends as None with parameter 0.
void PatternCell::ImportMEDEffect(bool eightChannel, bool bpmMode, uint32_t rowsPerBeat, bool hexVolumes)
{
    using E = EffectCommand;
    const uint8_t c = static_cast<uint8_t>(command), p = param;
    const auto set = [this](E effect, unsigned value)
    {
        command = effect;
        param = static_cast<uint8_t>(value);
    };
    switch (c)
    {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x0A:
    case 0x0B:
        ImportMODEffect();
        break;
    // The speed comes from the parameter shifted right by three and the depth from twice the low
    // nibble, each held to 15: 0x23 becomes 0x46.
    case 0x04:
        set(E::Vibrato, (std::min(p >> 3, 15) << 4) | std::min((p & 0x0F) * 2, 15));
        break;
    case 0x09:
        (p >= 1 && p <= 20) ? set(E::SetSpeed, p) : set(E::None, 0);
        break;
    case 0x0C:
        // With hexVolumes, 0 to 127 is halved rounding up, so 0x7F gives 64 and 0x40 gives 32; the
        // top bit is ignored. Otherwise the two nibbles are decimal digits: 0x64 means 64, not
        // 100.
        if (hexVolumes)
            set(E::SetVolume, ((p & 0x7F) + 1) >> 1);
        else if (p >= 0x99)
            set(E::None, 0);
        else
            set(E::SetVolume, (p >> 4) * 10 + (p & 0x0F));
        break;
    case 0x0D:
        set(E::VolumeSlide, p);
        break;
    case 0x0F:
        if (p == 0)
            set(E::PatternBreak, 0);
        else if (p <= 0xF0)
        {
            // Classic tempo 33 gives 1249999, which rounds to 125. The parameter is one byte, so
            // faster tempos stop at 255.
            const double bpm = std::round(MEDTempoToTempo(p, eightChannel, bpmMode, rowsPerBeat) * 0.0001);
            set(E::SetTempo, static_cast<unsigned>(std::min(bpm, 255.0)));
        }
        else
        {
            switch (p)
            {
            case 0xF1:
                set(E::ModExtended, 0x93);
                break; // play the note twice
            case 0xF2:
                set(E::ModExtended, 0xD3);
                break; // delay it by half a row
            case 0xF3:
                set(E::ModExtended, 0x92);
                break; // play it three times
            case 0xF8:
                set(E::ModExtended, 0x01);
                break; // filter off
            case 0xF9:
                set(E::ModExtended, 0x00);
                break; // filter on
            case 0xFF:
                note = Notes::NoteCut;
                set(E::None, 0);
                break;
            default:
                set(E::None, 0);
                break;
            }
        }
        break;
    case 0x11:
        set(E::ModExtended, 0x10 | std::min<unsigned>(p, 15));
        break;
    case 0x12:
        set(E::ModExtended, 0x20 | std::min<unsigned>(p, 15));
        break;
    case 0x14:
        set(E::Vibrato, (std::min((p >> 4) + 1, 15) << 4) | (p & 0x0F));
        break;
    case 0x15:
        set(E::ModExtended, 0x50 | (p & 0x0F));
        break;
    case 0x16:
        set(E::ModExtended, 0x60 | std::min<unsigned>(p, 15));
        break;
    case 0x18:
        set(E::ModExtended, 0xC0 | std::min<unsigned>(p, 15));
        break;
    case 0x19:
        set(E::SampleOffset, p);
        break;
    case 0x1A:
        set(E::ModExtended, 0xA0 | std::min<unsigned>(p, 15));
        break;
    case 0x1B:
        set(E::ModExtended, 0xB0 | std::min<unsigned>(p, 15));
        break;
    case 0x1D:
        set(E::PatternBreak, p);
        break;
    case 0x1E:
        set(E::ModExtended, 0xE0 | std::min<unsigned>(p, 15));
        break;
    case 0x1F:
        // The high nibble delays the note and the low one repeats it. A cell has room for one
        // effect, so the delay wins when both are set: 0x32 becomes 0xD3.
        if (p >> 4)
            set(E::ModExtended, 0xD0 | (p >> 4));
        else if (p & 0x0F)
            set(E::ModExtended, 0x90 | (p & 0x0F));
        else
            set(E::None, 0);
        break;
    case 0x20:
        (p == 0 && vol == 0) ? set(E::S3MExtended, 0x9F) : set(E::None, 0);
        break; // reverse
    case 0x29:
        // The offset is the fraction p / vol in steps of 1/256: 1 over 2 gives 128. A vol of 0,
        // which is also what a cell without a command page holds, would divide by zero and drops
        // the effect instead.
        vol == 0 ? set(E::None, 0) : set(E::OffsetPercentage, std::min(p * 256u / vol, 255u));
        break;
    case 0x2E:
        if (p >= 0xF0 || p <= 0x10)
            set(E::SetPanning, std::clamp((static_cast<int8_t>(p) + 16) * 8, 0, 255));
        else
            set(E::None, 0);
        break;
    default:
        set(E::None, 0);
        break;
    }
}

namespace med
{

// Reads the three linked records of the song whose header begins at the cursor. A record that
// cannot be reached is zeroed, not left alone: GetMEDChannelCount reuses one SongHeaders for the
// whole chain of songs, and stale fields would pass for the next song's.
void ReadSongHeaders(zik::FileCursor &file, SongHeaders &headers)
{
    file.ReadStructOrZero(headers.header);
    if (file.Seek(std::size_t(headers.header.SongOffset()) + 504))
        file.ReadStructOrZero(headers.song);
    else
        std::fill(std::begin(headers.song.raw), std::end(headers.song.raw), uint8_t(0));
    if (headers.header.Expansion() != 0 && file.Seek(headers.header.Expansion()))
        file.ReadStructOrZero(headers.expansion);
    else
        std::fill(std::begin(headers.expansion.raw), std::end(headers.expansion.raw), uint8_t(0));
}

namespace
{

// A pattern number of this song; numbers that would reach the order list's skip and stop items stay below them.
PATTERNINDEX OrderEntry(const SongContext &context, uint32_t block)
{
    return static_cast<PATTERNINDEX>(std::min<uint32_t>(context.firstPattern + block, kOrderSkip - 1));
}

} // namespace

void ReadOrdersV01(CSoundFile &song, const SongHeaders &headers, SongContext &context)
{
    Sequence &order = song.m_Sequences();
    const uint16_t length = std::min<uint16_t>(headers.song.SongLength(), 256);
    for (uint16_t i = 0; i < length; i++)
        order.Append(OrderEntry(context, headers.song.PlaySequence()[i]));
}

// Versions 2 and 3 go through three levels: the section table lists play sequence numbers, each
// picks a record from the play sequence table, and that record holds the block numbers. Jumps are
// collected in context.jumps for PlacePositionJumps, since the patterns they go into do not exist
// until ReadBlocks has run. False makes ReadSongs skip this song and go on with the next.
bool ReadOrdersV23(CSoundFile &song, zik::FileCursor &file, const SongHeaders &headers, SongContext &context)
{
    const SongFields &fields = headers.song;
    // A table offset of 0 marks a song without sections: it has no orders, but its blocks and settings count.
    if (fields.SectionTable() == 0)
        return true;
    if (!file.Seek(fields.SectionTable()) || !file.HasBytes(2 * std::size_t(fields.SongLength())))
        return false;
    std::vector<uint16_t> sections(fields.SongLength());
    for (uint16_t &section : sections)
        section = file.ReadUint16BE();

    using CommandEffect = CommandTables::Effect;
    CommandTables ownTables(file.GetLength());
    CommandTables &tables = context.commandTables != nullptr ? *context.commandTables : ownTables;

    Sequence &order = song.m_Sequences();
    for (const uint16_t section : sections)
    {
        context.readSteps++;
        if (section > fields.NumPlaySeqs() || fields.PlaySeqTable() == 0 ||
            !file.Seek(fields.PlaySeqTable() + 4 * std::size_t(section)))
            continue;
        const uint32_t offset = file.ReadUint32BE();
        if (!file.Seek(offset))
            continue;
        uint8_t playSeq[42];
        file.ReadStructOrZero(playSeq);
        if (!order.empty())
            order.Append(kOrderSkip);
        // Taken after the separator, because the positions in a command table count from the
        // sequence's own first entry.
        const std::size_t first = order.size();
        const std::size_t count = std::min<std::size_t>({BE16(playSeq + 40), file.Remaining() / 2, 0xFFFE});
        // Entries beyond the order limit would be dropped: stop reading there.
        for (std::size_t i = 0; i < count && order.size() < 0xFFFF; i++)
        {
            context.readSteps++;
            const uint16_t block = file.ReadUint16BE();
            if (block < 0x8000)
                order.Append(OrderEntry(context, block));
        }
        if (playSeq[0] != 0)
            order.SetName(zik::ToWide(zik::Charset::ISO8859_1,
                                      zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull,
                                                           reinterpret_cast<const char *>(playSeq), 32)));

        // A command reaches only the entries this play sequence added; with none, the walk would end at once.
        const std::size_t added = order.size() - first;
        const uint32_t commandTable = BE32(playSeq + 32);
        if (added == 0 || commandTable == 0 || !file.Seek(commandTable))
            continue;
        // The walk's outcome depends on the table and on the number of entries that ends it, so
        // both form the key. Positions are stored relative to the sequence, so a section played
        // ten times walks its table once and replays the effects at ten places.
        auto known = tables.walked.find({commandTable, added});
        if (known == tables.walked.end())
        {
            if (tables.cut)
                continue;
            known = tables.walked.try_emplace({commandTable, added}).first;
            std::vector<CommandEffect> &effects = known->second;
            std::vector<CommandEffect> records;
            while (file.HasBytes(4))
            {
                // The limit counts the records of all walks over one CommandTables, which
                // ReadSongs shares between the songs. Overlapping tables thus cannot multiply the
                // work, and what was read before the cut still takes effect.
                if (tables.recordsRead >= tables.recordLimit)
                {
                    if (!tables.cut)
                        song.LogMessage(LogLevel::Warning, u"The play sequences' command tables overlap beyond "
                                                           u"their data: some position jumps and stops are left out.");
                    tables.cut = true;
                    break;
                }
                tables.recordsRead++;
                context.readSteps++;
                const uint16_t position = file.ReadUint16BE();
                const uint8_t command = file.ReadUint8();
                // Taking the extra bytes as a chunk steps over them whatever the command is, so
                // the next record is found even after an unknown one.
                zik::FileCursor extra = file.ReadChunk(file.ReadUint8());
                if (position == 0xFFFF || position >= added)
                    break;
                if (command == 1) // stop the song
                    records.push_back({position, kOrderStop, false, 0});
                else if (command == 2) // jump to an order
                    records.push_back({position, kOrderSkip, true, extra.ReadUint16BE()});
            }
            // The last record for an entry decides it, and the last jump record gives its target.
            std::vector<int32_t> slot(added, -1);
            // For one entry, a jump to 5 followed by a stop leaves the stop in the order list with
            // target 5 still recorded; a stop followed by that jump leaves a skip and the same
            // target.
            for (const CommandEffect &record : records)
            {
                int32_t &at = slot[record.position];
                if (at < 0)
                {
                    at = static_cast<int32_t>(effects.size());
                    effects.push_back(record);
                    continue;
                }
                CommandEffect &effect = effects[static_cast<std::size_t>(at)];
                effect.entry = record.entry;
                if (record.jump)
                {
                    effect.jump = true;
                    effect.target = record.target;
                }
            }
        }
        for (const CommandEffect &effect : known->second)
        {
            context.readSteps++;
            const std::size_t index = first + effect.position;
            if (effect.jump)
                context.jumps[static_cast<uint32_t>(index)] = effect.target;
            order[index] = effect.entry;
        }
    }
    return true;
}

// The cell holds the tempo rounded to whole BPM, as every writer stores it; playback takes the exact one, kept for
// the parameter where the file's cells agree on it, and for this cell.
static void RememberExactTempo(CSoundFile &song, uint64_t cell, uint8_t param, uint32_t exact)
{
    // A tempo limited to the parameter's range plays as the parameter says.
    if (exact >= (uint32_t(param) + 1) * 10000u || exact + 10000u <= uint32_t(param) * 10000u)
        exact = uint32_t(param) * 10000u;
    // Indexed by the cell's parameter: 0 means not seen yet, and a value that differs from an
    // earlier one marks the parameter ambiguous for good. Parameter 125 gets there when one song
    // has classic tempo 33, exactly 1249999, and another has 125 BPM at 1250000.
    auto &byParam = song.m_MEDParamTempi;
    if (byParam.empty())
        byParam.assign(256, 0);
    uint32_t &named = byParam[param];
    if (named == 0)
        named = exact;
    else if (named != exact)
        named = CSoundFile::kMEDTempoAmbiguous;
    if (exact % 10000 == 0)
        return;
    auto &tempi = song.m_MEDCommandTempi;
    const auto at = std::lower_bound(tempi.begin(), tempi.end(), cell,
                                     [](const CSoundFile::MEDExactTempo &e, uint64_t key) { return e.cell < key; });
    if (at != tempi.end() && at->cell == cell)
        *at = {cell, param, exact};
    else
        tempi.insert(at, {cell, param, exact});
}

// Turns each block into the pattern firstPattern + block. The number depends on the block alone,
// so a block that cannot be read leaves a gap and does not shift the patterns that the order list
// already refers to. Without readCells the pattern list grows to its size and no cell is read.
void ReadBlocks(CSoundFile &song, zik::FileCursor &file, const SongHeaders &headers, SongContext &context,
                bool readCells)
{
    const SongFields &fields = headers.song;
    const uint32_t end = std::min<uint32_t>(uint32_t(context.firstPattern) + fields.NumBlocks(), kMaxPatterns);
    if (end > song.m_Patterns.Size())
        song.m_Patterns.SetSize(static_cast<uint16_t>(end));
    if (!readCells)
        return;

    const uint8_t version = context.version;
    const bool eightChannel = fields.EightChannel(), bpmMode = fields.BPMMode(), hexVolumes = fields.HexVolumes();
    const uint32_t rowsPerBeat = fields.RowsPerBeat();
    // Added to the stored note: in version 0, note 13 becomes 61. Version 0 ignores the play
    // transpose, and version 3 starts two octaves lower than versions 1 and 2.
    int noteBase = 48;
    if (version == 1 || version == 2)
        noteBase = fields.PlayTranspose() + 48;
    else if (version == 3)
        noteBase = fields.PlayTranspose() + 24;

    for (uint32_t block = 0; block < fields.NumBlocks(); block++)
    {
        const std::size_t entry = headers.header.BlockTable() + 4 * std::size_t(block);
        if (!file.Seek(entry) || !file.HasBytes(4))
            break; // the rest of the table lies beyond the data as well
        if (!file.Seek(file.ReadUint32BE()))
            continue;
        const uint32_t pat = context.firstPattern + block;
        if (pat >= kMaxPatterns)
            break;

        uint32_t tracks, lines;
        uint32_t infoOffset = 0;
        if (version == 0)
        {
            uint8_t h[2];
            file.ReadStructOrZero(h);
            tracks = h[0];
            lines = h[1] + 1u;
        }
        else
        {
            uint8_t h[8];
            file.ReadStructOrZero(h);
            tracks = BE16(h);
            lines = BE16(h + 2) + 1u;
            infoOffset = BE32(h + 4);
        }
        tracks = std::min<uint32_t>(tracks, context.channels);

        std::string name;
        zik::FileCursor page;
        if (infoOffset != 0)
        {
            // The cells follow the block header directly, while the info record, the name and the
            // command page lie elsewhere, so the position is kept and restored.
            const std::size_t resume = file.Tell();
            if (file.Seek(infoOffset))
            {
                uint8_t info[36];
                file.ReadStructOrZero(info);
                if (file.Seek(BE32(info + 4)))
                    file.ReadFixedString(name, BE32(info + 8));
                const uint32_t pageTable = BE32(info + 16);
                // The page table is a list of offsets, of which the first is used. The page holds
                // one byte per cell in the order the cells are read, so the two cursors advance
                // together.
                if (pageTable != 0 && file.Seek(pageTable) && file.Seek(file.ReadUint32BE()))
                    page = file.ReadChunk(std::size_t(tracks) * lines);
            }
            file.Seek(resume);
        }

        if (!song.m_Patterns.CreateAt(static_cast<PATTERNINDEX>(pat), lines))
            continue;
        Pattern &pattern = song.m_Patterns[static_cast<PATTERNINDEX>(pat)];
        pattern.SetName(name);
        for (uint32_t row = 0; row < lines; row++)
        {
            for (uint32_t track = 0; track < tracks; track++)
            {
                PatternCell &cell = pattern.GetCell(row, static_cast<CHANNELINDEX>(track));
                uint8_t b[4] = {};
                uint8_t stored, instr, command;
                if (version == 0)
                {
                    // Three packed bytes: 0x8D 0x2C 0x40 give note 0x0D, command 0x0C and
                    // parameter 0x40. The instrument is 2 from the middle byte's high nibble plus
                    // 16 for the top bit of the first byte, so 18; bit 6 of that byte would add
                    // 32.
                    uint8_t v0[3];
                    file.ReadStructOrZero(v0);
                    stored = v0[0] & 0x3F;
                    instr = static_cast<uint8_t>((v0[1] >> 4) | ((v0[0] & 0x80) >> 3) | ((v0[0] & 0x40) >> 1));
                    command = v0[1] & 0x0F;
                    b[3] = v0[2];
                }
                else
                {
                    file.ReadStructOrZero(b);
                    cell.vol = page.HasBytes(1) ? page.ReadUint8() : 0;
                    if (b[0] == 0x80)
                        cell.note = Notes::NoteCut;
                    stored = b[0] & 0x7F;
                    instr = b[1] & 0x3F;
                    command = b[2];
                }
                if (stored != 0)
                {
                    // The folding of high notes lives in the instruments' note maps, built by
                    // MapInstrumentType. Raising the flag keeps FinishSong from dropping the
                    // instruments, without which such a note would sound unfolded.
                    const int note = stored + noteBase;
                    if (context.octaveFolding && note >= 85 && context.instrumentsUsed != nullptr)
                        *context.instrumentsUsed = true;
                    if (note >= Notes::Min && note <= Notes::Max)
                        cell.note = static_cast<uint8_t>(note);
                }
                cell.instr = instr;
                cell.command = static_cast<EffectCommand>(command);
                cell.param = b[3];
                cell.ImportMEDEffect(eightChannel, bpmMode, rowsPerBeat, hexVolumes);
                // Checked after the import, because 0x0F is a tempo for some parameters only. The
                // raw b[3] is passed on, as cell.param by now holds the rounded BPM.
                if (command == 0x0F && cell.command == EffectCommand::SetTempo)
                    RememberExactTempo(
                        song,
                        CSoundFile::MEDTempoCell(static_cast<PATTERNINDEX>(pat), row, static_cast<CHANNELINDEX>(track)),
                        cell.param, MEDTempoToTempo(b[3], eightChannel, bpmMode, rowsPerBeat));
            }
        }
    }
}

// Each jump needs a pattern that no other order plays. Uses are counted once and the search for a free slot goes
// on from the last one found (only new patterns appear here), so a table of many jumps costs linear work rather
// than a scan of the order list and the pattern list per jump.
uint32_t PlacePositionJumps(CSoundFile &song, const SongHeaders &headers, SongContext &context)
{
    Sequence &order = song.m_Sequences();
    // Begins behind the song's own blocks, read or not, and moves up for patterns placed beyond
    // them. The distance from firstPattern is what ReadSongs adds to find the next song's first
    // pattern.
    uint32_t end = uint32_t(context.firstPattern) + headers.song.NumBlocks();
    std::vector<uint32_t> uses(song.m_Patterns.Size(), 0);
    for (const Sequence &sequence : song.m_Sequences)
        for (const PATTERNINDEX pat : sequence)
            if (pat < uses.size())
                uses[pat]++;
    uint16_t searchFrom = 0;
    const auto newPattern = [&](uint32_t rows)
    {
        const PATTERNINDEX pat = song.m_Patterns.InsertInFreeSlot(rows, false, searchFrom);
        if (pat != kPatternIndexInvalid)
        {
            searchFrom = static_cast<uint16_t>(pat + 1);
            if (pat >= uses.size())
                uses.resize(std::size_t(pat) + 1, 0);
            uses[pat] = 1;
        }
        return pat;
    };
    for (const auto &[index, target] : context.jumps)
    {
        if (index >= order.size())
            continue;
        PATTERNINDEX pat;
        // The jump goes into the last row of the order before, because the entry at index is a
        // skip or stop by now. With orders 4, 4, skip and a jump at index 2, pattern 4 is played
        // twice: the second use gets a copy, and the first plays on without the jump.
        if (index > 0 && order.IsValidPatternAt(static_cast<ORDERINDEX>(index - 1)))
        {
            const ORDERINDEX before = static_cast<ORDERINDEX>(index - 1);
            pat = order[before];
            if (uses[pat] > 1)
            {
                const PATTERNINDEX copy = newPattern(song.m_Patterns[pat].GetNumRows());
                if (copy != kPatternIndexInvalid)
                {
                    song.m_Patterns[copy] = song.m_Patterns[pat];
                    uses[pat]--;
                    order[before] = copy;
                    pat = copy;
                }
            }
        }
        else
        {
            if (target == index + 1)
                continue; // the song gets there anyway
            pat = newPattern(1);
            if (pat == kPatternIndexInvalid)
                continue;
            if (order[index] < uses.size() && uses[order[index]] > 0)
                uses[order[index]]--;
            order[index] = pat;
        }
        Pattern &pattern = song.m_Patterns[pat];
        EffectPlacement request;
        request.command = static_cast<uint8_t>(EffectCommand::PositionJump);
        request.param = static_cast<uint8_t>(std::min<uint16_t>(target, 255));
        request.row = pattern.GetNumRows() - 1;
        request.retry = EffectPlacement::RetryPreviousRow;
        request.flags = EffectPlacement::AllowConversion;
        pattern.PlaceEffect(request);
        end = std::max<uint32_t>(end, uint32_t(pat) + 1);
    }
    return end - context.firstPattern;
}

} // namespace med

// A 32-bit byte count followed by big-endian UTF-16 units. The whole count is taken as a chunk, so
// the cursor ends behind the string and two can be read in a row, as MapInstrumentType does; an
// odd last byte is left out.
zik::ustring ReadMEDWideString(zik::FileCursor &file)
{
    const uint32_t bytes = file.ReadUint32BE();
    zik::FileCursor text = file.ReadChunk(bytes);
    zik::ustring result;
    result.reserve(text.GetLength() / 2);
    while (text.HasBytes(2))
        result.push_back(static_cast<char16_t>(text.ReadUint16BE()));
    return result;
}
