// Many processes doing the same thing at once, for the tests of what processes share.
#pragma once

#include <functional>

namespace zktest {

// Runs `work(i)` for i in [0, count) in forked children, all at once, waits for them all and
// expects each to have succeeded. Wrap in ASSERT_NO_FATAL_FAILURE: a failed fork or wait ends it.
void RunInChildren(int count, const std::function<bool(int)>& work);

} // namespace zktest
