// Runs the kavro binary as a user would: arguments, standard input, and its
// exit status, standard output and standard error captured.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kavro::test {

struct CliResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// A scratch directory, removed with its contents at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string t = (std::filesystem::temp_directory_path() / "kavro-cli-XXXXXX").string();
    path_ = mkdtemp(t.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }
  // The names of the files in it, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return *this / name;
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A started kavro process (or another program of the build, as `program`);
// its stdout goes to `stdout_path` when given, and `env` entries
// ("NAME=value") are added to its environment.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const std::string& stdout_path = "",
             const std::string& program = KAVRO_CLI_PATH, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    if (stdout_path.empty())
      posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    else
      posix_spawn_file_actions_addopen(&fa, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    std::vector<std::string> env_s(env);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~CliProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  void Signal(int sig) { kill(pid_, sig); }
  // Closes the reading end of its stdout pipe, as a reader that goes away.
  void DropStdout() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  // Feeds stdin, closes it, collects the output and waits for the exit.
  CliResult Finish(const std::string& input = "") {
    signal(SIGPIPE, SIG_IGN);
    size_t sent = 0;
    if (input.empty()) close(in_), in_ = -1;
    while (out_ >= 0 || err_ >= 0) {
      std::vector<pollfd> fds;
      if (in_ >= 0) fds.push_back({in_, POLLOUT, 0});
      if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
      if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
      poll(fds.data(), fds.size(), -1);
      for (const pollfd& p : fds) {
        if (!p.revents) continue;
        if (p.fd == in_) {
          const ssize_t n = write(in_, input.data() + sent, input.size() - sent);
          if (n > 0) sent += static_cast<size_t>(n);
          if (n <= 0 || sent == input.size()) close(in_), in_ = -1;
          continue;
        }
        char buf[65536];
        const ssize_t n = read(p.fd, buf, sizeof buf);
        std::string& to = p.fd == out_ ? result_.out : result_.err;
        if (n > 0) {
          to.append(buf, static_cast<size_t>(n));
        } else {
          close(p.fd);
          (p.fd == out_ ? out_ : err_) = -1;
        }
      }
    }
    if (in_ >= 0) close(in_), in_ = -1;
    Wait();
    return result_;
  }

 private:
  void Wait() {
    int st = 0;
    waitpid(pid_, &st, 0);
    result_.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  CliResult result_;
};

inline CliResult RunCli(const std::vector<std::string>& args, const std::string& input = "") {
  return CliProcess(args).Finish(input);
}

// A P1 image of width x height with the listed pixels black.
inline std::string P1(int width, int height, const std::vector<std::pair<int, int>>& black) {
  std::string s = "P1\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool b = false;
      for (const auto& [bx, by] : black) b = b || (bx == x && by == y);
      s += b ? "1 " : "0 ";
    }
    s += "\n";
  }
  return s;
}

}  // namespace kavro::test
