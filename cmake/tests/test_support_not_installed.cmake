# Nothing installed is or links test support (testing/ and every tests/ folder):
# - the install scripts CMake generated for testing/ and for every tests/ folder install nothing;
# - no installed target links a test-support library, directly or through other libraries
#   (install-links.txt, written at configure time; its probe line shows the walk finds them).
# cmake -DNORVIK_BINARY_DIR=<build tree> -P test_support_not_installed.cmake
file(GLOB_RECURSE scripts "${NORVIK_BINARY_DIR}/*/cmake_install.cmake")
set(checked 0)
set(offenders "")
foreach(script IN LISTS scripts)
  file(RELATIVE_PATH rel "${NORVIK_BINARY_DIR}" "${script}")
  # cmake/tests/ holds the scratch projects of the build checks themselves, not the tree's.
  if(rel MATCHES "^cmake/tests/")
    continue()
  endif()
  if(rel MATCHES "^testing/" OR rel MATCHES "(^|/)tests/")
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${script}" installs REGEX "file\\(INSTALL")
    if(installs)
      list(APPEND offenders "${rel}")
    endif()
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no install script of testing/ found under ${NORVIK_BINARY_DIR}")
endif()

set(links_file "${NORVIK_BINARY_DIR}/install-links.txt")
if(NOT EXISTS "${links_file}")
  message(FATAL_ERROR "${links_file} is missing: the configure did not write what installed targets link")
endif()
file(STRINGS "${links_file}" lines)
set(probed FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^probe ([^:]+): (.+)$")
    set(probed TRUE)
  elseif(line MATCHES "^probe ([^:]+):")
    message(FATAL_ERROR "the walk through the links finds no test support in ${CMAKE_MATCH_1}, "
                        "which links some: the check would miss installed ones")
  elseif(line MATCHES "^installed ([^:]+): (.+)$")
    list(APPEND offenders "${CMAKE_MATCH_1} (links ${CMAKE_MATCH_2})")
  endif()
endforeach()
if(NOT probed)
  message(FATAL_ERROR "${links_file} has no probe line")
endif()

if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "test support is installed by:\n  ${text}")
endif()
message(STATUS "${checked} install scripts of test support install nothing; no installed target "
               "links test support")
