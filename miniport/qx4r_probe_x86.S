// NTSTATUS NTAPI QxProbeAndLockPages(PMDL Mdl, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation)
//
// MmProbeAndLockPages raises an exception, rather than returning an error, when the caller's
// range is not accessible. The kernel dispatches it along the thread's chain of exception
// registrations (fs:[0]); GCC cannot build such a frame, so this routine does: it registers a
// handler for the length of the call and answers STATUS_SUCCESS, or the exception's code when
// the probe raised one. The pages are locked only when the answer is STATUS_SUCCESS.
//
// The frame on the stack while the probe runs, from the registration record up:
//   +0  previous registration (the old fs:[0])
//   +4  handler
//   +8  saved edi, +12 saved esi, +16 saved ebx, +20 saved ebp (where ebp points)
        .text
        .globl  _QxProbeAndLockPages@12
        .def    _QxProbeAndLockPages@12; .scl 2; .type 32; .endef
_QxProbeAndLockPages@12:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   $ProbeHandler
        pushl   %fs:0
        movl    %esp, %fs:0
        pushl   16(%ebp)                        // Operation
        pushl   12(%ebp)                        // AccessMode
        pushl   8(%ebp)                         // Mdl
        call    *__imp__MmProbeAndLockPages@12  // stdcall: pops its arguments
        xorl    %eax, %eax                      // STATUS_SUCCESS
ProbeDone:
        // esp is at the registration record again, on both ways here.
        popl    %fs:0
        addl    $4, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret     $12

// EXCEPTION_DISPOSITION __cdecl ProbeHandler(EXCEPTION_RECORD* record, void* frame,
//                                            CONTEXT* context, void* dispatcher)
// Resumes at ProbeDone with esp at the registration record, ebp at the routine's frame and the
// exception's code in eax. During an unwind it has nothing to undo and lets the search go on.
ProbeHandler:
        movl    4(%esp), %eax                   // EXCEPTION_RECORD
        testl   $6, 4(%eax)                     // ExceptionFlags: EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND
        jnz     1f
        movl    (%eax), %eax                    // ExceptionCode
        movl    8(%esp), %edx                   // the registration record
        movl    12(%esp), %ecx                  // CONTEXT
        movl    %eax, 0xB0(%ecx)                // Eax
        movl    %edx, 0xC4(%ecx)                // Esp
        leal    20(%edx), %edx
        movl    %edx, 0xB4(%ecx)                // Ebp
        movl    $ProbeDone, 0xB8(%ecx)          // Eip
        xorl    %eax, %eax                      // ExceptionContinueExecution
        ret
1:
        movl    $1, %eax                        // ExceptionContinueSearch
        ret
