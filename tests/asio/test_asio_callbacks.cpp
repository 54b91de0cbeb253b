/*
 * Tests the host side of the ASIO code in growing steps. First come the callback slots, whose
 * plain C functions carry a context to the owner, including giving a slot back during a call. Then
 * the default callback handling is checked against the test driver, and the dispatcher that moves
 * buffer switches to another thread on its own. The last test joins driver, handler, dispatcher
 * and sample conversion, and compares a looped-back sine sample by sample.
 */
#include "tests/asio/ASIOTestSupport.h"

#include "asio/ASIODispatcher.h"
#include "asio/ASIOErrors.h"
#include "asio/ASIOModern.h"
#include "asio/ASIOSampleConvert.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace ASIO::Core::v2_3_3;
using ASIO::Modern::v2_3_3::ContextCallbacks;
using ASIO::Modern::v2_3_3::Driver;
using ASIO::Modern::v2_3_3::MultiplexedCallbacks;
namespace Unicode = ASIO::Windows::v2_3_3::Unicode;

namespace
{

struct MessageLog
{
    void *context = nullptr;
    std::int32_t selector = 0, value = 0;
    // These start as non-null pointers, so finding null later proves that the callback was given
    // null.
    void *message = this;
    double *opt = reinterpret_cast<double *>(this);
    double rate = 0;
};
MessageLog g_Log;

std::int32_t LogMessage(void *context, std::int32_t selector, std::int32_t value, void *message, double *opt)
{
    g_Log = {context, selector, value, message, opt, 0};
    return 42;
}

void LogRate(void *context, ASIOSampleRate rate)
{
    g_Log.context = context;
    g_Log.rate = rate;
}

} // namespace

TEST(ASIOCallbacks, SlotsAreTakenLowestFirstAndForwardUnchanged)
{
    std::vector<std::unique_ptr<MultiplexedCallbacks>> taken;
    const ContextCallbacks callbacks{nullptr, &LogRate, &LogMessage, nullptr};
    for (std::size_t i = 0; i < MultiplexedCallbacks::SlotCount; i++)
    {
        // The context is the slot's own number, so a callback shows which slot it came through.
        taken.push_back(std::make_unique<MultiplexedCallbacks>(reinterpret_cast<void *>(i), callbacks));
        ASSERT_EQ(taken.back()->GetSlot(), i);
    }
    try
    {
        MultiplexedCallbacks oneTooMany(nullptr, callbacks);
        FAIL();
    }
    catch (const ASIO::Modern::v2_3_3::Error &e)
    {
        EXPECT_EQ(e.code, -994);
    }
    EXPECT_EQ(taken[5]->GetCallbacks().asioMessage(1, 3, nullptr, nullptr), 42);
    EXPECT_EQ(g_Log.context, reinterpret_cast<void *>(5));
    EXPECT_EQ(g_Log.selector, 1);
    EXPECT_EQ(g_Log.value, 3);
    EXPECT_EQ(g_Log.message, nullptr);
    EXPECT_EQ(g_Log.opt, nullptr);
    // A float near 96000 has steps of about 0.008, so this rate survives only if it is passed as a
    // double throughout.
    taken[7]->GetCallbacks().sampleRateDidChange(96000.000001);
    EXPECT_EQ(g_Log.rate, 96000.000001);

    // Slot 0 and 9 given back: the next two takers get them back in that order.
    const ASIOCallbacks trampolines = taken[9]->GetCallbacks();
    // Slot 9 is given back before slot 0, so getting 0 first shows that the lowest number wins and
    // not the order of return.
    taken[9].reset();
    taken[0].reset();
    // The temporary gives slot 0 back at the end of the statement. It is taken again below so that
    // 9 becomes the lowest free one.
    EXPECT_EQ(MultiplexedCallbacks(nullptr, callbacks).GetSlot(), 0u);
    taken[0] = std::make_unique<MultiplexedCallbacks>(nullptr, callbacks);
    EXPECT_EQ(MultiplexedCallbacks(nullptr, callbacks).GetSlot(), 9u);
    // A driver that calls a slot after giving it back reaches nothing.
    EXPECT_EQ(trampolines.asioMessage(1, 3, nullptr, nullptr), 0);
    EXPECT_EQ(trampolines.bufferSwitchTimeInfo(nullptr, 0, 1), nullptr);
}

