#include "platform/machine/RegistryKeys.h"

namespace zk::machine {

std::vector<std::string> SplitStorePath(std::string_view path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

} // namespace zk::machine
