// Where a job's stream goes: standard output, or a file that appears only
// when the whole job succeeded (written beside it under a temporary name and
// renamed at the end). A symbolic link is followed to its target, which is
// what is written (and made, when the link dangles); the link stays a link.
// Devices and pipes named as the file are written directly, as there is
// nothing to rename over. Or a printer's raw TCP port (socket://HOST:PORT),
// written as the stream is made.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::cli {

// A printer's raw port, from "socket://HOST[:PORT][/]": HOST a name, an IPv4
// address or an IPv6 one in brackets; PORT 9100 when not given.
struct PrinterAddress {
  std::string host;
  uint16_t port = 9100;
};
inline constexpr uint16_t kRawPort = 9100;
// Nothing when `uri` is not of that form.
std::optional<PrinterAddress> ParsePrinterUri(std::string_view uri);

class Output {
 public:
  // "-" is standard output. Throws Error when the file cannot be created.
  explicit Output(const std::string& path);
  // Connects to the printer at `uri` (ParsePrinterUri's form). Connecting,
  // each write and the end wait at most timeout_s seconds; throws Error when
  // the printer cannot be reached.
  Output(const std::string& uri, int timeout_s);
  ~Output();  // discards a file that was not committed
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Buffers bytes; after the first failed write everything is dropped and
  // failed() is true.
  void Write(std::span<const uint8_t> bytes);
  bool failed() const { return errno_ != 0; }
  uint64_t bytes() const { return bytes_; }
  const std::string& name() const { return name_; }
  // The file written until Commit renames it into place; "" when none is.
  const std::string& temp_path() const { return temp_path_; }

  // Sends what is buffered; for a stream, what was written stays written.
  void Flush();
  // Makes the output complete: flushes, closes and renames the file into
  // place; a printer connection is closed once the printer has taken every
  // byte. Throws Error on any failure (the file is then discarded).
  void Commit();
  // Throws Error for a failed write.
  void ThrowIfFailed() const;

 private:
  void Discard();
  void FinishConnection();
  std::string name_;  // as given, for messages
  std::string final_path_, temp_path_;
  int fd_ = -1;
  bool own_fd_ = false;
  int timeout_ms_ = -1;  // a printer connection: the longest wait for it, else -1
  int errno_ = 0;
  uint64_t bytes_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace kavro::cli
