#include "platform/msi/InstallSession.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <libgcab.h>

#include "platform/hypervisor/VmFiles.h"
#include "platform/hypervisor/VmLog.h"
#include "platform/machine/Text.h"
#include "platform/msi/Cabinet.h"
#include "platform/msi/CommandLine.h"
#include "platform/msi/Condition.h"
#include "platform/msi/Folders.h"
#include "platform/msi/InstallJournal.h"
#include "platform/msi/InstallerPaths.h"
#include "platform/msi/InstallerRegistry.h"
#include "platform/msi/Package.h"
#include "platform/msi/ProductRegistry.h"
#include "platform/msi/StandardActions.h"

namespace zk::msi {

namespace {

constexpr int kReturnSuccess = 1;
constexpr int kReturnFailure = 3;
// INSTALLSTATE numbers that conditions see for components and features.
constexpr int kStateUnknown = -1;
constexpr int kStateAbsent = 2;
constexpr int kStateLocal = 3;

struct PlannedFile {
    std::string key; // the entry name in its cabinet
    std::string target;
    const MediaRow* media = nullptr;
};

// "1.2.3.4" -> "1.2.3": Windows Installer keeps three fields of a product version.
std::string ThreeFieldVersion(const std::string& version) {
    size_t dots = 0;
    for (size_t i = 0; i < version.size(); ++i) {
        if (version[i] == '.' && ++dots == 3)
            return version.substr(0, i);
    }
    return version;
}

bool StartsWithLetter(const std::string& value, char letter) {
    return !value.empty() && std::toupper(static_cast<unsigned char>(value[0])) == letter;
}

std::string EnvironmentValue(std::string_view name) {
    std::string reference = "%" + std::string(name) + "%";
    char value[1024] = {};
    DWORD length = ExpandEnvironmentStringsA(reference.c_str(), value, sizeof(value));
    if (length == 0 || length > sizeof(value) || reference == value)
        return {};
    return value;
}

// libmsi, libgsf and libgcab report a damaged package on standard error, with host paths; the
// installer reports it in its own words instead.
class QuietLibraries {
public:
    QuietLibraries() : previous_(g_log_set_default_handler(Discard, nullptr)) {}
    ~QuietLibraries() { g_log_set_default_handler(previous_, nullptr); }
    QuietLibraries(const QuietLibraries&) = delete;
    QuietLibraries& operator=(const QuietLibraries&) = delete;

private:
    static void Discard(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
    GLogFunc previous_;
};

class Installation : public ConditionContext {
public:
    Installation(const std::string& packagePath, const std::string& commandLine,
                 INSTALLUILEVEL uiLevel, VerboseLog& log)
        : packagePath_(packagePath), commandLine_(commandLine), uiLevel_(uiLevel), log_(log) {}

    UINT Run() {
        UINT result = Prepare();
        if (result == ERROR_SUCCESS)
            result = RunSequence();
        if (journal_) {
            if (result != ERROR_SUCCESS)
                log_.Note("Rolling back the installation: the machine keeps no part of it.");
            journal_.reset(); // rolls back unless committed
        }
        if (result == ERROR_SUCCESS)
            result = RestartResult();
        if (propertiesReady_)
            log_.Properties(properties_);
        Conclude(result);
        return result;
    }

    // ConditionContext
    std::string Property(std::string_view name) const override {
        auto it = properties_.find(std::string(name));
        return it == properties_.end() ? std::string() : it->second;
    }
    std::string Environment(std::string_view name) const override { return EnvironmentValue(name); }
    int ComponentAction(std::string_view component) const override {
        return !maintenance_ && selectedComponents_.count(std::string(component)) != 0
                   ? kStateLocal
                   : kStateUnknown;
    }
    int ComponentState(std::string_view component) const override {
        return maintenance_ && selectedComponents_.count(std::string(component)) != 0
                   ? kStateLocal
                   : kStateAbsent;
    }
    int FeatureAction(std::string_view feature) const override {
        return !maintenance_ && selectedFeatures_.count(std::string(feature)) != 0 ? kStateLocal
                                                                                   : kStateUnknown;
    }
    int FeatureState(std::string_view feature) const override {
        return maintenance_ && selectedFeatures_.count(std::string(feature)) != 0 ? kStateLocal
                                                                                  : kStateAbsent;
    }

private:
    UINT Fail(const std::string& problem, UINT code = ERROR_INSTALL_FAILURE) {
        log_.Note(problem);
        return code;
    }

