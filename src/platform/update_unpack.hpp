#pragma once
// Unpacking a downloaded release archive (a zip holding one application
// bundle folder) into an empty folder of the update cache. The archive has
// not been proven genuine yet, so this is strict: only folders, regular files
// and symbolic links; every path relative, without "..", under the one
// expected top folder; links whose text stays inside that folder; no
// set-user-id or similar bits; and caps on the number of entries and on the
// bytes written, counted as they are written, against zip bombs.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace platform::update {

struct UnpackLimits {
  std::uint64_t max_entries = 100000;
  std::uint64_t max_bytes = 4ull << 30;  // 4 GiB unpacked
};

// Unpacks `archive` into `dest` (created if missing, must be empty), whose
// entries must all lie under `top` (e.g. "Quillmesh.app"). The error message
// is a short technical reason; on failure `dest` may hold a partial tree.
base::Status unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& dest,
                        std::string_view top, const UnpackLimits& limits = {});

}  // namespace platform::update
