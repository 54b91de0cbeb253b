#pragma once

// A JACK server with its dummy driver (no sound card), started for one test and stopped after it. Its name is
// made the process's default server, which is where the JACK clients inside PortAudio and RtAudio connect.
//
// Servers of different names still share JACK's shared-memory registry, and two of them starting or stopping at
// once under load have been seen to leave a client unable to reach its own server. A lock file held for the
// server's whole life makes the JACK tests of every test process on the machine take turns, so every test server
// has the same name: a killed server leaves its entry in the registry, which holds eight, and only a server of
// the same name takes a dead one's entry back.

#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace SoundDeviceTest
{

class JackServer
{
public:
    JackServer()
    {
        if (::access("/usr/bin/jackd", X_OK) != 0)
        {
            m_Problem = "jackd is not installed";
            return;
        }
        m_Lock = ::open("/tmp/quaviro-jack-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_Lock >= 0)
            ::flock(m_Lock, LOCK_EX);
        m_Name = "quaviro-test";
        ::setenv("JACK_DEFAULT_SERVER", m_Name.c_str(), 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string nameArg = m_Name;
        const char *argv[] = {"jackd", "-n", nameArg.c_str(), "-r", "-d", "dummy", "-r", "48000", "-p", "128", nullptr};
        if (posix_spawn(&m_Pid, "/usr/bin/jackd", &actions, nullptr, const_cast<char **>(argv), environ) != 0)
        {
            m_Pid = 0;
            m_Problem = "jackd could not be started";
        }
        posix_spawn_file_actions_destroy(&actions);
        if (m_Pid && !WaitReady())
            m_Problem = "the JACK server did not come up";
    }

    ~JackServer()
    {
        Stop();
        if (m_Lock >= 0)
            ::close(m_Lock); // releases the lock
    }

    JackServer(const JackServer &) = delete;
    JackServer &operator=(const JackServer &) = delete;

    // Empty when the server runs; else why not, for the test's skip message.
    const std::string &Problem() const { return m_Problem; }

    // Ends the server at once, as a crash or a user's kill would.
    void Kill()
    {
        if (!m_Pid)
            return;
        ::kill(m_Pid, SIGKILL);
        ::waitpid(m_Pid, nullptr, 0);
        m_Pid = 0;
    }

private:
    void Stop()
    {
        if (!m_Pid)
            return;
        ::kill(m_Pid, SIGTERM);
        for (int i = 0; i < 500; i++)
        {
            if (::waitpid(m_Pid, nullptr, WNOHANG) == m_Pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(m_Pid, SIGKILL);
        ::waitpid(m_Pid, nullptr, 0);
    }

    bool WaitReady()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < limit)
        {
            int status = 0;
            if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid)
            {
                m_Pid = 0;
                return false;
            }
            jack_status_t jackStatus{};
            if (jack_client_t *client = jack_client_open("quaviro-probe", JackNoStartServer, &jackStatus))
            {
                jack_client_close(client);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    int m_Lock = -1;
    pid_t m_Pid = 0;
    std::string m_Name;
    std::string m_Problem;
};

} // namespace SoundDeviceTest
