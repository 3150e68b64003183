// EngWritePrinter, EngCheckAbort and EngSetLastError.
#include <mutex>
#include <set>

#include "engine/eng.h"
#include "engine_host.h"

namespace kavro::host {
namespace {

// Holds the address of each live PrinterSink, so a handle can be looked up before it is
// dereferenced.
struct SinkRegistry {
  std::mutex mutex;
  std::set<PrinterSink*> sinks;
};
SinkRegistry& registry() {
  // Never deleted, so a sink destroyed during static teardown still finds a valid mutex and set.
  static SinkRegistry* r = new SinkRegistry;
  return *r;
}

std::atomic<uint64_t> g_abort_at{0};  // absolute check number, 0 = none
std::atomic<uint64_t> g_checks{0};
std::atomic<bool> g_abort_requested{false};
thread_local ULONG t_last_error = 0;

}  // namespace

PrinterSink::PrinterSink() {
  std::lock_guard lock(registry().mutex);
  registry().sinks.insert(this);
}

PrinterSink::~PrinterSink() {
  std::lock_guard lock(registry().mutex);
  registry().sinks.erase(this);
}

BOOL WriteToSink(HANDLE hPrinter, const void* p, DWORD cb) {
  auto* sink = static_cast<PrinterSink*>(hPrinter);
  {
    // The lock covers just the lookup, so Write may create or destroy other sinks without
    // deadlocking; this sink must outlive the call.
    std::lock_guard lock(registry().mutex);
    if (!registry().sinks.count(sink)) return FALSE;  // not a printer this engine opened
  }
  sink->bytes_ += cb;
  ++sink->writes_;
  sink->Write({static_cast<const uint8_t*>(p), cb});
  return TRUE;
}

void RecordingSink::Write(std::span<const uint8_t> bytes) { pieces_.emplace_back(bytes.begin(), bytes.end()); }

std::string RecordingSink::stream() const {
  std::string s;
  for (const auto& piece : pieces_) s += piece;
  return s;
}

// Restarts the count and drops an earlier RequestAbort. With 3, checks 1 and 2 pass and every
// check from the third on reports an abort; 0 leaves only RequestAbort to trigger one.
void ArmAbort(uint64_t nth_check) {
  g_abort_requested = false;
  g_checks = 0;
  g_abort_at = nth_check;
}

void RequestAbort() { g_abort_requested = true; }
bool AbortRequested() { return g_abort_requested; }
uint64_t AbortChecks() { return g_checks; }

ULONG LastError() { return t_last_error; }
void ClearLastError() { t_last_error = 0; }

}  // namespace kavro::host

using namespace kavro::host;

extern "C" BOOL EngWritePrinter(HANDLE hPrinter, PVOID pBuf, DWORD cjBuf, DWORD* pcWritten) {
  // A null buffer with zero length still reaches the sink as an empty write and counts in writes_;
  // null with a length fails.
  BOOL ok = (pBuf || cjBuf == 0) ? WriteToSink(hPrinter, pBuf, cjBuf) : FALSE;
  if (pcWritten) *pcWritten = ok ? cjBuf : 0;
  return ok;
}

extern "C" BOOL EngCheckAbort(SURFOBJ* /*pso*/) {
  uint64_t n = ++g_checks;
  uint64_t at = g_abort_at;
  return (g_abort_requested || (at && n >= at)) ? TRUE : FALSE;
}

extern "C" void EngSetLastError(ULONG iError) { t_last_error = iError; }
