#include "platform/msi/StandardActions.h"

#include <cstring>

namespace zk::msi {

namespace {

struct Entry {
    const char* name;
    ActionSupport support;
    const char* table;
};

constexpr Entry kActions[] = {
    {"LaunchConditions", ActionSupport::Performed, nullptr},
    {"FindRelatedProducts", ActionSupport::Performed, nullptr},
    {"RemoveExistingProducts", ActionSupport::Performed, nullptr},
    {"CreateFolders", ActionSupport::Performed, nullptr},
    {"InstallFiles", ActionSupport::Performed, nullptr},
    {"RegisterProduct", ActionSupport::Performed, nullptr},
    {"PublishProduct", ActionSupport::Performed, nullptr},
    {"ScheduleReboot", ActionSupport::Performed, nullptr},
    {"ForceReboot", ActionSupport::Performed, nullptr},
    {"InstallFinalize", ActionSupport::Performed, nullptr},

    {"ValidateProductID", ActionSupport::Nothing, nullptr},
    {"CostInitialize", ActionSupport::Nothing, nullptr},
    {"FileCost", ActionSupport::Nothing, nullptr},
    {"CostFinalize", ActionSupport::Nothing, nullptr},
    {"MigrateFeatureStates", ActionSupport::Nothing, nullptr},
    {"InstallValidate", ActionSupport::Nothing, nullptr},
    {"InstallInitialize", ActionSupport::Nothing, nullptr},
    {"ProcessComponents", ActionSupport::Nothing, nullptr},
    {"UnpublishFeatures", ActionSupport::Nothing, nullptr},
    {"UnpublishComponents", ActionSupport::Nothing, nullptr},
    {"RemoveFolders", ActionSupport::Nothing, nullptr},
    {"RemoveShortcuts", ActionSupport::Nothing, nullptr},
    {"UnregisterClassInfo", ActionSupport::Nothing, nullptr},
    {"UnregisterExtensionInfo", ActionSupport::Nothing, nullptr},
    {"UnregisterProgIdInfo", ActionSupport::Nothing, nullptr},
    {"UnregisterMIMEInfo", ActionSupport::Nothing, nullptr},
    {"UnregisterTypeLibraries", ActionSupport::Nothing, nullptr},
    {"UnregisterFonts", ActionSupport::Nothing, nullptr},
    {"UnregisterComPlus", ActionSupport::Nothing, nullptr},
    {"SelfUnregModules", ActionSupport::Nothing, nullptr},
    {"RemoveDuplicateFiles", ActionSupport::Nothing, nullptr},
    {"RemoveODBC", ActionSupport::Nothing, nullptr},
    {"MsiUnpublishAssemblies", ActionSupport::Nothing, nullptr},
    {"RegisterUser", ActionSupport::Nothing, nullptr},
    {"PublishFeatures", ActionSupport::Nothing, nullptr},
    {"AllocateRegistrySpace", ActionSupport::Nothing, nullptr},
    {"ResolveSource", ActionSupport::Nothing, nullptr},
    {"DisableRollback", ActionSupport::Nothing, nullptr},
    {"ExecuteAction", ActionSupport::Nothing, nullptr},

    {"AppSearch", ActionSupport::NeedsTable, "AppSearch"},
    {"CCPSearch", ActionSupport::NeedsTable, "AppSearch"},
    {"RMCCPSearch", ActionSupport::NeedsTable, "AppSearch"},
    {"WriteRegistryValues", ActionSupport::NeedsTable, "Registry"},
    {"RemoveRegistryValues", ActionSupport::NeedsTable, "RemoveRegistry"},
    {"CreateShortcuts", ActionSupport::NeedsTable, "Shortcut"},
    {"InstallServices", ActionSupport::NeedsTable, "ServiceInstall"},
    {"StartServices", ActionSupport::NeedsTable, "ServiceControl"},
    {"StopServices", ActionSupport::NeedsTable, "ServiceControl"},
    {"DeleteServices", ActionSupport::NeedsTable, "ServiceControl"},
    {"WriteIniValues", ActionSupport::NeedsTable, "IniFile"},
    {"RemoveIniValues", ActionSupport::NeedsTable, "RemoveIniFile"},
    {"WriteEnvironmentStrings", ActionSupport::NeedsTable, "Environment"},
    {"RemoveEnvironmentStrings", ActionSupport::NeedsTable, "Environment"},
    {"DuplicateFiles", ActionSupport::NeedsTable, "DuplicateFile"},
    {"MoveFiles", ActionSupport::NeedsTable, "MoveFile"},
    {"RemoveFiles", ActionSupport::NeedsTable, "RemoveFile"},
    {"SelfRegModules", ActionSupport::NeedsTable, "SelfReg"},
    {"RegisterTypeLibraries", ActionSupport::NeedsTable, "TypeLib"},
    {"RegisterClassInfo", ActionSupport::NeedsTable, "Class"},
    {"RegisterProgIdInfo", ActionSupport::NeedsTable, "ProgId"},
    {"RegisterExtensionInfo", ActionSupport::NeedsTable, "Extension"},
    {"RegisterMIMEInfo", ActionSupport::NeedsTable, "MIME"},
    {"PublishComponents", ActionSupport::NeedsTable, "PublishComponent"},
    {"RegisterFonts", ActionSupport::NeedsTable, "Font"},
    {"InstallODBC", ActionSupport::NeedsTable, "ODBCDriver"},
    {"PatchFiles", ActionSupport::NeedsTable, "Patch"},
    {"BindImage", ActionSupport::NeedsTable, "BindImage"},
    {"IsolateComponents", ActionSupport::NeedsTable, "IsolatedComponent"},
    {"MsiPublishAssemblies", ActionSupport::NeedsTable, "MsiAssembly"},
    {"RegisterComPlus", ActionSupport::NeedsTable, "Complus"},
};

} // namespace

ActionInfo StandardAction(const std::string& name) {
    for (const Entry& entry : kActions) {
        if (name == entry.name)
            return {entry.support, entry.table};
    }
    return {};
}

} // namespace zk::msi
