#include "tests/support/FreshMachine.h"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

#include "platform/machine/Machine.h"

namespace zktest {

FreshMachine::FreshMachine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zktest-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder for a test machine");
    parent_ = pattern;
    root_ = parent_ / "machine";
    if (const char* previous = std::getenv("ZK_MACHINE")) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    setenv("ZK_MACHINE", root_.c_str(), 1);
    zk::machine::ResetForTests();
}

FreshMachine::~FreshMachine() {
    if (hadPrevious_)
        setenv("ZK_MACHINE", previous_.c_str(), 1);
    else
        unsetenv("ZK_MACHINE");
    zk::machine::ResetForTests();
    std::error_code ignored;
    std::filesystem::remove_all(parent_, ignored);
}

std::filesystem::path FreshMachine::DriveC(const std::string& relative) const {
    return root_ / "drive_c" / relative;
}

} // namespace zktest
