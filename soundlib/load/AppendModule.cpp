// Appending a module: the merge of a source song into a target song, step by step.

#include "soundlib/load/AppendModule.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/StagedPatterns.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr uint16_t kUnmapped = 0xFFFF;
constexpr uint16_t kUsed = 0; // in the item map: used by a pattern, not copied yet

class Appender
{
public:
    Appender(CSoundFile &target, const CSoundFile &source, IAppendModuleHost &host)
        : m_Target(target), m_Source(source), m_Host(host), m_Spec(target.GetModSpecifications())
    {
    }

    // The target may be playing. Every sample, instrument and plug-in is made beside it and put into its slot in a
    // swap of its own (the copies do that themselves); the new patterns and the sequences are built aside and go
    // in together, in one swap, at the end.
    void Run()
    {
        CopyPlugins();
        if (m_Source.GetNumInstruments() > 0 && m_Target.GetNumInstruments() == 0 && m_Spec.maxInstruments > 0)
            m_Host.ConvertSamplesToInstruments();
        MarkUsedItems();
        CopyItems();
        m_Sequences = m_Target.m_Sequences.MakeCopy();
        for (SEQUENCEINDEX seq = 0; seq < m_Source.m_Sequences.GetNumSequences(); seq++)
            AppendSequence(m_Source.m_Sequences(seq));
        AddChannels();
        // Made once the channel count is final: a pattern's cells are laid out with the song's.
        StagedPatterns patterns(m_Target.m_Patterns);
        for (PATTERNINDEX pat = 0; pat < m_PatternMap.size(); pat++)
        {
            if (m_PatternMap[pat] == kUnmapped)
                continue;
            Pattern made(m_Target.m_Patterns);
            if (!made.AllocatePattern(m_NewPatterns[m_PatternMap[pat]]))
                continue;
            CopyPattern(m_Source.m_Patterns[pat], made);
            patterns.Put(m_PatternMap[pat], std::move(made));
        }
        // The new patterns past the end of the list wait in its room; those in empty slots within it are few, or
        // the list is laid out anew: the swap is a few steps however many patterns came.
        patterns.Finish();
        AudioCriticalSection lock;
        patterns.SwapInto(m_Target.m_Patterns);
        m_Target.m_Sequences.Adopt(m_Sequences);
        lock.Release();
        // What the swaps replaced (empty slots, the old sequences) is freed with `patterns` and this object.
    }

private:
    void Log(const char16_t *text) { m_Target.LogMessage(4, text); }

    void CopyPlugins();
    void MarkUsedItems();
    void CopyItems();
    void CopySamplesAsInstruments();
    void CopyInstruments();
    void CopySamples(bool fromInstruments);
    INSTRUMENTINDEX NextFreeInstrument(INSTRUMENTINDEX from) const;
    void AppendSequence(const Sequence &order);
    bool AppendOrderItem(PATTERNINDEX item, ORDERINDEX sourcePos, ORDERINDEX &insertPos);
    void AddChannels();
    void CopyPattern(const Pattern &from, Pattern &to);
    void CopyTimeSignature(const Pattern &from, Pattern &to) const;
    void RenumberCell(PatternCell &cell) const;

    CSoundFile &m_Target;
    const CSoundFile &m_Source;
    IAppendModuleHost &m_Host;
    const FormatSpecification &m_Spec;
    std::array<uint8_t, kMaxMixPlugins + 1> m_PluginMap{};
    std::vector<uint16_t> m_ItemMap;
    std::vector<PATTERNINDEX> m_PatternMap;
    std::vector<ORDERINDEX> m_OrderMap;
    // The target's sequences as the append leaves them, until they are swapped in; the rows of each new pattern's
    // slot.
    SequenceSet::Copy m_Sequences;
    std::map<PATTERNINDEX, uint32_t> m_NewPatterns;
    PATTERNINDEX FreePatternSlot() const;
};

