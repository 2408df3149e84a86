#include "platform/msi/Package.h"

#include <libmsi.h>

#include <algorithm>
#include <charconv>
#include <functional>

namespace zk::msi {

namespace {

template <typename T> struct GObjectDeleter {
    void operator()(T* object) const {
        if (object != nullptr)
            g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() { g_clear_error(&error); }
};

std::string TakeString(gchar* text) {
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

int ToInt(const std::string& text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

using Row = std::vector<std::string>;

// Runs a query and hands each row's fields (as text; a null field is empty) to `row`.
bool ForEachRow(LibmsiDatabase* db, const char* sql, const std::function<void(const Row&)>& row) {
    GErrorHolder error;
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(db, sql, &error.error));
    if (!query || !libmsi_query_execute(query.get(), nullptr, &error.error))
        return false;
    while (true) {
        GObjectPtr<LibmsiRecord> record(libmsi_query_fetch(query.get(), &error.error));
        if (!record)
            break;
        Row fields;
        guint count = libmsi_record_get_field_count(record.get());
        for (guint i = 1; i <= count; ++i)
            fields.push_back(libmsi_record_is_null(record.get(), i)
                                 ? std::string()
                                 : TakeString(libmsi_record_get_string(record.get(), i)));
        row(fields);
    }
    libmsi_query_close(query.get(), nullptr);
    return error.error == nullptr;
}

} // namespace

struct Package::Database {
    GObjectPtr<LibmsiDatabase> db;
};

Package::Package(std::unique_ptr<Database> database) : database_(std::move(database)) {}
Package::~Package() = default;

UINT Package::Open(const std::filesystem::path& hostPath, std::unique_ptr<Package>& out) {
    GErrorHolder error;
    auto database = std::make_unique<Database>();
    database->db.reset(
        libmsi_database_new(hostPath.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error.error));
    if (!database->db)
        return ERROR_INSTALL_PACKAGE_INVALID;
    std::unique_ptr<Package> package(new Package(std::move(database)));
    UINT result = package->Load();
    if (result == ERROR_SUCCESS)
        out = std::move(package);
    return result;
}

std::string Package::Property(const std::string& name) const {
    for (const auto& [key, value] : properties_) {
        if (key == name)
            return value;
    }
    return {};
}

UINT Package::Load() {
    LibmsiDatabase* db = database_->db.get();
    {
        GErrorHolder error;
        GObjectPtr<LibmsiSummaryInfo> summary(libmsi_summary_info_new(db, 0, &error.error));
        if (!summary)
            return ERROR_INSTALL_PACKAGE_INVALID;
        const gchar* templ =
            libmsi_summary_info_get_string(summary.get(), LIBMSI_PROPERTY_TEMPLATE, nullptr);
        std::string text = templ != nullptr ? templ : "";
        platform_ = text.substr(0, text.find(';'));
        const gchar* uuid =
            libmsi_summary_info_get_string(summary.get(), LIBMSI_PROPERTY_UUID, nullptr);
        packageCode_ = uuid != nullptr ? uuid : "";
        if (libmsi_summary_info_get_property_type(summary.get(), LIBMSI_PROPERTY_SOURCE, nullptr) ==
            LIBMSI_PROPERTY_TYPE_INT)
            wordCount_ =
                libmsi_summary_info_get_int(summary.get(), LIBMSI_PROPERTY_SOURCE, nullptr);
    }

    std::set<std::string> tables;
    if (!ForEachRow(db, "SELECT `Name` FROM `_Tables`",
                    [&](const Row& row) { tables.insert(row.at(0)); }))
        return ERROR_INSTALL_PACKAGE_INVALID;

    // A table the package lacks is empty; one that exists must read.
    bool ok = true;
    auto read = [&](const char* table, const char* sql, const std::function<void(const Row&)>& each,
                    size_t columns) {
        if (!ok || tables.count(table) == 0)
            return;
        ok = ForEachRow(db, sql, [&](const Row& row) {
            if (row.size() < columns) {
                ok = false;
                return;
            }
            filledTables_.insert(table);
            each(row);
        });
    };

    read(
        "Property", "SELECT `Property`, `Value` FROM `Property`",
        [&](const Row& r) { properties_.emplace_back(r[0], r[1]); }, 2);
    read(
        "Directory", "SELECT `Directory`, `Directory_Parent`, `DefaultDir` FROM `Directory`",
        [&](const Row& r) {
            directories.push_back({r[0], r[1], r[2]});
        },
        3);
    read(
        "Component",
        "SELECT `Component`, `ComponentId`, `Directory_`, `Attributes`, `Condition`, `KeyPath` "
        "FROM `Component`",
        [&](const Row& r) {
            components.push_back({r[0], r[1], r[2], ToInt(r[3]), r[4], r[5]});
        },
        6);
    read(
        "File", "SELECT `File`, `Component_`, `FileName`, `Attributes`, `Sequence` FROM `File`",
        [&](const Row& r) {
            files.push_back({r[0], r[1], r[2], ToInt(r[3]), ToInt(r[4])});
        },
        5);
    read(
        "Media", "SELECT `DiskId`, `LastSequence`, `Cabinet` FROM `Media`",
        [&](const Row& r) {
            media.push_back({ToInt(r[0]), ToInt(r[1]), r[2]});
        },
        3);
    read(
        "InstallExecuteSequence",
        "SELECT `Action`, `Condition`, `Sequence` FROM `InstallExecuteSequence`",
        [&](const Row& r) {
            executeSequence.push_back({r[0], r[1], ToInt(r[2])});
        },
        3);
    read(
        "CustomAction", "SELECT `Action` FROM `CustomAction`",
        [&](const Row& r) { customActions.insert(r[0]); }, 1);
    read(
        "Feature", "SELECT `Feature`, `Level` FROM `Feature`",
        [&](const Row& r) {
            features.push_back({r[0], ToInt(r[1])});
        },
        2);
    read(
        "FeatureComponents", "SELECT `Feature_`, `Component_` FROM `FeatureComponents`",
        [&](const Row& r) { featureComponents.emplace_back(r[0], r[1]); }, 2);
    read(
        "Condition", "SELECT `Feature_`, `Level`, `Condition` FROM `Condition`",
        [&](const Row& r) {
            featureConditions.push_back({r[0], ToInt(r[1]), r[2]});
        },
        3);
    read(
        "Upgrade",
        "SELECT `UpgradeCode`, `VersionMin`, `VersionMax`, `Attributes`, `ActionProperty` FROM "
        "`Upgrade`",
        [&](const Row& r) {
            upgrades.push_back({r[0], r[1], r[2], ToInt(r[3]), r[4]});
        },
        5);
    read(
        "LaunchCondition", "SELECT `Condition`, `Description` FROM `LaunchCondition`",
        [&](const Row& r) {
            launchConditions.push_back({r[0], r[1]});
        },
        2);
    read(
        "CreateFolder", "SELECT `Directory_`, `Component_` FROM `CreateFolder`",
        [&](const Row& r) {
            createFolders.push_back({r[0], r[1]});
        },
        2);
    // Tables whose rows would ask for work beyond this installer only need to be counted.
    for (const char* table : {"Registry",
                              "RemoveRegistry",
                              "Shortcut",
                              "ServiceInstall",
                              "ServiceControl",
                              "IniFile",
                              "RemoveIniFile",
                              "Environment",
                              "DuplicateFile",
                              "MoveFile",
                              "RemoveFile",
                              "AppSearch",
                              "SelfReg",
                              "TypeLib",
                              "Class",
                              "ProgId",
                              "Extension",
                              "Verb",
                              "MIME",
                              "PublishComponent",
                              "Font",
                              "ODBCDriver",
                              "ODBCDataSource",
                              "ODBCTranslator",
                              "Patch",
                              "BindImage",
                              "IsolatedComponent",
                              "MsiAssembly",
                              "Complus",
                              "LockPermissions",
                              "MsiLockPermissionsEx",
                              "ReserveCost",
                              "TextStyle"}) {
        std::string sql = std::string("SELECT * FROM `") + table + "`";
        read(
            table, sql.c_str(), [](const Row&) {}, 0);
    }
    if (!ok)
        return ERROR_INSTALL_PACKAGE_INVALID;
    std::stable_sort(
        executeSequence.begin(), executeSequence.end(),
        [](const SequenceRow& a, const SequenceRow& b) { return a.sequence < b.sequence; });
    return ERROR_SUCCESS;
}

_GInputStream* Package::OpenStream(const std::string& name) const {
    GErrorHolder error;
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(
        database_->db.get(), "SELECT `Name`, `Data` FROM `_Streams`", &error.error));
    if (!query || !libmsi_query_execute(query.get(), nullptr, &error.error))
        return nullptr;
    // The name is the package's text: compared here rather than put into a query.
    GInputStream* found = nullptr;
    while (found == nullptr) {
        GObjectPtr<LibmsiRecord> record(libmsi_query_fetch(query.get(), &error.error));
        if (!record)
            break;
        if (TakeString(libmsi_record_get_string(record.get(), 1)) == name)
            found = libmsi_record_get_stream(record.get(), 2);
    }
    libmsi_query_close(query.get(), nullptr);
    return found;
}

} // namespace zk::msi
