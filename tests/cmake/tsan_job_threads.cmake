# A build that is already sanitized as a whole runs these tests in the main binary.
if(KAVRO_SANITIZE)
  return()
endif()

# Eight whole jobs on eight threads with everything they run through built
# under ThreadSanitizer: the driver module (loaded as the engine loads it),
# the stand-in engine as its own shared library, and the job runner.
set(KAVRO_TSAN_FLAGS -O1 -g -fsanitize=thread -fno-omit-frame-pointer)

file(GLOB_RECURSE KAVRO_TSAN_DRIVER CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/driver/*.cpp)
add_library(kavro_tsan_module MODULE ${KAVRO_TSAN_DRIVER})
target_include_directories(kavro_tsan_module PRIVATE ${CMAKE_SOURCE_DIR}/driver)
target_compile_options(kavro_tsan_module PRIVATE ${KAVRO_WARNINGS} -fno-exceptions -fno-rtti ${KAVRO_TSAN_FLAGS})
set_target_properties(kavro_tsan_module PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tsan)
target_link_options(kavro_tsan_module PRIVATE -fsanitize=thread -Wl,-Bsymbolic -Wl,--exclude-libs,ALL)

file(GLOB KAVRO_TSAN_ENGINE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/engine/*.cpp)
add_library(kavro_tsan_engine SHARED ${KAVRO_TSAN_ENGINE})
target_include_directories(kavro_tsan_engine PUBLIC ${CMAKE_SOURCE_DIR}/host/engine ${CMAKE_BINARY_DIR}/ddi-include)
target_compile_options(kavro_tsan_engine PRIVATE ${KAVRO_WARNINGS} ${KAVRO_TSAN_FLAGS})
target_link_options(kavro_tsan_engine PRIVATE -fsanitize=thread)
target_link_libraries(kavro_tsan_engine PUBLIC ${CMAKE_DL_LIBS} PRIVATE PkgConfig::KAVRO_SYSFONTS)
set_target_properties(kavro_tsan_engine PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tsan)

file(GLOB KAVRO_TSAN_JOB CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/job/*.cpp)
add_executable(kavro_job_tsan_tests ${CMAKE_CURRENT_SOURCE_DIR}/runner_threads_test.cpp ${KAVRO_TSAN_JOB})
target_include_directories(kavro_job_tsan_tests PRIVATE ${CMAKE_SOURCE_DIR}/host/job ${CMAKE_CURRENT_SOURCE_DIR}
                                                        ${CMAKE_BINARY_DIR}/printer-include)
target_compile_options(kavro_job_tsan_tests PRIVATE ${KAVRO_WARNINGS} ${KAVRO_TSAN_FLAGS})
target_compile_definitions(kavro_job_tsan_tests PRIVATE KAVRO_CORPUS_DIR="${CMAKE_SOURCE_DIR}/tests/data/corpus"
                           KAVRO_MODULE_PATH="$<TARGET_FILE:kavro_tsan_module>")
target_link_options(kavro_job_tsan_tests PRIVATE -fsanitize=thread)
target_link_libraries(kavro_job_tsan_tests PRIVATE kavro_tsan_engine GTest::gtest GTest::gtest_main
                      PkgConfig::KAVRO_PNG PkgConfig::KAVRO_POPPLER)
add_dependencies(kavro_job_tsan_tests kavro_tsan_module)
add_test(NAME JobThreads.UnderThreadSanitizer COMMAND kavro_job_tsan_tests)
set_tests_properties(JobThreads.UnderThreadSanitizer PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
