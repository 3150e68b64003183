# The demo prints a corpus page through the loaded driver module.
add_test(NAME Demo.PrintsACorpusPageThroughTheModule
         COMMAND kavro-demo ${CMAKE_SOURCE_DIR}/tests/data/corpus/product-2x1-203.pbm
                 ${CMAKE_BINARY_DIR}/demo-product-2x1-203.kpl)
