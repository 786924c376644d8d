/*
 * Keeps the last built font atlas in one binary file, so that a later start can load it instead of
 * baking glyphs again. store_cached writes the plan, the sources, the glyph tables and the pixels
 * together with a hash of everything checked as input. load_cached reads the head first,
 * recomputes that hash from the fonts as they are now, and decodes the rest only when both agree.
 * A file that is absent, stale or malformed gives nullopt. Writing and reading must go through the
 * fields in the same order, since the format carries no field names.
 */
#include "ui/kit/atlas_cache.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "base/file.hpp"
#include "base/siphash.hpp"

namespace ui::theme::font_kit {

namespace {

// The first bytes of the file; read_head refuses any other. A change to the layout written below
// needs a new value here, because the key covers the inputs and the glyph struct's size but not
// the order of the fields.
constexpr char kMagic[8] = {'Q', 'M', 'A', 'T', 'L', 'A', 'S', '3'};

// Hashes a compiled-in font's bytes once per process; call_once lets several threads ask at the
// same time.
std::uint64_t geist_hash(FontFile f) {
  static std::array<std::once_flag, assets::FONT_FILE_COUNT> once;
  static std::array<std::uint64_t, assets::FONT_FILE_COUNT> hashes{};
  const int i = static_cast<int>(f);
  std::call_once(once[i], [&] {
    auto b = assets::font_file(f);
    hashes[i] = base::siphash13(0, 0, std::as_bytes(b));
  });
  return hashes[i];
}

// The key of an atlas: the font files (their identities), the sizes and the
// characters.
std::uint64_t atlas_key(const Plan& plan, const Sources& sources, const std::vector<FileId>& extra) {
  base::SipHasher13 h;
  h.write("quillmesh font atlas");
  // Glyphs are stored as raw structs, so a build with another struct size must not accept the
  // file.
  h.write_pod(std::uint32_t(sizeof(ImFontGlyph)));
  h.write_pod(std::uint8_t(plan.ui));
  h.write_pod(std::uint8_t(plan.code));
  h.write_pod(plan.ppp);
  // The base ranges: a program that adds characters to them never loads an
  // atlas an earlier version kept.
  for (const ImWchar* ranges : {kTextRanges, kCodeRanges, kSymbolRanges})
    for (const ImWchar* r = ranges;; ++r) {
      // The closing zero is hashed too, which marks where one list ends and the next begins.
      h.write_pod(std::uint16_t(*r));
      if (!*r) break;
    }
  // A system font is identified by path, size and modification time, without reading its bytes. A
  // compiled-in one has no such times, so its contents are hashed.
  auto source_id = [&](const Source& s) {
    h.write(s.info.file);
    h.write_pod(std::uint8_t(s.info.system));
    h.write_pod(s.index);
    h.write_pod(std::uint8_t(s.embolden));
    if (s.info.system) {
      const FileId id = file_id(s.info.file);
      h.write_pod(id.size);
      h.write_pod(id.mtime);
    } else {
      for (int g = 0; g < assets::FONT_FILE_COUNT; ++g)
        if (s.info.file == kGeistNames[g]) h.write_pod(geist_hash(FontFile(g)));
    }
  };
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    source_id(sources.faces[i]);
    // The count goes before the items so that neighbouring lists cannot run together: without it,
    // moving a value from the end of one list to the start of the next could give the same bytes.
    h.write_pod(std::uint32_t(plan.sizes[i].size()));
    for (float s : plan.sizes[i]) h.write_pod(s);
    h.write_pod(std::uint32_t(plan.glyphs[i].size()));
    for (char32_t c : plan.glyphs[i]) h.write_pod(std::uint32_t(c));
  }
  source_id(sources.symbols_text);
  source_id(sources.symbols_code);
  for (const auto& f : extra) {
    h.write(f.path);
    h.write_pod(f.size);
    h.write_pod(f.mtime);
  }
  return h.finish();
}

// Appends values as they lie in memory, with no padding between them and in the machine's own byte
// order, so the file suits only the kind of machine that wrote it.
class Writer {
 public:
  template <class T>
  void pod(const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void bytes(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
  void str(std::string_view s) {
    pod(std::uint32_t(s.size()));
    out.append(s);
  }
  std::string out;
};

// Reads what Writer wrote, checking the length before each copy. at_ never passes the end, so the
// subtraction cannot wrap. After a false result the caller must give up, as str may already have
// consumed the length.
class Reader {
 public:
  explicit Reader(std::string_view d) : d_(d) {}
  template <class T>
  bool pod(T& v) {
    if (d_.size() - at_ < sizeof v) return false;
    std::memcpy(&v, d_.data() + at_, sizeof v);
    at_ += sizeof v;
    return true;
  }
  bool bytes(void* p, std::size_t n) {
    if (d_.size() - at_ < n) return false;
    std::memcpy(p, d_.data() + at_, n);
    at_ += n;
    return true;
  }
  bool str(std::string& s) {
    std::uint32_t n = 0;
    if (!pod(n) || d_.size() - at_ < n) return false;
    s.assign(d_.data() + at_, n);
    at_ += n;
    return true;
  }
  // A count of items of `each` bytes that the rest can hold.
  bool count(std::uint32_t& n, std::size_t each) { return pod(n) && n <= (d_.size() - at_) / std::max<std::size_t>(each, 1); }
  // True only at the exact end, which lets read_body refuse trailing bytes.
  bool done() const { return at_ == d_.size(); }

 private:
  std::string_view d_;
  std::size_t at_ = 0;
};

void write_plan(Writer& w, const Plan& p) {
  w.pod(std::uint8_t(p.ui));
  w.pod(std::uint8_t(p.code));
  w.pod(p.ppp);
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    w.pod(std::uint32_t(p.sizes[i].size()));
    for (float s : p.sizes[i]) w.pod(s);
    w.pod(std::uint32_t(p.glyphs[i].size()));
    for (char32_t c : p.glyphs[i]) w.pod(std::uint32_t(c));
  }
  w.pod(std::uint32_t(p.wide.size()));
  for (char32_t c : p.wide) w.pod(std::uint32_t(c));
}

// Reads what write_plan wrote and checks each value before it is used, as a damaged file can hold
// anything. Counts are tested before each resize, so a bad one cannot ask for a huge allocation.
bool read_plan(Reader& r, Plan& p) {
  std::uint8_t ui = 0, code = 0;
  // The scale test is written as a negation so that NaN, which fails every comparison, is refused
  // too. The size test below works the same way.
  if (!r.pod(ui) || !r.pod(code) || !r.pod(p.ppp) || ui > 1 || code > 1 || !(p.ppp > 0 && p.ppp <= 8)) return false;
  p.ui = Font(ui);
  p.code = Font(code);
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    std::uint32_t n = 0;
    if (!r.count(n, 4) || n > kMaxSizes + 8) return false;
    p.sizes[i].resize(n);
    for (auto& s : p.sizes[i])
      if (!r.pod(s) || !(s >= 0.5f && s <= 64.0f)) return false;
    // Sizes must ascend; equal neighbours pass.
    if (!std::is_sorted(p.sizes[i].begin(), p.sizes[i].end())) return false;
    if (!r.count(n, 4) || n > kMaxGlyphs) return false;
    p.glyphs[i].resize(n);
    for (auto& c : p.glyphs[i]) {
      std::uint32_t v = 0;
      if (!r.pod(v) || v > 0x10FFFF) return false;
      c = char32_t(v);
    }
  }
  std::uint32_t n = 0;
  if (!r.count(n, 4) || n > wide::SLOTS) return false;
  p.wide.resize(n);
  for (auto& c : p.wide) {
    std::uint32_t v = 0;
    // This list holds only characters beyond 16 bits, which do not fit the 16-bit codepoints
    // accepted for the baked glyphs.
    if (!r.pod(v) || v <= 0xFFFF || v > 0x10FFFF) return false;
    c = char32_t(v);
  }
  return true;
}

std::string serialize(const Built& b, std::uint64_t key) {
  Writer w;
  w.bytes(kMagic, sizeof kMagic);
  w.pod(key);
  write_plan(w, b.plan);
  w.pod(std::uint32_t(b.extra_files.size()));
  for (const auto& f : b.extra_files) {
    w.str(f.path);
    w.pod(f.size);
    w.pod(f.mtime);
  }
  // No count is written for the sources, nor for the fonts below: the reader takes the first from
  // the array's length and the second from the plan.
  for (const auto& s : b.sources) {
    w.str(s.file);
    w.pod(std::uint8_t(s.system));
  }
  w.pod(std::uint32_t(b.missing.size()));
  for (auto [fam, c] : b.missing) {
    w.pod(std::uint8_t(fam));
    w.pod(std::uint32_t(c));
  }
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    // The map's size is not stored. read_body takes it from the plan, so each face must hold one
    // font per planned size, in the same order.
    for (const auto& [size, f] : b.fonts[i]) {
      w.pod(f->FontSize);
      w.pod(f->Ascent);
      w.pod(f->Descent);
      w.pod(std::uint32_t(f->Glyphs.Size));
      w.bytes(f->Glyphs.Data, sizeof(ImFontGlyph) * std::size_t(f->Glyphs.Size));
    }
  }
  const ImFontAtlas& a = *b.atlas;
  w.pod(a.TexWidth);
  w.pod(a.TexHeight);
  w.pod(a.TexUvWhitePixel);
  w.bytes(a.TexUvLines, sizeof a.TexUvLines);
  // One byte of coverage per pixel, so the atlas must still hold its alpha texture when it is
  // stored.
  w.bytes(a.TexPixelsAlpha8, std::size_t(a.TexWidth) * std::size_t(a.TexHeight));
  return std::move(w.out);
}