    ConditionResult Evaluate(const std::string& condition) const {
        return EvaluateCondition(condition, *this);
    }

    UINT Prepare() {
        std::vector<PropertySetting> settings;
        if (ParseCommandLine(commandLine_, settings) != ERROR_SUCCESS)
            return Fail("The command line is not a list of PROPERTY=value settings.",
                        ERROR_INVALID_COMMAND_LINE);

        log_.Note("Original package ==> " + packagePath_);
        std::filesystem::path host;
        std::error_code ec;
        if (HostPath(packagePath_, false, host) != ERROR_SUCCESS ||
            !std::filesystem::is_regular_file(host, ec))
            return Fail("The installation package " + packagePath_ + " cannot be opened.",
                        ERROR_INSTALL_PACKAGE_OPEN_FAILED);
        packageHost_ = host;
        if (Package::Open(host, package_) != ERROR_SUCCESS)
            return Fail("The installation package " + packagePath_ +
                            " is not a valid Windows Installer package.",
                        ERROR_INSTALL_PACKAGE_INVALID);

        UINT result = ReadProduct();
        if (result != ERROR_SUCCESS)
            return result;
        PackagePlatform platform;
        if (PlatformOf(package_->platform(), platform) != ERROR_SUCCESS)
            return Fail("The package's platform '" + package_->platform() +
                            "' is not supported on this machine.",
                        ERROR_INSTALL_PLATFORM_UNSUPPORTED);

        BuildProperties(platform, settings);
        if ((result = CheckInstalledState()) != ERROR_SUCCESS)
            return result;
        if ((result = ResolveTargets()) != ERROR_SUCCESS)
            return result;
        if ((result = SelectFeatures()) != ERROR_SUCCESS)
            return result;
        if (!maintenance_ && (result = PlanFiles()) != ERROR_SUCCESS)
            return result;
        FindRelatedProducts();
        return CheckSequence();
    }

    UINT ReadProduct() {
        productCode_ = package_->Property("ProductCode");
        upgradeCode_ = package_->Property("UpgradeCode");
        productName_ = package_->Property("ProductName");
        productVersion_ = package_->Property("ProductVersion");
        manufacturer_ = package_->Property("Manufacturer");
        productLanguage_ = package_->Property("ProductLanguage");
        std::optional<std::string> canonical = CanonicalGuid(productCode_);
        if (!canonical || productName_.empty() || manufacturer_.empty() ||
            !PackedVersion(ThreeFieldVersion(productVersion_)) ||
            (!upgradeCode_.empty() && !IsGuid(upgradeCode_)))
            return Fail("The package lacks a valid ProductCode, ProductName, ProductVersion, "
                        "Manufacturer or UpgradeCode.",
                        ERROR_INSTALL_PACKAGE_INVALID);
        productCode_ = *canonical;
        packedProduct_ = *PackGuid(productCode_);
        knowsProduct_ = true;
        log_.Note("Product Code: " + productCode_);
        log_.Note("Product Version: " + productVersion_);
        log_.Note("Product Name: " + productName_);
        log_.Note("Manufacturer: " + manufacturer_);
        return ERROR_SUCCESS;
    }

    void BuildProperties(PackagePlatform platform, const std::vector<PropertySetting>& settings) {
        for (const auto& [name, value] : package_->properties())
            properties_[name] = value;
        std::string windows = EnvironmentValue("SystemRoot");
        std::string programFiles = EnvironmentValue("ProgramFiles");
        for (const auto& [name, value] :
             StandardFolders(platform, windows.empty() ? "C:\\Windows" : windows,
                             programFiles.empty() ? "C:\\Program Files" : programFiles))
            properties_[name] = value;
        const std::pair<const char*, const char*> kMachine[] = {
            {"VersionNT", "603"},    {"VersionNT64", "603"},  {"WindowsBuild", "9600"},
            {"Msix64", "6"},         {"Privileged", "1"},     {"AdminUser", "1"},
            {"LogonUser", "SYSTEM"}, {"UserSID", "S-1-5-18"}, {"ALLUSERS", "1"},
        };
        for (const auto& [name, value] : kMachine)
            properties_[name] = value;
        properties_["OriginalDatabase"] = packagePath_;
        properties_["DATABASE"] = packagePath_;
        properties_["SourceDir"] = WindowsParent(packagePath_);
        properties_["SOURCEDIR"] = WindowsParent(packagePath_);
        log_.HideProperties(Property("MsiHiddenProperties"));
        for (const PropertySetting& setting : settings)
            properties_[setting.name] = setting.value;
        // A hidden list given on the command line hides as well.
        log_.HideProperties(Property("MsiHiddenProperties"));
        log_.CommandLine(settings);
        for (const PropertySetting& setting : settings)
            log_.PropertyChange(setting.name, setting.value);
        propertiesReady_ = true;
    }

