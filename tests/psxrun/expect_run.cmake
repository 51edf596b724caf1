# Runs one psx-run command line (RUN, a ;-list) and checks its exit status (STATUS) and that its standard
# output matches every regular expression of MATCH (a ;-list).
execute_process(COMMAND ${RUN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
if(NOT "${status}" STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\n${out}\n${err}")
endif()
foreach(m ${MATCH})
  if(NOT out MATCHES "${m}")
    message(FATAL_ERROR "output does not match '${m}':\n${out}")
  endif()
endforeach()
