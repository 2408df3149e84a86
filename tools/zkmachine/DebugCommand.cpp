// zkmachine debug: what the machine's programs sent to the debugger, oldest first, one record
// per call ("pid text", further lines of a record indented by a tab).
#include <cstdio>

#include "platform/machine/Machine.h"
#include "tools/zkmachine/Command.h"

namespace zkmachine {

namespace {
int RunDebug(const Arguments& args) {
    if (!args.empty())
        return Fail("debug takes no arguments");
    std::FILE* in = std::fopen((zk::machine::Root() / "debug.log").c_str(), "rb");
    if (in == nullptr)
        return 0; // nothing was written yet
    char buffer[8192];
    bool ok = true;
    for (size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        ok = std::fwrite(buffer, 1, n, stdout) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    return ok && std::fflush(stdout) == 0 ? 0 : Fail("cannot copy the debug output");
}

const CommandRegistration registration({
    "debug",
    "debug                       the debug output, oldest first: \"<pid> <text>\" per call",
    RunDebug,
});
} // namespace

} // namespace zkmachine
