// Fault switches for the stand-in engine's object services.
#include <array>
#include <atomic>

#include "engine_objects.h"

namespace kavro::host {
namespace {

std::array<std::atomic<bool>, 5> g_fail{};

}  // namespace

void FailService(Service service, bool fail) { g_fail.at(static_cast<size_t>(service)) = fail; }
bool ServiceFails(Service service) { return g_fail.at(static_cast<size_t>(service)); }

}  // namespace kavro::host
