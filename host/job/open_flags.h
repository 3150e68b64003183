// The flags every file of the host and its tools is opened with, besides the
// access mode: not inherited by programs it starts, and on Windows in binary
// mode, so that no byte is changed and 0x1A does not end a file.
#pragma once

#include <fcntl.h>

namespace kavro::host {

#if defined(_WIN32)
inline constexpr int kOpenFlags = O_BINARY | O_NOINHERIT;
#else
inline constexpr int kOpenFlags = O_CLOEXEC;
#endif

}  // namespace kavro::host
