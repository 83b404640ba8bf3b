# The Windows demo as a ZIP that a user unpacks and runs: `cpack` in the build folder makes
# wirekit-demo-<version>-win32.zip, whose bin folder holds demo.exe with sserife.fon beside it
# (the demo install component alone; the toolkit's files stay out).
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME wirekit-demo)
set(CPACK_PACKAGE_VENDOR wirekit)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A window that shows a line of a Windows bitmap font")
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
# One folder at the top, named as the ZIP, so that unpacking it anywhere keeps the two together.
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENTS_ALL demo)
set(CPACK_ARCHIVE_DEMO_FILE_NAME wirekit-demo-${PROJECT_VERSION}-win32)
# The demo is stripped as it is linked: CPack's strip would stamp the program with the time.
# The entries carry the date of the last commit (or SOURCE_DATE_EPOCH when it is set), so that
# two runs, or two builds of one commit, give the same ZIP.
set(CPACK_STRIP_FILES OFF)
configure_file(${PROJECT_SOURCE_DIR}/cmake/DemoPackageDate.cmake.in
               ${PROJECT_BINARY_DIR}/DemoPackageDate.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/DemoPackageDate.cmake)
include(CPack)
