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
#include "runner.h"

namespace kavro::cli {

// $KAVRO_MODULE, else a place relative to the program itself (symbolic links
// resolved): beside it, one folder up (the build tree: tools/kavro and
// libkavro.so) or in ../lib/kavro (an installed tree: bin/kavro and
// lib/kavro/libkavro.so). Nowhere else, so that an installed program never
// picks up a module from some build tree.
std::string FindModule() {
  if (const char* env = std::getenv("KAVRO_MODULE"); env && *env) return env;
  std::string self(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n > 0) {
    self.resize(static_cast<size_t>(n));
    const std::string dir = self.substr(0, self.find_last_of('/') + 1);
    for (const char* rel : {"libkavro.so", "../libkavro.so", "../lib/kavro/libkavro.so"})
      if (access((dir + rel).c_str(), R_OK) == 0) return dir + rel;
  }
  throw Error("libkavro.so",
              "driver module not found beside the program or in ../lib/kavro (set KAVRO_MODULE to its path)");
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
  const int fd = in ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(name, std::string("cannot open: ") + std::strerror(errno));
  struct Closer {
    int fd;
    bool own;
    ~Closer() {
      if (own) close(fd);
    }
  } closer{fd, !in};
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
