// A test ASIO driver: an in-process object made by QuaviroCreateInstance, with the function table of the
// driver interface. What it answers, where it faults and how it calls back is set by the tests
// (TestDriverControl.h). Buffer switches run on a thread of the driver's own, one per pulse, like a real
// driver's interrupt thread.

#include "tests/asio/TestDriverControl.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace TestDriver;

namespace
{

// Guards the setup for the next object, the live set and the newest-object pointer. The counters
// are atomic instead, since they are raised from host threads and driver threads without this
// lock.
std::mutex g_SetupMutex;
Setup g_NextSetup;
std::atomic<int> g_Created{0};
std::atomic<int> g_Released{0};
std::atomic<int> g_Switches{0};
std::atomic<int> g_Calls[CallCount];
struct Object;
std::set<Object *> g_Live; // under g_SetupMutex
Object *g_Last = nullptr;  // the newest live object, under g_SetupMutex

// A real access violation, the way a broken driver makes one; the sanitizers must not stop it first.
__attribute__((noinline, no_sanitize("address", "undefined"))) void Crash()
{
    // Both the pointer and what it points to are volatile, so the compiler can neither assume the
    // null value nor drop the store.
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
}

// One driver instance, born with a single reference that belongs to its creator. Host calls arrive
// through the function table, while a thread of its own runs Switch for each pulse; mutex and
// changed connect the two.
struct Object : IASIO
{
    std::atomic<std::uint32_t> references{1};
    Setup setup;
    // Each channel gets eight bytes per frame whatever its sample type, so 64 frames take 512
    // bytes. The host holds raw pointers into these vectors, so they must not be resized while it
    // uses them.
    std::vector<std::vector<std::byte>> buffers[2]; // per half, per channel
    std::vector<ASIOBufferInfo> infos;
    // Borrowed from the host, which has to keep the structure alive until DisposeBuffers clears
    // this pointer.
    const ASIOCallbacks *callbacks = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    // Running totals, not a queue: pulses counts switches asked for and done counts those
    // finished. After pulses of 2 and 3, the thread works until done reaches 5.
    int pulses = 0;
    int done = 0;
    bool running = false;
    bool quit = false;
    int half = 0;

    // Common entry of the driver calls. The count goes up before the fault, so a call that crashes
    // still shows in the statistics. Bits follow the Call numbers: Init is 3, so faults = 8 makes
    // init crash. Release does not pass through here and is not counted per call.
    ASIOError Answer(Call call)
    {
        g_Calls[call]++;
        if (setup.faults & (1u << call))
            Crash();
        return setup.results[call];
    }

    // Performs one buffer switch on the driver's thread, without holding mutex: loop back, call
    // the host, then advance position and half.
    void Switch()
    {
        if (setup.loopBack)
        {
            for (const ASIOBufferInfo &out : infos)
            {
                if (out.isInput)
                    continue;
                for (const ASIOBufferInfo &in : infos)
                {
                    // With half 1 due, output half 0 goes into input half 1, so sound returns one
                    // buffer later. The first switch after CreateBuffers reads output half 1,
                    // which the host has not yet been asked to fill and which starts zeroed.
                    if (in.isInput && in.channelNum == out.channelNum)
                        std::memcpy(in.buffers[half], out.buffers[half ^ 1],
                                    setup.bufferFrames * 8); // the half the host filled last time
                }
            }
        }
        // A host that left the time-info callback null gets the plain switch, even when the setup
        // asks for the other kind.
        if (setup.callback == CallbackKind::BufferSwitchTimeInfo && callbacks->bufferSwitchTimeInfo)
        {
            ASIOTime time{};
            time.timeInfo.sampleRate = setup.sampleRate;
            time.timeInfo.samplePosition.lo = setup.samplePosition;
            time.timeInfo.flags = setup.timeInfoFlags;
            // Filled in although the default flags do not mark the system time as valid, so a host
            // that goes by the flags ignores it.
            time.timeInfo.systemTime.lo = 5000;
            callbacks->bufferSwitchTimeInfo(&time, half, setup.directProcess);
        }
        else
        {
            callbacks->bufferSwitch(half, setup.directProcess);
        }
        // Advanced after the callback, so the host sees the position of the buffer's first frame:
        // 0, 64, 128 with 64 frames. The 32-bit value wraps round.
        setup.samplePosition += static_cast<std::uint32_t>(setup.bufferFrames);
        half ^= 1;
        g_Switches++;
    }

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;)
        {
            // The predicate is checked under the lock, so pulses requested before the thread
            // reached this wait are still run.
            changed.wait(lock, [&] { return quit || done < pulses; });
            // Quitting goes before outstanding pulses. Those not yet run stay in the totals and
            // are taken up by the thread of a later Start.
            if (quit)
                return;
            // Released for the callback, so a host that requests another pulse from inside it does
            // not deadlock.
            lock.unlock();
            Switch();
            lock.lock();
            // Raised only after Switch has returned, so a finished SelectorWait means the host's
            // callback has finished too.
            done++;
            changed.notify_all();
        }
    }

    // Ends the thread and leaves the object ready for another Start; harmless when no thread runs.
    // It must not be called from the driver's own thread, because a thread cannot join itself.
    void StopThread()
    {
        {
            // Setting quit under the lock keeps the thread from checking its condition and then
            // falling asleep past the notification.
            std::lock_guard lock(mutex);
            quit = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
        quit = false;
        running = false;
    }
};

