// The host's system calls on POSIX systems (see system.h).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "system.h"

namespace kavro::host {

void* OpenLibrary(const std::string& path, std::string& call, std::string& what) {
  // RTLD_NOW resolves every function reference here, so a library with a missing symbol fails at
  // this call, not at some later use; RTLD_LOCAL keeps its symbols out of the lookups of libraries
  // loaded afterwards.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    call = "dlopen";
    what = dlerror();
  }
  return library;
}

// A non-null result holds a reference, which CloseLibrary gives back.
void* ReferenceLoadedLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD); }

void* LibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

std::string ProgramPath() {
  std::string self(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return "";
  // readlink writes no terminator; its count sets the length.
  self.resize(static_cast<size_t>(n));
  return self;
}

bool RenameReplacing(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

void SetBinaryMode(int) {}

}  // namespace kavro::host
