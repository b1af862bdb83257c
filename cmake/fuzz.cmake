include_guard(GLOBAL)
# libFuzzer targets, built by scripts/fuzz with clang in a folder of their own. The whole
# library is compiled with the fuzzer's coverage instrumentation and the address and
# undefined-behaviour sanitizers (the flags come from scripts/fuzz); each target adds
# libFuzzer's own main.
foreach(name IN ITEMS request_decoder manifest_verify archive_check github_remote)
  add_executable(fuzz_${name} fuzz/${name}_fuzz.cpp)
  target_link_libraries(fuzz_${name} PRIVATE baulotse_core)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endforeach()
