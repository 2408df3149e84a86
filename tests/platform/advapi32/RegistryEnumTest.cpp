// RegEnumKeyExA and RegEnumValueA: indexes, the size rules of their buffers, and access rights.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "tests/support/FreshMachine.h"

namespace {

constexpr const char* kKey = "SOFTWARE\\ZkEnumTest";

class RegistryEnum : public zktest::MachineTest {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(key); }

    void AddSubkey(const char* name) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExA(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(sub);
    }

    HKEY key = nullptr;
};

TEST_F(RegistryEnum, SubkeysInCreationOrderThenNoMoreItems) {
    AddSubkey("Beta");
    AddSubkey("alpha");
    AddSubkey("Gamma\\Nested"); // only Gamma is a direct subkey
    const char* const expected[] = {"Beta", "alpha", "Gamma"};
    DWORD index = 0;
    for (const char* name : expected) {
        char buffer[32];
        std::memset(buffer, 'x', sizeof(buffer));
        DWORD length = sizeof(buffer);
        char className[8] = "x";
        DWORD classLength = sizeof(className);
        FILETIME written = {1, 1};
        ASSERT_EQ(RegEnumKeyExA(key, index++, buffer, &length, nullptr, className, &classLength,
                                &written),
                  ERROR_SUCCESS);
        EXPECT_STREQ(buffer, name);
        EXPECT_EQ(length, std::strlen(name));
        EXPECT_STREQ(className, "");
        EXPECT_EQ(classLength, 0u);
    }
    char buffer[32] = "untouched";
    DWORD length = sizeof(buffer);
    EXPECT_EQ(RegEnumKeyExA(key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_STREQ(buffer, "untouched");
}

TEST_F(RegistryEnum, NameBufferMustHoldTheNul) {
    AddSubkey("Four");
    const BYTE data[] = {1, 0, 0, 0};
    ASSERT_EQ(RegSetValueExA(key, "Five!", 0, REG_DWORD, data, sizeof(data)), ERROR_SUCCESS);
    struct Case {
        DWORD room;
        LSTATUS result;
    };
    for (bool values : {false, true}) {
        size_t nameLength = values ? 5 : 4;
        for (Case c : {Case{static_cast<DWORD>(nameLength), ERROR_MORE_DATA},
                       Case{static_cast<DWORD>(nameLength + 1), ERROR_SUCCESS}}) {
            SCOPED_TRACE(testing::Message() << (values ? "value" : "key") << " room " << c.room);
            char buffer[16] = "untouched";
            DWORD room = c.room;
            LSTATUS result =
                values ? RegEnumValueA(key, 0, buffer, &room, nullptr, nullptr, nullptr, nullptr)
                       : RegEnumKeyExA(key, 0, buffer, &room, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(room, c.result == ERROR_SUCCESS ? nameLength : c.room);
            if (c.result != ERROR_SUCCESS) {
                EXPECT_STREQ(buffer, "untouched");
            }
        }
    }
}

TEST_F(RegistryEnum, ValuesWithTypesAndAnsiSizes) {
    const char text[] = "h\xC3\xA9llo"; // five characters, six bytes in UTF-8
    ASSERT_EQ(
        RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
        ERROR_SUCCESS);
    const BYTE number[] = {0xc5, 0x0b, 0, 0};
    ASSERT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, number, sizeof(number)), ERROR_SUCCESS);

    char name[16];
    DWORD nameLength = sizeof(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Size query first: no data buffer.
    ASSERT_EQ(RegEnumValueA(key, 0, name, &nameLength, nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Text");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, sizeof(text));

    BYTE small[4];
    size = sizeof(small);
    nameLength = sizeof(name);
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameLength, nullptr, &type, small, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(text));

    BYTE data[16] = {};
    size = sizeof(data);
    nameLength = sizeof(name);
    ASSERT_EQ(RegEnumValueA(key, 0, name, &nameLength, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string(text, sizeof(text)));

    size = sizeof(data);
    nameLength = sizeof(name);
    ASSERT_EQ(RegEnumValueA(key, 1, name, &nameLength, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Number");
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(data, number, 4), 0);

    nameLength = sizeof(name);
    EXPECT_EQ(RegEnumValueA(key, 2, name, &nameLength, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryEnum, RefusesBadArgumentsAndMissingRights) {
    AddSubkey("Sub");
    const BYTE data[] = {1};
    ASSERT_EQ(RegSetValueExA(key, "V", 0, REG_BINARY, data, 1), ERROR_SUCCESS);
    char name[16];
    DWORD room = sizeof(name);
    DWORD reserved = 0;
    BYTE buffer[4];

    EXPECT_EQ(RegEnumKeyExA(key, 0, nullptr, &room, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &room, &reserved, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumValueA(key, 0, name, &room, nullptr, nullptr, buffer, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumValueA(key, 0, nullptr, &room, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumValueA(reinterpret_cast<HKEY>(0x1234), 0, name, &room, nullptr, nullptr,
                            nullptr, nullptr),
              ERROR_INVALID_HANDLE);

    // Subkeys need KEY_ENUMERATE_SUB_KEYS, values KEY_QUERY_VALUE.
    HKEY queryOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &queryOnly),
              ERROR_SUCCESS);
    room = sizeof(name);
    EXPECT_EQ(RegEnumKeyExA(queryOnly, 0, name, &room, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    room = sizeof(name);
    EXPECT_EQ(RegEnumValueA(queryOnly, 0, name, &room, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(queryOnly);

    HKEY enumerateOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ENUMERATE_SUB_KEYS, &enumerateOnly),
              ERROR_SUCCESS);
    room = sizeof(name);
    EXPECT_EQ(RegEnumValueA(enumerateOnly, 0, name, &room, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    room = sizeof(name);
    EXPECT_EQ(RegEnumKeyExA(enumerateOnly, 0, name, &room, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(enumerateOnly);
}

} // namespace