    // The same product from the same package runs in maintenance and changes nothing; from any
    // other package it is another version of an installed product.
    UINT CheckInstalledState() {
        bool installed = KeyExists(InstallPropertiesKey(packedProduct_));
        if (!installed && !KeyExists(ProductKey(packedProduct_)))
            return ERROR_SUCCESS;
        if (installed) {
            std::optional<std::string> cached =
                ReadString(InstallPropertiesKey(packedProduct_), "LocalPackage");
            std::filesystem::path host;
            std::unique_ptr<Package> earlier;
            if (cached && HostPath(*cached, false, host) == ERROR_SUCCESS &&
                Package::Open(host, earlier) == ERROR_SUCCESS &&
                zk::machine::NamesEqual(earlier->packageCode(), package_->packageCode())) {
                maintenance_ = true;
                properties_["Installed"] = "1";
                properties_["ProductState"] = "5";
                log_.Note("The product is already installed from this package: nothing to "
                          "change.");
                return ERROR_SUCCESS;
            }
        }
        return Fail("Another version of this product is already installed. Installation of this "
                    "version cannot continue.",
                    ERROR_PRODUCT_VERSION);
    }

    UINT ResolveTargets() {
        std::string problem;
        auto property = [this](const std::string& name) { return Property(name); };
        if (ResolveDirectories(package_->directories, property, targets_, problem) != ERROR_SUCCESS)
            return Fail("Directory table: " + problem);
        for (const auto& [key, target] : targets_)
            properties_[key] = target;
        return ERROR_SUCCESS;
    }

    UINT SelectFeatures() {
        int installLevel = 1;
        std::string level = Property("INSTALLLEVEL");
        if (!level.empty())
            std::from_chars(level.data(), level.data() + level.size(), installLevel);
        std::map<std::string, int> levels;
        for (const FeatureRow& feature : package_->features)
            levels[feature.key] = feature.level;
        for (const FeatureConditionRow& row : package_->featureConditions) {
            ConditionResult result = Evaluate(row.condition);
            if (result == ConditionResult::Error)
                return Fail("The condition of feature " + row.feature + " cannot be read.");
            if (result == ConditionResult::True && levels.count(row.feature) != 0)
                levels[row.feature] = row.level;
        }
        for (const auto& [feature, featureLevel] : levels) {
            if (featureLevel >= 1 && featureLevel <= installLevel)
                selectedFeatures_.insert(feature);
        }
        for (const auto& [feature, component] : package_->featureComponents) {
            if (selectedFeatures_.count(feature) != 0)
                selectedComponents_.insert(component);
        }
        for (const ComponentRow& component : package_->components) {
            if (selectedComponents_.count(component.key) == 0)
                continue;
            ConditionResult result = Evaluate(component.condition);
            if (result == ConditionResult::Error)
                return Fail("The condition of component " + component.key + " cannot be read.");
            if (result == ConditionResult::False)
                selectedComponents_.erase(component.key);
        }
        return ERROR_SUCCESS;
    }

    const ComponentRow* FindComponent(const std::string& key) const {
        for (const ComponentRow& component : package_->components) {
            if (component.key == key)
                return &component;
        }
        return nullptr;
    }

    UINT CheckWritable(const std::string& target) {
        std::filesystem::path host;
        if (HostPath(target.substr(0, 3), true, host) != ERROR_SUCCESS)
            return Fail("The target " + target + " is on a drive that cannot be written.");
        return ERROR_SUCCESS;
    }

