/*
 * Collects a byte stream in a buffer and delivers it to standard output, a file, a device or a
 * printer's TCP connection. Write fills the buffer and Flush empties it; a failure is latched in
 * errno_ rather than thrown, and later writes are then dropped. Commit must come last: it flushes,
 * throws the latched failure and makes the result final, by renaming a temporary file over the
 * target or by waiting for the printer's acknowledgements. An Output destroyed before a successful
 * Commit deletes its temporary file, so an existing target keeps its old contents. A timeout_ms_
 * of zero or more selects the connection's path throughout.
 */
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "open_flags.h"
#include "system.h"

namespace kavro::cli {
namespace {

constexpr size_t kBufferBytes = 256 * 1024;
// Links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

// Follows symbolic links from `path` to the name that is finally written.
// That name need not exist: a link to a file not yet made makes the file.
// Windows builds take the name as it is.
#if defined(_WIN32)
std::string FollowLinks(const std::string& path) { return path; }
#else
std::string FollowLinks(const std::string& path) {
  std::string name = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    // Forty links are followed and the forty-first is an error, which also ends a cycle of links.
    // Errors name the path the caller gave, not the link reached.
    if (hops == kMaxLinks) throw Error(path, std::string("cannot create: ") + std::strerror(ELOOP));
    std::string to(PATH_MAX, '\0');
    const ssize_t n = readlink(name.c_str(), to.data(), to.size());
    if (n < 0) throw Error(path, std::string("cannot create: ") + std::strerror(errno));
    // readlink cuts a long target short without an error, so a completely filled buffer has to
    // count as too long.
    if (static_cast<size_t>(n) >= to.size())
      throw Error(path, std::string("cannot create: ") + std::strerror(ENAMETOOLONG));
    to.resize(static_cast<size_t>(n));
    // A relative target is relative to the folder that holds the link.
    if (to.empty() || to[0] != '/') {
      const size_t slash = name.find_last_of('/');
      // A link "out/cur" to "a.prn" becomes "out/a.prn"; a link named without a folder leaves the
      // target as it is.
      to = (slash == std::string::npos ? "" : name.substr(0, slash + 1)) + to;
    }
    name = std::move(to);
  }
}
#endif

#if !defined(_WIN32)
// Waits until `fd` is ready for `events` or `ms` milliseconds have passed:
// the revents, 0 on a timeout, -1 when a signal (or an error) ends the wait.
int WaitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  const int n = poll(&p, 1, ms);
  // poll can also report POLLERR or POLLHUP unasked, so a positive result means that something
  // happened, not that the descriptor is usable; callers learn the outcome from SO_ERROR or the
  // next send or recv.
  return n > 0 ? p.revents : n;
}
#endif

