// A fresh simulated machine for one test: a new root under a temporary folder, named by
// ZK_MACHINE for this process and for the programs the test starts. Removed afterwards.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace zktest {

class FreshMachine {
public:
    FreshMachine();
    ~FreshMachine();
    FreshMachine(const FreshMachine&) = delete;
    FreshMachine& operator=(const FreshMachine&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The host path of a file on C:, for example DriveC("Windows/Temp").
    std::filesystem::path DriveC(const std::string& relative) const;

private:
    std::filesystem::path parent_;
    std::filesystem::path root_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// A test fixture that gives each test its own machine.
class MachineTest : public ::testing::Test {
protected:
    FreshMachine machine;
};

} // namespace zktest
