// Control of the stand-in engine services: what a test or a tool can see and
// arm behind the Eng* calls that the driver makes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ddi.h"

namespace kavro::host {

// ------------------------------------------------------------------ memory
// Every block the engine hands out is counted under its tag and filled with a
// junk pattern, because engine memory comes with undefined contents.
inline constexpr uint8_t kJunkByte = 0xA5;

struct TagStats {
  uint64_t live_blocks = 0;
  uint64_t live_bytes = 0;
  uint64_t peak_bytes = 0;
  uint64_t allocations = 0;  // successful ones, since the last reset
};

TagStats MemoryStats(ULONG tag = KAVRO_TAG);
uint64_t AllocationCount();  // allocation requests since the last reset, failed ones too
uint64_t RefusedAllocations();  // requests the pool refused in this process, by a fault or for want of memory
void ResetMemoryStats();     // zeroes counters and peaks; live blocks stay counted
// Fails the nth allocation request from now (1 = the next one); 0 disarms.
void FailNthAllocation(uint64_t n);
// Fails every allocation request from now on until disarmed.
void FailAllAllocations(bool on);
// Overwrites every byte of every live block with junk (shows reliance on stale contents).
void DirtyLiveBlocks(uint8_t junk = 0x5A);
// A test hook for whole programs that cannot be reached in process (the
// kavro tool): with this environment variable set to N, the Nth allocation
// request of the process fails, and one line on stderr says so; without
// it, nothing changes.
inline constexpr char kFailAllocationVariable[] = "KAVRO_HOST_FAIL_ALLOCATION";

// ------------------------------------------------------------------ printer
// Where EngWritePrinter sends a printer handle's bytes.
class PrinterSink {
 public:
  PrinterSink();
  virtual ~PrinterSink();
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  // The handle the engine gives the driver for this sink.
  HANDLE handle() { return this; }
  virtual void Write(std::span<const uint8_t> bytes) = 0;
  uint64_t bytes_written() const { return bytes_; }
  uint64_t writes() const { return writes_; }

 protected:
  // What EngWritePrinter does with a piece besides counting it. The counting
  // and callback sinks are served without the virtual call: a page in the
  // binary form is one write per row.
  enum class Kind : uint8_t { kVirtual, kCountOnly, kCallback };
  explicit PrinterSink(Kind kind);

 private:
  friend BOOL WriteToSink(HANDLE, const void*, DWORD);
  friend void DeliverPiece(PrinterSink*, std::span<const uint8_t>);
  friend bool CountPiece(HANDLE, DWORD);
  uint64_t bytes_ = 0;
  uint64_t writes_ = 0;
  Kind kind_ = Kind::kVirtual;
};

// Keeps every EngWritePrinter call as one piece.
class RecordingSink final : public PrinterSink {
 public:
  void Write(std::span<const uint8_t> bytes) override;
  const std::vector<std::string>& pieces() const { return pieces_; }
  std::string stream() const;  // all pieces joined
  void clear() { pieces_.clear(); }

 private:
  std::vector<std::string> pieces_;
};

// Only counts (bytes_written, writes): for benchmarks and dry runs.
class CountingSink final : public PrinterSink {
 public:
  CountingSink() : PrinterSink(Kind::kCountOnly) {}
  void Write(std::span<const uint8_t> bytes) override;
};

// Hands every piece to a function (a file, a pipe, a counter).
class CallbackSink final : public PrinterSink {
 public:
  explicit CallbackSink(std::function<void(std::span<const uint8_t>)> fn)
      : PrinterSink(Kind::kCallback), fn_(std::move(fn)) {}
  void Write(std::span<const uint8_t> bytes) override { fn_(bytes); }

 private:
  friend void DeliverPiece(PrinterSink*, std::span<const uint8_t>);
  std::function<void(std::span<const uint8_t>)> fn_;
};

// ------------------------------------------------------------------ abort check
// The nth EngCheckAbort from now on the calling thread, and every later one,
// report a cancel (1 = the next check); 0 disarms. RequestAbort (safe in a
// signal handler) cancels at the next check on any thread.
void ArmAbort(uint64_t nth_check);
void RequestAbort();
bool AbortRequested();
uint64_t AbortChecks();  // checks made since the last ArmAbort

// ------------------------------------------------------------------ last error
ULONG LastError();  // of the calling thread
void ClearLastError();

}  // namespace kavro::host
