# Configures a two-component project whose root names one folder that exists, one that is
# missing and one without a CMakeLists.txt; each of the last two must fail naming its folder.
# cmake -DNORVIK_SOURCE_DIR=<tree> -DWORK_DIR=<scratch> -P missing_component.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/src/present" "${WORK_DIR}/src/empty_folder")
file(WRITE "${WORK_DIR}/src/present/CMakeLists.txt" "message(STATUS \"present joined\")\n")

function(configure_with components expect_ok expect_text)
  set(root "cmake_minimum_required(VERSION 3.25)\nproject(ComponentCheck LANGUAGES NONE)\n")
  string(APPEND root "include(\"${NORVIK_SOURCE_DIR}/cmake/NorvikComponents.cmake\")\n")
  foreach(c IN LISTS components)
    string(APPEND root "norvik_add_component(${c})\n")
  endforeach()
  file(WRITE "${WORK_DIR}/src/CMakeLists.txt" "${root}")
  file(REMOVE_RECURSE "${WORK_DIR}/build")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${WORK_DIR}/src" -B "${WORK_DIR}/build"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "configure of ${components} failed:\n${all}")
  endif()
  if(NOT expect_ok AND rc EQUAL 0)
    message(FATAL_ERROR "configure of ${components} succeeded; expected a failure:\n${all}")
  endif()
  string(FIND "${all}" "${expect_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "configure of ${components}: '${expect_text}' not in the output:\n${all}")
  endif()
endfunction()

configure_with("present" TRUE "present joined")
configure_with("present;gone/away" FALSE "Component folder 'gone/away' is missing")
configure_with("present;empty_folder" FALSE "Component folder 'empty_folder' has no CMakeLists.txt")
file(REMOVE_RECURSE "${WORK_DIR}")
