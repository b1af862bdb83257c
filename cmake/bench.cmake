include_guard(GLOBAL)
# Benchmarks: native programs that print figures. They never fail on timing and are not
# tests; run them by hand (for example build/native/bench_template).
#
# bench_template: taking in a template of the largest allowed size, against unzip, bsdtar
# and sha256sum. It serves the template from the tests' loopback server.
add_executable(bench_template bench/template_bench.cpp
               tests/support/fake_http_server.cpp tests/support/signed_manifest.cpp)
target_include_directories(bench_template PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_template PRIVATE baulotse_core)

# bench_server: the local server's round trip, throughput and memory, measured against the
# development launcher in its own process.
add_executable(bench_server bench/server_bench.cpp tests/support/dev_program_posix.cpp)
target_include_directories(bench_server PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_server PRIVATE BAULOTSE_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(bench_server PRIVATE baulotse_core)
add_dependencies(bench_server baulotse-dev)

# bench_cancel: the time from POST /api/cancel to the stopped creation's answer, measured
# against the development launcher and a template server on a slow line.
add_executable(bench_cancel bench/cancel_bench.cpp tests/support/dev_program_posix.cpp
               tests/support/fake_http_server.cpp tests/support/signed_manifest.cpp)
target_include_directories(bench_cancel PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_cancel PRIVATE BAULOTSE_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(bench_cancel PRIVATE baulotse_core)
add_dependencies(bench_cancel baulotse-dev)

# bench_project_list: the project list of 100 Git repositories, against a shell loop of the
# same Git calls.
add_executable(bench_project_list bench/project_list_bench.cpp)
target_include_directories(bench_project_list PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_project_list PRIVATE baulotse_core)

# bench_tools: the tool check, against a shell running the same version calls.
add_executable(bench_tools bench/tools_bench.cpp)
target_include_directories(bench_tools PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_tools PRIVATE BAULOTSE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(bench_tools PRIVATE baulotse_core)

# bench_push_check: the check at the push boundary on 1,000 commits of 10 files, against the
# Git call that lists them.
add_executable(bench_push_check bench/push_check_bench.cpp)
target_include_directories(bench_push_check PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_push_check PRIVATE baulotse_core)

# bench_changes: the change list of the example template with the content rule against
# without it, and of 20,000 new small files against the `git status` call it makes.
add_executable(bench_changes bench/changes_bench.cpp)
target_include_directories(bench_changes PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_changes PRIVATE BAULOTSE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(bench_changes PRIVATE baulotse_core)