void Appender::CopyPlugins()
{
    if (!m_Spec.supportsPlugins)
        return;
    uint16_t next = 0;
    for (uint16_t slot = 0; slot < kMaxMixPlugins; slot++)
    {
        if (!m_Source.m_MixPlugins[slot].IsUsed())
            continue;
        while (next < kMaxMixPlugins && m_Target.m_MixPlugins[next].IsUsed())
            next++;
        if (next >= kMaxMixPlugins)
        {
            Log(u"Too many plugins!");
            break;
        }
        m_Host.CopyPlugin(next, m_Source.m_MixPlugins[slot]);
        m_PluginMap[slot + 1] = static_cast<uint8_t>(next + 1);
        next++;
    }
    // Chains inside the source follow their plug-ins; a chain into a plug-in left behind goes to the master. The
    // player reads the routing.
    AudioCriticalSection lock;
    for (uint16_t number = 1; number <= kMaxMixPlugins; number++)
    {
        if (m_PluginMap[number] == 0)
            continue;
        MixPluginInfo &info = m_Target.m_MixPlugins[m_PluginMap[number] - 1].info;
        if (info.outputRouting < 0x80)
            continue;
        const uint8_t destination = info.OutputSlot();
        const uint8_t mapped = destination < kMaxMixPlugins ? m_PluginMap[destination + 1] : 0;
        if (mapped != 0)
            info.RouteOutputTo(mapped - 1);
        else
            info.outputRouting = 0;
    }
}

void Appender::MarkUsedItems()
{
    const size_t count = m_Source.GetNumInstruments() > 0 ? m_Source.GetNumInstruments() : m_Source.GetNumSamples();
    m_ItemMap.assign(count + 1, kUnmapped);
    for (const Pattern &pattern : m_Source.m_Patterns)
    {
        if (!pattern.IsValid())
            continue;
        for (const PatternCell &cell : pattern.Cells())
        {
            if (!cell.IsPcNote() && cell.instr != 0 && cell.instr <= count)
                m_ItemMap[cell.instr] = kUsed;
        }
    }
}

INSTRUMENTINDEX Appender::NextFreeInstrument(INSTRUMENTINDEX from) const
{
    const INSTRUMENTINDEX last = std::min<INSTRUMENTINDEX>(m_Spec.maxInstruments, kMaxInstruments - 1);
    for (INSTRUMENTINDEX ins = std::max<INSTRUMENTINDEX>(from, 1); ins <= last; ins++)
    {
        if (m_Target.m_Instruments[ins] == nullptr)
            return ins;
    }
    return 0;
}

void Appender::CopyItems()
{
    const bool targetInstruments = m_Target.GetNumInstruments() > 0;
    const bool sourceInstruments = m_Source.GetNumInstruments() > 0;
    if (targetInstruments && !sourceInstruments)
        CopySamplesAsInstruments();
    else if (targetInstruments)
        CopyInstruments();
    else
        CopySamples(sourceInstruments);
}

void Appender::CopySamplesAsInstruments()
{
    INSTRUMENTINDEX instrument = 1;
    SAMPLEINDEX sample = 0;
    for (SAMPLEINDEX item = 1; item < m_ItemMap.size(); item++)
    {
        if (m_ItemMap[item] != kUsed)
            continue;
        instrument = NextFreeInstrument(instrument);
        if (instrument == 0)
        {
            Log(u"Too many instruments!");
            return;
        }
        sample = m_Target.FindFreeSampleSlot(instrument, static_cast<SAMPLEINDEX>(sample + 1));
        if (sample == kSampleIndexInvalid)
        {
            Log(u"Too many samples!");
            return;
        }
        // Made aside and put into its slot after its sample: the player may strike it at once.
        auto made = std::unique_ptr<Instrument>(new (std::nothrow) Instrument(sample));
        if (made == nullptr)
            return;
        m_Target.CopySampleFromSong(sample, m_Source, item);
        {
            AudioCriticalSection lock;
            m_Target.m_Instruments[instrument] = made.release();
            m_Target.m_NumInstruments = std::max(m_Target.m_NumInstruments, instrument);
        }
        m_ItemMap[item] = instrument;
    }
}

void Appender::CopyInstruments()
{
    INSTRUMENTINDEX instrument = 1;
    for (INSTRUMENTINDEX item = 1; item < m_ItemMap.size(); item++)
    {
        if (m_ItemMap[item] != kUsed || m_Source.m_Instruments[item] == nullptr)
            continue;
        instrument = NextFreeInstrument(instrument);
        if (instrument == 0)
        {
            Log(u"Too many instruments!");
            return;
        }
        if (!m_Target.CopyInstrumentFromSong(instrument, m_Source, item))
            continue;
        uint8_t &plugin = m_Target.m_Instruments[instrument]->m_MixPlugin;
        if (plugin >= 1 && plugin <= kMaxMixPlugins)
        {
            AudioCriticalSection lock;
            plugin = m_PluginMap[plugin];
        }
        m_ItemMap[item] = instrument;
    }
}

