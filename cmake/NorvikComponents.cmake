# The root CMakeLists.txt names every component folder it builds, in dependency order:
#   norvik_add_component(platform/io)
# A folder that is named but missing, or that has no CMakeLists.txt, stops the configure with a
# message naming it: a missing part is an error, never a quieter program.

# norvik_check_component(dir): the check alone (usable in script mode, cmake -P).
function(norvik_check_component dir)
  if(IS_ABSOLUTE "${dir}")
    set(path "${dir}")
  else()
    set(path "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  endif()
  if(NOT IS_DIRECTORY "${path}")
    message(FATAL_ERROR "Component folder '${dir}' is missing (expected at ${path}). "
                        "Restore it, or remove its norvik_add_component line from the root CMakeLists.txt.")
  endif()
  if(NOT EXISTS "${path}/CMakeLists.txt")
    message(FATAL_ERROR "Component folder '${dir}' has no CMakeLists.txt (${path}).")
  endif()
endfunction()

# norvik_add_component(dir): the check, then the folder joins the build.
macro(norvik_add_component dir)
  norvik_check_component(${dir})
  add_subdirectory(${dir})
endmacro()
