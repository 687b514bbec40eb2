// The miniport's exception frame around MmProbeAndLockPages, run as a Windows program (under
// wine here): the kernel's probe is replaced by one that touches the range as the kernel does
// and raises as ExRaiseStatus does, so the frame meets real x86 structured exceptions.
// Prints what failed and exits non-zero on any failure.
#include <windows.h>

#include <cstdio>

struct FakeMdl {
    volatile LONG* address;
    DWORD raise;  // when not zero, the probe raises this code instead of touching the range
};

extern "C" {
LONG WINAPI QxProbeAndLockPages(void* mdl, CHAR accessMode, int operation);

static int g_probes = 0;

static void WINAPI FakeProbe(void* mdl, CHAR accessMode, int operation)
{
    (void)accessMode;
    (void)operation;
    FakeMdl* fake = static_cast<FakeMdl*>(mdl);
    g_probes++;
    if (fake->raise != 0) {
        RaiseException(fake->raise, 0, 0, nullptr);
    }
    *fake->address = *fake->address + 1;
}

// The import slot the routine calls through, as the kernel's import table would fill it.
void* imp_MmProbeAndLockPages __asm__("__imp__MmProbeAndLockPages@12") = reinterpret_cast<void*>(&FakeProbe);
}

static int g_failures = 0;

static void Expect(bool condition, const char* what, unsigned long got)
{
    if (!condition) {
        std::printf("FAILED: %s (got 0x%08lx)\n", what, got);
        g_failures++;
    }
}

// Calls the routine with callee-saved registers holding known values and checks them after.
static LONG ProbeKeepingRegisters(FakeMdl* mdl, bool* kept)
{
    LONG status;
    unsigned long ebx, esi, edi, espBefore, espAfter;
    __asm__ volatile(
        "movl %%esp, %[before]\n\t"
        "pushl %%ebp\n\t"
        "movl $0x11111111, %%ebx\n\t"
        "movl $0x22222222, %%esi\n\t"
        "movl $0x33333333, %%edi\n\t"
        "pushl $1\n\t"
        "pushl $1\n\t"
        "pushl %[mdl]\n\t"
        "call _QxProbeAndLockPages@12\n\t"
        "popl %%ebp\n\t"
        "movl %%esp, %[after]\n\t"
        "movl %%ebx, %[ebx]\n\t"
        "movl %%esi, %[esi]\n\t"
        "movl %%edi, %[edi]\n\t"
        : "=a"(status), [ebx] "=m"(ebx), [esi] "=m"(esi), [edi] "=m"(edi), [before] "=m"(espBefore),
          [after] "=m"(espAfter)
        : [mdl] "c"(mdl)
        : "ebx", "esi", "edi", "edx", "memory", "cc");
    *kept = ebx == 0x11111111 && esi == 0x22222222 && edi == 0x33333333 && espBefore == espAfter;
    return status;
}

static void* ExceptionChain()
{
    void* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

int main()
{
    void* chain = ExceptionChain();
    LONG value = 41;
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    VirtualFree(page, 0, MEM_RELEASE);

    FakeMdl good = {&value, 0};
    FakeMdl unmapped = {static_cast<volatile LONG*>(page), 0};
    FakeMdl raised = {&value, 0xC0000022};  // STATUS_ACCESS_DENIED, as ExRaiseStatus gives it

    LONG status = QxProbeAndLockPages(&good, 1, 1);
    Expect(status == 0 && value == 42, "an accessible range is probed and answers STATUS_SUCCESS", status);
    status = QxProbeAndLockPages(&unmapped, 1, 1);
    Expect(status == (LONG)0xC0000005, "an unmapped range answers the access violation", status);
    status = QxProbeAndLockPages(&raised, 1, 1);
    Expect(status == (LONG)0xC0000022, "a raised status is answered as it was raised", status);

    // Many faults in a row: the frame is taken down each time, registers and stack intact.
    for (int i = 0; i < 1000; i++) {
        bool kept = false;
        status = ProbeKeepingRegisters(i % 2 ? &unmapped : &good, &kept);
        Expect(kept, "callee-saved registers and the stack survive the probe", i);
        Expect(status == (i % 2 ? (LONG)0xC0000005 : 0), "each probe answers for its own range", status);
        if (g_failures > 0) {
            break;
        }
    }
    Expect(value == 42 + 500, "every accessible probe ran once", value);
    Expect(g_probes == 1003, "every probe ran", g_probes);

    // The thread's chain of exception registrations is as it was.
    Expect(ExceptionChain() == chain, "the registration is removed again", (unsigned long)ExceptionChain());

    if (g_failures == 0) {
        std::printf("probe frame: all checks passed\n");
    }
    return g_failures == 0 ? 0 : 1;
}
