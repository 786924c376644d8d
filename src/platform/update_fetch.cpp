/*
 * Brings a newer release onto disk as an unpacked, verified bundle ready to be installed. It
 * repeats the release check, reuses a bundle staged earlier if that still verifies, and otherwise
 * empties the cache and downloads the archive. Size, digest and unpacking are checked in turn,
 * then the bundle itself is verified against the running copy's identifier, the release version
 * and the public key. The bundle gets its final name after all of that has passed.
 */
#include "platform/update_fetch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/bundle.hpp"
#include "platform/update_sign.hpp"
#include "platform/update_unpack.hpp"

namespace platform::update {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoHome = "Couldn't find your home folder.";
constexpr std::string_view kNoRoom = "Couldn't make room for the update.";
constexpr std::string_view kNoDownload = "Couldn't download the update. Check your connection and try again.";
constexpr std::string_view kNoSave = "Couldn't save the update. Is the disk full?";
constexpr std::string_view kTooBig = "The download was bigger than the release. Try again later.";
constexpr std::string_view kCutShort = "The download was cut short. Try again.";
constexpr std::string_view kMismatch = "The download didn't match the release. Try again.";
constexpr std::string_view kNoUnpack = "Couldn't unpack the update.";

std::unexpected<std::string> fetch_failure(std::string_view s) { return std::unexpected(std::string(s)); }

// Looks at the entry itself without following links, so a link to a folder doesn't count, nor does
// a missing path.
bool is_real_dir(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

}  // namespace

FetchResult fetch_update(const fs::path& running, http::Progress& progress, const Config& config) {
  // The new bundle must carry the same identifier as the running one. Reading it first means a
  // copy without one fails before any network use.
  auto identifier = bundle::plist(running, "CFBundleIdentifier");
  if (!identifier || identifier->empty()) return fetch_failure(kNoBundleId);

  auto checked = latest_release(config);
  if (!checked) return std::unexpected(checked.error());
  if (!*checked) return std::optional<Staged>{};
  const NewRelease& found = **checked;

  // Parsed before the cache is touched, so an unreadable key costs neither a staged update nor a
  // download.
  auto key = parse_public_key(config.release_key);
  if (!key) return fetch_failure(kUnreadableKey);

  if (!config.cache_dir || config.cache_dir->empty()) return fetch_failure(kNoHome);
  const fs::path& cache = *config.cache_dir;
  // The version text was validated as digits and dots, so it is a plain name.
  fs::path version_dir = cache / found.release.version;
  fs::path staged = version_dir / bundle::kBundleName;

  // An earlier staging is verified again, since files on disk may have changed. Setting both
  // counters to 1 shows the progress as complete without a download.
  if (is_real_dir(staged) && verify(staged, *identifier, found.release.version, *key)) {
    progress.total = 1;
    progress.received = 1;
    return std::optional<Staged>(Staged{found.release, staged});
  }

  std::error_code ec;
  // Clears other versions and half-finished downloads too. A failed removal isn't fatal by itself;
  // being unable to create the folder is.
  fs::remove_all(cache, ec);
  ec.clear();
  fs::create_directories(version_dir, ec);
  if (ec) return fetch_failure(kNoRoom);
  // Only this user may change what is staged between its check and its use.
  ::chmod(cache.c_str(), 0700);

  progress.total = found.archive.size;
  fs::path zip = version_dir / "update.zip";
  http::Request req;
  req.url = found.archive.url;
  req.user_agent = user_agent();
  req.connect_timeout = config.connect_timeout;
  req.timeout = config.download_timeout;
  req.max_body = found.archive.size;
  req.ca_file = config.ca_file;
  auto resp = http::download(req, zip, &progress);
  // The download was handed the progress object, so the total is set back to the manifest's size
  // whatever was written there.
  progress.total = found.archive.size;
  if (!resp) {
    switch (resp.error().kind) {
      case http::FailKind::TooLarge: return fetch_failure(kTooBig);
      case http::FailKind::Io: return fetch_failure(kNoSave);
      default: return fetch_failure(kNoDownload);
    }
  }
  if (resp->status < 200 || resp->status > 299) return fetch_failure(kNoDownload);

  struct stat st {};
  // The file on disk is measured rather than the transfer. Comparing sizes before hashing lets a
  // short or oversized file get its own message.
  if (::lstat(zip.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fetch_failure(kNoSave);
  auto got = static_cast<std::uint64_t>(st.st_size);
  progress.received = got;
  if (got > found.archive.size) return fetch_failure(kTooBig);
  if (got < found.archive.size) return fetch_failure(kCutShort);
  auto digest = file_sha256(zip);
  if (!digest) return fetch_failure(kNoSave);
  if (*digest != found.archive.sha256) return fetch_failure(kMismatch);

  fs::path unpacked = version_dir / "unpacked";
  auto unpack = unpack_zip(zip, unpacked, bundle::kBundleName, config.limits);
  // The archive is removed whether or not unpacking worked; the result is judged just after.
  fs::remove(zip, ec);
  fs::path candidate = unpacked / bundle::kBundleName;
  if (!unpack || !is_real_dir(candidate)) return fetch_failure(kNoUnpack);

  if (auto ok = verify(candidate, *identifier, found.release.version, *key); !ok)
    return std::unexpected(ok.error().message);

  // Both paths lie under version_dir, so this is a move within the cache. Because it follows
  // verify, a bundle that failed doesn't appear under the staged name that the next run looks for.
  fs::rename(candidate, staged, ec);
  if (ec) return fetch_failure(kNoUnpack);
  // A failure to remove the leftover folder is ignored, as the staged bundle is already in place.
  fs::remove_all(unpacked, ec);
  return std::optional<Staged>(Staged{found.release, staged});
}

}  // namespace platform::update
