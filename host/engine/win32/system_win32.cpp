// The host's system calls on Windows (see system.h). Kept apart from the
// engine's DDI headers, whose types clash with <windows.h>.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "system.h"

namespace kavro::host {
namespace {

// Converts in two passes: the first call, given no buffer, returns the length in wide characters,
// the second fills a string of that size. The byte count is passed, so no terminator is counted in
// the result.
std::wstring Wide(const std::string& s) {
  // MultiByteToWideChar fails on a length of 0, so an empty string is answered here.
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// The system's text for an error code, on one line.
std::string Message(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer
  // argument, hence the cast; LocalFree must release it. IGNORE_INSERTS leaves placeholders such
  // as %1 alone, as no arguments are passed for them.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
  std::string s = Narrow(w);
  // The code is kept even when the system has no text for it: 1234 would then give "error (1234)".
  return (s.empty() ? "error" : s) + " (" + std::to_string(code) + ")";
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string& call, std::string& what) {
  HMODULE library = LoadLibraryW(Wide(path).c_str());
  if (!library) {
    call = "LoadLibraryW";
    what = path + ": " + Message(GetLastError());
  }
  return reinterpret_cast<void*>(library);
}

void* ReferenceLoadedLibrary(const std::string& path) {
  HMODULE library = nullptr;
  // Flags 0: the module's reference count is raised, as loading it would.
  if (!GetModuleHandleExW(0, Wide(path).c_str(), &library)) return nullptr;
  return reinterpret_cast<void*>(library);
}

void* LibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string ProgramPath() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) return "";
    // A path that fits returns its length without the terminator, so n is below the size; one that
    // does not returns the size itself, and the buffer doubles (260, 520, 1040) for another try.
    if (n < self.size()) {
      self.resize(n);
      return Narrow(self);
    }
    self.resize(self.size() * 2);
  }
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  const DWORD code = GetLastError();
  // MoveFileExW does not set errno, which callers are promised, so the Windows code is mapped to
  // the nearest errno value; codes not listed become EIO.
  errno = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ? EACCES
          : code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND ? ENOENT
                                                                          : EIO;
  return false;
}

// In text mode the C library would write each \n as \r\n and take 0x1A as the end of input.
void SetBinaryMode(int fd) { _setmode(fd, _O_BINARY); }

}  // namespace kavro::host
