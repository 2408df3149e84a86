// The registry functions with Windows' semantics: results for missing keys and values, null and
// empty subkeys, predefined keys, access rights, and the sizes of strings through the A calls.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/advapi32/registry_handles.h"
#include "tests/support/FreshMachine.h"

namespace {

constexpr const char* kKey = "SOFTWARE\\Ostrel, Inc.\\ZkLauncher";

class RegistryTest : public zktest::MachineTest {
protected:
    void SetUp() override {
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
    }
    void TearDown() override { RegCloseKey(key); }

    HKEY Open(HKEY parent, const char* subKey, REGSAM access = KEY_ALL_ACCESS) {
        HKEY opened = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(parent, subKey, 0, access, &opened)) << subKey;
        return opened;
    }
    void SetString(HKEY where, const char* name, const char* text, DWORD type = REG_SZ) {
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(where, name, 0, type, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1)));
    }
    // The bytes the store holds for a value, as a W call would see them.
    size_t StoredSize(HKEY where, const char* name) {
        zk::advapi32::OpenKey open;
        EXPECT_EQ(ERROR_SUCCESS, zk::advapi32::ResolveKey(where, open));
        zk::machine::RegValue value;
        EXPECT_EQ(ERROR_SUCCESS, open.store->GetValue(open.id, name, value));
        return value.data.size();
    }

    HKEY key = nullptr;
};

TEST_F(RegistryTest, CreateReportsWhetherTheKeyIsNew) {
    HKEY first = nullptr, second = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(key, "A\\B\\C", 0, nullptr, 0, KEY_READ, nullptr,
                                             &first, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(key, "a\\b\\c\\", 0, nullptr, 0, KEY_READ, nullptr,
                                             &second, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    EXPECT_NE(first, second);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(first));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(second));
    // Without a disposition pointer, too.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(key, "D", 0, nullptr, 0, KEY_READ, nullptr, &first, nullptr));
    RegCloseKey(first);
}

TEST_F(RegistryTest, SubkeyPathsFollowWindowsRules) {
    struct Case {
        const char* subKey;
        LSTATUS open;
        LSTATUS create;
    };
    HKEY sub = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(key, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
    RegCloseKey(sub);
    const Case cases[] = {
        {"Child", ERROR_SUCCESS, ERROR_SUCCESS},
        {"CHILD\\", ERROR_SUCCESS, ERROR_SUCCESS},
        {"", ERROR_SUCCESS, ERROR_SUCCESS}, // the key itself, again
        {nullptr, ERROR_SUCCESS, ERROR_INVALID_PARAMETER},
        {"\\Child", ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
        {"Child\\\\Deeper", ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
        {"Missing", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        const char* label = c.subKey ? c.subKey : "(null)";
        HKEY opened = nullptr;
        EXPECT_EQ(c.open, RegOpenKeyExA(key, c.subKey, 0, KEY_READ, &opened)) << label;
        if (opened != nullptr) {
            EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(opened)) << label;
        }
        HKEY created = nullptr;
        EXPECT_EQ(c.create, RegCreateKeyExA(key, c.subKey, 0, nullptr, 0, KEY_READ, nullptr,
                                            &created, nullptr))
            << label;
        if (created != nullptr) {
            EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(created)) << label;
        }
    }
}

TEST_F(RegistryTest, HandlesAreCheckedAndPredefinedKeysNeedNoClosing) {
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, nullptr));
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x4444));
    HKEY out = nullptr;
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA(bogus, "x", 0, KEY_READ, &out));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(bogus));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(nullptr));

    HKEY closed = Open(HKEY_LOCAL_MACHINE, kKey);
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(closed));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(closed));
    DWORD size = 4;
    DWORD data = 0;
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExA(closed, "x", nullptr, nullptr,
                                                     reinterpret_cast<BYTE*>(&data), &size));

    for (HKEY predefined : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT})
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(predefined));
    // Still usable after the "close".
    RegCloseKey(Open(HKEY_LOCAL_MACHINE, "SOFTWARE"));
}

TEST_F(RegistryTest, ClassesRootIsTheMachinesClassesKey) {
    HKEY classes = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, ".zktest", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &classes, nullptr));
    RegCloseKey(classes);
    RegCloseKey(Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.ZKTEST"));
}

TEST_F(RegistryTest, NoNewKeysRightBelowTheHiveLists) {
    HKEY created = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "ZkNewHive", 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, &created, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(HKEY_USERS, "S-1-5-99\\x", 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, &created, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "ZkUserKey", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &created, nullptr));
    RegCloseKey(created);
}

TEST_F(RegistryTest, MissingValuesAndArgumentErrors) {
    DWORD data = 0, size = sizeof data, type = 0;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "launcher_log_level", nullptr, &type,
                                                     reinterpret_cast<BYTE*>(&data), &size));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size));
    DWORD reserved = 0;
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegQueryValueExA(key, "x", &reserved, &type, nullptr, &size));
    SetString(key, "x", "1");
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegQueryValueExA(key, "x", nullptr, &type, reinterpret_cast<BYTE*>(&data), nullptr));
    EXPECT_EQ(ERROR_NOACCESS, RegSetValueExA(key, "y", 0, REG_BINARY, nullptr, 4));
    // A failed open or create leaves no handle behind.
    HKEY missing = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xdeadbeef));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(key, "NoSuchKey", 0, KEY_READ, &missing));
    EXPECT_EQ(nullptr, missing);
    missing = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xdeadbeef));
    EXPECT_EQ(ERROR_BAD_PATHNAME,
              RegCreateKeyExA(key, "\\x", 0, nullptr, 0, KEY_READ, nullptr, &missing, nullptr));
    EXPECT_EQ(nullptr, missing);
}

