# GoogleTest from Debian's sources (/usr/src/googletest), built with this project's compiler
# so that it serves the Windows build too.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Every folder below tests/ that holds *_test.cpp files becomes one test program
# `test_<folder>`, linked against the core library. Helper sources shared by tests live in
# tests/support and are linked into each of them.
file(GLOB_RECURSE support_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
if(WIN32)
  list(FILTER support_sources EXCLUDE REGEX "_posix\\.cpp$")
else()
  list(FILTER support_sources EXCLUDE REGEX "_windows\\.cpp$")
endif()
add_library(baulotse_test_support STATIC ${support_sources} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_include_directories(baulotse_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(baulotse_test_support PUBLIC baulotse_core GTest::gtest GTest::gmock)
target_compile_definitions(baulotse_test_support PUBLIC
  BAULOTSE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BAULOTSE_BINARY_DIR="${CMAKE_BINARY_DIR}")
if(WIN32)
  # Version information is read through version.dll (tests/resources).
  target_link_libraries(baulotse_test_support PUBLIC version)
endif()

file(GLOB test_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir IN LISTS test_dirs)
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(name ${dir} NAME)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix_test\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_windows_test\\.cpp$")
  endif()
  if(NOT sources)
    continue()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE baulotse_test_support GTest::gtest_main)
  if(WIN32)
    # The program's resources (icon, version information, manifest) go into every test
    # program, so tests run with the same manifest and tests/resources can read them. They
    # are linked as a source of the program: from a static library the linker would drop
    # them, since no symbol refers to them.
    target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/resources/baulotse.rc)
    target_link_options(test_${name} PRIVATE -static)
    # Under Wine every start costs; run each program once as a whole.
    add_test(NAME ${name} COMMAND test_${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  else()
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
  endif()
endforeach()

if(WIN32)
  # The program itself, end to end in a fresh Wine prefix: no app-window runtime, a stand-in
  # browser registered for http links, a stand-in user who presses OK in message boxes.
  add_executable(desktop_standin tests/program/standin/desktop_standin_windows.cpp)
  target_link_options(desktop_standin PRIVATE -static -municode)
  add_test(NAME program_under_wine
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/program/wine_program_test.sh
                   $<TARGET_FILE:baulotse> $<TARGET_FILE:desktop_standin>
                   ${CMAKE_BINARY_DIR}/program-test)
  set_tests_properties(program_under_wine PROPERTIES TIMEOUT 900)
  # The update of the program by itself, through the development launcher, which reaches a
  # loopback template server.
  add_test(NAME update_under_wine
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/program/wine_update_test.sh
                   $<TARGET_FILE:baulotse-dev> $<TARGET_FILE:desktop_standin>
                   ${CMAKE_BINARY_DIR}/update-test)
  set_tests_properties(update_under_wine PROPERTIES TIMEOUT 900)
endif()