// The plan and the extra files a cache file was built from, read first so
// that its key can be checked before the rest is decoded.
struct CacheHead {
  std::uint64_t key = 0;
  Plan plan;
  std::vector<FileId> extra_files;
};

std::optional<CacheHead> read_head(Reader& r) {
  char magic[sizeof kMagic];
  CacheHead h;
  if (!r.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return std::nullopt;
  if (!r.pod(h.key) || !read_plan(r, h.plan)) return std::nullopt;
  std::uint32_t n = 0;
  if (!r.count(n, 20) || n > 64) return std::nullopt;
  h.extra_files.resize(n);
  for (auto& f : h.extra_files)
    if (!r.str(f.path) || !r.pod(f.size) || !r.pod(f.mtime)) return std::nullopt;
  return h;
}

// Rebuilds the atlas from the bytes after the head, using the plan's sizes to know how many fonts
// follow for each face. Any bad value abandons the whole result.
std::optional<Built> read_body(Reader& r, CacheHead&& head) {
  Built b;
  b.plan = std::move(head.plan);
  b.extra_files = std::move(head.extra_files);
  b.from_cache = true;
  for (auto& s : b.sources) {
    std::uint8_t sys = 0;
    if (!r.str(s.file) || !r.pod(sys)) return std::nullopt;
    s.system = sys != 0;
  }
  std::uint32_t n = 0;
  // Each entry takes 5 bytes: one for the family and four for the character.
  if (!r.count(n, 5)) return std::nullopt;
  for (std::uint32_t k = 0; k < n; ++k) {
    std::uint8_t fam = 0;
    std::uint32_t c = 0;
    if (!r.pod(fam) || !r.pod(c) || fam >= FAMILY_COUNT) return std::nullopt;
    b.missing.emplace_back(int(fam), char32_t(c));
  }
  b.atlas = new_atlas();
  ImFontAtlas& a = *b.atlas;
  for (std::size_t i = 0; i < kFaces.size(); ++i) {
    for (float size : b.plan.sizes[i]) {
      ImFont* f = IM_NEW(ImFont)();
      // The atlas deletes its fonts when it is destroyed, so handing the font over at once means
      // the early returns below need not free it.
      a.Fonts.push_back(f);
      f->ContainerAtlas = &a;
      std::uint32_t glyphs = 0;
      if (!r.pod(f->FontSize) || !r.pod(f->Ascent) || !r.pod(f->Descent) || !r.count(glyphs, sizeof(ImFontGlyph)) ||
          glyphs == 0)
        return std::nullopt;
      f->Glyphs.resize(int(glyphs));
      if (!r.bytes(f->Glyphs.Data, sizeof(ImFontGlyph) * glyphs)) return std::nullopt;
      // BuildLookupTable sizes its tables by the highest codepoint, so a damaged one must be
      // caught before that call.
      for (const ImFontGlyph& g : f->Glyphs)
        if (g.Codepoint > 0xFFFF) return std::nullopt;
      // The lookup tables are not in the file and are derived from the glyphs here.
      f->BuildLookupTable();
      b.fonts[i].emplace_back(size, f);
    }
  }
  if (!r.pod(a.TexWidth) || !r.pod(a.TexHeight) || !r.pod(a.TexUvWhitePixel) || !r.bytes(a.TexUvLines, sizeof a.TexUvLines))
    return std::nullopt;
  // Checked before multiplying and allocating: the largest texture allowed is 16384 x 16384, or
  // 256 MiB.
  if (a.TexWidth <= 0 || a.TexHeight <= 0 || a.TexWidth > 16384 || a.TexHeight > 16384) return std::nullopt;
  const std::size_t pixels = std::size_t(a.TexWidth) * std::size_t(a.TexHeight);
  // ImGui frees this buffer with its own allocator, so it must come from IM_ALLOC.
  a.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixels));
  if (!r.bytes(a.TexPixelsAlpha8, pixels) || !r.done()) return std::nullopt;
  // Derived, not stored: a width of 2048 gives 1/2048 per pixel.
  a.TexUvScale = ImVec2(1.0f / float(a.TexWidth), 1.0f / float(a.TexHeight));
  // Tells ImGui that the atlas is built, so it does not bake the fonts again.
  a.TexReady = true;
  return b;
}

