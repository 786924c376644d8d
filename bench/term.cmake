# Terminal throughput: output through the pump into the emulator against raw
# libvterm on the same bytes, and the snapshot cost of eight full screens.
pkg_check_modules(VTERM_BENCH REQUIRED IMPORTED_TARGET vterm)
qm_bench(term SOURCES term_bench.cpp DEPS qm_term PkgConfig::VTERM_BENCH)