// A driver's thread calling while the slot is given back: a call either finds nothing, or runs to its end with the
// context it started with before the owner goes.
TEST(ASIOCallbacks, GivingASlotBackWaitsForTheCallsRunningThrough)
{
    struct Owner
    {
        // Holds 0x600D while the owner is valid and 0xDEAD once it is being torn down. The
        // callback XORs with 0x600D, so a valid owner gives 0 and a dead one 0xBEA0.
        std::atomic<std::uint32_t> alive{0x600D};
    };
    std::atomic<int> bad{0}, calls{0};
    const ContextCallbacks callbacks{nullptr, nullptr,
                                     [](void *context, std::int32_t, std::int32_t, void *, double *) -> std::int32_t {
                                         auto *owner = static_cast<Owner *>(context);
                                         // A slot without an owner must answer 0 without getting
                                         // here, so a null context counts as bad.
                                         if (owner == nullptr)
                                             return -1;
                                         std::uint32_t seen = 0;
                                         // Long enough for the slot to be given back meanwhile.
                                         for (int i = 0; i < 200; i++)
                                             seen |= owner->alive.load() ^ 0x600D;
                                         return seen == 0 ? 1 : -1;
                                     },
                                     nullptr};
    std::atomic<bool> stop{false};
    // SlotCount is one past the last slot and stands for no slot taken yet.
    std::atomic<std::size_t> slot{MultiplexedCallbacks::SlotCount};
    std::vector<std::thread> drivers;
    for (int t = 0; t < 3; t++)
        drivers.emplace_back([&] {
            while (!stop)
            {
                const std::size_t s = slot.load();
                if (s == MultiplexedCallbacks::SlotCount)
                    continue;
                // Goes by slot number alone, like a driver that kept its pointers, so the call may
                // meet a current owner, none, or the next one. The answers are 1 for a good call,
                // 0 for an empty slot and negative for a bad context.
                const std::int32_t answer = MultiplexedCallbacks::Trampolines(s).asioMessage(1, 0, nullptr, nullptr);
                if (answer < 0)
                    bad++;
                else if (answer == 1)
                    calls++;
            }
        });
    // Runs at least 1000 rounds, then goes on until 100 calls have met an owner, with 300000
    // rounds as the limit on a machine that schedules the threads badly.
    for (int round = 0; round < 1000 || (calls.load() < 100 && round < 300000); round++)
    {
        auto owner = std::make_unique<Owner>();
        auto taken = std::make_unique<MultiplexedCallbacks>(owner.get(), callbacks);
        slot = taken->GetSlot();
        for (int i = 0; i < 50; i++)
            std::this_thread::yield();
        // Must block until callbacks already inside have returned. If it came back early, a
        // running callback would see 0xDEAD from the next line or touch a freed owner.
        taken.reset();
        owner->alive = 0xDEAD;
        owner.reset();
    }
    stop = true;
    for (std::thread &t : drivers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    // Without enough calls that got through, zero bad ones would prove nothing.
    EXPECT_GE(calls.load(), 100);
}

// A callback may give back its own slot (a driver reset handled at once) without waiting for itself.
TEST(ASIOCallbacks, ACallbackMayGiveBackItsOwnSlot)
{
    // Static, because the callback is a plain function pointer and its lambda cannot capture.
    static std::unique_ptr<MultiplexedCallbacks> self;
    self = std::make_unique<MultiplexedCallbacks>(
        nullptr, ContextCallbacks{nullptr, [](void *, ASIOSampleRate) { self.reset(); }, nullptr, nullptr});
    // Copied out first, since the object that owns the slot is destroyed while the call below is
    // still running.
    const ASIOCallbacks trampolines = self->GetCallbacks();
    trampolines.sampleRateDidChange(48000.0);
    EXPECT_EQ(self, nullptr);
}

TEST(ASIOCallbacksDeathTest, AnExceptionThroughATrampolineEndsTheProcess)
{
    // The block runs in a child process, so its end does not take the other tests along.
    EXPECT_DEATH(
        {
            MultiplexedCallbacks slot(
                nullptr, {nullptr, [](void *, ASIOSampleRate) { throw std::runtime_error("x"); }, nullptr, nullptr});
            slot.GetCallbacks().sampleRateDidChange(1.0);
        },
        "");
}

namespace
{

// Keeps what the base handler passes on, so the tests can look at its decisions without any audio
// work.
struct RecordingHandler : Driver::CallbackHandler
{
    int resets = 0;
    std::vector<std::int32_t> halves;
    ASIOTime lastTime{};
    bool deferred = false;
    void MessageResetRequest() override { resets++; }
    void RealtimeRequestDeferredProcessing(bool d) override { deferred = d; }
    void RealtimeTimeInfo(ASIOTime time) override { lastTime = time; }
    void RealtimeBufferSwitch(std::int32_t half) override { halves.push_back(half); }
};

class ASIOHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Setup.results[TestDriver::GetSamplePosition] = 0;
        // Has to come before the driver is made, since the driver object copies the setup when it
        // is created.
        TestDriver::SetNextSetup(m_Setup);
        m_Driver = std::make_unique<Driver>(std::make_unique<Unicode::Driver>(TestDriver::ClassId(), nullptr));
    }
    void TearDown() override { TestDriver::SetNextSetup({}); }
    // Sends the whole of m_Setup to the live object, so fields changed by earlier calls, such as
    // the sample rate, fall back to the values held here.
    void Change() { ASSERT_EQ(m_Driver->Raw().future(TestDriver::SelectorSetup, &m_Setup), 0); }

    // Declared before m_Driver, so it is destroyed after it and the hive files outlast the driver.
    TestDriver::TestRegistry m_Registry;
    TestDriver::Setup m_Setup;
    std::unique_ptr<Driver> m_Driver;
    RecordingHandler m_Handler;
};

} // namespace

