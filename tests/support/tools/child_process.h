// For a tool that forks a process of its own for each compile: the child's time limits and its end. A child ends by _exit, so
// that it runs none of the parent's exit handlers and flushes none of its buffers twice; that also skips the leak search that
// the address sanitizer makes at a normal exit, so under the sanitizer the child searches first, and a compile that leaked
// ends the child with a status of its own.
#pragma once

#include "support/pools/sanitizer.h"

#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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

/// How many times its processor time a child may take of wall time before it counts as blocked.
constexpr unsigned g_cWallTimePerProcessorTime = 10;

/// Bounds the calling process: it ends on SIGPROF once it has computed for `processorSeconds` (whatever else the machine runs
/// meanwhile), and on SIGALRM once `wallSeconds` have passed. Where the processor timer cannot be set, the wall clock takes
/// the processor time's limit.
inline void BoundChildTime(unsigned processorSeconds, unsigned wallSeconds)
{
    itimerval processorTime = {};
    processorTime.it_value.tv_sec = processorSeconds;
    alarm(setitimer(ITIMER_PROF, &processorTime, nullptr) == 0 ? wallSeconds : processorSeconds);
}

/// Bounds the calling child: it ends once it has computed for `ChildSeconds(seconds)` of processor time, however long a
/// loaded machine makes it wait for that, and once ten times as long has passed on the wall clock, so that a child that
/// waits for ever ends too.
inline void LimitChildTime(unsigned seconds)
{
    BoundChildTime(ChildSeconds(seconds), ChildSeconds(seconds) * g_cWallTimePerProcessorTime);
}

/// Whether a child that `BoundChildTime` or `LimitChildTime` bounded ended on one of its limits.
inline bool IsOutOfTime(int status)
{
    return WIFSIGNALED(status) && (WTERMSIG(status) == SIGPROF || WTERMSIG(status) == SIGALRM);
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
