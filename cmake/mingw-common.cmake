# What both Windows toolchain files share; KAVRO_MINGW_TRIPLE names the target.
set(CMAKE_C_COMPILER ${KAVRO_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${KAVRO_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${KAVRO_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KAVRO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Vector moves are assembled unaligned: the compiler may spill 32-byte vectors
# to stack slots that Windows does not align to 32 bytes.
set(KAVRO_TARGET_FLAGS "-Wa,-muse-unaligned-vector-move")
if(KAVRO_MINGW_TRIPLE MATCHES "^i686")
  # SSE2 is the 32-bit baseline, as on x86-64 (every processor Windows 8 and
  # later run on has it); the wider sets stay behind the processor check.
  # Windows keeps a 32-bit stack aligned to 4 bytes only, so functions that
  # need more realign it themselves.
  string(APPEND KAVRO_TARGET_FLAGS " -msse2 -mfpmath=sse -mincoming-stack-boundary=2")
endif()
set(CMAKE_C_FLAGS_INIT "${KAVRO_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KAVRO_TARGET_FLAGS}")
