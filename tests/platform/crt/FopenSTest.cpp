// fopen_s on the machine's paths: C: with its case rules, Z: read-only, and the C runtime's
// errors for bad arguments.
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdio.h>

#include <gtest/gtest.h>

#include "platform/machine/Machine.h"
#include "tests/support/FreshMachine.h"

namespace {

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FopenSTest : public zktest::MachineTest {
protected:
    std::string DriveZ(const std::filesystem::path& host) {
        std::string path = "Z:" + host.string();
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path;
    }
};

TEST_F(FopenSTest, WritesAndAppendsOnDriveC) {
    FILE* file = nullptr;
    ASSERT_EQ(0, fopen_s(&file, "C:\\Program Files\\Ostrel\\ZkLauncher\\ZkLauncher.log", "a+"));
    ASSERT_NE(nullptr, file);
    fputs("first\n", file);
    fclose(file);
    // Another spelling of the same file appends to it.
    ASSERT_EQ(0, fopen_s(&file, "c:/PROGRAM FILES/ostrel/zklauncher/zklauncher.LOG", "a"));
    fputs("second\n", file);
    fclose(file);
    EXPECT_EQ("first\nsecond\n",
              ReadAll(machine.DriveC("Program Files/Ostrel/ZkLauncher/ZkLauncher.log")));
    EXPECT_FALSE(std::filesystem::exists(machine.DriveC("PROGRAM FILES")));

    ASSERT_EQ(0, fopen_s(&file, "C:\\Windows\\Temp\\b.bin", "wb"));
    fclose(file);
    ASSERT_EQ(0, fopen_s(&file, "C:\\Windows\\Temp\\b.bin", "rt"));
    fclose(file);
}

TEST_F(FopenSTest, DriveZIsReadOnly) {
    zk::machine::Root(); // the machine's own files, read through Z:
    FILE* file = nullptr;
    std::string registry = DriveZ(machine.root() / "registry.db");
    for (const char* mode : {"w", "a", "r+", "a+"}) {
        file = reinterpret_cast<FILE*>(0x1);
        EXPECT_EQ(EACCES, fopen_s(&file, registry.c_str(), mode)) << mode;
        EXPECT_EQ(nullptr, file) << mode;
    }
    ASSERT_EQ(0, fopen_s(&file, registry.c_str(), "rb"));
    fclose(file);
}

TEST_F(FopenSTest, ErrorsFollowTheCRuntime) {
    FILE* untouched = reinterpret_cast<FILE*>(0x1);
    EXPECT_EQ(EINVAL, fopen_s(nullptr, "C:\\x", "r"));
    EXPECT_EQ(EINVAL, fopen_s(&untouched, nullptr, "r"));
    EXPECT_EQ(EINVAL, fopen_s(&untouched, "C:\\x", nullptr));
    EXPECT_EQ(reinterpret_cast<FILE*>(0x1), untouched);

    struct Case {
        const char* path;
        const char* mode;
        errno_t error;
    };
    const Case cases[] = {
        {"C:\\Windows\\Temp\\missing.txt", "r", ENOENT},
        {"C:\\NoSuchFolder\\new.txt", "w", ENOENT},
        {"C:\\Windows", "r", EACCES},
        {"C:\\Windows\\Temp\\x.txt", "q", EINVAL},
        {"C:\\Windows\\Temp\\x.txt", "r++", EINVAL},
        {"C:\\Windows\\Temp\\x.txt", "rx", EINVAL},
        {"C:\\Windows\\Temp\\x.txt", "", EINVAL},
        {"C:\\Windows\\Temp\\a|b.txt", "w", EINVAL},
    };
    for (const Case& c : cases) {
        FILE* file = reinterpret_cast<FILE*>(0x1);
        EXPECT_EQ(c.error, fopen_s(&file, c.path, c.mode)) << c.path << " " << c.mode;
        EXPECT_EQ(nullptr, file) << c.path << " " << c.mode;
    }
}

} // namespace
