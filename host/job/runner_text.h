// The job runner's text: what the engine does with a string an application
// draws. It maps the face (a device face of that name, else a system font),
// lays the string out, sets its text box and hands the call to the driver's
// DrvTextOut, which writes a field for device faces and gives system fonts
// back to the engine to render.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fontmap.h"
#include "runner.h"
#include "sysfont.h"

namespace kavro::host {

class StringObject;

// Text services of one device context.
class TextEngine {
 public:
  // Learns the device's face list when the device reports device fonts
  // (DEVINFO cFonts not 0), as an engine does when the device is created:
  // the count query, then every face. The records stay the driver's.
  TextEngine(const DriverModule& driver, DHPDEV dhpdev, const DEVINFO& devinfo);
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // Draws one text item on the page through DrvTextOut; throws DriverError
  // when the driver refuses the call.
  void Draw(SURFOBJ* page, const Text& op);

  // The plan Draw follows for the item, with nothing drawn; throws
  // DriverError when the driver gives no metrics for the face.
  TextPlan Plan(const Text& op);

  // A laid-out text item broken into lines (see Text).
  TextLines LayOut(const Text& op);

  // The faces learned at creation; empty without device fonts.
  const std::vector<DeviceFace>& device_faces() const { return faces_; }

 private:
  struct Layout;
  Layout Lay(const Text& op);

  const DriverModule& driver_;
  DeviceFontMapper mapper_;
  std::vector<DeviceFace> faces_;
  std::unique_ptr<SystemFonts> system_;  // started by the first text in a system font
};

// SystemFonts made in this process: system fonts are started only for jobs
// that draw in them.
size_t SystemFontsStarted();

}  // namespace kavro::host
