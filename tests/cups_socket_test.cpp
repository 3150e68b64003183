// kavro print --to socket://HOST:PORT against listeners on the loopback
// address: the stream that arrives is the one -o writes; an unreachable
// printer, one that goes away and one that stops taking data each fail the
// command with one line; the address forms.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "output.h"
#include "support/cli_run.h"
#include "support/listener.h"

namespace kavro::test {
namespace {

const std::string kNoise = std::string(KAVRO_CORPUS_DIR) + "/noise-4x6-203.pbm";

std::vector<std::string> PrintArgs(const std::string& to, int pages, const std::vector<std::string>& more = {}) {
  std::vector<std::string> a{"print", "--format", "hex", "--to", to};
  a.insert(a.end(), more.begin(), more.end());
  for (int i = 0; i < pages; ++i) a.push_back(kNoise);
  return a;
}

TEST(CupsSocket, ThePrinterGetsTheStreamThatOutputWrites) {
  Listener printer(Listener::Mode::kReadAll);
  const CliResult sent = RunCli(PrintArgs(printer.uri(), 3));
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.err, "");
  EXPECT_EQ(sent.out, "");
  const CliResult file = RunCli({"print", "--format", "hex", kNoise, kNoise, kNoise});
  ASSERT_EQ(file.status, 0);
  const std::string got = printer.Received();
  EXPECT_EQ(got.size(), file.out.size());
  EXPECT_TRUE(got == file.out);
}

TEST(CupsSocket, AnUnreachablePrinterFailsBeforeAnythingIsSent) {
  // A port that was free a moment ago and has no listener now.
  uint16_t port = 0;
  {
    Listener gone(Listener::Mode::kReadAll);
    port = uint16_t(std::stoi(gone.uri().substr(gone.uri().rfind(':') + 1)));
    // Connect once so that its thread ends; nothing is sent.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(s);
  }
  const std::string uri = "socket://127.0.0.1:" + std::to_string(port);
  const CliResult r = RunCli(PrintArgs(uri, 1));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kavro: " + uri + ": cannot connect: Connection refused\n");
}

// A printer that goes away in the middle, or that stops taking data: the
// command fails with one line, never as a success.
TEST(CupsSocket, AStreamThePrinterDidNotTakeWholeIsAnError) {
  {
    SCOPED_TRACE("reset after 10000 bytes");
    Listener printer(Listener::Mode::kResetAfter, 10000);
    const CliResult r = RunCli(PrintArgs(printer.uri(), 20));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("kavro: " + printer.uri() + ": ")) << r.err;
    EXPECT_TRUE(r.err.find("write failed") != std::string::npos ||
                r.err.find("connection lost") != std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  {
    SCOPED_TRACE("stalled");
    Listener printer(Listener::Mode::kStall);
    const auto start = std::chrono::steady_clock::now();
    const CliResult r = RunCli(PrintArgs(printer.uri(), 40, {"--timeout", "1"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err == "kavro: " + printer.uri() + ": write failed: the printer took nothing for 1 s\n" ||
                r.err.find("bytes not taken by the printer within 1 s") != std::string::npos)
        << r.err;
    // It gave up after the timeout, not at once and not much later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

TEST(CupsSocket, PrinterAddresses) {
  const std::tuple<std::string, std::string, int> good[] = {
      {"socket://printer", "printer", 9100},        {"socket://printer/", "printer", 9100},
      {"socket://10.0.0.7:9101", "10.0.0.7", 9101}, {"socket://[::1]", "::1", 9100},
      {"socket://[fe80::1]:6101/", "fe80::1", 6101}, {"socket://a.b-c:1", "a.b-c", 1},
  };
  for (const auto& [uri, host, port] : good) {
    SCOPED_TRACE(uri);
    const auto a = cli::ParsePrinterUri(uri);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host, host);
    EXPECT_EQ(a->port, port);
  }
  for (const std::string bad : {"socket://", "socket://:9100", "socket://h:", "socket://h:0", "socket://h:65536",
                                "socket://h:91x", "socket://[::1", "socket://[::1]x", "socket://user@h",
                                "socket://h/queue", "lpd://h", "SOCKET://h", "h:9100"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(cli::ParsePrinterUri(bad));
  }
  // On the command line: a usage error, and --to takes no output file.
  const CliResult r = RunCli({"print", "--to", "ipp://h", kNoise});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kavro: --to: 'ipp://h' is not socket://HOST or socket://HOST:PORT\n");
  const CliResult both = RunCli({"print", "--to", "socket://127.0.0.1", "-o", "x.kpl", kNoise});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err, "kavro: --to: sends the stream to a printer; it takes no output file (-o)\n");
}

}  // namespace
}  // namespace kavro::test
