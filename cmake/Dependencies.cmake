# Every outside library, found once here; modules link the imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
# The canvas file reader. Its C++ interface passes no standard-library type
# across the shared library's boundary (the parser is reached through its
# own types and a virtual call), so the libc++ fuzz build links it as well.
find_package(simdjson 3 REQUIRED)

if(QM_FUZZ)
  # libc++ build: fmt header-only, no C++ libraries compiled against libstdc++.
  find_path(FMT_INCLUDE_DIR fmt/format.h REQUIRED)
  add_library(qm_fmt INTERFACE)
  target_include_directories(qm_fmt INTERFACE ${FMT_INCLUDE_DIR})
  target_compile_definitions(qm_fmt INTERFACE FMT_HEADER_ONLY=1)
  add_library(fmt::fmt ALIAS qm_fmt)
  return()
endif()

find_package(fmt REQUIRED)
find_package(CURL REQUIRED)
if(QM_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QM_BENCH)
  find_package(benchmark REQUIRED)
endif()
