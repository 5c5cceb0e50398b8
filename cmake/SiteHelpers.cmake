# Shared build helpers.

# site_gtest(<name> LABEL unit|integration SOURCES ... [LIBS ...] [DEFINES ...] [TIMEOUT s])
# Builds one GoogleTest program and registers each of its tests with CTest under the label.
function(site_gtest name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;DEFINES" ${ARGN})
  if(NOT T_LABEL MATCHES "^(unit|integration)$")
    message(FATAL_ERROR "site_gtest(${name}): LABEL must be unit or integration")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Without BUILD_TESTING the program stays a target (others name it) but is not built.
  if(BUILD_TESTING)
    add_executable(${name} ${T_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  if(NOT BUILD_TESTING)
    return()
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# site_folder_tests(<prefix> UNIT <file>... INTEGRATION <file>... [ELSEWHERE <file>...]
#                   [LIBS ...] [DEFINES ...] [TIMEOUT s] [TARGETS <var>])
# One test program per named *_test.cc (paths relative to this folder), called <prefix><file name>,
# under the label it is named with. Every *_test.cc below the folder must be named once: a new
# test file without a label stops the configuration rather than go unregistered (ELSEWHERE names
# the ones the folder registers with site_gtest itself). TARGETS gets the programs' names,
# for settings of the folder's own.
function(site_folder_tests prefix)
  cmake_parse_arguments(T "" "TIMEOUT;TARGETS" "UNIT;INTEGRATION;ELSEWHERE;LIBS;DEFINES" ${ARGN})
  file(GLOB_RECURSE present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  set(named ${T_UNIT} ${T_INTEGRATION} ${T_ELSEWHERE})
  foreach(file IN LISTS present)
    list(FIND named ${file} at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${file}: name it under UNIT or INTEGRATION")
    endif()
  endforeach()
  set(targets)
  foreach(label unit integration)
    string(TOUPPER ${label} key)
    foreach(file IN LISTS T_${key})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${file}: no such test file")
      endif()
      get_filename_component(name ${file} NAME_WE)
      set(timeout)
      if(T_TIMEOUT)
        set(timeout TIMEOUT ${T_TIMEOUT})
      endif()
      site_gtest(${prefix}${name} LABEL ${label} ${timeout} SOURCES ${file}
        LIBS ${T_LIBS} DEFINES ${T_DEFINES})
      list(APPEND targets ${prefix}${name})
    endforeach()
  endforeach()
  if(T_TARGETS)
    set(${T_TARGETS} ${targets} PARENT_SCOPE)
  endif()
endfunction()

# The folder of the real monitoring plugins, found through the package manager, never written in.
function(site_find_plugin_dir out)
  execute_process(COMMAND dpkg -L monitoring-plugins-basic
    OUTPUT_VARIABLE files ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(dir "")
  string(REPLACE "\n" ";" files "${files}")
  foreach(f IN LISTS files)
    if(f MATCHES "/check_dummy$")
      get_filename_component(dir "${f}" DIRECTORY)
      break()
    endif()
  endforeach()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

set(SITE_PLUGIN_DIR "" CACHE PATH "Folder of the monitoring plugins (found through dpkg when empty)")
if(NOT SITE_PLUGIN_DIR)
  site_find_plugin_dir(SITE_PLUGIN_DIR)
endif()
if(NOT SITE_PLUGIN_DIR)
  message(WARNING "monitoring-plugins-basic not found: tests that run real plugins will skip")
endif()

# site_fuzz(<name> SOURCES ... CORPUS <folder> [LIBS ...] [DEFINES ...])
# A libFuzzer target fuzz_<name> when SITE_FUZZ is on, nothing otherwise. The seed corpus
# folder is listed in fuzz/targets.txt of the build tree, where scripts/fuzz.sh finds it.
function(site_fuzz name)
  if(NOT SITE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS} site_testsupport)
  target_compile_definitions(fuzz_${name} PRIVATE ${F_DEFINES})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz fuzz_${name})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${name} ${F_CORPUS}\n")
endfunction()
