#include "common/Random.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

namespace zik
{

namespace
{

using Crc64Table = std::array<std::uint64_t, 256>;

// The reflected form: shifting right with the bit-reversed polynomial is the same as bit-reversing the
// most-significant-bit-first remainder of the bit-reversed byte.
Crc64Table MakeCrc64Table()
{
    constexpr std::uint64_t reversedPoly = 0x95AC9329AC4BC9B5ull; // bit-reversal of 0xAD93D23594C935A9
    Crc64Table table{};
    for (std::uint32_t b = 0; b < 256; ++b)
    {
        std::uint64_t crc = b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ reversedPoly : (crc >> 1);
        table[b] = crc;
    }
    return table;
}

const Crc64Table &GetCrc64Table()
{
    static const Crc64Table table = MakeCrc64Table();
    return table;
}

void AppendBigEndian(Crc64 &crc, std::uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        crc.Process(static_cast<std::uint8_t>(value >> shift));
}

std::atomic<SharedRandomEngine *> g_GlobalEngine{nullptr};

} // namespace

Crc64 &Crc64::Process(const void *data, std::size_t size) noexcept
{
    const Crc64Table &table = GetCrc64Table();
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    for (std::size_t i = 0; i < size; ++i)
        m_State = (m_State >> 8) ^ table[(m_State ^ bytes[i]) & 0xFF];
    return *this;
}

RandomDevice::RandomDevice(std::string token) : m_Token(std::move(token))
{
    try
    {
        m_Device = std::make_unique<std::random_device>();
        m_SourceGood = true;
    }
    catch (const std::bad_alloc &)
    {
        throw;
    }
    catch (const std::exception &)
    {
        m_Device.reset();
        m_SourceGood = false;
        EnsureFallback();
    }
}

RandomDevice::~RandomDevice() = default;

std::uint64_t RandomDevice::FallbackSeed()
{
    using namespace std::chrono;
    // The system clock counted in 100-nanosecond ticks, as the seed has always been taken.
    const auto ticks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    const auto systemNs = static_cast<std::uint64_t>(ticks) * 100u;
    const auto steadyNs =
        static_cast<std::uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
    Crc64 crc;
    AppendBigEndian(crc, systemNs);
    AppendBigEndian(crc, steadyNs);
    return crc.Result();
}

void RandomDevice::EnsureFallback()
{
    if (m_Fallback)
        return;
    const std::uint64_t seed = FallbackSeed();
    std::vector<std::uint32_t> words;
    words.reserve(2 + m_Token.size());
    words.push_back(static_cast<std::uint32_t>(seed >> 32));
    words.push_back(static_cast<std::uint32_t>(seed));
    for (char c : m_Token)
        words.push_back(static_cast<std::uint8_t>(c));
    std::seed_seq seq(words.begin(), words.end());
    m_Fallback = std::make_unique<std::mt19937>(seq);
}

std::uint32_t RandomDevice::Next()
{
    std::lock_guard lock(m_Mutex);
    if (!m_Device)
        return static_cast<std::uint32_t>((*m_Fallback)());
    std::uint32_t result = 0;
    try
    {
        result = static_cast<std::uint32_t>((*m_Device)());
    }
    catch (const std::exception &)
    {
        m_SourceGood = false;
    }
    if (!m_SourceGood)
    {
        EnsureFallback();
        result ^= static_cast<std::uint32_t>((*m_Fallback)());
    }
    return result;
}

std::unique_ptr<SharedRandomEngine> MakeSeededPRNG(RandomDevice &device)
{
    std::array<std::uint32_t, 12> words;
    for (auto &word : words)
        word = device.Next();
    std::seed_seq seq(words.begin(), words.end());
    return std::make_unique<SharedRandomEngine>(seq);
}

SharedRandomEngine *GlobalRandomEngine() noexcept
{
    return g_GlobalEngine.load(std::memory_order_acquire);
}

void SetGlobalRandomEngine(SharedRandomEngine *engine) noexcept
{
    g_GlobalEngine.store(engine, std::memory_order_release);
}

RandomSources::~RandomSources()
{
    if (!Engine)
        return;
    SharedRandomEngine *expected = Engine.get();
    g_GlobalEngine.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

RandomSources StartRandomSources()
{
    RandomSources sources;
    sources.Device = std::make_unique<RandomDevice>();
    sources.Engine = MakeSeededPRNG(*sources.Device);
    SetGlobalRandomEngine(sources.Engine.get());
    std::srand(sources.Device->Next());
    return sources;
}

} // namespace zik
