// EngWritePrinter, EngCheckAbort and EngSetLastError.
#include <set>

#include "engine/eng.h"
#include "engine_host.h"
#include "lock.h"

namespace kavro::host {
namespace {

struct SinkRegistry {
  Mutex mutex;
  std::set<PrinterSink*> sinks;
};
SinkRegistry& registry() {
  static SinkRegistry* r = new SinkRegistry;
  return *r;
}
// Changes whenever a sink goes away. Constant-initialised, so the write path
// reads it without the registry's first-use guard.
constinit std::atomic<uint64_t> g_generation{1};

// The last sink this thread found registered, valid while the generation holds:
// a job writes thousands of pieces to one sink, and each needs the check.
#define KAVRO_FAST_TLS __attribute__((tls_model("initial-exec")))
thread_local PrinterSink* t_checked_sink KAVRO_FAST_TLS = nullptr;
thread_local uint64_t t_checked_generation KAVRO_FAST_TLS = 0;

// The abort check is armed and counted on the thread that runs the job; a
// cancel request (from a signal handler) reaches every thread.
thread_local uint64_t t_abort_at KAVRO_FAST_TLS = 0;  // check number that cancels, 0 = none
thread_local uint64_t t_checks KAVRO_FAST_TLS = 0;
std::atomic<bool> g_abort_requested{false};
thread_local ULONG t_last_error KAVRO_FAST_TLS = 0;

}  // namespace

PrinterSink::PrinterSink() : PrinterSink(Kind::kVirtual) {}

PrinterSink::PrinterSink(Kind kind) : kind_(kind) {
  MutexLock lock(registry().mutex);
  registry().sinks.insert(this);
}

PrinterSink::~PrinterSink() {
  MutexLock lock(registry().mutex);
  registry().sinks.erase(this);
  ++g_generation;
}

namespace {

// Whether sink is a registered printer: the sink this thread last checked
// while no sink has gone away since, or else a look-up under the lock.
// Out of line and rare: only a new sink or a removal takes it.
[[gnu::noinline, gnu::cold]] bool CheckSink(PrinterSink* sink) {
  SinkRegistry& r = registry();
  MutexLock lock(r.mutex);
  if (!r.sinks.count(sink)) return false;  // not a printer this engine opened
  t_checked_sink = sink;
  t_checked_generation = g_generation.load(std::memory_order_relaxed);
  return true;
}

}  // namespace

// Hands a piece to a sink that does more than count it. Out of line, so that
// the counting path of WriteToSink makes no call and needs no stack frame.
[[gnu::noinline]] void DeliverPiece(PrinterSink* sink, std::span<const uint8_t> bytes) {
  if (sink->kind_ == PrinterSink::Kind::kCallback) {
    static_cast<CallbackSink*>(sink)->fn_(bytes);
  } else {
    sink->Write(bytes);
  }
}

// The fast path of a write: when the handle is the counting sink this thread
// last checked, counts the piece and returns true; else leaves everything to
// WriteToSink.
inline bool CountPiece(HANDLE hPrinter, DWORD cb) {
  auto* sink = static_cast<PrinterSink*>(hPrinter);
  if (sink != t_checked_sink || t_checked_generation != g_generation.load(std::memory_order_acquire) ||
      sink->kind_ != PrinterSink::Kind::kCountOnly)
    return false;
  sink->bytes_ += cb;
  ++sink->writes_;
  return true;
}

// Defined inline so that EngWritePrinter, its one caller, takes it in
// without a call through the library's symbol table.
inline BOOL WriteToSink(HANDLE hPrinter, const void* p, DWORD cb) {
  auto* sink = static_cast<PrinterSink*>(hPrinter);
  if ((sink != t_checked_sink || t_checked_generation != g_generation.load(std::memory_order_acquire)) &&
      !CheckSink(sink)) [[unlikely]]
    return FALSE;
  sink->bytes_ += cb;
  ++sink->writes_;
  if (sink->kind_ != PrinterSink::Kind::kCountOnly) DeliverPiece(sink, {static_cast<const uint8_t*>(p), cb});
  return TRUE;
}

void CountingSink::Write(std::span<const uint8_t>) {}

void RecordingSink::Write(std::span<const uint8_t> bytes) { pieces_.emplace_back(bytes.begin(), bytes.end()); }

std::string RecordingSink::stream() const {
  std::string s;
  for (const auto& piece : pieces_) s += piece;
  return s;
}

void ArmAbort(uint64_t nth_check) {
  g_abort_requested = false;
  t_checks = 0;
  t_abort_at = nth_check;
}

void RequestAbort() { g_abort_requested = true; }
bool AbortRequested() { return g_abort_requested; }
uint64_t AbortChecks() { return t_checks; }

ULONG LastError() { return t_last_error; }
void ClearLastError() { t_last_error = 0; }

}  // namespace kavro::host

using namespace kavro::host;

namespace {

[[gnu::noinline]] BOOL WritePrinter(HANDLE hPrinter, PVOID pBuf, DWORD cjBuf, DWORD* pcWritten) {
  BOOL ok = (pBuf || cjBuf == 0) ? WriteToSink(hPrinter, pBuf, cjBuf) : FALSE;
  if (pcWritten) *pcWritten = ok ? cjBuf : 0;
  return ok;
}

}  // namespace

// A piece for a counting sink is counted here without a call or a stack
// frame; every other piece (and any failure) goes the general way.
extern "C" BOOL APIENTRY EngWritePrinter(HANDLE hPrinter, PVOID pBuf, DWORD cjBuf, DWORD* pcWritten) {
  if (pBuf && CountPiece(hPrinter, cjBuf)) [[likely]] {
    if (pcWritten) *pcWritten = cjBuf;
    return TRUE;
  }
  return WritePrinter(hPrinter, pBuf, cjBuf, pcWritten);
}

extern "C" BOOL APIENTRY EngCheckAbort(SURFOBJ* /*pso*/) {
  const uint64_t n = ++t_checks;
  return (g_abort_requested.load(std::memory_order_relaxed) || (t_abort_at && n >= t_abort_at)) ? TRUE : FALSE;
}

extern "C" void APIENTRY EngSetLastError(ULONG iError) { t_last_error = iError; }
