#pragma once

// What the tests set up in the test media object before they make one, and what it tells them back.

#include <cstdint>

namespace TestDMO
{

inline constexpr char ClassIdText[] = "{7E57D40A-0C0D-4E5A-9A11-5155A0D10001}";

struct Setup
{
    bool rejectFloat = false;  // only 16-bit integer types are accepted
    bool noParameters = false; // no parameter interfaces
    bool twoInputs = false;    // reports two input streams
    bool noInPlace = false;    // no in-place interface
    std::int64_t latency = 0;  // 100 ns units; negative: GetLatency fails
};

struct Stats
{
    int created;
    int released;   // objects whose last reference went
    int flushes;
    int discontinuities;
    int processCalls;
    std::uint16_t formatTag; // of the last input type set, 0 after a clear
    std::int64_t lastTime;
};

using SetupFunction = void (*)(const Setup *);
using StatsFunction = Stats (*)();

// Parameters: 0 "Frequency" float 20..20000 Hz, 1 "Enabled" bool, 2 "Shape" enumeration 1..3 (Sine, Square,
// Saw), 3 "Steps" integer -5..5, 4 "Level" float 0..1, the gain the object applies (default 0.5).
enum Parameter : std::uint32_t
{
    Frequency = 0,
    Enabled,
    Shape,
    Steps,
    Level,
    NumParameters
};

} // namespace TestDMO
