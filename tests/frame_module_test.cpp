// libkavro.so as a loadable module: one export, the engine services imported.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace {

// Symbol name -> nm type letter, from the dynamic symbol table.
std::map<std::string, char> DynamicSymbols(const std::string& options) {
  // Error output is dropped, so a failing nm shows only in its exit status, checked at pclose.
  const std::string command = "nm -D " + options + " '" KAVRO_MODULE_PATH "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::map<std::string, char> symbols;
  if (!pipe) return symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream in(line);
    std::string a, b, c;
    in >> a >> b >> c;
    // An undefined symbol has no address, so its line splits into two words and the letter comes
    // first; a defined one reads address, letter, name.
    if (c.empty()) symbols[b] = a[0];  // undefined: "U name"
    else symbols[c] = b[0];
  }
  // Partial output of a failed nm is thrown away; the tests then fail on an empty map or a missing
  // name.
  if (pclose(pipe) != 0) symbols.clear();
  return symbols;
}

TEST(DriverModule, ExportsDrvEnableDriverAndNothingElse) {
  const auto defined = DynamicSymbols("--defined-only");
  ASSERT_FALSE(defined.empty()) << "nm could not read " KAVRO_MODULE_PATH;
  EXPECT_EQ(defined.size(), 1u);
  ASSERT_TRUE(defined.count("DrvEnableDriver"));
  // T is a global symbol in the code section.
  EXPECT_EQ(defined.at("DrvEnableDriver"), 'T');
}

TEST(DriverModule, ImportsTheEngineServicesFromItsLoader) {
  // The list may hold other imports too, so only the named services are looked up. U also rules
  // out a weak reference, which could stay unresolved at load.
  const auto undefined = DynamicSymbols("--undefined-only");
  for (const char* service : {"EngAllocMem", "EngFreeMem", "EngSetLastError", "EngComputeGlyphSet",
                              "EngCreatePalette", "EngCreateBitmap", "EngAssociateSurface", "EngLoadModule",
                              "EngWritePrinter", "EngCheckAbort"}) {
    SCOPED_TRACE(service);
    ASSERT_TRUE(undefined.count(service));
    EXPECT_EQ(undefined.at(service), 'U');
  }
}

}  // namespace
