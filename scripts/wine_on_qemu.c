/* Preloaded into Wine when it runs under QEMU, to make up for two things that the emulator does unlike the kernel.
   It declares what it calls, so that it needs no 32-bit headers. */

long syscall(long number, ...);
int* __errno_location(void);
int unsetenv(const char* name);

/* The 64-bit shell and emulator that Wine starts cannot load this library. */
__attribute__((constructor)) static void HideFromChildren(void)
{
    unsetenv("LD_PRELOAD");
}

/* QEMU takes MAP_FIXED_NOREPLACE for a mere hint. Wine probes the address space with that flag and keeps the mappings
   that land elsewhere, until no space is left. */

enum { SYS_MUNMAP = 91, SYS_MMAP2 = 192, FIXED_NOREPLACE = 0x100000, ALREADY_MAPPED = 17, INVALID = 22, PAGE_SHIFT = 12 };

long mmap64(long address, unsigned long size, int protection, int flags, int file, long long offset)
{
    if (offset & ((1 << PAGE_SHIFT) - 1))
    {
        *__errno_location() = INVALID;
        return -1;
    }
    const long mapped = syscall(SYS_MMAP2, address, size, protection, flags, file, (long)(offset >> PAGE_SHIFT));
    if (mapped == -1 || mapped == address || !(flags & FIXED_NOREPLACE))
        return mapped;
    syscall(SYS_MUNMAP, mapped, size);
    *__errno_location() = ALREADY_MAPPED;
    return -1;
}

long mmap(long address, unsigned long size, int protection, int flags, int file, long offset)
{
    return mmap64(address, size, protection, flags, file, offset);
}

/* QEMU leaves the trap number of a page fault unset, and Wine needs it to grow stacks and to watch writes. */

enum { SEGMENTATION_FAULT = 11, CONTEXT_TRAP_WORD = 17, PAGE_FAULT_TRAP = 14 };

typedef void (*Handler)(int signal, void* information, long* context);

struct Action
{
    Handler handler;
    long maskFlagsAndRestorer[34];
};

int __sigaction(int signal, const struct Action* action, struct Action* previous);

static Handler g_faultHandler;

static void HandleFault(int signal, void* information, long* context)
{
    if (context[CONTEXT_TRAP_WORD] == -1)
        context[CONTEXT_TRAP_WORD] = PAGE_FAULT_TRAP;
    g_faultHandler(signal, information, context);
}

int sigaction(int signal, const struct Action* action, struct Action* previous)
{
    if (signal != SEGMENTATION_FAULT || !action || !action->handler)
        return __sigaction(signal, action, previous);
    struct Action wrapped = *action;
    g_faultHandler = action->handler;
    wrapped.handler = HandleFault;
    return __sigaction(signal, &wrapped, previous);
}