    UINT PlanFiles() {
        std::vector<const MediaRow*> media;
        for (const MediaRow& row : package_->media)
            media.push_back(&row);
        std::sort(media.begin(), media.end(), [](const MediaRow* a, const MediaRow* b) {
            return a->lastSequence < b->lastSequence;
        });
        bool compressedPackage = (package_->wordCount() & kWordCountCompressed) != 0;
        std::set<std::string> targets;
        for (const FileRow& file : package_->files) {
            if (selectedComponents_.count(file.component) == 0)
                continue;
            const ComponentRow* component = FindComponent(file.component);
            if (component == nullptr || targets_.count(component->directory) == 0)
                return Fail("File " + file.key + " belongs to no component with a directory.");
            std::string_view name = file.fileName;
            for (size_t bar = 0; bar != std::string_view::npos;) {
                bar = name.find('|');
                if (!IsSafeName(name.substr(0, bar)))
                    return Fail("File " + file.key + " has an unsafe name '" + file.fileName +
                                "'.");
                if (bar != std::string_view::npos)
                    name.remove_prefix(bar + 1);
            }
            PlannedFile planned;
            planned.key = file.key;
            planned.target = targets_[component->directory] + LongName(file.fileName);
            if (!targets.insert(zk::machine::FoldName(planned.target)).second)
                return Fail("Two files of the package go to " + planned.target + ".");
            bool compressed = (file.attributes & kFileCompressed) != 0 ||
                              (compressedPackage && (file.attributes & kFileNoncompressed) == 0);
            for (const MediaRow* row : media) {
                if (row->lastSequence >= file.sequence) {
                    planned.media = row;
                    break;
                }
            }
            if (!compressed || planned.media == nullptr || planned.media->cabinet.empty())
                return Fail("File " + file.key +
                            " is not in a cabinet; uncompressed sources are not supported.");
            UINT result = CheckWritable(planned.target);
            if (result != ERROR_SUCCESS)
                return result;
            files_.push_back(planned);
        }
        for (const CreateFolderRow& row : package_->createFolders) {
            if (selectedComponents_.count(row.component) == 0)
                continue;
            if (targets_.count(row.directory) == 0)
                return Fail("CreateFolder names the unknown directory " + row.directory + ".");
            UINT result = CheckWritable(targets_[row.directory]);
            if (result != ERROR_SUCCESS)
                return result;
            folders_.push_back(targets_[row.directory]);
        }
        return ERROR_SUCCESS;
    }

    // Related products of each Upgrade row, in its ActionProperty as Windows Installer sets it.
    void FindRelatedProducts() {
        bool inSequence =
            std::any_of(package_->executeSequence.begin(), package_->executeSequence.end(),
                        [](const SequenceRow& row) { return row.action == "FindRelatedProducts"; });
        if (!inSequence)
            return;
        for (const UpgradeRow& row : package_->upgrades) {
            std::optional<std::string> packedUpgrade = PackGuid(row.upgradeCode);
            if (!packedUpgrade || row.actionProperty.empty())
                continue;
            std::optional<DWORD> minimum = PackedVersion(ThreeFieldVersion(row.versionMin));
            std::optional<DWORD> maximum = PackedVersion(ThreeFieldVersion(row.versionMax));
            std::string found;
            for (const std::string& packed : ValueNames(UpgradeCodeKey(*packedUpgrade))) {
                std::optional<std::string> product = UnpackGuid(packed);
                if (!product || *product == productCode_ ||
                    !KeyExists(InstallPropertiesKey(packed)))
                    continue;
                std::optional<DWORD> version = ReadDword(InstallPropertiesKey(packed), "Version");
                if (!version)
                    continue;
                if (minimum &&
                    (row.attributes & kUpgradeVersionMinInclusive ? *version < *minimum
                                                                  : *version <= *minimum))
                    continue;
                if (maximum &&
                    (row.attributes & kUpgradeVersionMaxInclusive ? *version > *maximum
                                                                  : *version >= *maximum))
                    continue;
                log_.Note("FindRelatedProducts: Found application: " + *product);
                found += (found.empty() ? "" : ";") + *product;
            }
            if (!found.empty())
                properties_[row.actionProperty] = found;
        }
    }

