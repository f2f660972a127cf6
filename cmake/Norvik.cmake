# Build conventions shared by every component.
#
# The build tree has the shape of the installed program:
#   bin/            programs (NorvikHost, regsvr, tools)
#   bin/Add_ins/    instrument add-in modules, no "lib" prefix
#   lib/norvik/     platform libraries, servers and controls
#   tests/          test programs (not installed)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/norvik)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/static)
set(NORVIK_ADDIN_DIR ${CMAKE_BINARY_DIR}/bin/Add_ins)
set(NORVIK_TEST_DIR ${CMAKE_BINARY_DIR}/tests)

include(GNUInstallDirs)
# Same relative layout in the build tree and under an install prefix.
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib/norvik;$ORIGIN/../../lib/norvik;$ORIGIN")
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY OFF)

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC OFF)
set(CMAKE_AUTORCC ON)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # Precompiled headers and ccache need these sloppiness flags to hit the cache.
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(NORVIK_BUILD_FUZZ)
  # Coverage instrumentation for everything the fuzz targets link. Optimised a little (a debug
  # build with assertions otherwise), so that each input runs several times faster under ASan.
  add_compile_options(-O1 -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(NORVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# One precompiled header of the common Qt and standard headers, reused by every target.
add_library(norvik_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pch_dummy.cpp)
target_link_libraries(norvik_pch PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
target_precompile_headers(norvik_pch PUBLIC
  <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QObject> <QtCore/QVariant>
  <QtGui/QImage> <QtGui/QPainter> <QtWidgets/QWidget>
  <string> <vector> <memory> <map> <functional> <optional> <cstdint> <stdexcept>)
set_target_properties(norvik_pch PROPERTIES AUTOMOC OFF)

function(norvik_use_pch target)
  # The header was built with Qt Gui and Widgets defined; a target must see the same definitions.
  target_link_libraries(${target} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)
  # Clang refuses a header built with other visibility settings (the targets with hidden
  # symbols): the fuzz build, the only one with clang, goes without.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM norvik_pch)
endfunction()

# norvik_install(target ARGS...): install(TARGETS target ARGS...), and the target is listed as
# installed for norvik_write_install_links().
function(norvik_install name)
  install(TARGETS ${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY NORVIK_INSTALLED_TARGETS ${name})
endfunction()

# Whether a target is test support: defined under testing/ or in a tests/ folder.
function(_norvik_is_test_support target out)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
  if(rel MATCHES "^testing(/|$)" OR rel MATCHES "(^|/)tests(/|$)")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The test support `target` links, directly or through the targets it links, into `out`.
function(_norvik_linked_test_support target out)
  set(found "")
  set(seen ${target})
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    set(linked "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${current} ${property})
      if(libs)
        list(APPEND linked ${libs})
      endif()
    endforeach()
    foreach(lib IN LISTS linked)
      # Private links of static libraries appear as $<LINK_ONLY:name>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(NOT TARGET "${lib}" OR lib IN_LIST seen)
        continue()
      endif()
      get_target_property(aliased ${lib} ALIASED_TARGET)
      if(aliased)
        set(lib ${aliased})
      endif()
      get_target_property(imported ${lib} IMPORTED)
      list(APPEND seen ${lib})
      if(imported)
        continue()
      endif()
      _norvik_is_test_support(${lib} test_support)
      if(test_support)
        list(APPEND found ${lib})
      endif()
      list(APPEND queue ${lib})
    endforeach()
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Writes `file` for the check that nothing installed links test support: a line
# "installed TARGET: TEST SUPPORT..." for each installed target that links some, and a line
# "probe TARGET: TEST SUPPORT..." for `probe`, a target of the tree known to link test support,
# which shows that the walk through the links finds it.
function(norvik_write_install_links file probe)
  get_property(installed GLOBAL PROPERTY NORVIK_INSTALLED_TARGETS)
  set(text "")
  foreach(target IN LISTS installed)
    _norvik_is_test_support(${target} test_support)
    _norvik_linked_test_support(${target} linked)
    if(test_support)
      list(PREPEND linked ${target})
    endif()
    if(linked)
      list(JOIN linked " " names)
      string(APPEND text "installed ${target}: ${names}\n")
    endif()
  endforeach()
  _norvik_linked_test_support(${probe} linked)
  list(JOIN linked " " names)
  string(APPEND text "probe ${probe}: ${names}\n")
  file(WRITE "${file}" "${text}")
endfunction()

# norvik_add_library(name [SHARED|STATIC] [NO_INSTALL] SOURCES ... [LIBS ...] [PUBLIC_LIBS ...]
#                    [NO_PCH])
# Platform libraries, servers and controls are shared libraries in lib/norvik so that
# process-wide state (registry cache, thread error info) exists once. NO_INSTALL: test support.
function(norvik_add_library name)
  cmake_parse_arguments(A "SHARED;STATIC;NO_PCH;NO_INSTALL" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  set(kind SHARED)
  if(A_STATIC)
    set(kind STATIC)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_LIBS})
  if(NOT A_NO_PCH)
    target_link_libraries(${name} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)
    norvik_use_pch(${name})
  endif()
  if(kind STREQUAL "SHARED" AND NOT A_NO_INSTALL)
    norvik_install(${name} LIBRARY DESTINATION lib/norvik)
  endif()
endfunction()

# norvik_add_module(name [ADDIN] [NO_INSTALL] SOURCES ... LIBS ...): a loadable component module
# (exports DllGetClassObject & co.). Add-ins go to bin/Add_ins without the "lib" prefix.
# NO_INSTALL: a module that only tests load.
function(norvik_add_module name)
  cmake_parse_arguments(A "ADDIN;NO_INSTALL" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Qt6::Core Qt6::Gui Qt6::Widgets)
  norvik_use_pch(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
  if(A_ADDIN)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${NORVIK_ADDIN_DIR})
    norvik_install(${name} LIBRARY DESTINATION bin/Add_ins)
  elseif(NOT A_NO_INSTALL)
    norvik_install(${name} LIBRARY DESTINATION lib/norvik)
  endif()
endfunction()

# norvik_add_program(name [NO_INSTALL] SOURCES ... LIBS ...): a program in bin/. NO_INSTALL: a
# program for the build tree only (one that links test support).
function(norvik_add_program name)
  cmake_parse_arguments(A "NO_INSTALL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Qt6::Core Qt6::Gui Qt6::Widgets)
  norvik_use_pch(${name})
  if(NOT A_NO_INSTALL)
    norvik_install(${name} RUNTIME DESTINATION bin)
  endif()
endfunction()

# norvik_add_test(name [NO_LEAK_CHECK] PREFIX component.path. LABEL unit|gui|e2e SOURCES ... LIBS ...)
# Each test case runs in its own process with a private XDG_CONFIG_HOME/XDG_STATE_HOME
# (made by the shared test main) and the offscreen Qt platform. Sanitizer builds check for leaks
# at exit; NO_LEAK_CHECK turns that off for a program whose cases the leak checker cannot stop
# (it crashes while halting threads still blocked in a socket or a pseudo-terminal).
function(norvik_add_test name)
  cmake_parse_arguments(A "NO_LEAK_CHECK" "PREFIX;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT NORVIK_BUILD_TESTS)
    return()
  endif()
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} norvik_test_main GTest::gtest GTest::gmock
                        Qt6::Core Qt6::Gui Qt6::Widgets)
  norvik_use_pch(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${NORVIK_TEST_DIR})
  target_compile_definitions(${name} PRIVATE
    NORVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NORVIK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    NORVIK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  # gtest_discover_tests passes each entry of a list on as a property of its own, so each
  # environment property holds one entry (a list would set only its first).
  set(leaks)
  if(A_NO_LEAK_CHECK)
    set(leaks ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=set:detect_leaks=0")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${A_PREFIX}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT} FIXTURES_REQUIRED norvik_build_tree
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${leaks})
endfunction()

# norvik_add_bench(bench_name SOURCES ... LIBS ...): a Google Benchmark program, run by scripts/bench.
function(norvik_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Qt6::Core Qt6::Gui Qt6::Widgets)
  target_compile_definitions(${name} PRIVATE NORVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# norvik_add_fuzzer(fuzz_name SOURCES ... LIBS ...): a libFuzzer target (clang, fuzz preset).
function(norvik_add_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Qt6::Core Qt6::Gui)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
