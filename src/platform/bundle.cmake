# The self-update layer: bundle facts (libplist), release archives
# (libarchive), SHA-256 and Ed25519 signatures (OpenSSL), the manifest (JSON).
find_package(LibArchive REQUIRED)
pkg_check_modules(LIBPLIST REQUIRED IMPORTED_TARGET libplist-2.0)
target_link_libraries(qm_platform PRIVATE LibArchive::LibArchive PkgConfig::LIBPLIST OpenSSL::Crypto
  nlohmann_json::nlohmann_json)

# The Ed25519 public key (64 hex digits) release bundles must be signed with.
# Empty: this build cannot update itself. QUILLMESH_RELEASE_KEY in the
# environment overrides it at run time.
set(QM_RELEASE_KEY "" CACHE STRING "Release signing public key, hex (empty: no self-update)")
target_compile_definitions(qm_platform PRIVATE QM_RELEASE_KEY="${QM_RELEASE_KEY}")
