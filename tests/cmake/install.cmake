# `make install` as a user runs it: into a temporary DESTDIR, then the
# installed kavro on an installed example.
add_test(NAME Install.InstalledKavroFindsItsPartsAndPrints
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
