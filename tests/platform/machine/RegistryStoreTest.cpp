// The registry's SQLite store: damaged files refused untouched, names compared ignoring case,
// outside text kept as data, and several processes writing at once.
#include <fstream>
#include <iterator>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "platform/machine/RegistryStore.h"
#include "tests/support/ForkedChildren.h"
#include "tests/support/FreshMachine.h"

namespace {

namespace fs = std::filesystem;
using zk::machine::KeyId;
using zk::machine::RegistryStore;
using zk::machine::RegValue;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RegistryStoreTest : public zktest::MachineTest {
protected:
    void SetUp() override {
        file = machine.root().parent_path() / "store.db";
        ASSERT_EQ(ERROR_SUCCESS, RegistryStore::Create(file, store));
    }
    fs::path file;
    std::unique_ptr<RegistryStore> store;
};

TEST_F(RegistryStoreTest, DamagedFilesAreRefusedAndLeftAsTheyWere) {
    fs::path damaged = machine.root().parent_path() / "damaged.db";
    std::string headerOnly = ReadAll(file).substr(0, 100); // a store cut after its header
    auto makeForeignDatabase = [&] {
        sqlite3* db = nullptr;
        sqlite3_open(damaged.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE other(x); INSERT INTO other VALUES (1);", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        LONG error;
    };
    const Case cases[] = {
        {"empty file", [&] { std::ofstream(damaged, std::ios::binary); }, ERROR_BADDB},
        {"text", [&] { std::ofstream(damaged, std::ios::binary) << "not a registry at all"; },
         ERROR_BADDB},
        {"cut short", [&] { std::ofstream(damaged, std::ios::binary) << headerOnly; }, ERROR_BADDB},
        {"another database", makeForeignDatabase, ERROR_BADDB},
    };
    for (const Case& c : cases) {
        fs::remove(damaged);
        c.make();
        std::string before = ReadAll(damaged);
        std::unique_ptr<RegistryStore> opened;
        EXPECT_EQ(c.error, RegistryStore::Open(damaged, opened)) << c.what;
        EXPECT_EQ(nullptr, opened) << c.what;
        EXPECT_EQ(before, ReadAll(damaged)) << c.what;
    }
    std::unique_ptr<RegistryStore> opened;
    EXPECT_EQ(ERROR_CANTOPEN,
              RegistryStore::Open(machine.root().parent_path() / "none.db", opened));
}

TEST_F(RegistryStoreTest, KeyNamesIgnoreCaseAndKeepTheirFirstSpelling) {
    KeyId created = 0, found = 0;
    bool isNew = false;
    ASSERT_EQ(ERROR_SUCCESS, store->CreateKey(RegistryStore::kLocalMachine,
                                              {"SOFTWARE", "Ostrel, Inc."}, created, isNew));
    EXPECT_TRUE(isNew);
    KeyId again = 0;
    ASSERT_EQ(ERROR_SUCCESS, store->CreateKey(RegistryStore::kLocalMachine,
                                              {"software", "OSTREL, INC."}, again, isNew));
    EXPECT_FALSE(isNew);
    EXPECT_EQ(created, again);
    ASSERT_EQ(ERROR_SUCCESS,
              store->FindKey(RegistryStore::kLocalMachine, {"Software", "ostrel, inc."}, found));
    EXPECT_EQ(created, found);
    std::string name;
    ASSERT_EQ(ERROR_SUCCESS, store->KeyName(found, name));
    EXPECT_EQ("Ostrel, Inc.", name);

    // Beyond ASCII too, as Windows compares in upper case.
    ASSERT_EQ(ERROR_SUCCESS, store->CreateKey(created, {"Ärger"}, again, isNew));
    EXPECT_EQ(ERROR_SUCCESS, store->FindKey(created, {"ärger"}, found));
    EXPECT_EQ(again, found);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, store->FindKey(created, {"Arger"}, found));
}

TEST_F(RegistryStoreTest, ValueNamesIgnoreCaseAndRewritingKeepsSpellingAndOrder) {
    KeyId key = 0;
    bool isNew = false;
    ASSERT_EQ(ERROR_SUCCESS,
              store->CreateKey(RegistryStore::kLocalMachine, {"SOFTWARE"}, key, isNew));
    ASSERT_EQ(ERROR_SUCCESS, store->SetValue(key, "Zk.InstallStatus", REG_DWORD, {1, 0, 0, 0}));
    ASSERT_EQ(ERROR_SUCCESS, store->SetValue(key, "Second", REG_BINARY, {9}));
    ASSERT_EQ(ERROR_SUCCESS, store->SetValue(key, "ZK.INSTALLSTATUS", REG_DWORD, {2, 0, 0, 0}));
    std::vector<RegValue> values;
    ASSERT_EQ(ERROR_SUCCESS, store->ListValues(key, values));
    ASSERT_EQ(2u, values.size());
    EXPECT_EQ("Zk.InstallStatus", values[0].name);
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0}), values[0].data);
    EXPECT_EQ("Second", values[1].name);
    EXPECT_EQ(ERROR_SUCCESS, store->DeleteValue(key, "second"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, store->DeleteValue(key, "second"));
    RegValue value;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, store->GetValue(key, "Second", value));
}