std::string Seconds(int ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

std::optional<PrinterAddress> ParsePrinterUri(std::string_view uri) {
  constexpr std::string_view kScheme = "socket://";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  if (uri.ends_with('/')) uri.remove_suffix(1);
  PrinterAddress a;
  std::string_view port;
  if (uri.starts_with('[')) {
    const size_t close = uri.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    a.host = uri.substr(1, close - 1);
    const std::string_view rest = uri.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
    // A colon with nothing after it is refused here as in the unbracketed form, instead of passing
    // for an address without a port.
    if (rest.size() == 1) return std::nullopt;
  } else {
    const size_t colon = uri.find(':');
    a.host = uri.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = uri.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
  }
  if (a.host.empty()) return std::nullopt;
  for (const char c : a.host)
    if (c <= ' ' || c == '/' || c == '?' || c == '#' || c == '@' || c == '[' || c == ']') return std::nullopt;
  if (!port.empty()) {
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    // from_chars stops at the first character that is no digit, so the end is compared too: "91x"
    // fails. The range is checked before the cast to 16 bits could wrap it.
    if (ec != std::errc() || end != port.data() + port.size() || n == 0 || n > 65535) return std::nullopt;
    a.port = static_cast<uint16_t>(n);
  }
  return a;
}

#if defined(_WIN32)
Output::Output(const std::string& uri, int timeout_s) : name_(uri), timeout_ms_(timeout_s * 1000) {
  throw Error(uri, "printer connections are not available in this build");
}
#else
// Tries the resolved addresses in turn until one connects. Each gets the full timeout, so two
// silent addresses at 5 s take 10 s, and the error tells why the last one failed. The destructor
// does not run when a constructor throws, so failed sockets are closed in the loop and the address
// list is freed before the final check.
Output::Output(const std::string& uri, int timeout_s) : name_(uri), timeout_ms_(timeout_s * 1000) {
  buffer_.reserve(kBufferBytes);
  const std::optional<PrinterAddress> at = ParsePrinterUri(uri);
  if (!at) throw Error(uri, "not a printer address socket://HOST[:PORT]");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int gai = getaddrinfo(at->host.c_str(), std::to_string(at->port).c_str(), &hints, &found);
  if (gai != 0) throw Error(uri, "cannot find " + at->host + ": " + gai_strerror(gai));
  std::string why = "no address";
  for (const addrinfo* ai = found; ai && fd_ < 0; ai = ai->ai_next) {
    // A non-blocking socket lets poll bound the connect, and Flush and FinishConnection rely on it
    // staying that way.
    const int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int err = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      const int ready = WaitFor(fd, POLLOUT, timeout_ms_);
      if (ready <= 0) {
        err = ready == 0 ? ETIMEDOUT : errno;
      } else {
        socklen_t len = sizeof err;
        // Readiness only says that the attempt has ended; SO_ERROR replaces EINPROGRESS with its
        // result, 0 when connected.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
    }
    if (err == 0) {
      fd_ = fd;
    } else {
      close(fd);
      why = err == ETIMEDOUT ? "no answer within " + Seconds(timeout_ms_) : std::strerror(err);
    }
  }
  freeaddrinfo(found);
  if (fd_ < 0) throw Error(uri, "cannot connect: " + why);
  own_fd_ = true;
}
#endif

Output::Output(const std::string& path) : name_(path == "-" ? "stdout" : path) {
  buffer_.reserve(kBufferBytes);
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    host::SetBinaryMode(fd_);
    return;
  }
  // Write through links to their target, and straight into anything that
  // is not a regular file (a device, a pipe).
  const std::string target = FollowLinks(path);
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Error(path, "is a directory");
    // Opened in place, since renaming a file over a device or pipe would replace the node itself.
    if (!S_ISREG(st.st_mode)) {
      fd_ = open(target.c_str(), O_WRONLY | host::kOpenFlags);
      if (fd_ < 0) throw Error(path, std::string("cannot open: ") + std::strerror(errno));
      own_fd_ = true;
      return;
    }
  }
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary file sits in the target's own folder so that the rename stays within one file
  // system: "out/a.prn" is written as "out/.a.prn.kavro-XXXXXX", where mkstemp fills in the X's in
  // place.
  std::string temp = dir + "." + base + ".kavro-XXXXXX";
  fd_ = mkstemp(temp.data());
  if (fd_ < 0) throw Error(path, std::string("cannot create: ") + std::strerror(errno));
  own_fd_ = true;
  temp_path_ = temp;
  final_path_ = target;
#if !defined(_WIN32)
  // mkstemp makes the file private; give it the mode a new file would get.
  const mode_t mask = umask(0);
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
#endif
}

Output::~Output() {
  if (!temp_path_.empty())
    Discard();
  else if (own_fd_ && fd_ >= 0)
    close(fd_);
}

// Safe to repeat: the descriptor and the name are reset, so a second call does nothing. Commit
// calls it with fd_ already -1, which leaves just the unlink.
void Output::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
}

