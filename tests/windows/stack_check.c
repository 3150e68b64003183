/* Calls the 32-bit module's DrvEnableDriver through a stdcall pointer, as the
   engine does, and checks that the stack pointer after each call is where it
   was before it: the callee pops its 12 bytes of arguments. A module built
   with the C convention leaves them, and the caller's stack is 12 bytes off.
   Usage: stack_check KAVRO.DLL (kavrohost.dll beside it). */
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

typedef struct {
  uint32_t version;
  uint32_t count;
  void* table;
} EnableData;

/* One call of f(version, cj, ded) by hand: the arguments pushed, the call,
   and the stack pointer read before and after it. */
static int32_t Call(FARPROC f, uint32_t version, uint32_t cj, EnableData* ded, uint32_t* moved) {
  const uint32_t args[3] = {version, cj, (uint32_t)(uintptr_t)ded};
  const uint32_t* p = args;
  uint32_t before, after;
  int32_t result;
  /* Last argument first; the registers that hold the stack pointer and the
     function are ones the callee keeps. */
  __asm__ volatile(
      "movl %%esp, %0\n\t"
      "pushl 8(%3)\n\t"
      "pushl 4(%3)\n\t"
      "pushl (%3)\n\t"
      "call *%4\n\t"
      "movl %%esp, %1\n\t"
      "movl %0, %%esp\n\t"
      : "=&S"(before), "=&D"(after), "=a"(result), "+c"(p)
      : "b"(f)
      : "edx", "memory", "cc");
  *moved = before - after;
  return result;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: stack_check KAVRO.DLL\n");
    return 2;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) {
    fprintf(stderr, "stack_check: %s: cannot load (error %lu)\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  FARPROC enable = GetProcAddress(module, "DrvEnableDriver");
  if (!enable) {
    fprintf(stderr, "stack_check: %s: no DrvEnableDriver export\n", argv[1]);
    return 1;
  }
  /* A refused call (an engine too old) and an accepted one. */
  static const struct {
    uint32_t version, cj;
    int32_t result;
  } calls[] = {{0x0001FFFF, sizeof(EnableData), 0}, {0x00020000, sizeof(EnableData), 1}};
  int failed = 0;
  for (unsigned i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
    EnableData ded = {0, 0, 0};
    uint32_t moved = 0;
    const int32_t result = Call(enable, calls[i].version, calls[i].cj, &ded, &moved);
    const int ok = moved == 0 && (result != 0) == (calls[i].result != 0) && (!result || ded.count == 21);
    printf("stack_check: DrvEnableDriver(0x%08X, %u): result %d, %u functions, stack moved by %u bytes: %s\n",
           (unsigned)calls[i].version, (unsigned)calls[i].cj, (int)result, (unsigned)ded.count, (unsigned)moved,
           ok ? "ok" : "WRONG");
    failed |= !ok;
  }
  return failed;
}
