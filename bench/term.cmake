# Terminal throughput: output through the pump into the emulator against raw
# libvterm on the same bytes, and the snapshot cost of eight full screens.
# libvterm is no dependency of the product: the comparison is built only
# where it happens to be installed.
pkg_check_modules(VTERM_BENCH QUIET IMPORTED_TARGET vterm)
if(VTERM_BENCH_FOUND)
  qm_bench(term SOURCES term_bench.cpp DEPS qm_term PkgConfig::VTERM_BENCH)
endif()
