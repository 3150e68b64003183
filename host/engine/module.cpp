// Engine devices and EngGetDriverName, EngLoadModule and EngFreeModule.
//
// A loaded module is a counted reference to a driver file. When the file is
// already mapped into the process (the driver the runner opened), the handle
// also holds a reference to that mapping, so the module stays loaded while a
// device holds it.
#include <dlfcn.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <set>

#include "engine/eng.h"
#include "engine_objects.h"

namespace kavro::host {
namespace {

struct Module {
  std::string path;
  void* mapping = nullptr;  // dlopen reference, when the file was loaded already
};

struct Registry {
  std::mutex mutex;
  std::set<EngineDevice*> devices;
  std::set<Module*> modules;
};
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

EngineDevice::EngineDevice(std::u16string driver_name) : driver_name_(std::move(driver_name)) {
  std::lock_guard lock(registry().mutex);
  registry().devices.insert(this);
}

EngineDevice::~EngineDevice() {
  std::lock_guard lock(registry().mutex);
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
  std::lock_guard lock(registry().mutex);
  return registry().devices.count(device) ? device : nullptr;
}

size_t LiveModules() {
  std::lock_guard lock(registry().mutex);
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
  module->mapping = dlopen(module->path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  std::lock_guard lock(registry().mutex);
  return *registry().modules.insert(module.release()).first;
}

extern "C" void APIENTRY EngFreeModule(HANDLE h) {
  auto* module = static_cast<Module*>(h);
  {
    std::lock_guard lock(registry().mutex);
    if (!registry().modules.erase(module)) return;
  }
  if (module->mapping) dlclose(module->mapping);
  delete module;
}