// Sample mode in the target: a source instrument brings the sample it plays for C-5.
void Appender::CopySamples(bool fromInstruments)
{
    constexpr size_t kMiddleC = 60;
    SAMPLEINDEX sample = 0;
    for (uint16_t item = 1; item < m_ItemMap.size(); item++)
    {
        if (m_ItemMap[item] != kUsed || (fromInstruments && m_Source.m_Instruments[item] == nullptr))
            continue;
        sample = m_Target.FindFreeSampleSlot(0xFFFF, static_cast<SAMPLEINDEX>(sample + 1));
        if (sample == kSampleIndexInvalid)
        {
            Log(u"Too many samples!");
            return;
        }
        const SAMPLEINDEX from = fromInstruments ? m_Source.m_Instruments[item]->m_SampleMap[kMiddleC] : item;
        m_Target.CopySampleFromSong(sample, m_Source, from);
        m_ItemMap[item] = sample;
    }
}

// Into the copy of the target's sequences: a new one where the format has room (it becomes the current one), else
// the end of the current one.
void Appender::AppendSequence(const Sequence &order)
{
    std::vector<Sequence> &sequences = m_Sequences.sequences;
    ORDERINDEX insertPos = 0;
    if (sequences.size() < m_Spec.maxSequences && sequences.size() < kMaxSequences)
    {
        sequences.emplace_back(m_Target);
        m_Sequences.current = static_cast<SEQUENCEINDEX>(sequences.size() - 1);
        sequences.back().SetName(order.GetName());
    }
    else
    {
        insertPos = sequences[m_Sequences.current].GetLengthTailTrimmed();
        // A stop item keeps the old and the new items apart, when there are old ones to keep apart from.
        if (m_Spec.hasStopItems && insertPos > 0)
            insertPos++;
    }
    if (m_Source.m_Sequences.GetNumSequences() == 1)
        m_OrderMap.assign(order.size(), kOrderIndexInvalid);

    const ORDERINDEX length = order.GetLengthTailTrimmed();
    for (ORDERINDEX pos = 0; pos < length; pos++)
    {
        if (insertPos >= m_Spec.maxOrders)
        {
            Log(u"Too many order items!");
            return;
        }
        if (!AppendOrderItem(order[pos], pos, insertPos))
            return;
    }
}

// False when no pattern slot was left for the item's pattern.
bool Appender::AppendOrderItem(PATTERNINDEX item, ORDERINDEX sourcePos, ORDERINDEX &insertPos)
{
    PATTERNINDEX value;
    if (m_Source.m_Patterns.IsValidPat(item))
    {
        if (m_PatternMap.size() <= item)
            m_PatternMap.resize(size_t(item) + 1, kUnmapped);
        if (m_PatternMap[item] == kUnmapped)
        {
            const uint32_t rows =
                std::clamp(m_Source.m_Patterns[item].GetNumRows(), m_Spec.rowsMin, m_Spec.rowsMax);
            const PATTERNINDEX created = FreePatternSlot();
            if (created == kPatternIndexInvalid)
            {
                Log(u"Too many patterns!");
                return false;
            }
            m_NewPatterns.emplace(created, rows);
            m_PatternMap[item] = created;
        }
        value = m_PatternMap[item];
    }
    else if ((item == kOrderSkip && m_Spec.hasSkipItems) || (item == kOrderStop && m_Spec.hasStopItems))
    {
        value = item;
    }
    else
    {
        return true;
    }
    if (m_Sequences.sequences[m_Sequences.current].InsertOrders(insertPos, 1, value) == 0)
        return true;
    if (sourcePos < m_OrderMap.size())
        m_OrderMap[sourcePos] = insertPos;
    insertPos++;
    return true;
}

// The first slot that neither holds a pattern nor is taken by a new one, within the format's limit.
PATTERNINDEX Appender::FreePatternSlot() const
{
    PATTERNINDEX index = 0;
    while (index < kPatternIndexInvalid && (m_Target.m_Patterns.IsValidPat(index) || m_NewPatterns.count(index) > 0))
        index++;
    if (index >= m_Spec.maxPatterns || index == kPatternIndexInvalid)
        return kPatternIndexInvalid;
    return index;
}

