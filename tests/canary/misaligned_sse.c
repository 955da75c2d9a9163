/* A 32-bit program that must crash: the class of fault that 32-bit Windows'
 * 4-byte stack alignment causes in code built without
 * -mincoming-stack-boundary=2. Test-only, never shipped.
 *
 * Run without arguments, it starts itself twice and prints each child's exit
 * value in hex: "aligned 0" (the same work on an aligned stack runs) and
 * "misaligned C0000005" when the aligned SSE read faulted, as on Windows
 * ("misaligned 0" when it did not). The second child calls Work with a stack that is
 * 16-byte aligned plus 4, as a thread of 32-bit Windows may start, and Work,
 * built with -mincoming-stack-boundary=4 (GCC's assumption for i686: 16
 * bytes at every call), reads its SSE locals with an aligned operand. */
#include <emmintrin.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Sixteen values in, one out; the spill array lives on the stack, and GCC
 * reads it back with paddd, which needs 16-byte alignment. */
__attribute__((noinline)) int Work(const int* p) {
    __m128i a = _mm_loadu_si128((const __m128i*)p);
    __m128i b = _mm_loadu_si128((const __m128i*)(p + 4));
    __m128i c = _mm_loadu_si128((const __m128i*)(p + 8));
    __m128i d = _mm_loadu_si128((const __m128i*)(p + 12));
    __m128i spill[8];
    for (int i = 0; i < 8; i++) {
        spill[i] = _mm_add_epi32(a, _mm_set1_epi32(p[i]));
        a = _mm_xor_si128(a, b);
        b = _mm_add_epi32(b, c);
        c = _mm_sub_epi32(c, d);
    }
    return _mm_cvtsi128_si32(_mm_add_epi32(spill[p[0] & 7], d));
}

/* The call with esp = 16n + 4 at the call instruction. */
static int CallMisaligned(const int* values) {
    int result;
    __asm__ volatile(
        "mov %%esp, %%esi\n\t"
        "and $-16, %%esp\n\t"
        "sub $8, %%esp\n\t"
        "push %1\n\t"
        "call _Work\n\t"
        "mov %%esi, %%esp\n\t"
        : "=a"(result)
        : "r"(values)
        : "esi", "ecx", "edx", "memory");
    return result;
}

static LONG WINAPI EndWithTheCode(EXCEPTION_POINTERS* info) {
    ExitProcess(info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

/* The child's exit value in hex: "0", or the code of its crash. */
static int RunChild(const char* mode) {
    char path[MAX_PATH + 16];
    char commandLine[MAX_PATH + 32];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    DWORD code = 0;
    GetModuleFileNameA(NULL, path, MAX_PATH);
    snprintf(commandLine, sizeof commandLine, "\"%s\" %s", path, mode);
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(path, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        printf("cannot start the child: %lu\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, 120000);
    GetExitCodeProcess(process.hProcess, &code);
    printf("%s %lX\n", mode + 1, code);
    return 0;
}

int main(int argc, char** argv) {
    static const int values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    if (argc > 1) {
        SetErrorMode(SEM_NOGPFAULTERRORBOX);
        SetUnhandledExceptionFilter(EndWithTheCode);
        /* main realigns its own frame: a plain call is aligned. */
        if (strcmp(argv[1], "-aligned") == 0) return Work(values) == 0 ? 1 : 0;
        return CallMisaligned(values) == 0 ? 1 : 0;
    }
    /* Both, so that a crash of the first kind proves nothing by itself. */
    return RunChild("-aligned") || RunChild("-misaligned");
}
