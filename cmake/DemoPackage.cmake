# The Windows demo as a ZIP that a user unpacks and runs: `cpack` in the build folder makes
# wirekit-demo-<version>-win32.zip, one folder that holds demo.exe, sserife.fon, README.txt,
# LICENSE.txt, THIRD_PARTY_NOTICES.txt and the font's source in source\ (the demo install
# component alone; the toolkit's files stay out).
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
# Folders get the same mode whatever the umask of the machine that packs them, as the files
# do (demo/CMakeLists.txt).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${WIREKIT_PROGRAM_PERMISSIONS})
configure_file(${PROJECT_SOURCE_DIR}/cmake/DemoPackageDate.cmake.in
               ${PROJECT_BINARY_DIR}/DemoPackageDate.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/DemoPackageDate.cmake)
include(CPack)