void Appender::AddChannels()
{
    CHANNELINDEX channels = m_Source.GetNumChannels();
    if (channels <= m_Target.GetNumChannels())
        return;
    if (channels > m_Spec.channelsMax)
    {
        Log(u"Too many channels!");
        channels = static_cast<CHANNELINDEX>(m_Spec.channelsMax);
    }
    if (channels > m_Target.GetNumChannels())
        m_Host.SetChannelCount(channels);
}

void Appender::CopyTimeSignature(const Pattern &from, Pattern &to) const
{
    uint32_t rowsPerBeat = from.GetRowsPerBeat(), rowsPerMeasure = from.GetRowsPerMeasure();
    if (!from.HasOwnSignature())
    {
        if (m_Source.m_DefaultRowsPerBeat == m_Target.m_DefaultRowsPerBeat &&
            m_Source.m_DefaultRowsPerMeasure == m_Target.m_DefaultRowsPerMeasure)
            return;
        rowsPerBeat = m_Source.m_DefaultRowsPerBeat;
        rowsPerMeasure = m_Source.m_DefaultRowsPerMeasure;
    }
    if (rowsPerBeat <= rowsPerMeasure && rowsPerMeasure <= m_Spec.rowsMax)
        to.SetSignature(rowsPerBeat, rowsPerMeasure);
}

void Appender::RenumberCell(PatternCell &cell) const
{
    if (cell.IsPcNote())
    {
        cell.instr = cell.instr <= kMaxMixPlugins ? m_PluginMap[cell.instr] : 0;
        return;
    }
    // Cells hold 8-bit numbers: an item that is missing, was not copied or landed beyond 255 cannot be named, and
    // naming another item in its place would play the wrong sound.
    if (cell.instr != 0)
    {
        const uint16_t mapped = cell.instr < m_ItemMap.size() ? m_ItemMap[cell.instr] : kUnmapped;
        cell.instr = mapped <= 0xFF ? static_cast<uint8_t>(mapped) : 0;
    }
    if (cell.command == EffectCommand::PositionJump && m_Source.m_Sequences.GetNumSequences() == 1)
    {
        const ORDERINDEX mapped = cell.param < m_OrderMap.size() ? m_OrderMap[cell.param] : kOrderIndexInvalid;
        if (mapped <= 0xFF)
        {
            cell.param = static_cast<uint8_t>(mapped);
        }
        else
        {
            cell.command = EffectCommand::None;
            cell.param = 0;
        }
    }
}

void Appender::CopyPattern(const Pattern &from, Pattern &to)
{
    if (m_Spec.hasPatternNames)
        to.SetName(from.GetName());
    if (m_Spec.hasPatternSignatures)
        CopyTimeSignature(from, to);
    if (m_Target.m_TempoMode == TempoMode::Modern)
    {
        TempoSwing swing = from.GetTempoSwing();
        if (swing.empty() && m_Source.m_TempoSwing != m_Target.m_TempoSwing)
            swing = m_Source.m_TempoSwing;
        else if (swing.empty())
            CopyTimeSignature(from, to); // the rows per beat set the tempo here: keep the source's
        if (!swing.empty())
        {
            swing.RescaleToUnity();
            to.SetTempoSwing(swing);
        }
    }

    const uint32_t rows = std::min(from.GetNumRows(), to.GetNumRows());
    const CHANNELINDEX channels = std::min(m_Source.GetNumChannels(), m_Target.GetNumChannels());
    for (uint32_t row = 0; row < rows; row++)
    {
        for (CHANNELINDEX ch = 0; ch < channels; ch++)
        {
            PatternCell cell = from.GetCell(row, ch);
            cell.ConvertEffect(m_Source.GetType(), m_Target.GetType(), m_Source);
            RenumberCell(cell);
            to.GetCell(row, ch) = cell;
        }
    }
    // A shorter pattern in a format of fixed pattern length ends where the source pattern ended.
    if (rows > 0 && to.GetNumRows() > rows)
    {
        EffectPlacement request;
        request.retry = EffectPlacement::RetryNextRow;
        request.row = rows - 1;
        request.command = static_cast<uint8_t>(EffectCommand::PatternBreak);
        request.param = 0;
        request.flags = EffectPlacement::AllowConversion;
        to.PlaceEffect(request);
    }
}
} // namespace

void AppendModule(CSoundFile &target, const CSoundFile &source, IAppendModuleHost &host)
{
    if (&target == &source)
        return;
    Appender(target, source, host).Run();
}
