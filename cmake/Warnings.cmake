# wirekit_warnings(target): the project's warning set, fatal when WIREKIT_WERROR is on.
function(wirekit_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${WIREKIT_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             $<$<BOOL:${WIREKIT_WERROR}>:-Werror>)
  endif()
endfunction()
