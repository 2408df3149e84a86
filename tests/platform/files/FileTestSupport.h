// Shared setup for the file and security tests: a fresh machine, Windows paths on its drive C:,
// and descriptors built with the same calls the product makes.
#pragma once

#include <string>
#include <vector>

#include <aclapi.h>
#include <windows.h>

#include "tests/support/ExplicitEntries.h"
#include "tests/support/FreshMachine.h"

namespace zktest {

// The value tests put into the last error before a call, to prove the call set it.
constexpr DWORD kUnsetError = 0xdeadbeef;

// An absolute descriptor whose access list grants each of `trustees` `mask`, with owner `owner`
// (none when null). Owns what it built.
class BuiltDescriptor {
public:
    BuiltDescriptor(const std::vector<std::vector<BYTE>>& trustees, DWORD mask,
                    const std::vector<BYTE>* owner = nullptr);
    ~BuiltDescriptor();
    BuiltDescriptor(const BuiltDescriptor&) = delete;
    BuiltDescriptor& operator=(const BuiltDescriptor&) = delete;

    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    std::vector<std::vector<BYTE>> sids_;
    std::vector<BYTE> owner_;
    PACL acl_ = nullptr;
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {};
};

class FileTest : public MachineTest {
protected:
    // The machine is made on first use; host-side setup needs its folders at once.
    void SetUp() override;

    // "C:\<relative>" with backslashes.
    static std::string Win(const std::string& relative);
    std::filesystem::path Host(const std::string& relative) const {
        return machine.DriveC(relative);
    }

    // Writes `content` into a new host file (no descriptor, no attributes: the defaults apply).
    void PutHostFile(const std::string& relative, const std::string& content = "data");

    HANDLE Open(const std::string& relative, DWORD access, DWORD share, DWORD disposition,
                SECURITY_ATTRIBUTES* attributes = nullptr, DWORD flags = FILE_ATTRIBUTE_NORMAL);

    using Entry = AccessEntry;
    // Fails the test when the entries cannot be read.
    std::vector<Entry> ExplicitEntries(const std::string& windowsPath);
};

} // namespace zktest
