/*
 * Lets a test find and steer the test ASIO driver without linking to it. TestRegistry writes hive
 * files that name the driver's library under its class id, while the free functions look up the
 * module's exported controls by name. Give a setup before the driver object is created, because an
 * object copies it at creation; DriverFuture reaches an object that already exists.
 */
#pragma once

// The test registry that installs the test driver, and access to the driver module's own controls.

#include "tests/asio/TestDriverControl.h"

#include "platform/Registry.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace TestDriver
{

inline void *Module()
{
    // Opened once on first use and kept open, so function pointers taken from it stay valid for
    // the rest of the process.
    static void *module = ::dlopen(ZIK_TEST_ASIO_DRIVER, RTLD_NOW | RTLD_LOCAL);
    return module;
}

inline void SetNextSetup(const Setup &setup)
{
    reinterpret_cast<SetupFunction>(::dlsym(Module(), "QuaviroTestDriverSetup"))(&setup);
}

inline void ReclaimObjects()
{
    reinterpret_cast<void (*)()>(::dlsym(Module(), "QuaviroTestDriverReclaim"))();
}

inline Stats GetStats()
{
    return reinterpret_cast<StatsFunction>(::dlsym(Module(), "QuaviroTestDriverStats"))();
}

// future() on the newest live driver object.
inline std::int32_t DriverFuture(std::int32_t selector, void *opt)
{
    using FutureFunction = std::int32_t (*)(std::int32_t, void *);
    return reinterpret_cast<FutureFunction>(::dlsym(Module(), "QuaviroTestDriverFuture"))(selector, opt);
}

// A scratch folder with hive files; the process reads its registry from there while the object lives.
class TestRegistry
{
public:
    TestRegistry()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/zik-asio-XXXXXX";
        m_Folder = ::mkdtemp(pattern);
        zik::SetHiveFile(zik::RegistryRoot::CurrentUser, m_Folder + "/user.reg");
        Write(DriverEntry("Quaviro Test Driver", ClassIdText) + ClassEntry(ClassIdText, ZIK_TEST_ASIO_DRIVER));
    }
    ~TestRegistry()
    {
        zik::SetHiveFile(zik::RegistryRoot::LocalMachine, "");
        zik::SetHiveFile(zik::RegistryRoot::CurrentUser, "");
        std::system(("rm -rf '" + m_Folder + "'").c_str());
    }

    static std::string DriverEntry(const std::string &key, const std::string &clsid)
    {
        return "[SOFTWARE\\ASIO\\" + key + "]\n\"CLSID\"=\"" + clsid + "\"\n@=\"" + key + "\"\n";
    }
    static std::string ClassEntry(const std::string &clsid, const std::string &library)
    {
        return "[SOFTWARE\\Classes\\CLSID\\" + clsid + "\\InprocServer32]\n@=\"" + library + "\"\n";
    }

    // Replaces the machine hive; mode applies to the file.
    std::string Write(const std::string &text, mode_t mode = 0644)
    {
        // Numbered per call (machine1.reg, machine2.reg), so a file written with a restrictive
        // mode does not block the next write.
        const std::string path = m_Folder + "/machine" + std::to_string(++m_Writes) + ".reg";
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the mode changes and the hive is switched.
        std::ofstream(path) << "Windows Registry Editor Version 5.00\n\n" << text;
        ::chmod(path.c_str(), mode);
        zik::SetHiveFile(zik::RegistryRoot::LocalMachine, path);
        return path;
    }

private:
    std::string m_Folder;
    int m_Writes = 0;
};

inline zik::GUID ClassId()
{
    zik::GUID guid{};
    // Copying char by char into the wide string works because the class id text is plain ASCII.
    const std::string text = ClassIdText;
    zik::ParseGuidString(zik::ustring(text.begin(), text.end()), guid);
    return guid;
}

} // namespace TestDriver
