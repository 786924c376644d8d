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

# Time-outs of the GUI suites (seconds), which run the real program under
# Xvfb: sanitized programs run about three times slower, and a machine busy
# with other work (QM_TEST_LOAD, a whole number) slower again. Every GUI
# suite gets one, long enough for a full core's worth of other work per core.
set(QM_TEST_LOAD 1 CACHE STRING "How many times slower than on an idle machine the tests may run")
if(QM_SANITIZE)
  set(QM_TIMEOUT_SCALE 3)
else()
  set(QM_TIMEOUT_SCALE 1)
endif()
math(EXPR QM_TIMEOUT_SCALE "${QM_TIMEOUT_SCALE} * ${QM_TEST_LOAD}")
math(EXPR QM_GUI_TIMEOUT "600 * ${QM_TIMEOUT_SCALE}")
# What one GUI suite takes of the machine: the test, its X server and a
# program drawing with software GL. CTest runs no more suites at once than
# its -j allows for, so a busy `ctest -j` does not starve them.
set(QM_GUI_PROCESSORS 3)

# qm_gui_suite(test [PROGRAMS n] [TIMEOUT seconds]): marks a CTest test as a
# GUI suite: its label, its scaled time-out (600 s on an idle machine unless
# given) and its share of processors (more for suites running two programs).
function(qm_gui_suite name)
  cmake_parse_arguments(G "" "PROGRAMS;TIMEOUT" "" ${ARGN})
  if(NOT G_PROGRAMS)
    set(G_PROGRAMS 1)
  endif()
  if(NOT G_TIMEOUT)
    set(G_TIMEOUT 600)
  endif()
  math(EXPR timeout "${G_TIMEOUT} * ${QM_TIMEOUT_SCALE}")
  math(EXPR processors "${QM_GUI_PROCESSORS} + 2 * (${G_PROGRAMS} - 1)")
  get_property(labels TEST ${name} PROPERTY LABELS)
  if(NOT "gui" IN_LIST labels)
    set_property(TEST ${name} APPEND PROPERTY LABELS gui)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} PROCESSORS ${processors})
endfunction()

# qm_unity(target): compiles the target's sources in unity batches when
# QM_UNITY is on. Files batched together are one translation unit: their
# file-local names (anonymous namespaces, static functions) must differ, and
# a file whose headers define macros (X11, GLX) opts out with the source
# property SKIP_UNITY_BUILD_INCLUSION. For the tests it pays: their 81 files of
# several-file programs compile in 24 batches with about 40% less CPU time
# (each file parses GoogleTest and the module's headers). A target of one
# source file gains nothing and keeps its plain build. Not in the fuzz build: it compiles only a
# few modules, with another compiler.
function(qm_unity target)
  if(NOT QM_UNITY OR QM_FUZZ)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH sources count)
  if(count GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QM_UNITY_BATCH})
  endif()
endfunction()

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
  qm_unity(qm_${name})
  qm_warnings(qm_${name})
endfunction()

# qm_plugin(name SOURCES ... LIBS ...)
# A plug-in library, lib<name>.so, that the program opens with dlopen when
# first needed (base/plugin.hpp), so its large libraries are not loaded before
# the first frame. Kept in <build>/lib/quillmesh, where the program, the tests
# and the benchmarks find it from their own folders; only its entry point is
# exported.
function(qm_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  target_include_directories(${name} PRIVATE ${QM_SRC_DIR})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/quillmesh
    CXX_VISIBILITY_PRESET hidden)
  # Every symbol resolved at link time: a plug-in calls nothing of the
  # program's (the sanitizers' runtime is the program's, so not there).
  if(NOT QM_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
  qm_warnings(${name})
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
  # Line tables only in the optimised build's test programs: a failure's
  # backtrace keeps its files and lines, the compile takes about a quarter
  # less and the linker copies a quarter of the debug data. The sanitizer
  # build (Debug) keeps full debug information for stepping through one.
  target_compile_options(test_${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  qm_unity(test_${name})
  qm_warnings(test_${name})
  add_test(NAME ${name} COMMAND test_${name})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    if("gui" IN_LIST T_LABELS)
      qm_gui_suite(${name})
      if(NOT QM_GUI_TESTS)
        set_target_properties(test_${name} PROPERTIES EXCLUDE_FROM_ALL ON)
      endif()
    endif()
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
  qm_unity(bench_${name})
  qm_warnings(bench_${name})
endfunction()
