# The CUPS tests: the filter's pieces in the test binary, the filter itself
# run as CUPS runs it, and the PPD given to a CUPS server of the test's own.
target_link_libraries(kavro_tests PRIVATE kavro_filter Cups::Cups)
target_compile_definitions(kavro_tests PRIVATE KAVRO_FILTER_PATH="$<TARGET_FILE:rastertokavro>"
                                               KAVRO_PPD_PATH="${CMAKE_SOURCE_DIR}/packaging/kavro.ppd")
add_dependencies(kavro_tests rastertokavro)
# The CUPS server tests run the filter from an installed tree of their own,
# which the user CUPS runs filters as can reach.
target_compile_definitions(kavro_tests PRIVATE KAVRO_CMAKE_COMMAND="${CMAKE_COMMAND}"
                                               KAVRO_BUILD_DIR="${CMAKE_BINARY_DIR}")
# The server tests write JPEG documents with libjpeg (which PAPPL reads them with).
# PNG ones of 8-bit grey with libpng's simplified writer.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
target_link_libraries(kavro_tests PRIVATE JPEG::JPEG PNG::PNG)
