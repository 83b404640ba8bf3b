# Script mode: compiles a file that includes each of HEADERS (relative to ROOT) alone with
# -std=c++17; each compile must fail with exactly one error line, the one that says
# "wirekit needs C++20".
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(header IN LISTS HEADERS)
  string(MAKE_C_IDENTIFIER ${header} name)
  set(source ${WORK_DIR}/${name}.cpp)
  file(WRITE ${source} "#include \"${header}\"\nint main() { return 0; }\n")
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -I ${ROOT} ${source}
                  RESULT_VARIABLE rc ERROR_VARIABLE output OUTPUT_VARIABLE output)
  string(REGEX MATCHALL "[^\n]*error:[^\n]*" errors "${output}")
  list(LENGTH errors count)
  if(rc EQUAL 0 OR NOT count EQUAL 1 OR NOT output MATCHES "wirekit needs C\\+\\+20")
    message(FATAL_ERROR "${header} under C++17: status ${rc}, ${count} error lines:\n${output}")
  endif()
  message(STATUS "${header}: ${errors}")
endforeach()