    // Everything the sequence would run is checked before it starts, so that a package needing
    // more than this installer does fails before the first change.
    UINT CheckSequence() {
        for (const SequenceRow& row : package_->executeSequence) {
            if (row.sequence == 0)
                continue;
            bool custom = package_->customActions.count(row.action) != 0;
            ActionInfo info = StandardAction(row.action);
            if (!custom && row.sequence < 0)
                continue;
            ConditionResult condition = Evaluate(row.condition);
            if (condition == ConditionResult::Error)
                return Fail("The condition of action " + row.action + " cannot be read: '" +
                            row.condition + "'.");
            if (condition == ConditionResult::False)
                continue;
            if (custom)
                return Fail("Action " + row.action +
                            " is a custom action; this installer runs no custom actions.");
            if (info.support == ActionSupport::Unknown)
                return Fail("Action " + row.action + " is neither a standard nor a custom action.");
            if (info.support == ActionSupport::NeedsTable && package_->HasRows(info.table))
                return Fail("Action " + row.action + " would process the " + info.table +
                            " table, which this installer does not support.");
            if (row.action == "ForceReboot")
                return Fail("Action ForceReboot would restart in the middle of the installation, "
                            "which this installer does not support.");
        }
        return ERROR_SUCCESS;
    }

    UINT RunSequence() {
        log_.ActionStart("INSTALL");
        UINT result = ERROR_SUCCESS;
        for (const SequenceRow& row : package_->executeSequence) {
            if (row.sequence <= 0)
                continue;
            if (Evaluate(row.condition) == ConditionResult::False) {
                log_.Skipped(row.action);
                continue;
            }
            log_.Note("Doing action: " + row.action);
            log_.ActionStart(row.action);
            result = RunAction(row.action);
            log_.ActionEnded(row.action, result == ERROR_SUCCESS ? kReturnSuccess : kReturnFailure);
            if (result != ERROR_SUCCESS)
                break;
        }
        if (result == ERROR_SUCCESS && !maintenance_ && !committed_)
            result = Commit();
        log_.ActionEnded("INSTALL", result == ERROR_SUCCESS ? kReturnSuccess : kReturnFailure);
        return result;
    }

    UINT RunAction(const std::string& action) {
        if (action == "LaunchConditions")
            return LaunchConditions();
        if (action == "RemoveExistingProducts")
            return RemoveExistingProducts();
        if (action == "InstallFiles")
            return maintenance_ ? ERROR_SUCCESS : StageFiles();
        if (action == "RegisterProduct" || action == "PublishProduct")
            registerProduct_ = true;
        else if (action == "CreateFolders")
            createFolders_ = true;
        else if (action == "ScheduleReboot")
            restartScheduled_ = true;
        else if (action == "InstallFinalize" && !maintenance_)
            return Commit();
        return ERROR_SUCCESS;
    }

    UINT LaunchConditions() {
        for (const LaunchConditionRow& row : package_->launchConditions) {
            ConditionResult result = Evaluate(row.condition);
            if (result == ConditionResult::Error)
                return Fail("The launch condition '" + row.condition + "' cannot be read.");
            if (result == ConditionResult::False)
                return Fail("Launch condition '" + row.condition +
                            "' is false: " + row.description);
        }
        return ERROR_SUCCESS;
    }

    UINT RemoveExistingProducts() {
        for (const UpgradeRow& row : package_->upgrades) {
            if ((row.attributes & kUpgradeOnlyDetect) == 0 && !row.actionProperty.empty() &&
                !Property(row.actionProperty).empty())
                return Fail("Removing the earlier product " + Property(row.actionProperty) +
                            " (a major upgrade) is not supported by this installer.");
        }
        return ERROR_SUCCESS;
    }

    UINT BeginJournal() {
        if (journal_)
            return ERROR_SUCCESS;
        if (InstallJournal::Begin(productCode_, journal_) != ERROR_SUCCESS)
            return Fail("The installer cannot write its rollback data to " +
                        std::string(kRollbackFolder) + ".");
        return ERROR_SUCCESS;
    }