Object *Self(IASIO *self)
{
    return static_cast<Object *>(self);
}

// Answers any interface id with the same object and takes a reference that the caller has to
// release.
std::int32_t QueryInterface(IASIO *self, const zik::GUID *, void **out)
{
    Self(self)->references++;
    *out = self;
    return 0;
}

std::uint32_t AddRef(IASIO *self)
{
    return ++Self(self)->references;
}

std::uint32_t Release(IASIO *self)
{
    Object *object = Self(self);
    // The fault comes before the count drops, so the object stays in g_Live until
    // QuaviroTestDriverReclaim collects it.
    if (object->setup.faults & (1u << Call::Release))
        Crash();
    const std::uint32_t left = --object->references;
    if (left == 0)
    {
        // The thread uses the object's members, and destroying a joinable std::thread ends the
        // process, so it is joined before the delete.
        object->StopThread();
        {
            std::lock_guard lock(g_SetupMutex);
            g_Live.erase(object);
            if (g_Last == object)
                g_Last = nullptr;
        }
        delete object;
        g_Released++;
    }
    return left;
}

ASIOBool Init(IASIO *self, void *)
{
    Object *object = Self(self);
    // Called for its count and its fault only. The result set for Init is dropped; failInit alone
    // decides between 0 and 1.
    object->Answer(Call::Init);
    return object->setup.failInit ? 0 : 1;
}

void GetDriverName(IASIO *self, char *name)
{
    Object *object = Self(self);
    object->Answer(Call::GetDriverName);
    // Copies at most 32 bytes and adds no terminating zero. The default name writes 19 bytes, so
    // the caller has to clear its buffer first.
    std::memcpy(name, object->setup.name, std::min<std::size_t>(32, std::strlen(object->setup.name)));
}

std::int32_t GetDriverVersion(IASIO *self)
{
    Self(self)->Answer(Call::GetDriverVersion);
    return 2;
}

void GetErrorMessage(IASIO *self, char *text)
{
    Self(self)->Answer(Call::GetErrorMessage);
    std::strcpy(text, "no error");
}

ASIOError Start(IASIO *self)
{
    Object *object = Self(self);
    if (ASIOError result = object->Answer(Call::Start))
        return result;
    // Without buffers there are no callbacks to call, so Start reports success but runs no thread.
    // A second Start must not assign over a joinable thread, which would end the process.
    if (!object->running && object->callbacks)
    {
        object->running = true;
        object->thread = std::thread([object] { object->Run(); });
    }
    return 0;
}

ASIOError Stop(IASIO *self)
{
    Object *object = Self(self);
    // A Stop set to fail leaves the thread running, so switches can still arrive after it.
    if (ASIOError result = object->Answer(Call::Stop))
        return result;
    object->StopThread();
    return 0;
}

ASIOError GetChannels(IASIO *self, std::int32_t *inputs, std::int32_t *outputs)
{
    Object *object = Self(self);
    if (ASIOError result = object->Answer(Call::GetChannels))
        return result;
    *inputs = object->setup.inputs;
    *outputs = object->setup.outputs;
    return 0;
}

ASIOError GetLatencies(IASIO *self, std::int32_t *input, std::int32_t *output)
{
    // The values are written before the answer is looked up, so the host finds them filled in even
    // when the call reports an error. GetBufferSize does the same, while GetChannels leaves its
    // outputs alone on an error.
    Object *object = Self(self);
    *input = object->setup.bufferFrames;
    *output = object->setup.outputLatency < 0 ? object->setup.bufferFrames : object->setup.outputLatency;
    return object->Answer(Call::GetLatencies);
}

ASIOError GetBufferSize(IASIO *self, std::int32_t *minSize, std::int32_t *maxSize, std::int32_t *preferred,
                        std::int32_t *granularity)
{
    Object *object = Self(self);
    *minSize = *maxSize = *preferred = object->setup.bufferFrames;
    *granularity = 0;
    if (object->setup.reportSizes)
    {
        *minSize = object->setup.minSize;
        *maxSize = object->setup.maxSize;
        *preferred = object->setup.preferredSize;
        *granularity = object->setup.granularity;
    }
    return object->Answer(Call::GetBufferSize);
}

