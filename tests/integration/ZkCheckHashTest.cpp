// zkcheck hash against the tools a user would otherwise run: sha256sum, sha1sum, md5sum and
// zlib's crc32 (through python3), on files read through drive Z: and drive C:.
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FreshMachine.h"
#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;

// A host folder for the test's files, removed afterwards.
class HostFolder {
public:
    HostFolder() {
        std::string pattern = (fs::temp_directory_path() / "zkhash-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~HostFolder() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string ZPath(const fs::path& host) {
    std::string text = "Z:" + host.string();
    for (char& c : text) {
        if (c == '/')
            c = '\\';
    }
    return text;
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string RandomContent(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string content(size, '\0');
    for (char& c : content)
        c = static_cast<char>(generator());
    return content;
}

// The digest a real tool gives for the file, as lowercase hex.
std::string ReferenceDigest(const std::string& type, const fs::path& file) {
    zktest::ProcessResult result;
    if (type == "crc32") {
        result =
            zktest::RunProcess("/usr/bin/env", {"python3", "-c",
                                                "import sys, zlib\n"
                                                "with open(sys.argv[1], 'rb') as f: print('%08x' % "
                                                "(zlib.crc32(f.read()) & 0xffffffff))",
                                                file.string()});
    } else {
        result = zktest::RunProcess("/usr/bin/env", {type + "sum", "--", file.string()});
    }
    if (result.exitStatus != 0)
        return "reference tool failed: " + result.err;
    return result.out.substr(0, result.out.find_first_of(" \n"));
}

class ZkCheckHash : public zktest::MachineTest {
protected:
    HostFolder folder;
};

TEST_F(ZkCheckHash, AgreesWithTheUsualToolsOnFilesOfEverySize) {
    ASSERT_FALSE(folder.path().empty());
    const size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 1000003};
    const char* types[] = {"sha256", "sha1", "md5", "crc32"};
    for (size_t size : sizes) {
        const fs::path file = folder.path() / ("data-" + std::to_string(size) + ".bin");
        WriteFile(file, RandomContent(size, static_cast<unsigned>(size)));
        for (const char* type : types) {
            const zktest::ProcessResult result =
                zktest::RunZkCheck({"hash", "--type", type, ZPath(file)});
            EXPECT_EQ(result.exitStatus, 0) << type << " " << size << ": " << result.err;
            EXPECT_EQ(result.out, ReferenceDigest(type, file) + "\n") << type << " of " << size;
        }
    }
}

TEST_F(ZkCheckHash, GivesTheCrc32CheckValue) {
    const fs::path file = folder.path() / "check.txt";
    WriteFile(file, "123456789");
    const zktest::ProcessResult result = zktest::RunZkCheck({"hash", "--type=crc32", ZPath(file)});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "cbf43926\n");
}

TEST_F(ZkCheckHash, ReadsAFileOnTheMachinesDriveC) {
    ASSERT_EQ(zktest::RunZkMachine({"init"}).exitStatus, 0);
    WriteFile(machine.DriveC("Windows/Temp/Package.bin"), "abc");
    const zktest::ProcessResult result =
        zktest::RunZkCheck({"hash", "--type", "sha256", "C:\\Windows\\Temp\\package.bin"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
}

TEST_F(ZkCheckHash, ReportsAMissingFileOnOneLine) {
    const zktest::ProcessResult result =
        zktest::RunZkCheck({"hash", "--type", "sha1", ZPath(folder.path() / "absent.bin")});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("cannot open"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("absent.bin"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

TEST_F(ZkCheckHash, RefusesABadCommandLineWithUsage) {
    const fs::path file = folder.path() / "x.bin";
    WriteFile(file, "x");
    const std::vector<std::vector<std::string>> commandLines = {
        {"hash", "--type", "sha512", ZPath(file)},
        {"hash", "--type", "msi", ZPath(file)},
        {"hash", ZPath(file)},
        {"hash", "--type", "md5"},
        {"hash", "--type"},
        {"hash", "--type", "md5", ZPath(file), ZPath(file)},
        {"hash", "--kind", "md5", ZPath(file)},
    };
    for (const std::vector<std::string>& args : commandLines) {
        const zktest::ProcessResult result = zktest::RunZkCheck(args);
        EXPECT_EQ(result.exitStatus, 2) << args.size();
        EXPECT_EQ(result.out, "") << args.size();
        EXPECT_NE(result.err.find("usage: zkcheck hash --type sha256|sha1|md5|crc32 FILE"),
                  std::string::npos)
            << result.err;
    }
}

TEST_F(ZkCheckHash, TakesAHostPathAsAWindowsPathOfTheMachine) {
    // "/etc/passwd" exists on the host, but as a Windows path it is \etc\passwd on drive C: of
    // the machine, which does not.
    ASSERT_TRUE(fs::exists("/etc/passwd"));
    const zktest::ProcessResult result =
        zktest::RunZkCheck({"hash", "--type", "md5", "/etc/passwd"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
}

} // namespace