    // Every planned file out of its cabinet into the staging folder.
    UINT StageFiles() {
        UINT result = BeginJournal();
        if (result != ERROR_SUCCESS)
            return result;
        std::map<const MediaRow*, std::set<std::string>> wanted;
        for (const PlannedFile& file : files_)
            wanted[file.media].insert(file.key);
        for (const auto& [media, keys] : wanted) {
            std::string cabinet = media->cabinet;
            GInputStream* stream = nullptr;
            if (cabinet.front() == '#') {
                stream = package_->OpenStream(cabinet.substr(1));
                if (stream == nullptr)
                    return Fail("The package has no embedded cabinet " + cabinet.substr(1) + ".");
            } else {
                std::filesystem::path host;
                if (!IsSafeName(cabinet))
                    return Fail("The cabinet name '" + cabinet + "' is unsafe.");
                std::string windowsPath = WindowsParent(packagePath_) + cabinet;
                if (HostPath(windowsPath, false, host) != ERROR_SUCCESS ||
                    (stream = OpenCabinetFile(host)) == nullptr)
                    return Fail("Source file not found: " + windowsPath + ".");
            }
            std::string problem;
            result = ExtractCabinet(stream, keys, journal_->stagingFolder(), staged_, problem);
            g_object_unref(stream);
            if (result != ERROR_SUCCESS)
                return Fail("Cabinet " + cabinet + ": " + problem);
        }
        for (const PlannedFile& file : files_)
            log_.Note("Executing op: FileCopy(SourceName=" + file.key + ",DestName=" + file.target +
                      ")");
        return ERROR_SUCCESS;
    }

    std::string ComponentKeyPath(const ComponentRow& component) const {
        const std::string& folder = targets_.at(component.directory);
        for (const FileRow& file : package_->files) {
            if (file.key == component.keyPath)
                return folder + LongName(file.fileName);
        }
        return folder;
    }

    UINT Commit() {
        UINT result = BeginJournal();
        if (result != ERROR_SUCCESS)
            return result;
        // Only what the sequence's actions staged and asked for is put in place.
        std::vector<StagedFile> moves;
        std::vector<std::string> folders = createFolders_ ? folders_ : std::vector<std::string>();
        for (const PlannedFile& file : files_) {
            auto staged = staged_.find(file.key);
            if (staged == staged_.end())
                continue;
            moves.push_back({file.target, staged->second});
            folders.push_back(WindowsParent(file.target));
        }

        std::string localPackage;
        if (registerProduct_) {
            // Windows Installer keeps a copy of the package for later maintenance and removal.
            std::filesystem::path copy = journal_->stagingFolder() / "package.msi";
            std::error_code ec;
            if (!std::filesystem::copy_file(packageHost_, copy, ec))
                return Fail("The package cannot be cached.");
            localPackage = std::string(kInstallerCacheFolder) + "\\" + RandomHexName() + ".msi";
            moves.push_back({localPackage, copy});
            folders.push_back(kInstallerCacheFolder);
        }

        std::set<std::string> seen;
        folders.erase(std::remove_if(folders.begin(), folders.end(),
                                     [&](const std::string& folder) {
                                         return !seen.insert(zk::machine::FoldName(folder)).second;
                                     }),
                      folders.end());
        std::string problem;
        if (journal_->CreateFolders(folders, problem) != ERROR_SUCCESS ||
            journal_->PlaceFiles(moves, problem) != ERROR_SUCCESS)
            return Fail("Moving the files into place failed: " + problem);
        for (const std::string& folder : folders)
            log_.Note("Executing op: FolderCreate(Folder=" + folder + ")");

        if (registerProduct_ && (result = Register(localPackage)) != ERROR_SUCCESS)
            return result;
        journal_->Commit();
        committed_ = true;
        return ERROR_SUCCESS;
    }

    UINT Register(const std::string& localPackage) {
        std::vector<std::pair<std::string, std::string>> components; // packed code, key path
        for (const ComponentRow& component : package_->components) {
            if (selectedComponents_.count(component.key) == 0 || component.guid.empty())
                continue;
            std::optional<std::string> packed = PackGuid(component.guid);
            if (!packed)
                return Fail("Component " + component.key + " has a malformed code.");
            components.emplace_back(*packed, ComponentKeyPath(component));
        }
        std::vector<std::string> packedComponents;
        for (const auto& [packed, keyPath] : components)
            packedComponents.push_back(packed);
        if (journal_->NoteRegistration(packedComponents) != ERROR_SUCCESS)
            return Fail("The installer cannot write its rollback data.");

        LONG error = ERROR_SUCCESS;
        for (const auto& [packed, keyPath] : components) {
            if (error == ERROR_SUCCESS)
                error = WriteString(ComponentKey(packed), packedProduct_, keyPath);
        }
        if (error == ERROR_SUCCESS) {
            ProductRegistration registration;
            registration.productCode = productCode_;
            registration.upgradeCode = upgradeCode_;
            registration.productName = productName_;
            registration.manufacturer = manufacturer_;
            registration.version = ThreeFieldVersion(productVersion_);
            registration.localPackage = localPackage;
            error = RegisterProduct(registration);
        }
        if (error != ERROR_SUCCESS)
            return Fail("Registering the product failed with registry error " +
                        std::to_string(error) + ".");
        log_.Note("Executing op: ProductRegister(ProductCode=" + productCode_ +
                  ",UpgradeCode=" + upgradeCode_ + ")");
        return ERROR_SUCCESS;
    }

