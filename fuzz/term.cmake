# The terminal emulator (parser, engine, snapshots), compiled in here directly:
# the fuzz build leaves out the rest of the terminal module (processes, ptys).
pkg_check_modules(FUZZ_TERM_UTF8PROC IMPORTED_TARGET libutf8proc)
if(FUZZ_TERM_UTF8PROC_FOUND)
  qm_fuzz(term_emulator SOURCES ${CMAKE_CURRENT_LIST_DIR}/term_emulator.cpp ${QM_SRC_DIR}/term/parser.cpp
          ${QM_SRC_DIR}/term/engine.cpp ${QM_SRC_DIR}/term/emulator.cpp ${QM_SRC_DIR}/term/replay.cpp
          DEPS qm_base PkgConfig::FUZZ_TERM_UTF8PROC)
  target_include_directories(fuzz_term_emulator PRIVATE ${QM_SRC_DIR})
endif()
