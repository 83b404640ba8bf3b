# The Windows demo as a Windows program: the GUI subsystem (no console window opens beside it;
# report.cpp shows a failure in a message box where there is no standard error to read), its
# icon, version resource and manifest, and a build that gives the same bytes from the same
# commit.
# Included from demo/CMakeLists.txt once the demo target exists.
enable_language(RC)

set(WIREKIT_DEMO_DESCRIPTION "wirekit text demo")
set(WIREKIT_RC_VERSION_DOTS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(WIREKIT_RC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
set(WIREKIT_DEMO_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/demo.manifest)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/demo.manifest ${WIREKIT_DEMO_MANIFEST} @ONLY)
# The icon is drawn by a script of its own, the same bytes every time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(WIREKIT_DEMO_ICON ${CMAKE_CURRENT_BINARY_DIR}/demo.ico)
add_custom_command(OUTPUT ${WIREKIT_DEMO_ICON}
                   COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/make_icon.py
                           ${WIREKIT_DEMO_ICON}
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_icon.py
                   COMMENT "Drawing the demo's icon"
                   VERBATIM)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/demo.rc.in ${CMAKE_CURRENT_BINARY_DIR}/demo.rc @ONLY)
# A target of its own, so that the C++ warning flags never reach windres.
add_library(demo_resources OBJECT ${CMAKE_CURRENT_BINARY_DIR}/demo.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/demo.rc PROPERTIES
                            OBJECT_DEPENDS "${WIREKIT_DEMO_MANIFEST};${WIREKIT_DEMO_ICON}")
target_sources(demo PRIVATE $<TARGET_OBJECTS:demo_resources>)

set_target_properties(demo PROPERTIES WIN32_EXECUTABLE ON)
target_link_libraries(demo PRIVATE user32)
# Windows 7 and later, as the program's imports need (GetTickCount64, K32GetModuleFileNameExW):
# the header says so, and earlier versions refuse to start it rather than fail on an import.
# No link time stamp, and stripped as it is linked (a strip at packing time would stamp it
# again), so that one commit gives one program, whatever folder it was built in. These are
# GCC's and GNU ld's options (mingw-w64); MSVC's link.exe knows none of them.
if(MINGW)
  target_link_options(demo PRIVATE -Wl,--subsystem,windows:6.1 -Wl,--major-os-version,6
                      -Wl,--minor-os-version,1 -Wl,--no-insert-timestamp -s)
  target_compile_options(demo PRIVATE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
                         "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
endif()

# Link map: the notices take from it which parts of the mingw-w64 runtime are linked in.
set(WIREKIT_DEMO_LINK_MAP ${CMAKE_CURRENT_BINARY_DIR}/demo.map)
target_link_options(demo PRIVATE -Wl,-Map=${WIREKIT_DEMO_LINK_MAP})

# A copy of the demo in a folder without the font, started as by a double click (no standard
# handles, in its own folder) and with the NUL device as its standard handles: the demo shows
# its line in a message box at the front, and exits 1 once the box is closed.
if(WIREKIT_BUILD_TESTS)
  add_executable(message_box_probe ${CMAKE_CURRENT_SOURCE_DIR}/test_support/message_box_probe.cpp)
  target_link_libraries(message_box_probe PRIVATE user32 shell32)
  wirekit_warnings(message_box_probe)
  set(no_font_dir ${CMAKE_CURRENT_BINARY_DIR}/message_box_case)
  add_custom_command(TARGET demo POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${no_font_dir}
                     COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:demo> ${no_font_dir}/demo.exe
                     VERBATIM)
  string(CONCAT box_line
      "box: demo: \"sserife.fon\" is neither in the current folder \\([^\r\n]*message_box_case\\) "
      "nor beside demo.exe \\([^\r\n]*message_box_case.\\): extract the whole ZIP, or put "
      "sserife.fon beside demo.exe\r?\nforeground: yes\r?\nexit: 1\r?\n")
  add_test(NAME demo.message_box COMMAND message_box_probe ${no_font_dir}/demo.exe)
  add_test(NAME demo.message_box_nul COMMAND message_box_probe --nul ${no_font_dir}/demo.exe
           WORKING_DIRECTORY ${no_font_dir})
  # One box at a time on Wine's one desktop: a box shown meanwhile by another test would take
  # the foreground from this one's.
  set_tests_properties(demo.message_box demo.message_box_nul PROPERTIES
                       LABELS demo TIMEOUT 120 PASS_REGULAR_EXPRESSION "${box_line}"
                       RESOURCE_LOCK wine_foreground)
endif()
