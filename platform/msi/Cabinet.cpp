#include "platform/msi/Cabinet.h"

#include <libgcab.h>

#include <memory>

#include "platform/msi/Folders.h"

namespace zk::msi {

namespace {

struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() { g_clear_error(&error); }
    std::string message() const { return error != nullptr ? error->message : "unknown error"; }
};

struct Extraction {
    const std::set<std::string>* wanted;
    const std::filesystem::path* stagingDir;
    std::map<std::string, std::filesystem::path> extracted;
    unsigned counter = 0;
};

gboolean ChooseExtractName(GCabFile* file, gpointer data) {
    auto* extraction = static_cast<Extraction*>(data);
    std::string name = gcab_file_get_name(file);
    if (extraction->wanted->count(name) == 0 || extraction->extracted.count(name) != 0)
        return FALSE;
    std::string staged = "entry" + std::to_string(++extraction->counter);
    gcab_file_set_extract_name(file, staged.c_str());
    extraction->extracted[name] = *extraction->stagingDir / staged;
    return TRUE;
}

} // namespace

_GInputStream* OpenCabinetFile(const std::filesystem::path& hostFile) {
    GFile* file = g_file_new_for_path(hostFile.c_str());
    GFileInputStream* stream = g_file_read(file, nullptr, nullptr);
    g_object_unref(file);
    return G_INPUT_STREAM(stream);
}

UINT ExtractCabinet(_GInputStream* stream, const std::set<std::string>& wanted,
                    const std::filesystem::path& stagingDir,
                    std::map<std::string, std::filesystem::path>& extracted, std::string& problem) {
    std::unique_ptr<GCabCabinet, decltype(&g_object_unref)> cabinet(gcab_cabinet_new(),
                                                                    g_object_unref);
    GErrorHolder error;
    if (!gcab_cabinet_load(cabinet.get(), stream, nullptr, &error.error)) {
        problem = "the cabinet cannot be read: " + error.message();
        return ERROR_INSTALL_FAILURE;
    }
    GPtrArray* folders = gcab_cabinet_get_folders(cabinet.get());
    for (guint i = 0; i < folders->len; ++i) {
        auto* folder = static_cast<GCabFolder*>(g_ptr_array_index(folders, i));
        GSList* files = gcab_folder_get_files(folder);
        for (GSList* entry = files; entry != nullptr; entry = entry->next) {
            std::string name = gcab_file_get_name(static_cast<GCabFile*>(entry->data));
            if (!IsSafeName(name)) {
                problem = "the cabinet holds an entry with an unsafe name '" + name + "'";
                g_slist_free(files);
                return ERROR_INSTALL_FAILURE;
            }
        }
        g_slist_free(files);
    }

    Extraction extraction{&wanted, &stagingDir, {}, 0};
    GFile* target = g_file_new_for_path(stagingDir.c_str());
    gboolean ok = gcab_cabinet_extract_simple(cabinet.get(), target, ChooseExtractName, &extraction,
                                              nullptr, &error.error);
    g_object_unref(target);
    if (!ok) {
        problem = "the cabinet cannot be extracted: " + error.message();
        return ERROR_INSTALL_FAILURE;
    }
    for (const std::string& name : wanted) {
        if (extraction.extracted.count(name) == 0) {
            problem = "the cabinet has no entry " + name;
            return ERROR_INSTALL_FAILURE;
        }
    }
    for (auto& [name, path] : extraction.extracted)
        extracted[name] = path;
    return ERROR_SUCCESS;
}

} // namespace zk::msi
