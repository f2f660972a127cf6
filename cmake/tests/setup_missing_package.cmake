# Runs scripts/check-setup on a copy of scripts/setup without one package (DROP), which the
# build needs: the check must fail and name the package.
file(READ "${SOURCE_DIR}/scripts/setup" list)
string(REGEX MATCH "[ \n]${DROP}[ \n]" listed "${list}")
if(NOT listed)
  message(FATAL_ERROR "${DROP} is not in scripts/setup; nothing to drop")
endif()
string(REGEX REPLACE "([ \n])${DROP}([ \n])" "\\1\\2" list "${list}")
set(copy "${BINARY_DIR}/cmake/tests/setup-without-${DROP}")
file(WRITE "${copy}" "${list}")
execute_process(COMMAND "${PYTHON}" "${SOURCE_DIR}/scripts/check-setup" --build "${BINARY_DIR}"
                        --list "${copy}" --cache "${CACHE}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "check-setup passed a list without ${DROP}:\n${out}${err}")
endif()
string(FIND "${err}" "${DROP}: not in" named)
if(named EQUAL -1)
  message(FATAL_ERROR "check-setup failed without naming ${DROP}:\n${out}${err}")
endif()
message(STATUS "check-setup named the missing package:\n${err}")
