# SPDX-License-Identifier: ISC
# The Python suites' wiring, once. Every suite finds its helpers the one way, PYTHONPATH, and reads
# the sign-off line from this build's file; a suite's own settings come after, and win.
set(korvanel_python_helpers "${CMAKE_CURRENT_SOURCE_DIR}/e2e" "${CMAKE_CURRENT_SOURCE_DIR}/dos"
                            "${CMAKE_CURRENT_SOURCE_DIR}/wine")
list(JOIN korvanel_python_helpers ":" korvanel_python_helpers)
set(korvanel_python_env
    "PYTHONPATH=${korvanel_python_helpers}"
    "PYTHONDONTWRITEBYTECODE=1"
    "KORVANEL_SIGN_OFF_FILE=${CMAKE_CURRENT_BINARY_DIR}/sign_off.txt")
set(korvanel_list_cases "${CMAKE_CURRENT_SOURCE_DIR}/wiring/list_cases.py")
# Every suite's modules, with the Python that runs them, one a line: the wiring suite imports each
# with an empty environment.
set(korvanel_python_modules "${CMAKE_CURRENT_BINARY_DIR}/python_modules.txt")
function(korvanel_write_python_modules)
  get_property(modules GLOBAL PROPERTY korvanel_python_modules)
  list(REMOVE_DUPLICATES modules)
  list(JOIN modules "\n" modules)
  file(WRITE "${korvanel_python_modules}" "${modules}\n")
endfunction()
cmake_language(DEFER CALL korvanel_write_python_modules)

# korvanel_python_suite(NAME FOLDER folder [MODULES module... | EXCLUDE module...]
#                       [INTERPRETER command...] [ENVIRONMENT VAR=value...] [TIMEOUT seconds]
#                       [LABELS label...] [PROCESSORS n] [SERIAL] [WINE_PREFIX])
# Each test class of the modules (every test_*.py of FOLDER but those EXCLUDE leaves to another
# suite, unless MODULES names them) becomes the CTest test NAME.MODULE.CLASS, found in the source
# when CMake runs, which it does again when a module changes: a new class or module needs no edit
# here. PROCESSORS counts each as so many of ctest -j's slots (it keeps that many cores busy);
# SERIAL runs each alone (it loads every core, or holds what no other may touch).
# WINE_PREFIX gives the suite a prefix of its own in the build folder, made ready and its server
# started by a test that runs before the suite's first, and the server ended after its last.
function(korvanel_python_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 suite "SERIAL;WINE_PREFIX" "FOLDER;TIMEOUT;PROCESSORS"
                        "MODULES;EXCLUDE;INTERPRETER;ENVIRONMENT;LABELS")
  set(folder "${CMAKE_CURRENT_SOURCE_DIR}/${suite_FOLDER}")
  if(suite_MODULES)
    list(TRANSFORM suite_MODULES APPEND ".py" OUTPUT_VARIABLE files)
    list(TRANSFORM files PREPEND "${folder}/")
  else()
    file(GLOB files CONFIGURE_DEPENDS "${folder}/test_*.py")
    foreach(module IN LISTS suite_EXCLUDE)
      list(REMOVE_ITEM files "${folder}/${module}.py")
    endforeach()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  execute_process(COMMAND "${Python3_EXECUTABLE}" "${korvanel_list_cases}" ${files}
                  OUTPUT_VARIABLE cases OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" cases "${cases}")
  if(NOT suite_INTERPRETER)
    set(suite_INTERPRETER "${Python3_EXECUTABLE}")
  endif()
  list(GET suite_INTERPRETER -1 python)  # past a wrapper's words
  foreach(file IN LISTS files)
    set_property(GLOBAL APPEND PROPERTY korvanel_python_modules "${python}\t${file}")
  endforeach()
  if(NOT suite_TIMEOUT)
    set(suite_TIMEOUT 600)
  endif()
  set(env ${korvanel_python_env})
  set(fixture "")
  if(suite_WINE_PREFIX)
    set(prefix "${CMAKE_CURRENT_BINARY_DIR}/wineprefix-${name}")
    list(APPEND env "WINEPREFIX=${prefix}" "WINEDEBUG=-all")
    set(fixture ${name}.wine)
    add_test(NAME ${name}.wine_prefix
             COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/wine/prefix.sh" ready "${prefix}")
    add_test(NAME ${name}.wine_server_end
             COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/wine/prefix.sh" end "${prefix}")
    # A prefix's first start builds it and keeps every core busy: one at a time.
    set_tests_properties(${name}.wine_prefix PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 600
                         RESOURCE_LOCK wine_first_start LABELS "${suite_LABELS}")
    set_tests_properties(${name}.wine_server_end PROPERTIES FIXTURES_CLEANUP ${fixture}
                         TIMEOUT 120 LABELS "${suite_LABELS}")
  endif()
  list(APPEND env ${suite_ENVIRONMENT})
  foreach(case IN LISTS cases)
    set(test ${name}.${case})
    add_test(NAME ${test} COMMAND ${suite_INTERPRETER} -m unittest -v ${case}
             WORKING_DIRECTORY "${folder}")
    set_tests_properties(${test} PROPERTIES TIMEOUT ${suite_TIMEOUT} ENVIRONMENT "${env}")
    if(suite_LABELS)
      set_tests_properties(${test} PROPERTIES LABELS "${suite_LABELS}")
    endif()
    if(suite_PROCESSORS)
      set_tests_properties(${test} PROPERTIES PROCESSORS ${suite_PROCESSORS})
    endif()
    if(suite_SERIAL)
      set_tests_properties(${test} PROPERTIES RUN_SERIAL ON)
    endif()
    if(fixture)
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED ${fixture})
    endif()
  endforeach()
endfunction()

# korvanel_python_script(NAME SCRIPT [ARG...]): a test that is one script, run in the suites'
# environment; its properties are set by the caller.
function(korvanel_python_script name script)
  add_test(NAME ${name} COMMAND "${Python3_EXECUTABLE}" "${script}" ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${korvanel_python_env}")
endfunction()
