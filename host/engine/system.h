// What the host needs of the operating system beyond the C library, behind
// plain types: loaded libraries, the program's own file, replacing a file and
// binary file modes. system_posix.cpp and system_win32.cpp hold the two
// sides. On Windows a narrow path is in the ANSI code page, as the C
// library and main's arguments have it.
#pragma once

#include <string>

namespace kavro::host {

// A library file loaded into the process, by path. Null on failure, with
// `call` and `what` saying which system call failed and why.
void* OpenLibrary(const std::string& path, std::string& call, std::string& what);
// A new reference to the library at `path` when the process has it loaded
// already, else null; nothing is loaded.
void* ReferenceLoadedLibrary(const std::string& path);
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);

// The running program's file, "" when it cannot be told.
std::string ProgramPath();

// Renames `from` to `to`, replacing a file there; false with errno set on
// failure.
bool RenameReplacing(const std::string& from, const std::string& to);

// Puts an open descriptor in binary mode, so that bytes pass unchanged
// (nothing to do on POSIX systems).
void SetBinaryMode(int fd);

}  // namespace kavro::host
