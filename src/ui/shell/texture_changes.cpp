/*
 * Keeps one process-wide tally that any thread may bump or read without a lock.
 */
#include "ui/shell/texture_changes.hpp"

#include <atomic>

namespace ui {

namespace {
std::atomic<std::uint64_t> g_changes{0};
}  // namespace

// Relaxed: no bump is lost, but seeing the new count doesn't order other memory between threads.
void note_textures_changed() { g_changes.fetch_add(1, std::memory_order_relaxed); }
std::uint64_t texture_changes() { return g_changes.load(std::memory_order_relaxed); }

}  // namespace ui