ASIOError CanSampleRate(IASIO *self, ASIOSampleRate)
{
    return Self(self)->Answer(Call::CanSampleRate);
}

ASIOError GetSampleRate(IASIO *self, ASIOSampleRate *rate)
{
    Object *object = Self(self);
    if (ASIOError result = object->Answer(Call::GetSampleRate))
        return result;
    *rate = object->setup.sampleRate;
    return 0;
}

ASIOError SetSampleRate(IASIO *self, ASIOSampleRate rate)
{
    Object *object = Self(self);
    if (ASIOError result = object->Answer(Call::SetSampleRate))
        return result;
    object->setup.sampleRate = rate;
    return 0;
}

ASIOError GetClockSources(IASIO *self, ASIOClockSource *, std::int32_t *count)
{
    *count = 0;
    return Self(self)->Answer(Call::GetClockSources);
}

ASIOError SetClockSource(IASIO *self, std::int32_t)
{
    return Self(self)->Answer(Call::SetClockSource);
}

ASIOError GetSamplePosition(IASIO *self, ASIOSamples *position, ASIOTimeStamp *stamp)
{
    Object *object = Self(self);
    if (ASIOError result = object->Answer(Call::GetSamplePosition))
        return result;
    position->hi = 0;
    position->lo = object->setup.samplePosition;
    stamp->hi = 0;
    stamp->lo = 1000;
    return 0;
}

ASIOError GetChannelInfo(IASIO *self, ASIOChannelInfo *info)
{
    Object *object = Self(self);
    if (ASIOError result = object->Answer(Call::GetChannelInfo))
        return result;
    const std::int32_t count = info->isInput ? object->setup.inputs : object->setup.outputs;
    // The types table has eight entries, so channel 8 and above is refused even when the setup
    // claims more channels.
    if (info->channel < 0 || info->channel >= count || info->channel >= 8)
        return Result::InvalidParameter;
    info->type = object->setup.types[info->channel];
    info->isActive = 1;
    std::strcpy(info->name, info->isInput ? "In" : "Out");
    return 0;
}

ASIOError CreateBuffers(IASIO *self, ASIOBufferInfo *infos, std::int32_t count, std::int32_t frames,
                        const ASIOCallbacks *callbacks)
{
    Object *object = Self(self);
    if (ASIOError result = object->Answer(Call::CreateBuffers))
        return result;
    // From here on the host's chosen size rules the latencies, the position steps, the loop-back
    // copies and the limits of SelectorPeek and SelectorPoke.
    object->setup.bufferFrames = frames;
    object->callbacks = callbacks;
    for (auto &half : object->buffers)
        half.assign(static_cast<std::size_t>(count), std::vector<std::byte>(static_cast<std::size_t>(frames) * 8));
    for (std::int32_t i = 0; i < count; i++)
    {
        infos[i].buffers[0] = object->buffers[0][i].data();
        infos[i].buffers[1] = object->buffers[1][i].data();
    }
    // The call still succeeds and the storage exists; only the second pointer of the last entry is
    // null, so a host has to check the pointers as well as the result.
    if (object->setup.nullBuffer && count > 0)
        infos[count - 1].buffers[1] = nullptr;
    object->infos.assign(infos, infos + count);
    return 0;
}

ASIOError DisposeBuffers(IASIO *self)
{
    Object *object = Self(self);
    if (ASIOError result = object->Answer(Call::DisposeBuffers))
        return result;
    // Switch uses callbacks without checking for null, so the thread must be gone before the
    // pointer is cleared. The buffers and infos stay, and can still be peeked at.
    object->StopThread();
    object->callbacks = nullptr;
    return 0;
}

ASIOError ControlPanel(IASIO *self)
{
    return Self(self)->Answer(Call::ControlPanel);
}

