// An installer package read through libmsi: its summary, its properties and the tables the
// installer's subset uses. Every table is read when the package is opened; a table the package
// lacks reads as empty.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

struct _GInputStream;

namespace zk::msi {

struct DirectoryRow {
    std::string key;
    std::string parent; // empty for a root
    std::string defaultDir;
};

struct ComponentRow {
    std::string key;
    std::string guid; // empty: an unmanaged component, never registered
    std::string directory;
    int attributes = 0;
    std::string condition;
    std::string keyPath; // a File key, or empty for the directory itself
};

struct FileRow {
    std::string key; // also the file's name inside its cabinet
    std::string component;
    std::string fileName; // "short|long" or "long"
    int attributes = 0;
    int sequence = 0;
};

struct MediaRow {
    int diskId = 0;
    int lastSequence = 0;
    std::string cabinet; // "#name" for a stream of the package, else a file beside it
};

struct SequenceRow {
    std::string action;
    std::string condition;
    int sequence = 0;
};

struct FeatureRow {
    std::string key;
    int level = 0;
};

struct FeatureConditionRow {
    std::string feature;
    int level = 0;
    std::string condition;
};

struct UpgradeRow {
    std::string upgradeCode;
    std::string versionMin;
    std::string versionMax;
    int attributes = 0;
    std::string actionProperty;
};

struct LaunchConditionRow {
    std::string condition;
    std::string description;
};

struct CreateFolderRow {
    std::string directory;
    std::string component;
};

// msidbComponentAttributes and msidbFileAttributes bits the installer looks at.
constexpr int kComponentPermanent = 0x10;
constexpr int kFileNoncompressed = 0x2000;
constexpr int kFileCompressed = 0x4000;
// Word Count summary bit: the package's files are compressed by default.
constexpr int kWordCountCompressed = 0x2;
// msidbUpgradeAttributes bits.
constexpr int kUpgradeOnlyDetect = 0x2;
constexpr int kUpgradeVersionMinInclusive = 0x100;
constexpr int kUpgradeVersionMaxInclusive = 0x200;

class Package {
public:
    // Opens `hostPath` (the package as the host sees it). A file that is not an installer
    // database, or whose tables cannot be read, gives ERROR_INSTALL_PACKAGE_INVALID.
    static UINT Open(const std::filesystem::path& hostPath, std::unique_ptr<Package>& out);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Template's platform ("Intel", "x64", ...), the package code (Revision Number), Word Count.
    const std::string& platform() const { return platform_; }
    const std::string& packageCode() const { return packageCode_; }
    int wordCount() const { return wordCount_; }

    // The Property table, in its order.
    const std::vector<std::pair<std::string, std::string>>& properties() const {
        return properties_;
    }
    std::string Property(const std::string& name) const;

    std::vector<DirectoryRow> directories;
    std::vector<ComponentRow> components;
    std::vector<FileRow> files;
    std::vector<MediaRow> media;
    std::vector<SequenceRow> executeSequence; // sorted by sequence number
    std::set<std::string> customActions;
    std::vector<FeatureRow> features;
    std::vector<std::pair<std::string, std::string>> featureComponents; // feature, component
    std::vector<FeatureConditionRow> featureConditions;
    std::vector<UpgradeRow> upgrades;
    std::vector<LaunchConditionRow> launchConditions;
    std::vector<CreateFolderRow> createFolders;

    // Whether the package has a table of this name with at least one row.
    bool HasRows(const std::string& table) const { return filledTables_.count(table) != 0; }

    // The stream `name` (an embedded cabinet), which the caller releases with g_object_unref;
    // null when the package has no such stream or it cannot be read.
    _GInputStream* OpenStream(const std::string& name) const;

private:
    struct Database;
    explicit Package(std::unique_ptr<Database> database);
    UINT Load();

    std::unique_ptr<Database> database_;
    std::string platform_;
    std::string packageCode_;
    int wordCount_ = 0;
    std::vector<std::pair<std::string, std::string>> properties_;
    std::set<std::string> filledTables_;
};

} // namespace zk::msi
