#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli.h"
#include "commands.h"
#include "open_flags.h"
#include "runner.h"
#include "system.h"

namespace kavro::cli {
namespace {

#if defined(_WIN32)
constexpr char kPathSeparators[] = "/\\";
#else
constexpr char kPathSeparators[] = "/";
#endif

}  // namespace

// $KAVRO_MODULE, else a place relative to the program itself (symbolic links
// resolved): beside it, one folder up (the build tree: tools/kavro and
// libkavro.so) or in ../lib/kavro (an installed tree: bin/kavro and
// lib/kavro/libkavro.so); on Windows kavro.dll beside kavro.exe or one folder
// up. Nowhere else, so that an installed program never picks up a module
// from some build tree.
std::string FindModule() {
  if (const char* env = std::getenv("KAVRO_MODULE"); env && *env) return env;
#if defined(_WIN32)
  constexpr char kModule[] = "kavro.dll";
  constexpr const char* kPlaces[] = {"kavro.dll", "../kavro.dll"};
  constexpr char kWhere[] = "beside the program or one folder up";
#else
  constexpr char kModule[] = "libkavro.so";
  constexpr const char* kPlaces[] = {"libkavro.so", "../libkavro.so", "../lib/kavro/libkavro.so"};
  constexpr char kWhere[] = "beside the program or in ../lib/kavro";
#endif
  if (const std::string self = host::ProgramPath(); !self.empty()) {
    const std::string dir = self.substr(0, self.find_last_of(kPathSeparators) + 1);
    for (const char* rel : kPlaces)
      if (access((dir + rel).c_str(), R_OK) == 0) return dir + rel;
  }
  throw Error(kModule, std::string("driver module not found ") + kWhere + " (set KAVRO_MODULE to its path)");
}

std::unique_ptr<host::DriverModule> LoadModule() {
  const std::string path = FindModule();
  try {
    return std::make_unique<host::DriverModule>(path);
  } catch (const host::DriverError& e) {
    throw Error(path, e.what());
  }
}

std::string ReadInput(const std::string& path, size_t limit) {
  const bool in = path == "-";
  const std::string name = in ? "stdin" : path;
  const int fd = in ? STDIN_FILENO : open(path.c_str(), O_RDONLY | host::kOpenFlags);
  if (fd < 0) throw Error(name, std::string("cannot open: ") + std::strerror(errno));
  struct Closer {
    int fd;
    bool own;
    ~Closer() {
      if (own) close(fd);
    }
  } closer{fd, !in};
  if (in) host::SetBinaryMode(fd);
  // Read straight into the string: a regular file into room for all of it
  // (and one byte more, where the read that finds its end goes), anything
  // else into room that doubles as it fills.
  const std::string too_large = "file too large (more than " + std::to_string(limit) + " bytes)";
  std::string data;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (uint64_t(st.st_size) > limit) throw Error(name, too_large);
    data.resize(size_t(st.st_size) + 1);
  }
  size_t size = 0;
  for (;;) {
    if (size == data.size()) data.resize(std::min(std::max<size_t>(2 * size, 65536), limit + 1));
    const ssize_t got = read(fd, data.data() + size, data.size() - size);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error(name, std::string("read failed: ") + std::strerror(errno));
    }
    size += static_cast<size_t>(got);
    if (size > limit) throw Error(name, too_large);
  }
  data.resize(size);
  return data;
}

}  // namespace kavro::cli
