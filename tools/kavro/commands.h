// The subcommands of kavro; each returns the exit status or throws Error.
#pragma once

#include <span>
#include <string>

namespace kavro::cli {

int Print(std::span<char* const> args);
int Fonts(std::span<char* const> args);
int Pack(std::span<char* const> args);

// The driver module: $KAVRO_MODULE, else libkavro.so beside the program or
// one folder up, else where the build put it. Throws Error when none exists.
std::string FindModule();

// The whole of a file, or of standard input for "-", refusing files over
// `limit` bytes. Throws Error.
std::string ReadInput(const std::string& path, size_t limit);

}  // namespace kavro::cli
