// A printer's raw port for the tests: a listener on the loopback address
// only, which takes one connection.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

namespace kavro::test {

// A port on 127.0.0.1 that nothing listens on just now.
inline uint16_t FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Whether something accepts connections on 127.0.0.1:port.
inline bool Listening(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// How a server process started: it logged that it listens on ADDRESS:port
// and accepts connections on 127.0.0.1:port, it ended first (and was
// reaped), or 30 seconds passed.
enum class ServerStart { kUp, kEnded, kTimedOut };
// Waits for the server `pid` to say in `log` (past offset `from`) that it
// listens on address:port ("127.0.0.1", "*"), as kavro server logs it.
inline ServerStart WaitUntilListening(pid_t pid, const std::string& log, size_t from, const std::string& address,
                                      uint16_t port) {
  const std::string listening = "Listening for connections on '" + address + ":" + std::to_string(port) + "'";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find(listening, from) != std::string::npos) return Listening(port) ? ServerStart::kUp : ServerStart::kTimedOut;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return ServerStart::kEnded;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ServerStart::kTimedOut;
}

// A printer's raw port on 127.0.0.1 (a free one, or `port`): takes one
// connection and, as told, reads it to the end, reads some and then resets
// it, or reads nothing.
class Listener {
 public:
  enum class Mode { kReadAll, kResetAfter, kStall };
  explicit Listener(Mode mode, size_t reset_after = 0, uint16_t port = 0) : mode_(mode), reset_after_(reset_after) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (mode == Mode::kStall) {
      // A small window, so that the sender's buffers fill soon.
      const int small = 4096;
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) || listen(fd_, 1) ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len))
      throw std::runtime_error("listen on 127.0.0.1");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Listener() {
    done_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  // What arrived, once the sender closed (kReadAll); "" when nobody came
  // and closed within a minute.
  std::string Received() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return finished_ ? got_ : "";
  }

 private:
  void Serve() {
    const int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[65536];
    if (mode_ == Mode::kStall) {
      while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      for (;;) {
        const size_t want = mode_ == Mode::kResetAfter ? std::min(sizeof buf, reset_after_ - got_.size()) : sizeof buf;
        const ssize_t n = want ? recv(c, buf, want, 0) : 0;
        if (n <= 0) break;
        got_.append(buf, size_t(n));
      }
      if (mode_ == Mode::kResetAfter) {
        const linger reset{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      }
    }
    close(c);
    finished_ = true;
  }

  Mode mode_;
  size_t reset_after_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> done_{false}, finished_{false};
  std::string got_;
  std::thread thread_;
};

}  // namespace kavro::test