TEST_F(ASIOHandlerTest, MessagesAreAnswered)
{
    struct Case
    {
        std::int32_t selector, value, answer;
    };
    const Case cases[] = {{1, 16, 0}, {1, 15, 1}, {1, 0, 0}, {2, 77, 2}, {3, 0, 1},  {4, 256, 0},
                          {5, 0, 0},  {7, 0, 1},  {9, 0, 0}, {14, 0, 1}, {15, 0, 1}, {99, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(m_Handler.OnAsioMessage(*m_Driver, c.selector, c.value, nullptr, nullptr), c.answer) << c.selector;
    // The whole table may cause one reset request only; merely asking whether a message is
    // supported must not cause one.
    EXPECT_EQ(m_Handler.resets, 1);
}

TEST_F(ASIOHandlerTest, APlainSwitchAsksTheDriverForTheTime)
{
    m_Setup.samplePosition = 4096;
    m_Setup.sampleRate = 44100;
    Change();
    // Half 3 has to arrive as 1, and a direct-process value of 0 as a request for deferred
    // processing.
    m_Handler.OnBufferSwitch(*m_Driver, 3, 0);
    EXPECT_EQ(m_Handler.halves, std::vector<std::int32_t>{1});
    EXPECT_TRUE(m_Handler.deferred);
    EXPECT_EQ(m_Handler.lastTime.timeInfo.flags, 0x7u);
    EXPECT_EQ(m_Handler.lastTime.timeInfo.samplePosition.lo, 4096u);
    EXPECT_EQ(m_Handler.lastTime.timeInfo.sampleRate, 44100.0);
    EXPECT_EQ(m_Handler.lastTime.timeInfo.speed, 1.0);

    m_Setup.sampleRate = -1;
    Change();
    m_Handler.OnBufferSwitch(*m_Driver, 0, 1);
    // The negative rate costs only the rate's bit: 0x7 without 0x4 is 0x3, and the position stays
    // valid.
    EXPECT_EQ(m_Handler.lastTime.timeInfo.flags, 0x3u);

    // Without a position the handler passes on an entirely zeroed time, not the values of the
    // previous switch.
    m_Setup.results[TestDriver::GetSamplePosition] = -999;
    Change();
    m_Handler.OnBufferSwitch(*m_Driver, 0, 1);
    const ASIOTime zero{};
    EXPECT_EQ(std::memcmp(&m_Handler.lastTime, &zero, sizeof(zero)), 0);

    ASIOTime given{};
    given.timeInfo.flags = 0x2;
    given.timeInfo.samplePosition.lo = 77;
    // A time supplied by the driver goes through byte for byte, with nothing added for the flags
    // it lacks, and the same pointer comes back.
    EXPECT_EQ(m_Handler.OnBufferSwitchTimeInfo(*m_Driver, &given, 0, 1), &given);
    EXPECT_EQ(std::memcmp(&m_Handler.lastTime, &given, sizeof(given)), 0);
}

TEST(ASIODispatcher, RequestsCoalesceAndTheFirstHalfGoesFirst)
{
    std::mutex gate;
    std::vector<std::int32_t> processed;
    std::promise<void> firstStarted;
    bool first = true;
    // Locked before the dispatcher exists, so its first callback is sure to stop at the gate while
    // further requests pile up.
    std::unique_lock hold(gate);
    auto dispatcher = Unicode::MakeBufferSwitchDispatcher(
        [&](std::int32_t half)
        {
            // A promise can be fulfilled only once, so only the first callback does it.
            if (first)
            {
                first = false;
                firstStarted.set_value();
            }
            std::lock_guard lock(gate);
            processed.push_back(half);
        });
    dispatcher->RequestBufferSwitch(0);
    firstStarted.get_future().wait(); // the thread is now busy with half 0, held at the gate
    // Halves 3 and 1 are the same half and merge into one pending request. With the 0 that
    // follows, two are pending, which gives 0 (held), 0, 1.
    dispatcher->RequestBufferSwitch(3);
    dispatcher->RequestBufferSwitch(1);
    dispatcher->RequestBufferSwitch(0);
    hold.unlock();
    // Ending the dispatcher waits for the half in progress; the quit request is taken only once nothing is
    // pending, and of the two pending halves the first goes first, each once.
    dispatcher.reset();
    EXPECT_EQ(processed, (std::vector<std::int32_t>{0, 0, 1}));
}

namespace
{

// The device side of an end-to-end run: every buffer half it is handed, it plays a sine into the output channel
// and records what the input channel brings back.
struct LoopBackHost : Driver::CallbackHandler
{
    std::vector<ASIOBufferInfo> *infos = nullptr;
    std::int32_t frames = 0;
    bool deferred = false;
    Unicode::IBufferSwitchDispatcher *dispatcher = nullptr;
    std::vector<float> played, recorded;
    // Runs on across buffers, so the sine has no jump where one half ends and the next begins.
    std::size_t phase = 0;
    std::atomic<int> processedHalves{0};

    void MessageResetRequest() override {}
    void RealtimeRequestDeferredProcessing(bool d) override { deferred = d; }
    void RealtimeBufferSwitch(std::int32_t half) override
    {
        // Runs on the driver's thread. In deferred mode it only posts the half, and Process then
        // runs on the dispatcher's thread.
        if (deferred && dispatcher)
            dispatcher->RequestBufferSwitch(half);
        else
            Process(half);
    }
    void Process(std::int32_t half)
    {
        // One scratch buffer per direction, so this host suits a single input and a single output
        // channel.
        std::vector<float> in(static_cast<std::size_t>(frames)), out(static_cast<std::size_t>(frames));
        for (auto &sample : out)
            sample = static_cast<float>(0.7 * std::sin(0.05 * static_cast<double>(phase++)));
        for (ASIOBufferInfo &info : *infos)
        {
            if (info.isInput)
                ASIO::Modern::v2_3_3::ConvertFromASIO<float>(SampleType::Int32LSB, info.buffers[half], in.data(),
                                                             in.size(), 1);
            else
                ASIO::Modern::v2_3_3::ConvertToASIO<float>(SampleType::Int32LSB, out.data(), 1, info.buffers[half],
                                                           out.size());
        }
        recorded.insert(recorded.end(), in.begin(), in.end());
        played.insert(played.end(), out.begin(), out.end());
        // Raised last, so once the test sees the new count the samples of that half are complete.
        processedHalves++;
    }
};

} // namespace

TEST(ASIOEndToEnd, ASineComesBackThroughTheLoopBitForBit)
{
    TestDriver::TestRegistry registry;
    TestDriver::Setup setup;
    setup.inputs = setup.outputs = 1;
    setup.loopBack = true;
    setup.directProcess = 0; // the driver asks for deferred processing
    setup.callback = TestDriver::CallbackKind::BufferSwitchTimeInfo;
    TestDriver::SetNextSetup(setup);

    const auto drivers = Unicode::EnumerateDrivers();
    ASSERT_EQ(drivers.size(), 1u);
    auto driver = std::make_unique<Driver>(
        std::make_unique<ASIO::Windows::v2_3_3::Unicode::SEH::Driver>(drivers[0].Clsid, nullptr));
    EXPECT_EQ(driver->getDriverName(), "Quaviro Test Driver");
    const auto sizes = driver->getBufferSize();
    LoopBackHost host;
    // Input channel 0 and output channel 0: the driver loops back only between channels of the
    // same number.
    std::vector<ASIOBufferInfo> infos{{1, 0, {}}, {0, 0, {}}};
    host.infos = &infos;
    host.frames = sizes.Preferred;
    auto dispatcher = Unicode::MakeBufferSwitchDispatcher([&](std::int32_t half) { host.Process(half); });
    host.dispatcher = dispatcher.get();
    driver->createBuffers(infos, sizes.Preferred, host);
    driver->start();
    // One switch at a time, each processed before the next, as a steady driver would see it.
    for (int i = 0; i < 8; i++)
    {
        std::int32_t one = 1;
        ASSERT_EQ(driver->Raw().future(TestDriver::SelectorPulse, &one), 0);
        // This covers the driver's callback, which merely posts the half. The loop below also
        // waits for Process; otherwise the next switch could copy an output half not yet filled.
        ASSERT_EQ(driver->Raw().future(TestDriver::SelectorWait, nullptr), 0);
        while (host.processedHalves < i + 1)
            std::this_thread::yield();
    }
    // Stopping and disposing end the switches first, so nothing can reach the dispatcher when it
    // goes. The driver goes last.
    driver->stop();
    driver->disposeBuffers();
    dispatcher.reset();
    driver.reset();

    // What was played in one half comes back recorded one half later, through the 32-bit integer channel.
    const std::size_t frames = static_cast<std::size_t>(host.frames);
    ASSERT_EQ(host.recorded.size(), 8 * frames);
    // The first half is skipped because it recorded the silence from before anything was played.
    // With 64 frames, samples 64 to 511 are compared with played samples 0 to 447.
    for (std::size_t i = frames; i < host.recorded.size(); i++)
    {
        // Takes the same route as the signal, float to 32-bit integer and back by dividing by 2 to
        // the power 31, so exact equality can be demanded.
        const float expected =
            static_cast<float>(ASIO::Modern::v2_3_3::PivotFromFloat(host.played[i - frames])) / 2147483648.0f;
        ASSERT_EQ(host.recorded[i], expected) << i;
    }
    // The loop above uses the library's own conversion for its expectation; this compares with the
    // original float, so an error shared by both sides would show.
    EXPECT_NEAR(host.recorded[frames + 10], host.played[10], 1e-6);
}
