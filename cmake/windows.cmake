# The Windows build, from the top CMakeLists.txt when WIN32 (a toolchain file
# of cmake/ selects it): the driver as kavro.dll, the stand-in engine as
# kavrohost.dll, and kavro.exe (print) over them.
#
# kavro.dll is a module of the engine's: it exports DrvEnableDriver alone, by
# its plain name on both widths, and imports nothing but the engine's
# services from kavrohost.dll. It links no C runtime: the few functions the
# compiler calls come from driver/engine/freestanding.cpp and libgcc's static
# support (64-bit division on 32-bit x86, stack probes).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KAVRO_WIN_STDCALL ON)
  set(KAVRO_DLL_ENTRY _KavroDllEntry@12)  # stdcall names carry their argument bytes
else()
  set(KAVRO_WIN_STDCALL OFF)
  set(KAVRO_DLL_ENTRY KavroDllEntry)
endif()

# Nothing in the driver may need start-up code the module does not run.
target_compile_options(kavro_driver_obj PRIVATE -fno-threadsafe-statics -fno-asynchronous-unwind-tables)

add_subdirectory(host)

add_library(kavro SHARED $<TARGET_OBJECTS:kavro_driver_obj>)
set_target_properties(kavro PROPERTIES PREFIX "" OUTPUT_NAME kavro RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(kavro PRIVATE -nostdlib -Wl,--entry,${KAVRO_DLL_ENTRY} -Wl,--no-insert-timestamp)
if(KAVRO_WIN_STDCALL)
  target_link_options(kavro PRIVATE -Wl,--kill-at)
endif()
target_link_libraries(kavro PRIVATE ${KAVRO_ENGINE_IMPORTS} gcc)

include(${CMAKE_SOURCE_DIR}/tools/CMakeLists.txt)

# The check of the 32-bit calling convention (tests/windows/run runs it).
if(KAVRO_WIN_STDCALL)
  add_executable(stack_check ${CMAKE_SOURCE_DIR}/tests/windows/stack_check.c)
  # Beside kavrohost.dll, which the system loader finds in the program's folder.
  set_target_properties(stack_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  target_compile_options(stack_check PRIVATE ${KAVRO_WARNINGS})
  target_link_options(stack_check PRIVATE -static-libgcc)
endif()
