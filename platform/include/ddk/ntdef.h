// The NT kernel's base types as a video miniport sees them on this workstation.
//
// The kernel-side deliverable includes <ntdef.h>, <devioctl.h>, <miniport.h>, <ntddvdeo.h>,
// <video.h> and <dderror.h>; a Windows build takes them from the DDK, this directory plays
// them here. Only what the miniport and the video port use is declared, with the DDK's
// names. Two choices differ from a 32-bit Windows build on purpose: pointers are the host's
// (64-bit), so records that travel between the miniport and user mode use 32-bit words of
// their own (common/miniport.h); and WCHAR is a 16-bit character (char16_t), as the kernel's
// UTF-16 strings need, so kernel string literals are written with the miniport's wide-literal
// macro rather than L"".
//
// Never include this together with the Win32 stand-in <windows.h>: both define the basic
// integer types and LARGE_INTEGER.
#ifndef QX4R_STANDIN_NTDEF_H
#define QX4R_STANDIN_NTDEF_H

#include <stddef.h>
#include <stdint.h>

#ifndef NULL
#define NULL 0
#endif

#define IN
#define OUT
#define OPTIONAL
#define NTAPI
#define FASTCALL
#define CONST const
#define VOID void
#define DECLSPEC_IMPORT
#define ANYSIZE_ARRAY 1

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef void* PVOID;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef short SHORT;
typedef unsigned short USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef size_t SIZE_T;
typedef UCHAR BOOLEAN;
typedef char16_t WCHAR;
typedef void* HANDLE;
typedef ULONG ACCESS_MASK;
typedef ULONG_PTR KAFFINITY;
typedef LONG NTSTATUS;

typedef CHAR* PCHAR;
typedef CHAR* PSTR;
typedef const CHAR* PCSTR;
typedef UCHAR* PUCHAR;
typedef USHORT* PUSHORT;
typedef SHORT* PSHORT;
typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef LONGLONG* PLONGLONG;
typedef BOOLEAN* PBOOLEAN;
typedef WCHAR* PWSTR;
typedef WCHAR* PWCHAR;
typedef const WCHAR* PCWSTR;
typedef HANDLE* PHANDLE;

typedef union _LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    struct {
        ULONG LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef LARGE_INTEGER PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;

#define NT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)

#define FIELD_OFFSET(type, field) ((LONG)offsetof(type, field))

typedef struct _UNICODE_STRING {
    USHORT Length;         // bytes, without a terminator
    USHORT MaximumLength;  // bytes of Buffer
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

typedef struct _OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

#define OBJ_INHERIT 0x00000002
#define OBJ_CASE_INSENSITIVE 0x00000040
#define OBJ_KERNEL_HANDLE 0x00000200

#define InitializeObjectAttributes(p, n, a, r, s) \
    {                                             \
        (p)->Length = sizeof(OBJECT_ATTRIBUTES);  \
        (p)->RootDirectory = (r);                 \
        (p)->Attributes = (a);                    \
        (p)->ObjectName = (n);                    \
        (p)->SecurityDescriptor = (s);            \
        (p)->SecurityQualityOfService = NULL;     \
    }

#endif
