// The machine's registry in one SQLite file: keys form a tree, each with its values. Every change
// runs in one transaction, and a busy timeout lets several processes share the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

struct sqlite3;

namespace zk::machine {

using KeyId = int64_t;

struct RegValue {
    std::string name; // UTF-8, as first written (names compare case-insensitively)
    DWORD type = REG_NONE;
    std::vector<uint8_t> data; // strings are UTF-16LE, as Windows keeps them
};

class RegistryStore {
public:
    // The fixed ids of the top-level keys.
    static constexpr KeyId kLocalMachine = 1;
    static constexpr KeyId kCurrentUser = 2;
    static constexpr KeyId kUsers = 3;

    // Opens an existing store. A missing file gives ERROR_CANTOPEN, a file that is not a store
    // ERROR_BADDB; neither is changed.
    static LONG Open(const std::filesystem::path& file, std::unique_ptr<RegistryStore>& out);
    // Makes a new store with only the top-level keys; `file` must not exist.
    static LONG Create(const std::filesystem::path& file, std::unique_ptr<RegistryStore>& out);

    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // Key paths are lists of names below `parent`; an empty list names `parent` itself.
    // Missing keys give ERROR_FILE_NOT_FOUND, a parent removed meanwhile ERROR_KEY_DELETED.
    LONG FindKey(KeyId parent, const std::vector<std::string>& names, KeyId& id);
    LONG CreateKey(KeyId parent, const std::vector<std::string>& names, KeyId& id, bool& created);
    LONG CheckKey(KeyId id);
    // The key's own name, as first written (the top-level keys have their long names).
    LONG KeyName(KeyId id, std::string& name);

    LONG GetValue(KeyId key, std::string_view name, RegValue& out);
    LONG SetValue(KeyId key, std::string_view name, DWORD type, const std::vector<uint8_t>& data);
    LONG DeleteValue(KeyId key, std::string_view name);
    // Deletes the key's subkeys and values, and the key itself when `includeKey`.
    LONG DeleteTree(KeyId key, bool includeKey);

    // In the order they were created.
    LONG ListValues(KeyId key, std::vector<RegValue>& out);
    LONG ListSubkeys(KeyId key, std::vector<std::string>& out);

private:
    explicit RegistryStore(sqlite3* db) : db_(db) {}
    LONG Lookup(KeyId parent, const std::string& folded, KeyId& id);

    std::mutex mutex_;
    sqlite3* db_;
};

// The store of this process's machine (Root()/registry.db), opened once per machine.
LONG MachineRegistry(std::shared_ptr<RegistryStore>& out);

} // namespace zk::machine
