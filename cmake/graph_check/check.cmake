# Builds each probe of the module graph and checks that its header was found exactly
# when the probe's links make it visible.
#   cmake -DBUILD_DIR=<build tree> -DCASES=<target>:<header>:<seen|hidden>;... -P check.cmake
set(failures "")
foreach(case ${CASES})
  string(REPLACE ":" ";" parts ${case})
  list(GET parts 0 target)
  list(GET parts 1 header)
  list(GET parts 2 expect)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expect STREQUAL "seen" AND NOT status EQUAL 0)
    string(APPEND failures "${target}: ${header} should compile:\n${output}\n")
  elseif(expect STREQUAL "hidden")
    if(status EQUAL 0)
      string(APPEND failures "${target}: ${header} compiled, though no linked module exposes it\n")
    elseif(NOT output MATCHES "${header}")
      # A failure for any other reason proves nothing about the include path.
      string(APPEND failures "${target}: failed, but not for ${header}:\n${output}\n")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
