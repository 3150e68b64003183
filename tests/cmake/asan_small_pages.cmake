# A build that is already sanitized as a whole runs these tests in the main binary.
if(KAVRO_SANITIZE)
  return()
endif()

# The small-page walks (on a test surface and on the driver's own), with the
# driver and the stand-in engine built under AddressSanitizer and UBSan, so
# that any access outside a buffer fails them.
file(GLOB_RECURSE KAVRO_ASAN_DRIVER CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/driver/*.cpp)
file(GLOB KAVRO_ASAN_HOST CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/engine/*.cpp ${CMAKE_SOURCE_DIR}/host/job/*.cpp)
add_executable(kavro_asan_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/output_small_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/frame_small_surface_test.cpp
  # field text staged inside buffers of exactly their room
  ${CMAKE_CURRENT_SOURCE_DIR}/text_field_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/text_barcode_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/text_textout_test.cpp
  ${KAVRO_ASAN_DRIVER}
  ${KAVRO_ASAN_HOST})
target_include_directories(kavro_asan_tests PRIVATE ${CMAKE_SOURCE_DIR}/driver ${CMAKE_SOURCE_DIR}/host/engine
                                                    ${CMAKE_SOURCE_DIR}/host/job
                                                    ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(kavro_asan_tests PRIVATE ${KAVRO_WARNINGS} -O1 -fsanitize=address,undefined
                       -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(kavro_asan_tests PRIVATE -fsanitize=address,undefined)
target_link_libraries(kavro_asan_tests PRIVATE GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS} PkgConfig::KAVRO_SYSFONTS
                      PkgConfig::KAVRO_PNG PkgConfig::KAVRO_POPPLER)
add_test(NAME SmallPages.UnderAddressSanitizer COMMAND kavro_asan_tests)
