# Helpers shared by every module's CMakeLists.

set(QM_SRC_DIR ${PROJECT_SOURCE_DIR}/src)

function(qm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 reports moves of std::variant alternatives at -O2 as "maybe
  # uninitialized" although every member has an initialiser (a known false
  # positive of that release); the sanitizer build catches real ones.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(QM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(QM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QM_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(FMT_HEADER_ONLY=1 QM_FUZZING=1)
endif()

# qm_module(name SOURCES ... [PUBLIC ...] [PRIVATE ...])
# A static library qm_<name>; includes are written from src/ ("base/hex.hpp").
function(qm_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(qm_${name} STATIC ${M_SOURCES})
  target_include_directories(qm_${name} PUBLIC ${QM_SRC_DIR} ${PROJECT_BINARY_DIR}/generated)
  if(M_PUBLIC)
    target_link_libraries(qm_${name} PUBLIC ${M_PUBLIC})
  endif()
  if(M_PRIVATE)
    target_link_libraries(qm_${name} PRIVATE ${M_PRIVATE})
  endif()
  qm_warnings(qm_${name})
endfunction()

# qm_test(name SOURCES ... [DEPS ...] [LABELS ...])
# One GoogleTest program per module, registered with CTest under the module's name.
function(qm_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(test_${name} ${T_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE
    QM_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    QM_VECTORS_DIR="${PROJECT_SOURCE_DIR}/tests/data/vectors")
  qm_warnings(test_${name})
  add_test(NAME ${name} COMMAND test_${name})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# qm_fuzz(name SOURCES ... [DEPS ...]): a libFuzzer target, built only with QM_FUZZ.
function(qm_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer
    -Wl,--push-state,--no-as-needed -l:libstdc++.so.6 -Wl,--pop-state)
  set_property(GLOBAL APPEND PROPERTY QM_FUZZ_TARGETS fuzz_${name})
endfunction()

# qm_bench(name SOURCES ... [DEPS ...]): a Google Benchmark program.
function(qm_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_DEPS} benchmark::benchmark)
  qm_warnings(bench_${name})
endfunction()
