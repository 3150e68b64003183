# A build that is already sanitized as a whole runs these tests in the main binary.
if(KAVRO_SANITIZE)
  return()
endif()

# The compressor's thread test, with the archive sources and the engine pool
# built under ThreadSanitizer: two compressions at once must share no state.
file(GLOB KAVRO_TSAN_ARCHIVE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/driver/archive/*.cpp)
add_executable(kavro_archive_tsan_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/archive_threads_test.cpp
  ${KAVRO_TSAN_ARCHIVE}
  ${CMAKE_SOURCE_DIR}/host/engine/memory.cpp)
target_include_directories(kavro_archive_tsan_tests PRIVATE ${CMAKE_SOURCE_DIR}/driver ${CMAKE_SOURCE_DIR}/host/engine
                                                            ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(kavro_archive_tsan_tests PRIVATE ${KAVRO_WARNINGS} -O1 -g -fsanitize=thread
                       -fno-omit-frame-pointer)
target_link_options(kavro_archive_tsan_tests PRIVATE -fsanitize=thread)
target_link_libraries(kavro_archive_tsan_tests PRIVATE GTest::gtest GTest::gtest_main)
add_test(NAME ArchiveThreads.UnderThreadSanitizer COMMAND kavro_archive_tsan_tests)
set_tests_properties(ArchiveThreads.UnderThreadSanitizer PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
