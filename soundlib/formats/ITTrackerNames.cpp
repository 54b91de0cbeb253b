/*
 * Names the program that wrote an IT file by comparing header values with known patterns.
 * GuessITWriter works from the header alone and may yield a lastSavedWith version;
 * RecognizeITTracker takes that value back in its finding, and if it is non-zero builds the name
 * from it and stops. Otherwise the top four bits of cwtv choose a family of programs, with
 * RecognizeClassic handling family 0. The patterns overlap, so the order of the tests is part of
 * the result.
 */
#include "soundlib/formats/ITTrackerNames.h"

#include "common/Charset.h"
#include "common/Format.h"
#include "common/Version.h"

#include <bit>
#include <cstdio>

namespace
{

zik::ustring Ascii(const char *text)
{
    return zik::ToWide(zik::Charset::ASCII, text);
}

zik::ustring Hex2(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%02x", value & 0xFFu);
    return Ascii(text);
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void CivilFromDays(int64_t days, int64_t &year, unsigned &month, unsigned &day)
{
    // Moves day 0 to 0000-03-01. Years counted from March have their leap day at the very end,
    // which keeps the month arithmetic below regular.
    days += 719468;
    // An era is 400 years, or 146097 days. Subtracting 146096 first makes the division round down
    // for negative days.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. For 2009-11-01 dayOfEra is 3532, giving
    // (3532 - 2) / 365 = 9 and, below, dayOfYear 245.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and each run of five from there has 153 days. Day 245 gives mp
    // 8, which is November, day 1.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<unsigned>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

constexpr int64_t kSchismEpochDays = 14548; // 2009-10-31

bool IsOpenSPC(const ITFileHeader &h)
{
    return h.cwtv == 0x214 && h.cmwt == 0x200 && h.flags == 9 && h.special == 0 && h.highlightMinor == 0 &&
           h.highlightMajor == 0 && h.insNum == 0 && h.patNum + 1 == h.ordNum && h.globalVolume == 128 &&
           h.mixVolume == 100 && h.speed == 1 && h.separation == 128 && h.pitchWheelDepth == 0 &&
           h.messageLength == 0 && h.messageOffset == 0 && h.reserved == 0;
}

// Needs the finding as well as the header, because the name of the first sample is known only
// after the samples are read. Of the flags, bit 2 must be set and bits 1, 6, 7 and 12 clear; the
// others are free.
bool IsCheeseTracker(const ITFileHeader &h, const ITTrackerFinding &f)
{
    return h.cwtv == 0x214 && h.cmwt == 0x214 && h.special <= 1 && h.pitchWheelDepth == 0 && h.reserved == 0 &&
           (h.flags & 0x10C6) == 4 && f.sampleCount >= 1 && f.firstSampleFileName == "XXXXXXXX.YYY";
}

constexpr uint32_t kChibiTag = 0x49424843; // "CHBI"

void RecognizeClassic(const ITFileHeader &h, ITTrackerFinding &f)
{
    // The narrow test has to stay ahead of the broad one: every header that passes IsOpenSPC also
    // passes the test after it.
    if (f.moduChunkSeen)
        f.trackerName = u"TolvoTracker";
    else if (IsOpenSPC(h))
        f.trackerName = u"OpenSPC conversion";
    else if (h.cwtv == 0x214 && h.cmwt == 0x200 && h.highlightMinor == 0 && h.highlightMajor == 0 && h.reserved == 0)
    {
        f.trackerName = u"Zumbrel Tracker 1.00a5";
        f.lastSavedWith = 0x010000A5;
    }
    else if (h.cwtv == 0x214 && h.cmwt == 0x214 && h.reserved == kChibiTag)
    {
        f.trackerName = u"ChibiTracker";
        f.compatFlagsToSet.push_back(38);
    }
    else if (IsCheeseTracker(h, f))
        f.trackerName = u"CheeseTracker";

    // Giving a name here also keeps such files out of the next block, so their reserved word is
    // not decoded as an edit time.
    if (h.cwtv == 0 && f.trackerName.empty())
        f.trackerName = u"Unknown";
    if (h.cmwt < 0x300 && f.trackerName.empty())
    {
        // A cwtv of 0x216 gives "2.14p2" and 0x207 gives "2.07"; the minor number is written in
        // hex because the version word holds its digits that way.
        if (h.cmwt > 0x214)
            f.trackerName = u"Impulse Tracker 2.15";
        else if (h.cwtv > 0x214)
            f.trackerName = zik::FormatPlaceholders(u"Impulse Tracker 2.14p%1", h.cwtv - 0x214);
        else
            f.trackerName = zik::FormatPlaceholders(u"Impulse Tracker %1.%2", (h.cwtv >> 8) & 0xF, Hex2(h.cwtv));
        if (f.editHistoryEmpty && h.reserved != 0)
        {
            f.addHistoryEntry = true;
            f.historyRunTime = DecodeITEditTime(h.cwtv, h.reserved);
        }
    }
}

} // namespace

uint32_t DecodeITEditTime(uint16_t version, uint32_t value)
{
    if ((version & 0xFFF) < 0x208)
        return value;
    // Undoes the scrambling step by step, so the order matters. ~x + 1 is negation and wraps at 32
    // bits: the value 0x4954524B becomes 0, stays 0 through the middle steps and yields
    // 0x4A54484C.
    uint32_t x = value ^ 0x4954524Bu;
    x = std::rotr(x, 7);
    x = ~x + 1;
    x = std::rotl(x, 4);
    return x ^ 0x4A54484Cu;
}

zik::ustring GetSchismTrackerName(uint16_t version, uint32_t reserved)
{
    const unsigned v = version & 0xFFF;
    if (v <= 0x050)
        return u"Schism Tracker 0." + Hex2(v);
    // The low twelve bits count days from the epoch, starting at 0x050, so 0x1051 means one day
    // later, 2009-11-01. They reach 4014 days at 0xFFE; 0xFFF says that the reserved word holds
    // the count instead.
    const int64_t days = v == 0xFFF ? int64_t(reserved) : int64_t(v - 0x050);
    int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(kSchismEpochDays + days, year, month, day);
    char text[48];
    std::snprintf(text, sizeof(text), "Schism Tracker %04lld-%02u-%02u", static_cast<long long>(year), month, day);
    return Ascii(text);
}

ITWriterGuess GuessITWriter(const ITFileHeader &h)
{
    ITWriterGuess guess;
    if ((h.cwtv & 0xF000) == 0x5000)
    {
        // The low twelve bits become the top of the version number: 0x5129 gives 0x01290000. The
        // version is kept even without OwnTag, which lets RecognizeITTracker mark the file as a
        // compatibility export.
        guess.lastSavedWith = uint32_t(h.cwtv & 0xFFF) << 16;
        guess.ownFile = h.reserved == ITFileHeader::OwnTag;
    }
    else if (h.cmwt == 0x888 || h.cwtv == 0x888)
    {
        guess.lastSavedWith = 0x01170000;
        guess.ownFile = true;
    }
    else if (h.cwtv == 0x217 && h.cmwt == 0x200 && h.reserved == 0)
    {
        // The version words are the same for both candidates, so a single channel with pan 0xFF
        // decides for the older one.
        bool absentChannel = false;
        for (uint8_t pan : h.channelPan)
            absentChannel |= pan == 0xFF;
        guess.ownFile = true;
        guess.lastSavedWith = absentChannel ? 0x01160000 : 0x01170000;
        guess.trackerName = absentChannel ? u"Zumbrel Tracker 1.09 - 1.16" : u"Quaviro 1.17 (compatibility export)";
    }
    else if (h.cwtv == 0x214 && h.cmwt == 0x202 && h.reserved == 0)
    {
        guess.lastSavedWith = 0x01090000;
        guess.ownFile = true;
        guess.trackerName = u"Zumbrel Tracker b3.3 - 1.09";
    }
    else if (h.cwtv == 0x300 && h.cmwt == 0x300 && h.reserved == 0 && h.ordNum == 256 && h.separation == 128 &&
             h.pitchWheelDepth == 0)
    {
        guess.lastSavedWith = 0x01170220;
        guess.ownFile = true;
    }
    return guess;
}

void RecognizeITTracker(const ITFileHeader &h, ITTrackerFinding &f)
{
    if (f.lastSavedWith == 0 && h.cwtv == 0x888)
        f.lastSavedWith = 0x01170000;
    // A known version outranks the family tests below, and a name that is already set is kept.
    if (f.lastSavedWith != 0)
    {
        if (f.trackerName.empty())
        {
            const zik::VersionNumber version(f.lastSavedWith);
            f.trackerName = u"Quaviro " + zik::VersionNumber::ToText(version);
            if (h.reserved != ITFileHeader::OwnTag && (h.cwtv & 0xF000) == 0x5000)
                f.trackerName += u" (compatibility export)";
            else if (zik::VersionNumber::IsTestBuild(version))
                f.trackerName += u" (test build)";
        }
        return;
    }
    switch (h.cwtv >> 12)
    {
    case 0x0:
        RecognizeClassic(h, f);
        break;
    case 0x1:
        f.trackerName = GetSchismTrackerName(h.cwtv, h.reserved);
        // The two limits are nested: 0x1700 gets both flags, 0x1800 only flag 7, and 0x19A2 or
        // later neither.
        if (h.cwtv < 0x19A2)
            f.compatFlagsToSet.push_back(7);
        if (h.cwtv < 0x17CC)
            f.compatFlagsToSet.push_back(38);
        break;
    case 0x4:
        f.trackerName = zik::FormatPlaceholders(u"pyIT %1.%2", (h.cwtv >> 8) & 0xF, Hex2(h.cwtv));
        break;
    case 0x6:
        f.trackerName = u"TolvoTracker";
        break;
    case 0x7:
        if (h.cwtv == 0x7FFF && h.cmwt == 0x215)
            f.trackerName = u"munch.py";
        else
            f.trackerName =
                zik::FormatPlaceholders(u"ITMCK %1.%2.%3", (h.cwtv >> 8) & 0xF, (h.cwtv >> 4) & 0xF, h.cwtv & 0xF);
        break;
    case 0xD:
        f.trackerName = u"spc2it";
        break;
    // Other families leave the finding as it came in, including a name set earlier.
    default:
        break;
    }
}

// Uses nothing but the header, so it can be asked before any block is read. All conditions must
// hold, though cwtv may be either 0x214 or 0.
bool ITHasUnmo3Trace(const ITFileHeader &h)
{
    return h.cmwt == 0x214 && (h.cwtv == 0x214 || h.cwtv == 0) && h.highlightMinor == 0 && h.highlightMajor == 0 &&
           h.pitchWheelDepth == 0 && h.reserved == 0 && (h.flags & 0xC0) == 0;
}
