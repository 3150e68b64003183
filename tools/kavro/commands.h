// The subcommands of kavro; each returns the exit status or throws Error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "printer/kpl.h"
#include "runner.h"

namespace kavro::cli {

int Print(std::span<char* const> args);
int Fonts(std::span<char* const> args);
int Pack(std::span<char* const> args);
int View(std::span<char* const> args);
int Server(std::span<char* const> args);

// What `kavro view` does with a stream (`name` in messages): one line a label
// to `lines`, its warnings on stderr, and with `dir` not empty the labels as
// DIR/label-001.png ... (DIR made when missing). With `strict` a warning is
// an error, found before anything is written. Returns the labels printed;
// throws Error when DIR cannot be made or an image cannot be written, and,
// once the others are written, when a label is too large for a PNG image.
size_t ViewStream(std::span<const uint8_t> stream, const std::string& name, const printer::ViewOptions& options,
                  const std::string& dir, bool strict, std::FILE* lines);

// Makes the folder and those above it when missing; throws Error.
void MakeFolder(const std::string& dir);

// The driver module: $KAVRO_MODULE, else libkavro.so beside the program or
// one folder up, else where the build put it. Throws Error when none exists.
std::string FindModule();

// The driver module found by FindModule, loaded and enabled. Throws Error
// naming the module's path when it cannot be.
std::unique_ptr<host::DriverModule> LoadModule();

// The whole of a file, or of standard input for "-", refusing files over
// `limit` bytes. Throws Error.
std::string ReadInput(const std::string& path, size_t limit);

}  // namespace kavro::cli
