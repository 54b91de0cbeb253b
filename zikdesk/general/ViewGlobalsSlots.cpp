/*
 * Turns stored plug-in slot values into display text and back, and moves plug-ins between a song's
 * slots while repairing what refers to them. A move runs in a fixed order: PrepareMove collects
 * the pattern cells, ApplyMove rewrites slots, routing, channels and instruments under one hold of
 * the audio lock, the replaced content is released after it, and ShiftCellsInBatches renumbers the
 * cells. InsertSlot builds on such moves, working from the last slot downwards. Output routing
 * counts slots from 0 with kRouteToSlot added, while channels, instruments and parameter-control
 * cells count plug-ins from 1.
 */
#include "zikdesk/general/ViewGlobalsSlots.h"

#include "common/Charset.h"
#include "common/NumberText.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/EffectCommand.h"
#include "soundlib/model/Instrument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace PluginSlotRules
{

namespace
{

int Rounded(double value)
{
    return static_cast<int>(std::lround(value));
}

// The record's text fields are fixed arrays that may be filled to the last byte without a
// terminator, so the length search stops at the array size.
std::string_view Field(const char *text, std::size_t size)
{
    return std::string_view(text, ::strnlen(text, size));
}

// A slot whose record must travel with it: a plug-in that runs, or the settings of one that is missing.
bool HoldsPlugin(const MixPluginSlot &slot)
{
    return slot.instance != nullptr || slot.IsUsed();
}

} // namespace

// A ratio of 0 is fully wet. With 0.25 the slider stands at 75 and the text reads 75% wet, 25%
// dry; expanded, the same ratio reads 50% wet, -50% dry, as both figures then run from -100 to
// 100.
DryWetDisplay DryWet(float ratio, bool expand)
{
    DryWetDisplay display;
    display.sliderPosition = Rounded((1.0 - ratio) * 100.0);
    const int wet = expand ? std::clamp(Rounded((1.0 - 2.0 * ratio) * 100.0), -100, 100) : display.sliderPosition;
    const int dry = expand ? std::clamp(Rounded((2.0 * ratio - 1.0) * 100.0), -100, 100) : Rounded(ratio * 100.0);
    char text[64];
    std::snprintf(text, sizeof(text), "%d%% wet, %d%% dry", wet, dry);
    display.text = text;
    return display;
}

// The inverse of the slider position in DryWet: position 75 gives 0.25. Callers must test for the
// negative result before storing it.
float RatioForSlider(int position)
{
    if (position < 0 || position > 100)
        return -1.0f;
    return static_cast<float>(100 - position) * 0.01f;
}

// The stored value counts tenths, so 25 reads x2.5.
std::string GainText(std::uint8_t stored)
{
    const int gain = stored == 0 ? 10 : stored;
    return "Gain: x" + zik::FormatFloat<std::string>(gain * 0.1, zik::NumberFormat::Fixed(1));
}

// The upper limit of 80 is a gain of x8.0 in GainText.
std::uint8_t StoredGain(int position)
{
    return static_cast<std::uint8_t>(std::clamp(position, 1, 80));
}

float TypedParameterValue(std::string_view text)
{
    // At most 31 characters are read, as the field holds.
    // The value is stored in the song, so it reads "." as the decimal point whatever the desktop's locale is.
    const std::optional<double> value = zik::TryParseNumber<double>(text.substr(0, 31));
    // Infinity and NaN are refused before the clamp, which would let a NaN through.
    if (!value || !std::isfinite(*value))
        return 0.0f;
    return static_cast<float>(std::clamp(*value, 0.0, 1.0));
}

// Counts above two also read as stereo.
std::string IOText(std::uint32_t inputs, std::uint32_t outputs)
{
    const char *in = inputs < 1 ? "No input" : inputs == 1 ? "Mono-In" : "Stereo-In";
    const char *out = outputs < 1 ? "No output" : outputs == 1 ? "Mono-Out" : "Stereo-Out";
    return std::string(in) + ", " + out;
}

std::uint16_t FirstFreeSlotAfter(const CSoundFile &song, std::uint8_t slot)
{
    // The counter is wider than the slot number, so slot + 1 can't wrap to 0 and restart the
    // search at the first slot.
    for (std::uint16_t n = slot + 1; n < kMaxMixPlugins; n++)
    {
        if (!song.m_MixPlugins[n].IsUsed())
            return n;
    }
    return kMaxMixPlugins;
}

std::vector<OutputChoice> OutputChoices(const CSoundFile &song, std::uint8_t slot)
{
    std::vector<OutputChoice> choices{{u"Default", 0}};
    if (FirstFreeSlotAfter(song, slot) < kMaxMixPlugins)
        choices.push_back({u"New Plugin...", kNewPluginChoice});
    // Earlier slots are not offered because the chain runs forwards. For slot 2 the list starts at
    // index 3, shown as FX4 and stored as kRouteToSlot + 3.
    for (std::uint16_t n = slot + 1; n < kMaxMixPlugins; n++)
    {
        const MixPluginInfo &info = song.m_MixPlugins[n].info;
        if (!song.m_MixPlugins[n].IsUsed())
            continue;
        const std::string_view library = Field(info.libraryName, sizeof(info.libraryName));
        const std::string_view name = Field(info.name, sizeof(info.name));
        const std::string number = "FX" + std::to_string(n + 1) + ": ";
        zik::ustring text = zik::ToWide(number) + zik::ToWide(library);
        if (name.empty() || name != library)
            text += u" (" + zik::ToWide(zik::Charset::Locale, name) + u")";
        choices.push_back({std::move(text), kRouteToSlot + n});
    }
    return choices;
}

std::uint32_t RoutingForChoice(std::uint32_t data)
{
    if (data != 0 && static_cast<std::uint8_t>(data - kRouteToSlot) < kMaxMixPlugins)
        return data;
    return 0;
}

std::vector<std::uint8_t> BuildEmptySlotList(const CSoundFile &song)
{
    std::vector<std::uint8_t> slots;
    for (std::uint16_t n = 0; n < kMaxMixPlugins; n++)
    {
        // A slot whose plug-in is missing still holds its settings: moving another plug-in there would lose them.
        if (!HoldsPlugin(song.m_MixPlugins[n]))
            slots.push_back(static_cast<std::uint8_t>(n));
    }
    return slots;
}

// The downward scan meets the nearest earlier feeder first. If slot 2 feeds slot 5 the result is
// 3, the lowest target at which ApplyMove still keeps that feeder's routing; without a feeder it
// is 0.
std::uint8_t MovePreselection(const CSoundFile &song, std::uint8_t slot)
{
    for (int n = slot - 1; n >= 0; n--)
    {
        if (song.m_MixPlugins[n].info.outputRouting == kRouteToSlot + slot)
            return static_cast<std::uint8_t>(n + 1);
    }
    return 0;
}

bool HasParameterControlNotes(const CSoundFile &song)
{
    const FormatSpecification &format = song.GetModSpecifications();
    return (format.noteMin <= Notes::PC && format.noteMax >= Notes::PC) || song.GetType() == MOD_TYPE_NATIVE;
}

// The pointers refer to cells inside the patterns, so they hold only as long as no pattern is
// resized or removed before ShiftCells has used them.
std::vector<PatternCell *> CollectParameterControlCells(CSoundFile &song, std::uint32_t first, std::uint32_t last)
{
    std::vector<PatternCell *> cells;
    for (Pattern &pattern : song.m_Patterns)
    {
        for (PatternCell &cell : pattern.Cells())
        {
            if (cell.IsPcNote() && cell.instr >= first && cell.instr <= last)
                cells.push_back(&cell);
        }
    }
    return cells;
}

void ShiftCells(std::span<PatternCell *const> cells, int delta)
{
    // The sum is narrowed to a byte without a check, so the caller picks a range and delta that
    // keep plug-in numbers valid.
    for (PatternCell *cell : cells)
        cell->instr = static_cast<std::uint8_t>(cell->instr + delta);
}

void ShiftCellsInBatches(const std::vector<PatternCell *> &cells, int delta)
{
    const std::span<PatternCell *const> all(cells);
    // The lock lives for one pass of the loop and is dropped between batches: 10000 cells take
    // three holds of 4096, 4096 and 1808. An empty list takes no lock.
    for (std::size_t start = 0; start < all.size(); start += kCellsPerHold)
    {
        AudioCriticalSection lock;
        ShiftCells(all.subspan(start, std::min(kCellsPerHold, all.size() - start)), delta);
    }
}

void ShiftParameterControlPlugins(CSoundFile &song, int delta, std::uint32_t first, std::uint32_t last)
{
    ShiftCellsInBatches(CollectParameterControlCells(song, first, last), delta);
}

std::vector<PatternCell *> PrepareMove(CSoundFile &song, std::uint8_t from, bool adjustPatterns)
{
    // Only the GUI thread edits patterns, so the cells found now are still the ones to renumber under the lock.
    if (!adjustPatterns || !HasParameterControlNotes(song))
        return {};
    // Cells count plug-ins from 1, so the plug-in in slot 4 is searched for as 5.
    return CollectParameterControlCells(song, from + 1u, from + 1u);
}

DetachedPlugin ApplyMove(CSoundFile &song, std::uint8_t from, std::uint8_t to)
{
    const std::uint32_t oldNumber = from + 1u, newNumber = to + 1u;
    MixPluginSlot &target = song.m_MixPlugins[to];
    // Whatever the target held (a missing plug-in's settings, its chunk) is freed by the caller, after the lock.
    DetachedPlugin replaced = target.Detach();
    // The target must be detached first, since its own content is overwritten here.
    target.TakeFrom(song.m_MixPlugins[from]);
    // A plug-in only feeds later slots.
    if (target.info.outputRouting >= kRouteToSlot && target.info.OutputSlot() <= to)
        target.info.outputRouting = 0;
    if (IMixPlugin *plugin = target.instance)
    {
        // The running plug-in keeps a pointer to its slot record and its index; both must follow
        // the move or it would go on using the emptied slot.
        plugin->m_Slot = &target;
        plugin->m_SlotIndex = to;
    }
    // Feeders stand before the plug-in they feed, so slots below the old place suffice. Moving 5
    // to 2, slot 1 is routed to 2 while slot 3 is reset; moving up, each feeder found is simply
    // rerouted.
    for (std::uint16_t k = 0; k < from; k++)
    {
        MixPluginInfo &info = song.m_MixPlugins[k].info;
        if (info.outputRouting != kRouteToSlot + from)
            continue;
        // A slot after the new place would feed backwards, which the chain ignores: it goes to the master.
        if (k >= to)
            info.outputRouting = 0;
        else
            info.RouteOutputTo(to);
    }
    for (ChannelSettings &channel : song.m_ChannelSettings)
    {
        if (channel.mixPlugin == oldNumber)
            channel.mixPlugin = static_cast<std::uint8_t>(newNumber);
    }
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
    {
        if (Instrument *instrument = song.m_Instruments[i]; instrument && instrument->m_MixPlugin == oldNumber)
            instrument->m_MixPlugin = static_cast<std::uint8_t>(newNumber);
    }
    return replaced;
}

bool MovePlug(CSoundFile &song, std::uint8_t from, std::uint8_t to, bool adjustPatterns)
{
    if (from == to || from >= kMaxMixPlugins || to >= kMaxMixPlugins)
        return false;
    const std::vector<PatternCell *> cells = PrepareMove(song, from, adjustPatterns);
    DetachedPlugin replaced;
    {
        AudioCriticalSection lock;
        replaced = ApplyMove(song, from, to);
    }
    // Freed outside the block above, so the player doesn't wait while a plug-in closes.
    replaced.Release();
    ShiftCellsInBatches(cells, int(to) - int(from));
    return true;
}

bool InsertLosesLastSlot(const CSoundFile &song)
{
    return HoldsPlugin(song.m_MixPlugins[kLastSlot]) && HoldsPlugin(song.m_MixPlugins[kLastSlot - 1]);
}

void InsertSlot(CSoundFile &song, std::uint8_t slot)
{
    if (slot >= kLastSlot)
        return;
    const bool adjust = HasParameterControlNotes(song);
    MixPluginSlot &last = song.m_MixPlugins[kLastSlot];
    if (HoldsPlugin(last))
    {
        // With a free slot before it, the last plug-in steps down to make room. The loop below
        // then carries it back to the last slot, so it survives the insertion.
        if (!HoldsPlugin(song.m_MixPlugins[kLastSlot - 1]))
        {
            MovePlug(song, kLastSlot, kLastSlot - 1, adjust);
        }
        else
        {
            // The last plug-in closes after the lock.
            DetachedPlugin lost;
            {
                AudioCriticalSection lock;
                lost = last.Detach();
            }
        }
    }
    // One pass renumbers the notes for the whole insertion: for slot 3, numbers 4 to 249 become 5
    // to 250. The moves below therefore pass false, or notes would shift twice.
    if (adjust)
        ShiftParameterControlPlugins(song, 1, slot + 1u, kLastSlot);
    // Going down from the end, each target has already been emptied by the previous step. Going up
    // would replace the neighbour before it had moved.
    for (int k = kLastSlot; k > slot; k--)
    {
        if (HoldsPlugin(song.m_MixPlugins[k - 1]))
            MovePlug(song, static_cast<std::uint8_t>(k - 1), static_cast<std::uint8_t>(k), false);
    }
}

} // namespace PluginSlotRules
