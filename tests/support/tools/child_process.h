// For a tool that forks a process of its own for each compile: the child's time limit and its end. A child ends by _exit, so
// that it runs none of the parent's exit handlers and flushes none of its buffers twice; that also skips the leak search that
// the address sanitizer makes at a normal exit, so under the sanitizer the child searches first, and a compile that leaked
// ends the child with a status of its own.
#pragma once

#include "support/pools/sanitizer.h"

#include <unistd.h>

#ifdef TARN_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace TARN::Test
{

/// The exit status of a child whose compile left blocks that nothing points to; the sanitizer has printed them.
constexpr int g_cLeakedStatus = 86;

/// The time limit of a child whose compile takes at most `seconds` in a plain build. Under the address sanitizer a compile
/// and its run on the model take some twenty times as long.
constexpr unsigned ChildSeconds(unsigned seconds)
{
#ifdef TARN_ADDRESS_SANITIZER
    return seconds * 20;
#else
    return seconds;
#endif
}

/// Ends the child with status 0, or with `g_cLeakedStatus` where the sanitizer finds a leak.
[[noreturn]] inline void EndChild()
{
#ifdef TARN_ADDRESS_SANITIZER
    if (__lsan_do_recoverable_leak_check() != 0)
        _exit(g_cLeakedStatus);
#endif
    _exit(0);
}

} // namespace TARN::Test