TEST_F(RegistryStoreTest, NamesThatLookLikeSqlAreStoredAsText) {
    const std::string hostile = "x'); DROP TABLE reg_keys; --";
    KeyId key = 0, found = 0;
    bool isNew = false;
    ASSERT_EQ(ERROR_SUCCESS,
              store->CreateKey(RegistryStore::kLocalMachine, {"SOFTWARE", hostile}, key, isNew));
    ASSERT_EQ(ERROR_SUCCESS, store->SetValue(key, hostile, REG_BINARY, {'\'', 0, '"'}));
    ASSERT_EQ(ERROR_SUCCESS,
              store->FindKey(RegistryStore::kLocalMachine, {"SOFTWARE", hostile}, found));
    EXPECT_EQ(key, found);
    RegValue value;
    ASSERT_EQ(ERROR_SUCCESS, store->GetValue(key, hostile, value));
    EXPECT_EQ(hostile, value.name);
    EXPECT_EQ((std::vector<uint8_t>{'\'', 0, '"'}), value.data);
}

TEST_F(RegistryStoreTest, DeletingATreeRemovesEverythingBelowAndMarksItDeleted) {
    KeyId top = 0, middle = 0, leaf = 0, sibling = 0;
    bool isNew = false;
    ASSERT_EQ(ERROR_SUCCESS,
              store->CreateKey(RegistryStore::kLocalMachine, {"SOFTWARE", "Top"}, top, isNew));
    ASSERT_EQ(ERROR_SUCCESS, store->CreateKey(top, {"Middle", "Leaf"}, leaf, isNew));
    ASSERT_EQ(ERROR_SUCCESS, store->FindKey(top, {"Middle"}, middle));
    ASSERT_EQ(ERROR_SUCCESS, store->CreateKey(RegistryStore::kLocalMachine, {"SOFTWARE", "Sibling"},
                                              sibling, isNew));
    ASSERT_EQ(ERROR_SUCCESS, store->SetValue(top, "v", REG_BINARY, {1}));
    ASSERT_EQ(ERROR_SUCCESS, store->SetValue(leaf, "v", REG_BINARY, {2}));

    ASSERT_EQ(ERROR_SUCCESS, store->DeleteTree(top, false));
    EXPECT_EQ(ERROR_SUCCESS, store->CheckKey(top));
    EXPECT_EQ(ERROR_KEY_DELETED, store->CheckKey(middle));
    EXPECT_EQ(ERROR_KEY_DELETED, store->CheckKey(leaf));
    std::vector<RegValue> values;
    ASSERT_EQ(ERROR_SUCCESS, store->ListValues(top, values));
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(ERROR_KEY_DELETED, store->SetValue(leaf, "v", REG_BINARY, {3}));
    KeyId revived = 0;
    EXPECT_EQ(ERROR_KEY_DELETED, store->CreateKey(middle, {"Again"}, revived, isNew));

    ASSERT_EQ(ERROR_SUCCESS, store->DeleteTree(top, true));
    EXPECT_EQ(ERROR_KEY_DELETED, store->CheckKey(top));
    EXPECT_EQ(ERROR_SUCCESS, store->CheckKey(sibling));
    EXPECT_EQ(ERROR_ACCESS_DENIED, store->DeleteTree(RegistryStore::kLocalMachine, true));
}

TEST_F(RegistryStoreTest, SeveralProcessesWritingAtOnceLoseNothing) {
    const int kProcesses = 6, kValuesEach = 40;
    ASSERT_NO_FATAL_FAILURE(zktest::RunInChildren(kProcesses, [&](int p) {
        std::unique_ptr<RegistryStore> own;
        bool ok = RegistryStore::Open(file, own) == ERROR_SUCCESS;
        KeyId key = 0;
        bool isNew = false;
        // All share the parent key, so creations race as well as writes.
        ok = ok && own->CreateKey(RegistryStore::kLocalMachine,
                                  {"SOFTWARE", "Shared", "P" + std::to_string(p)}, key,
                                  isNew) == ERROR_SUCCESS;
        for (int i = 0; ok && i < kValuesEach; ++i)
            ok = own->SetValue(key, "v" + std::to_string(i), REG_DWORD,
                               {static_cast<uint8_t>(i), 0, 0, 0}) == ERROR_SUCCESS;
        return ok;
    }));
    KeyId shared = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              store->FindKey(RegistryStore::kLocalMachine, {"SOFTWARE", "Shared"}, shared));
    std::vector<std::string> subkeys;
    ASSERT_EQ(ERROR_SUCCESS, store->ListSubkeys(shared, subkeys));
    EXPECT_EQ(static_cast<size_t>(kProcesses), subkeys.size());
    for (const std::string& name : subkeys) {
        KeyId key = 0;
        ASSERT_EQ(ERROR_SUCCESS, store->FindKey(shared, {name}, key));
        std::vector<RegValue> values;
        ASSERT_EQ(ERROR_SUCCESS, store->ListValues(key, values));
        EXPECT_EQ(static_cast<size_t>(kValuesEach), values.size()) << name;
    }
}

} // namespace
