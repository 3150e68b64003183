# The driver's own surface under AddressSanitizer and UBSan: pages a few dots
# wide must keep every access inside the memory it was given.
file(GLOB_RECURSE KAVRO_FRAME_ASAN_DRIVER CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/driver/*.cpp)
file(GLOB KAVRO_FRAME_ASAN_HOST CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/*.cpp)
add_executable(kavro_frame_asan_tests ${CMAKE_CURRENT_SOURCE_DIR}/frame_small_surface_test.cpp
               ${KAVRO_FRAME_ASAN_DRIVER} ${KAVRO_FRAME_ASAN_HOST})
target_include_directories(kavro_frame_asan_tests PRIVATE ${CMAKE_SOURCE_DIR}/driver ${CMAKE_SOURCE_DIR}/host
                                                          ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(kavro_frame_asan_tests PRIVATE ${KAVRO_WARNINGS} -O1 -fsanitize=address,undefined
                       -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(kavro_frame_asan_tests PRIVATE -fsanitize=address,undefined)
target_link_libraries(kavro_frame_asan_tests PRIVATE GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
add_test(NAME SmallSurfaces.UnderAddressSanitizer COMMAND kavro_frame_asan_tests)
