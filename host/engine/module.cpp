// Engine devices and EngGetDriverName, EngLoadModule and EngFreeModule.
//
// A loaded module is a counted reference to a driver file. When the file is
// already mapped into the process (the driver the runner opened), the handle
// also holds a reference to that mapping, so the module stays loaded while a
// device holds it.
#include <sys/stat.h>

#include <memory>
#include <set>

#include "engine/eng.h"
#include "engine_objects.h"
#include "lock.h"
#include "system.h"

namespace kavro::host {
namespace {

struct Module {
  std::string path;
  void* mapping = nullptr;  // a reference to the loaded library, when the file was loaded already
};

struct Registry {
  Mutex mutex;
  std::set<EngineDevice*> devices;
  std::set<Module*> modules;
};
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

EngineDevice::EngineDevice(std::u16string driver_name) : driver_name_(std::move(driver_name)) {
  MutexLock lock(registry().mutex);
  registry().devices.insert(this);
}

EngineDevice::~EngineDevice() {
  MutexLock lock(registry().mutex);
  registry().devices.erase(this);
}

std::u16string WidePath(const std::string& path) {
  // Paths are taken byte for byte: enough for the engine's round trip.
  return std::u16string(path.begin(), path.end());
}

std::string NarrowPath(const char16_t* wide) {
  std::string s;
  for (; wide && *wide; ++wide) s.push_back(static_cast<char>(*wide));
  return s;
}

EngineDevice* FindDevice(HDEV hdev) {
  auto* device = reinterpret_cast<EngineDevice*>(hdev);
  MutexLock lock(registry().mutex);
  return registry().devices.count(device) ? device : nullptr;
}

size_t LiveModules() {
  MutexLock lock(registry().mutex);
  return registry().modules.size();
}

}  // namespace kavro::host

using namespace kavro::host;

extern "C" PWSTR APIENTRY EngGetDriverName(HDEV hdev) {
  EngineDevice* device = FindDevice(hdev);
  return device ? const_cast<PWSTR>(device->driver_name().c_str()) : nullptr;
}

extern "C" HANDLE APIENTRY EngLoadModule(PWSTR pwsz) {
  if (!pwsz || ServiceFails(Service::LoadModule)) return nullptr;
  auto module = std::make_unique<Module>();
  module->path = NarrowPath(pwsz);
  struct stat st{};
  if (stat(module->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  module->mapping = ReferenceLoadedLibrary(module->path);
  MutexLock lock(registry().mutex);
  return *registry().modules.insert(module.release()).first;
}

extern "C" void APIENTRY EngFreeModule(HANDLE h) {
  auto* module = static_cast<Module*>(h);
  {
    MutexLock lock(registry().mutex);
    if (!registry().modules.erase(module)) return;
  }
  if (module->mapping) CloseLibrary(module->mapping);
  delete module;
}