void Output::Write(std::span<const uint8_t> bytes) {
  if (errno_) return;
  bytes_ += bytes.size();
  // With 200 KiB held, a 100 KiB write first flushes and is then buffered; a 300 KiB write is sent
  // at once after that flush, which keeps the bytes in order.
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
#if defined(_WIN32)
    const ssize_t n = write(fd_, buffer_.data() + done, static_cast<unsigned>(buffer_.size() - done));
#else
    // A printer connection is not blocking: wait for room, up to the timeout.
    if (timeout_ms_ >= 0) {
      // The timeout applies to each wait for room, not to the whole buffer, so a slow printer that
      // keeps taking bytes does not fail.
      const int ready = WaitFor(fd_, POLLOUT, timeout_ms_);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        errno_ = ready == 0 ? ETIMEDOUT : errno;
        break;
      }
    }
    // MSG_NOSIGNAL turns a connection closed by the printer into an EPIPE error instead of a
    // SIGPIPE that would end the program.
    const ssize_t n = timeout_ms_ >= 0 ? send(fd_, buffer_.data() + done, buffer_.size() - done, MSG_NOSIGNAL)
                                       : write(fd_, buffer_.data() + done, buffer_.size() - done);
#endif
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      // A call that takes nothing without an error becomes EIO, as the loop would otherwise never
      // end.
      errno_ = n < 0 ? errno : EIO;
    }
  }
  buffer_.clear();
}

void Output::ThrowIfFailed() const {
  if (errno_ == ETIMEDOUT && timeout_ms_ >= 0)
    throw Error(name_, "write failed: the printer took nothing for " + Seconds(timeout_ms_));
  if (errno_) throw Error(name_, std::string("write failed: ") + std::strerror(errno_));
}

#if defined(_WIN32)
void Output::FinishConnection() {}
#else
void Output::FinishConnection() {
  // The end of the stream, then a wait until the printer has acknowledged
  // every byte: what is still unacknowledged when the connection breaks or
  // the time is up was not printed, and is an error.
  shutdown(fd_, SHUT_WR);
  // One deadline for the whole wait; unlike in Flush, progress does not extend it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  bool peer_done = false;  // the printer closed its side
  for (;;) {
    int unacked = 0;
    if (ioctl(fd_, SIOCOUTQ, &unacked) != 0) unacked = 0;
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    // Checked before the count, so that zero unacknowledged bytes mean success only when no error
    // is pending.
    if (err) throw Error(name_, std::string("connection lost before the printer took everything: ") + std::strerror(err));
    if (unacked == 0) return;
    if (std::chrono::steady_clock::now() >= end)
      throw Error(name_, std::to_string(unacked) + " bytes not taken by the printer within " + Seconds(timeout_ms_));
    // Whatever the printer says back is read and dropped.
    if (peer_done) {
      // Once the printer has closed its side the socket always polls as readable, so a plain 10 ms
      // sleep keeps the loop from spinning.
      poll(nullptr, 0, 10);
    } else if (const int ready = WaitFor(fd_, POLLIN, 10); ready > 0 && (ready & POLLIN)) {
      char drop[4096];
      ssize_t n;
      while ((n = recv(fd_, drop, sizeof drop, 0)) > 0) {
      }
      // The inner loop ends with 0 at the printer's close, or with -1 once the non-blocking socket
      // is drained; only the former counts as done.
      peer_done = n == 0;
    }
  }
}
#endif

void Output::Commit() {
  Flush();
  ThrowIfFailed();
  if (timeout_ms_ >= 0) {
    FinishConnection();
    close(fd_);
    fd_ = -1;
    return;
  }
  if (temp_path_.empty()) return;
  const int fd = fd_;
  // Cleared before the close, whose failure may report a late write error, so that Discard cannot
  // close the descriptor twice. errno is saved first because Discard's own calls may change it.
  fd_ = -1;
  if (close(fd) != 0) {
    const int e = errno;
    Discard();
    throw Error(name_, std::string("write failed: ") + std::strerror(e));
  }
  if (!host::RenameReplacing(temp_path_, final_path_)) {
    const int e = errno;
    Discard();
    throw Error(name_, std::string("cannot create: ") + std::strerror(e));
  }
  // Tells the destructor that no temporary file is left to remove.
  temp_path_.clear();
}

}  // namespace kavro::cli