ASIOError Future(IASIO *self, std::int32_t selector, void *opt)
{
    Object *object = Self(self);
    if (ASIOError result = object->Answer(Call::Future))
        return result;
    switch (selector)
    {
    case SelectorSetup:
        // Replaces everything, including samplePosition and bufferFrames. Once buffers exist,
        // bufferFrames should match their size, because Switch and the peek limit compute byte
        // counts from it.
        object->setup = *static_cast<const Setup *>(opt);
        return 0;
    case SelectorPulse:
    {
        std::lock_guard lock(object->mutex);
        object->pulses += *static_cast<const std::int32_t *>(opt);
        object->changed.notify_all();
        return 0;
    }
    case SelectorWait:
    {
        std::unique_lock lock(object->mutex);
        // An object that is not running would never finish its pulses, so the wait returns at once
        // for it.
        object->changed.wait(lock, [&] { return object->done >= object->pulses || !object->running; });
        return 0;
    }
    case SelectorMessage:
    {
        auto *message = static_cast<Message *>(opt);
        const ASIOCallbacks *callbacks = object->callbacks;
        if (!callbacks)
            return Result::InvalidMode;
        // Joined straight away, so the captured references stay valid and the answer is filled in
        // on return. The host still sees the call come from a foreign thread.
        std::thread([&] {
            if (message->selector == 0)
                callbacks->sampleRateDidChange(message->rate);
            else
                message->answer = callbacks->asioMessage(message->selector, message->value, nullptr, nullptr);
        }).join();
        return 0;
    }
    case SelectorPeek:
    case SelectorPoke:
    {
        const auto *peek = static_cast<const BufferAccess *>(opt);
        // The limit is eight bytes per frame, 512 for 64 frames. The copy takes no lock against
        // Switch, so wait for outstanding pulses first.
        if (peek->index < 0 || static_cast<std::size_t>(peek->index) >= object->infos.size() || peek->half < 0 ||
            peek->half > 1 || peek->bytes < 0 || static_cast<std::size_t>(peek->bytes) > object->setup.bufferFrames * 8u)
            return Result::InvalidParameter;
        auto *buffer = object->buffers[peek->half][static_cast<std::size_t>(peek->index)].data();
        if (selector == SelectorPeek)
            std::memcpy(peek->data, buffer, static_cast<std::size_t>(peek->bytes));
        else
            std::memcpy(buffer, peek->data, static_cast<std::size_t>(peek->bytes));
        return 0;
    }
    default:
        return Result::NotPresent;
    }
}

ASIOError OutputReady(IASIO *self)
{
    return Self(self)->Answer(Call::OutputReady);
}

// Initialised by position, so the order has to follow the slots of IASIOFunctions; two swapped
// entries would send a host's call to the wrong function.
constexpr IASIOFunctions Functions{
    QueryInterface,
    AddRef,
    Release,
    Init,
    GetDriverName,
    GetDriverVersion,
    GetErrorMessage,
    Start,
    Stop,
    GetChannels,
    GetLatencies,
    GetBufferSize,
    CanSampleRate,
    GetSampleRate,
    SetSampleRate,
    GetClockSources,
    SetClockSource,
    GetSamplePosition,
    GetChannelInfo,
    CreateBuffers,
    DisposeBuffers,
    ControlPanel,
    Future,
    OutputReady,
};

} // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t QuaviroCreateInstance(const void *, const void *,
                                                                                     void **out)
{
    auto *object = new Object;
    object->functions = &Functions;
    {
        std::lock_guard lock(g_SetupMutex);
        // A copy, so a later QuaviroTestDriverSetup affects only objects created after it.
        object->setup = g_NextSetup;
        g_Live.insert(object);
        g_Last = object;
    }
    g_Created++;
    *out = static_cast<IASIO *>(object);
    return 0;
}

extern "C" __attribute__((visibility("default"))) void QuaviroTestDriverSetup(const Setup *setup)
{
    std::lock_guard lock(g_SetupMutex);
    g_NextSetup = setup ? *setup : Setup{};
}

extern "C" __attribute__((visibility("default"))) Stats QuaviroTestDriverStats()
{
    // The counters are read one after another, so the numbers agree with each other only while no
    // driver call or switch is under way.
    Stats stats{g_Created.load(), g_Released.load(), g_Switches.load(), {}};
    for (int call = 0; call < CallCount; call++)
        stats.calls[call] = g_Calls[call].load();
    return stats;
}

// Frees the objects a test left behind on purpose (a Release that faulted never frees its object).
extern "C" __attribute__((visibility("default"))) void QuaviroTestDriverReclaim()
{
    std::set<Object *> live;
    {
        std::lock_guard lock(g_SetupMutex);
        // The set is emptied under the lock, but threads are joined outside it: a callback waiting
        // for this mutex would otherwise block the join. These objects do not count as released.
        live.swap(g_Live);
        g_Last = nullptr;
    }
    for (Object *object : live)
    {
        object->StopThread();
        delete object;
    }
}

// Steers the newest live object the way its future() call does, for tests that cannot reach the object itself
// (a device owns its driver). NotPresent when there is no live object.
extern "C" __attribute__((visibility("default"))) std::int32_t QuaviroTestDriverFuture(std::int32_t selector, void *opt)
{
    Object *object = nullptr;
    {
        std::lock_guard lock(g_SetupMutex);
        object = g_Last;
        // Taken under the lock, so the object outlives the call below even if its owner releases
        // it meanwhile. The matching Release may then be the one that frees it.
        if (object)
            object->references++;
    }
    if (!object)
        return Result::NotPresent;
    const std::int32_t result = object->functions->future(object, selector, opt);
    object->functions->Release(object);
    return result;
}
