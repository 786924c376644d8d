#pragma once
// Start-up phases for the start-up benchmark: when QM_STARTUP_PHASES names a
// file, each mark appends "<name> <monotonic nanoseconds>" to it, so that a
// program which started this one can tell where the time from exec to the
// first frame went. Without the variable a mark does nothing.
namespace ui {

void mark_startup_phase(const char* name);

}  // namespace ui
