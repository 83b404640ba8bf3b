# Script mode: the dynamic symbols that each of LIBRARIES defines, demangled (nm -D -C),
# may name wirekit's public API only: nothing in wirekit::sock, wirekit::resolver,
# wirekit::detail, wirekit::loopback or an anonymous namespace. Each library must export
# something of wirekit's.
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} -D -C --defined-only ${library}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE error)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${library}: ${error}")
  endif()
  string(REGEX MATCHALL "[^\n]*wirekit::[^\n]*" ours "${symbols}")
  set(internal)
  foreach(line IN LISTS ours)
    if(line MATCHES "wirekit::(sock|resolver|detail|loopback)::|anonymous namespace")
      list(APPEND internal "${line}")
    endif()
  endforeach()
  list(LENGTH ours count)
  if(internal)
    list(JOIN internal "\n" shown)
    message(FATAL_ERROR "${library} exports internals:\n${shown}")
  endif()
  if(count EQUAL 0)
    message(FATAL_ERROR "${library} exports nothing of wirekit's")
  endif()
  message(STATUS "${library}: ${count} wirekit symbols, none internal")
endforeach()