// One file per folder: storing an atlas for another font pair or scale replaces the previous one.
std::filesystem::path cache_file(const std::filesystem::path& dir) { return dir / "fonts" / "atlas.bin"; }

}  // namespace

std::optional<Built> load_cached(const std::filesystem::path& dir, Font ui, Font code, float ppp, const Sources& sources) {
  auto data = base::read_file(cache_file(dir), 256u << 20);
  if (!data) return std::nullopt;
  Reader r(*data);
  auto head = read_head(r);
  // The cheap test comes first. Comparing the scale exactly works because it was stored bit for
  // bit.
  if (!head || head->plan.ui != ui || head->plan.code != code || head->plan.ppp != ppp) return std::nullopt;
  std::vector<FileId> now;
  // The extra files are looked at again now, so one that was changed since the atlas was stored
  // makes it stale.
  for (const auto& f : head->extra_files) now.push_back(file_id(f.path));
  if (now != head->extra_files || atlas_key(head->plan, sources, now) != head->key) return std::nullopt;
  return read_body(r, std::move(*head));
}

// Failures are ignored on purpose of the signature: nothing is returned, and a later load without
// a usable file just gives nullopt.
void store_cached(const std::filesystem::path& dir, const Built& b, const Sources& sources) {
  std::error_code ec;
  std::filesystem::create_directories(dir / "fonts", ec);
  const std::string bytes = serialize(b, atlas_key(b.plan, sources, b.extra_files));
  // Several programs may share the folder: each writes a temporary file of its own.
  static std::atomic<unsigned> seq{0};
  // The process id separates programs and the counter separates writes within one: process 4211
  // uses ".tmp4211-0", then ".tmp4211-1".
  const std::string suffix = ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(seq++);
  (void)base::write_file_atomic(cache_file(dir), bytes, {0644, suffix, false});
}

}  // namespace ui::theme::font_kit
