#pragma once
// Writing release archives: a zip of one bundle folder (for release builds
// and tests), or of an explicit list of entries (tests build broken
// archives with it).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace platform::update {

struct ZipEntry {
  enum class Type { File, Dir, Link } type = Type::File;
  std::string path;  // as stored in the archive
  unsigned mode = 0644;
  std::string data;  // a file's contents, or a link's target
};

base::Status write_zip(const std::filesystem::path& out, const std::vector<ZipEntry>& entries);

// Every folder, file and link of `bundle`, stored under `top` ("Quillmesh.app").
base::Result<std::vector<ZipEntry>> bundle_entries(const std::filesystem::path& bundle, std::string_view top);

}  // namespace platform::update
