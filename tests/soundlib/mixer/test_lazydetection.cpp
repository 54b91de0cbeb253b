// A user of the sound library that never identifies the processor (a tool, a test, a plug-in host) still gets the
// optimised mixing paths: the first question about the processor identifies it. Shown in a process of its own, the
// test program run again for the one child test, since any earlier test of this process may have identified it.

#include "common/ProcessorInfo.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/mixer/MixLoops.h"
#include "soundlib/mixer/Resampler.h"
#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

constexpr const char *kChildVariable = "ZIK_LAZY_DETECTION_CHILD";

struct CaptureTarget final : IAudioReadTarget
{
    std::vector<int32_t> samples;
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
    {
        samples.insert(samples.end(), buffer, buffer + channels * frames);
    }
};

// Four voices of a looped, changing wave at linear interpolation, at pitches that take fractional steps.
std::vector<int32_t> RenderFourVoices()
{
    SongBuilder song(MOD_TYPE_XM, 4);
    song.Orders({0}).Pattern(0, 8);
    for (SAMPLEINDEX s = 1; s <= 2; s++)
    {
        Sample &sample = song.AddSample(s, 997, true);
        int8_t *data = sample.GetSample8();
        for (uint32_t i = 0; i < sample.m_Length; i++)
            data[i] = static_cast<int8_t>((i * (s * 7 + 3)) % 211 - 105);
    }
    song.AddInstrument(1, 1);
    song.AddInstrument(2, 2);
    song.Note(0, 0, 0, 49, 1).Note(0, 0, 1, 56, 2).Note(0, 1, 2, 61, 1).Note(0, 2, 3, 44, 2);
    CSoundFile &player = song.Start();
    player.m_ResamplingMode = ResamplingMode::Linear;
    CaptureTarget target;
    AudioSourceNone source;
    for (int chunk = 0; chunk < 8; chunk++)
        player.Read(1024, target, source);
    return target.samples;
}

} // namespace

TEST(LazyDetection, ChildRendersWithoutDetect)
{
    if (std::getenv(kChildVariable) == nullptr)
        GTEST_SKIP() << "runs in the process that LazyDetection.ANewProcessTakesTheVectorPaths starts";
    // Nothing in this process has identified the processor: the render itself must.
    const std::vector<int32_t> lazy = RenderFourVoices();
    const bool vector = &GetMixFunctionTable() != &MixFunctionTablePlain;
    zik::ProcessorInfo::DisableProcessorSpecificCode();
    const bool plainAfterSwitch = &GetMixFunctionTable() == &MixFunctionTablePlain;
    const std::vector<int32_t> plain = RenderFourVoices();
    bool sounds = false;
    for (int32_t v : plain)
        sounds |= v != 0;
    std::printf("lazy-detection vector=%d plain-after-switch=%d same=%d sounds=%d\n", int(vector),
                int(plainAfterSwitch), int(lazy == plain), int(sounds));
    std::fflush(stdout);
}

TEST(LazyDetection, ANewProcessTakesTheVectorPaths)
{
    if (std::getenv(kChildVariable) != nullptr)
        GTEST_SKIP();
    const std::string output = testing::TempDir() + "lazy-detection-" + std::to_string(getpid()) + ".txt";
    std::string filter = "--gtest_filter=LazyDetection.ChildRendersWithoutDetect";
    std::string self = "/proc/self/exe";
    char *argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> env{std::string(kChildVariable) + "=1"};
    for (char **e = environ; *e != nullptr; e++)
        env.emplace_back(*e);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::string text;
    if (FILE *f = std::fopen(output.c_str(), "r"))
    {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    std::remove(output.c_str());
    // Every x86-64 processor has SSE2, so the vector forms are there to be taken.
#if defined(__x86_64__)
    EXPECT_NE(text.find("lazy-detection vector=1 plain-after-switch=1 same=1 sounds=1"), std::string::npos) << text;
#else
    EXPECT_NE(text.find("plain-after-switch=1 same=1 sounds=1"), std::string::npos) << text;
#endif
}
