#pragma once

// The process-wide random sources.
//
// RandomDevice is the one true source: it prefers the system's random device and falls back to a Mersenne
// Twister seeded from the clocks when that is missing or fails. SharedRandomEngine is the cheap shared
// pseudo-random generator everyone else draws from (dither seeds, plug-in parameter randomisation, the
// songs' own generators); it is seeded from the RandomDevice once at start-up.
//
// The application calls StartRandomSources() early in its start-up and keeps the returned object alive until
// exit; that creates both sources, publishes the shared engine through GlobalRandomEngine() and seeds the C
// runtime's rand().

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace zik
{

// CRC-64 (polynomial 0xAD93D23594C935A9, reflected, initial value all ones, no final inversion).
class Crc64
{
public:
    Crc64 &Process(const void *data, std::size_t size) noexcept;
    Crc64 &Process(std::uint8_t byte) noexcept { return Process(&byte, 1); }
    std::uint64_t Result() const noexcept { return m_State; }

    static std::uint64_t Compute(const void *data, std::size_t size) noexcept
    {
        return Crc64{}.Process(data, size).Result();
    }

private:
    std::uint64_t m_State = ~std::uint64_t(0);
};

class RandomDevice
{
public:
    using result_type = std::uint32_t;

    // The token's bytes join the fallback seed; the program passes none.
    explicit RandomDevice(std::string token = {});
    ~RandomDevice();
    RandomDevice(const RandomDevice &) = delete;
    RandomDevice &operator=(const RandomDevice &) = delete;

    std::uint32_t Next();

    // So that it can feed the standard distributions and engines directly.
    std::uint32_t operator()() { return Next(); }
    static constexpr std::uint32_t min() { return 0; }
    static constexpr std::uint32_t max() { return 0xFFFFFFFFu; }

    // The 64-bit seed the fallback engine is built from: a CRC-64 of the system and steady clocks.
    static std::uint64_t FallbackSeed();

private:
    void EnsureFallback();

    std::mutex m_Mutex;
    std::string m_Token;
    std::unique_ptr<std::random_device> m_Device;
    bool m_SourceGood = false;
    std::unique_ptr<std::mt19937> m_Fallback;
};

class SharedRandomEngine
{
public:
    using result_type = std::uint64_t;

    explicit SharedRandomEngine(std::seed_seq &seed) : m_Engine(seed) {}
    SharedRandomEngine(const SharedRandomEngine &) = delete;
    SharedRandomEngine &operator=(const SharedRandomEngine &) = delete;

    // 48 significant bits.
    std::uint64_t Next()
    {
        std::lock_guard lock(m_Mutex);
        return m_Engine();
    }

    std::uint64_t operator()() { return Next(); }
    static constexpr std::uint64_t min() { return std::ranlux48::min(); }
    static constexpr std::uint64_t max() { return std::ranlux48::max(); }

private:
    std::mutex m_Mutex;
    std::ranlux48 m_Engine;
};

// A new shared engine seeded from 12 words of the device, in order, as one seed sequence.
std::unique_ptr<SharedRandomEngine> MakeSeededPRNG(RandomDevice &device);

// The engine published at start-up; null before StartRandomSources() and after its result is gone.
SharedRandomEngine *GlobalRandomEngine() noexcept;
void SetGlobalRandomEngine(SharedRandomEngine *engine) noexcept;

// Owns the two process-wide sources; the application object holds one for its whole life.
struct RandomSources
{
    std::unique_ptr<RandomDevice> Device;
    std::unique_ptr<SharedRandomEngine> Engine;

    RandomSources() = default;
    RandomSources(RandomSources &&) = default;
    RandomSources &operator=(RandomSources &&) = delete;
    ~RandomSources();
};

// Start-up of the random sources: creates the device, seeds the shared engine from 12 of its words, publishes
// the engine and passes one more word to srand().
RandomSources StartRandomSources();

} // namespace zik
