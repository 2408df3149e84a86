#include "tests/support/WixlPackage.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libgcab.h>

#include "tests/support/Process.h"

namespace zktest {

namespace {

constexpr const char* kPayloadFiles[] = {"sensor.exe", "sensor.ini", "filter.sys"};

void WriteHostFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

std::map<std::string, std::string> DefaultPackageVariables() {
    return {
        {"ProductCode", "{D5A1C3E0-0001-4000-8000-00000000AAA1}"},
        {"UpgradeCode", kSensorUpgradeCode},
        {"ProductName", "Ostrel Sensor"},
        {"Version", "1.2.3"},
        {"FolderName", "Sensor"},
        {"FileName", "sensor.exe"},
        {"Hidden", "SENSOR_TOKEN"},
        {"LogsComponent", "{D5A1C3E0-00FF-4000-8000-00000000AAA1}"},
        {"CustomActionCondition", "NOT Installed"},
        {"CabinetName", "payload.cab"},
    };
}

std::string PayloadContent(const std::string& fileName) {
    return "payload of " + fileName + "\n";
}

PackageFolder::PackageFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zkpackages-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder for test packages");
    folder_ = pattern;
    std::filesystem::create_directory(folder_ / "payload");
    for (const char* name : kPayloadFiles)
        WriteHostFile(folder_ / "payload" / name, PayloadContent(name));
}

PackageFolder::~PackageFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path PackageFolder::Build(const std::string& fixture, const std::string& output,
                                           const std::map<std::string, std::string>& variables,
                                           const std::string& arch) {
    std::map<std::string, std::string> all = DefaultPackageVariables();
    for (const auto& [name, value] : variables)
        all[name] = value;
    std::filesystem::path source =
        std::filesystem::path(ZK_SOURCE_DIR) / "tests" / "fixtures" / "msi" / (fixture + ".wxs");
    std::filesystem::path target = folder_ / output;
    // wixl finds a File's Source relative to its working folder: the payload folder.
    std::vector<std::string> args = {"-C", (folder_ / "payload").string(), "wixl", "-a", arch};
    for (const auto& [name, value] : all) {
        args.push_back("-D");
        args.push_back(name + "=" + value);
    }
    args.push_back("-o");
    args.push_back(target.string());
    args.push_back(source.string());
    ProcessResult result = RunProcess("/usr/bin/env", args);
    if (result.exitStatus != 0 || !std::filesystem::exists(target)) {
        ADD_FAILURE() << "wixl could not build " << fixture << ": " << result.err;
        return {};
    }
    return target;
}

std::filesystem::path
PackageFolder::WriteCabinet(const std::string& name,
                            const std::vector<std::pair<std::string, std::string>>& entries) {
    std::filesystem::path target = folder_ / name;
    GCabCabinet* cabinet = gcab_cabinet_new();
    GCabFolder* folder = gcab_folder_new(GCAB_COMPRESSION_MSZIP);
    for (const auto& [entry, content] : entries) {
        GBytes* bytes = g_bytes_new(content.data(), content.size());
        GCabFile* file = gcab_file_new_with_bytes(entry.c_str(), bytes);
        gcab_folder_add_file(folder, file, FALSE, nullptr, nullptr);
        g_object_unref(file);
        g_bytes_unref(bytes);
    }
    gcab_cabinet_add_folder(cabinet, folder, nullptr);
    GFile* out = g_file_new_for_path(target.c_str());
    GFileOutputStream* stream =
        g_file_replace(out, nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, nullptr);
    bool written = stream != nullptr &&
                   gcab_cabinet_write_simple(cabinet, G_OUTPUT_STREAM(stream), nullptr, nullptr,
                                             nullptr, nullptr) &&
                   g_output_stream_close(G_OUTPUT_STREAM(stream), nullptr, nullptr);
    if (stream != nullptr)
        g_object_unref(stream);
    g_object_unref(out);
    g_object_unref(folder);
    g_object_unref(cabinet);
    if (!written)
        ADD_FAILURE() << "libgcab could not write " << target;
    return target;
}

std::string ZDrivePath(const std::filesystem::path& host) {
    std::string path = std::filesystem::absolute(host).string();
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return "Z:" + path;
}

std::string ReadHostFile(const std::filesystem::path& host) {
    std::ifstream in(host, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace zktest
