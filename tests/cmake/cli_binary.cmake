# The command-line tests run the real kavro binary.
target_compile_definitions(kavro_tests PRIVATE KAVRO_CLI_PATH="$<TARGET_FILE:kavro-cli>")
add_dependencies(kavro_tests kavro-cli)
target_link_libraries(kavro_tests PRIVATE nlohmann_json::nlohmann_json)
# The bundled example that `make run` prints.
add_test(NAME Cli.BundledExamplePrints
         COMMAND kavro-cli print ${CMAKE_SOURCE_DIR}/examples/shipping-graphics.json
                 -o ${CMAKE_BINARY_DIR}/example-shipping.kpl)
