# Run as the demo's install component starts (and so as CPack packs it): nothing of it is
# installed without the font's source. STAGE is the folder take-font-source.cmake fills,
# REASON_FILE the file it leaves with the reason when the source could not be had. When the
# build did not take it (only the demo target was built), TAKE, the command that takes it, is
# run first.
#   include()d by the install script, or cmake -DSTAGE=... -DREASON_FILE=... -P this file
if(NOT EXISTS "${STAGE}/README.txt" AND NOT EXISTS "${REASON_FILE}" AND DEFINED TAKE)
  execute_process(COMMAND ${TAKE})
endif()
if(NOT EXISTS "${STAGE}/README.txt")
  set(reason "it was not taken (build the project first)")
  if(EXISTS "${REASON_FILE}")
    file(READ "${REASON_FILE}" reason)
  endif()
  message(FATAL_ERROR "The demo is not installed: sserife.fon ships with its source, which could "
                      "not be had: ${reason}")
endif()
