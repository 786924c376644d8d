# What a terminal shows: every byte a program's pseudo-terminal or a peer's
# relay delivers goes through the emulator's input filter and libvterm.
if(TARGET qm_term)
  qm_fuzz(term_emulator SOURCES ${CMAKE_CURRENT_LIST_DIR}/term_emulator.cpp DEPS qm_term)
endif()