TEST_F(RegistryTest, DwordRoundTripWithTypeAndSize) {
    const DWORD status = 0xbc5;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Zk.InstallStatus", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&status), sizeof status));
    DWORD data = 0, size = sizeof data, type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "ZK.INSTALLSTATUS", nullptr, &type,
                                              reinterpret_cast<BYTE*>(&data), &size));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    EXPECT_EQ(status, data);
    EXPECT_EQ(4u, size);
    // Size only, and type only.
    size = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "Zk.InstallStatus", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(4u, size);
    type = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "Zk.InstallStatus", nullptr, &type, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
}

TEST_F(RegistryTest, StringSizesThroughTheAnsiCalls) {
    struct Case {
        const char* text;
        DWORD ansiSize;  // what RegQueryValueExA reports: the UTF-8 bytes and the NUL
        size_t wideSize; // what Windows keeps: UTF-16 code units and the NUL
    };
    const Case cases[] = {
        {"", 1, 2},
        {"1.3.1", 6, 12},
        {"h\xc3\xa9llo", 7, 12},    // é: two bytes in UTF-8, one code unit
        {"\xf0\x9f\x94\x92", 5, 6}, // a lock symbol: four bytes, a surrogate pair
    };
    for (const Case& c : cases) {
        SetString(key, "Text", c.text);
        EXPECT_EQ(c.wideSize, StoredSize(key, "Text")) << c.text;
        DWORD size = 0, type = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size));
        EXPECT_EQ(c.ansiSize, size) << c.text;

        char small[2] = {'#', '#'};
        size = c.ansiSize - 1;
        if (size > 0) {
            EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "Text", nullptr, &type,
                                                        reinterpret_cast<BYTE*>(small), &size))
                << c.text;
            EXPECT_EQ(c.ansiSize, size) << c.text;
            EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
        }
        char exact[16];
        std::memset(exact, '#', sizeof exact);
        size = c.ansiSize;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Text", nullptr, &type,
                                                  reinterpret_cast<BYTE*>(exact), &size));
        EXPECT_EQ(c.ansiSize, size);
        EXPECT_STREQ(c.text, exact);
        EXPECT_EQ('#', exact[c.ansiSize]) << "wrote past the value";
    }
}

TEST_F(RegistryTest, StringTypesKeepTheirTypeAndUnterminatedDataStaysSo) {
    SetString(key, "Path", "%SystemRoot%\\x", REG_EXPAND_SZ);
    const char multi[] = "one\0two\0";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "List", 0, REG_MULTI_SZ,
                                            reinterpret_cast<const BYTE*>(multi), sizeof multi));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3));
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    };
    const Case cases[] = {
        {"Path", REG_EXPAND_SZ, std::string("%SystemRoot%\\x\0", 15)},
        {"List", REG_MULTI_SZ, std::string(multi, sizeof multi)},
        {"Bare", REG_SZ, "abc"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        DWORD size = sizeof buffer, type = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, c.name, nullptr, &type,
                                                  reinterpret_cast<BYTE*>(buffer), &size));
        EXPECT_EQ(c.type, type) << c.name;
        EXPECT_EQ(c.bytes, std::string(buffer, size)) << c.name;
    }
    EXPECT_EQ(6u, StoredSize(key, "Bare"));
}

TEST_F(RegistryTest, TheDefaultValueHasTheEmptyName) {
    SetString(key, nullptr, "default");
    char buffer[16];
    DWORD size = sizeof buffer;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size));
    EXPECT_STREQ("default", buffer);
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced) {
    HKEY reader = Open(HKEY_LOCAL_MACHINE, kKey, KEY_READ);
    HKEY writer = Open(HKEY_LOCAL_MACHINE, kKey, KEY_WRITE);
    HKEY generic = Open(HKEY_LOCAL_MACHINE, kKey, GENERIC_READ);
    const DWORD one = 1;
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegSetValueExA(reader, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4));
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExA(writer, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4));
    DWORD size = 4, data = 0;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExA(writer, "v", nullptr, nullptr,
                                                    reinterpret_cast<BYTE*>(&data), &size));
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(generic, "v", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(&data), &size));
    HKEY sub = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegCreateKeyExA(reader, "New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteTreeA(reader, nullptr));
    for (HKEY h : {reader, writer, generic})
        RegCloseKey(h);
}

TEST_F(RegistryTest, DeleteTreeWithAndWithoutSubkey) {
    HKEY sub = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(key, "Sub\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &sub, nullptr));
    SetString(sub, "v", "x");
    SetString(key, "top", "y");

    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteTreeA(key, "Missing"));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(key, "SUB"));
    HKEY gone = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(key, "Sub", 0, KEY_READ, &gone));
    DWORD size = 0;
    // A handle to a deleted key stays a handle, but the key is gone.
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExA(sub, "v", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(sub));
    // The value of the key itself is untouched.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "top", nullptr, nullptr, nullptr, &size));

    // Without a subkey: the key's values and subkeys go, the key stays.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(key, "Again", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr));
    RegCloseKey(sub);
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(key, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "top", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(key, "Again", 0, KEY_READ, &gone));
    RegCloseKey(Open(HKEY_LOCAL_MACHINE, kKey));

    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteTreeA(HKEY_LOCAL_MACHINE, ""));
}

TEST_F(RegistryTest, EachMachineHasItsOwnRegistry) {
    SetString(key, "Marker", "first");
    zktest::FreshMachine other; // ZK_MACHINE now names a second machine
    HKEY there = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &there));
}

} // namespace
