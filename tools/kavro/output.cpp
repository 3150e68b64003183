#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace kavro::cli {
namespace {

constexpr size_t kBufferBytes = 256 * 1024;
// Links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

// Follows symbolic links from `path` to the name that is finally written.
// That name need not exist: a link to a file not yet made makes the file.
std::string FollowLinks(const std::string& path) {
  std::string name = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    if (hops == kMaxLinks) throw Error(path, std::string("cannot create: ") + std::strerror(ELOOP));
    std::string to(PATH_MAX, '\0');
    const ssize_t n = readlink(name.c_str(), to.data(), to.size());
    if (n < 0) throw Error(path, std::string("cannot create: ") + std::strerror(errno));
    if (static_cast<size_t>(n) >= to.size())
      throw Error(path, std::string("cannot create: ") + std::strerror(ENAMETOOLONG));
    to.resize(static_cast<size_t>(n));
    // A relative target is relative to the folder that holds the link.
    if (to.empty() || to[0] != '/') {
      const size_t slash = name.find_last_of('/');
      to = (slash == std::string::npos ? "" : name.substr(0, slash + 1)) + to;
    }
    name = std::move(to);
  }
}

}  // namespace

Output::Output(const std::string& path) : name_(path == "-" ? "stdout" : path) {
  buffer_.reserve(kBufferBytes);
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  // Write through links to their target, and straight into anything that
  // is not a regular file (a device, a pipe).
  const std::string target = FollowLinks(path);
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Error(path, "is a directory");
    if (!S_ISREG(st.st_mode)) {
      fd_ = open(target.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) throw Error(path, std::string("cannot open: ") + std::strerror(errno));
      own_fd_ = true;
      return;
    }
  }
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "." + base + ".kavro-XXXXXX";
  fd_ = mkstemp(temp.data());
  if (fd_ < 0) throw Error(path, std::string("cannot create: ") + std::strerror(errno));
  own_fd_ = true;
  temp_path_ = temp;
  final_path_ = target;
  // mkstemp makes the file private; give it the mode a new file would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

Output::~Output() {
  if (!temp_path_.empty())
    Discard();
  else if (own_fd_ && fd_ >= 0)
    close(fd_);
}

void Output::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
}

void Output::Write(std::span<const uint8_t> bytes) {
  if (errno_) return;
  bytes_ += bytes.size();
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    Flush();
    if (bytes.size() >= kBufferBytes) {
      buffer_.assign(bytes.begin(), bytes.end());
      Flush();
      return;
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void Output::Flush() {
  size_t done = 0;
  while (!errno_ && done < buffer_.size()) {
    const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      errno_ = n < 0 ? errno : EIO;
    }
  }
  buffer_.clear();
}

void Output::ThrowIfFailed() const {
  if (errno_) throw Error(name_, std::string("write failed: ") + std::strerror(errno_));
}

void Output::Commit() {
  Flush();
  ThrowIfFailed();
  if (temp_path_.empty()) return;
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    const int e = errno;
    Discard();
    throw Error(name_, std::string("write failed: ") + std::strerror(e));
  }
  if (rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    const int e = errno;
    Discard();
    throw Error(name_, std::string("cannot create: ") + std::strerror(e));
  }
  temp_path_.clear();
}

}  // namespace kavro::cli