    // After a successful installation: whether the machine restarts now, later, or not at all.
    UINT RestartResult() {
        std::string reboot = Property("REBOOT");
        bool needed = restartScheduled_ || StartsWithLetter(reboot, 'F');
        if (!needed)
            return ERROR_SUCCESS;
        log_.Note("Windows Installer requires a system restart. Product Name: " + productName_ +
                  ". Product Version: " + productVersion_ + ". Manufacturer: " + manufacturer_ +
                  ".");
        bool silent = (uiLevel_ & 0x7) == INSTALLUILEVEL_NONE;
        if (StartsWithLetter(reboot, 'R') || StartsWithLetter(reboot, 'S') || !silent) {
            log_.Note("Product: " + productName_ +
                      ". Restart required. The restart was deferred to a later date.");
            return ERROR_SUCCESS_REBOOT_REQUIRED;
        }
        // Without a user interface Windows restarts at once; the hypervisor sees the guest go.
        try {
            zk::hypervisor::AppendVmLogRecord(
                zk::hypervisor::VmLogPath(zk::hypervisor::VmDirectory()),
                "Guest restart initiated by Windows Installer to complete the installation of '" +
                    productName_ + "' " + productCode_);
        } catch (const std::exception& error) {
            log_.Note(std::string("The restart could not be recorded: ") + error.what());
        }
        log_.Note("Windows Installer initiated a system restart to complete or continue the "
                  "configuration of '" +
                      productName_ + "'.",
                  'c');
        return ERROR_SUCCESS_REBOOT_INITIATED;
    }

    void Conclude(UINT result) {
        if (!knowsProduct_)
            return;
        bool succeeded = result == ERROR_SUCCESS || result == ERROR_SUCCESS_REBOOT_REQUIRED ||
                         result == ERROR_SUCCESS_REBOOT_INITIATED;
        log_.Note("Product: " + productName_ + " -- " +
                  (succeeded ? "Installation completed successfully." : "Installation failed."));
        log_.Note("Windows Installer installed the product. Product Name: " + productName_ +
                  ". Product Version: " + productVersion_ +
                  ". Product Language: " + productLanguage_ + ". Manufacturer: " + manufacturer_ +
                  ". Installation success or error status: " + std::to_string(result) + ".");
    }

    const std::string packagePath_;
    const std::string commandLine_;
    const INSTALLUILEVEL uiLevel_;
    VerboseLog& log_;

    std::filesystem::path packageHost_;
    std::unique_ptr<Package> package_;
    std::string productCode_, packedProduct_, upgradeCode_, productName_, productVersion_,
        manufacturer_, productLanguage_;
    bool knowsProduct_ = false;
    bool propertiesReady_ = false;
    bool maintenance_ = false;
    std::map<std::string, std::string> properties_;
    std::map<std::string, std::string> targets_;
    std::set<std::string> selectedFeatures_;
    std::set<std::string> selectedComponents_;
    std::vector<PlannedFile> files_;
    std::vector<std::string> folders_;
    std::map<std::string, std::filesystem::path> staged_;
    std::unique_ptr<InstallJournal> journal_;
    bool createFolders_ = false;
    bool registerProduct_ = false;
    bool restartScheduled_ = false;
    bool committed_ = false;
};

} // namespace

UINT InstallPackage(const std::string& packagePath, const std::string& commandLine,
                    INSTALLUILEVEL uiLevel, VerboseLog& log) {
    QuietLibraries quiet;
    Installation installation(packagePath, commandLine, uiLevel, log);
    return installation.Run();
}

} // namespace zk::msi
