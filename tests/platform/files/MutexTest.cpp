// Named mutexes as machine-wide kernel objects, and LocalAlloc/LocalFree.
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

#include "tests/platform/files/FileTestSupport.h"

namespace {

using zktest::kUnsetError;

class MutexTest : public zktest::MachineTest {
protected:
    HANDLE Create(const wchar_t* name, DWORD* error) {
        SetLastError(kUnsetError);
        HANDLE handle = CreateMutexW(nullptr, FALSE, name);
        *error = GetLastError();
        return handle;
    }
    // The lock file of an object, named by the hex of the name's UTF-16 code units.
    bool ObjectFileExists(const std::string& hex) {
        return std::filesystem::exists(machine.root() / "objects" / hex);
    }
};

TEST_F(MutexTest, ANameIsNewUntilItsLastHandleCloses) {
    DWORD error = 0;
    HANDLE first = Create(L"Mu", &error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << "a fresh creation leaves 0";
    EXPECT_TRUE(ObjectFileExists("004d0075"));

    HANDLE second = Create(L"Mu", &error);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(first, second);

    EXPECT_TRUE(CloseHandle(first));
    HANDLE third = Create(L"Mu", &error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "the second handle keeps it";
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(third));
    EXPECT_FALSE(ObjectFileExists("004d0075")) << "the object goes with its last handle";

    HANDLE again = Create(L"Mu", &error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(CloseHandle(again));
}

TEST_F(MutexTest, NamesAreCaseSensitiveAndShareOneNamespace) {
    struct Case {
        const wchar_t* held;
        const wchar_t* asked;
        DWORD error;
    } cases[] = {
        {L"Name", L"Name", ERROR_ALREADY_EXISTS},
        {L"Name", L"name", ERROR_SUCCESS},
        {L"Name", L"Local\\Name", ERROR_ALREADY_EXISTS},
        {L"Name", L"Global\\Name", ERROR_ALREADY_EXISTS},
        {L"Name", L"Other", ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        HANDLE held = Create(c.held, &error);
        ASSERT_NE(held, nullptr);
        HANDLE asked = Create(c.asked, &error);
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(error, c.error) << static_cast<int>(c.asked[0]);
        CloseHandle(asked);
        CloseHandle(held);
    }
}

TEST_F(MutexTest, RefusesNamesItCannotKeep) {
    std::wstring longest(63, L'x'), tooLong(64, L'x');
    struct Case {
        std::wstring name;
        DWORD error;
    } cases[] = {
        {longest, ERROR_SUCCESS},
        {tooLong, ERROR_FILENAME_EXCED_RANGE},
        {L"a\\b", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        HANDLE handle = Create(c.name.c_str(), &error);
        EXPECT_EQ(error, c.error) << c.name.size();
        EXPECT_EQ(handle != nullptr, c.error == ERROR_SUCCESS);
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
}

TEST_F(MutexTest, UnnamedMutexesAreAlwaysNew) {
    DWORD error = 0;
    HANDLE a = Create(nullptr, &error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = Create(nullptr, &error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_FALSE(CloseHandle(a));
}

TEST_F(MutexTest, AStaleObjectFileFromADeadProcessIsNew) {
    // A process that died left its lock file behind; no handle holds it any more.
    std::filesystem::path stale = machine.root() / "objects" / "00530074";
    { std::ofstream(stale) << "Mutex"; }
    DWORD error = 0;
    HANDLE handle = Create(L"St", &error);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(handle);
}

TEST(LocalAllocTest, ZeroedBlocksAndLocalFreeAnswers) {
    BYTE* block = static_cast<BYTE*>(LocalAlloc(LPTR, 64));
    ASSERT_NE(block, nullptr);
    BYTE zeros[64] = {};
    EXPECT_EQ(std::memcmp(block, zeros, sizeof zeros), 0);
    EXPECT_EQ(LocalFree(block), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);

    // A pointer LocalAlloc never handed out is given back, with ERROR_INVALID_HANDLE.
    alignas(16) BYTE notABlock[64] = {};
    SetLastError(kUnsetError);
    EXPECT_EQ(LocalFree(notABlock + 16), notABlock + 16);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    SetLastError(kUnsetError);
    EXPECT_EQ(LocalAlloc(0x0002 /* LMEM_MOVEABLE */, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
