// known-hosts.json with one damaged entry: the file is kept aside byte for
// byte before the next join writes the list, never overwritten, and a file
// that can be neither read nor set aside is left as it is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/file.hpp"
#include "test_files.hpp"
#include "ui/share/trust.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ui::knock;

using test_support::slurp;

class KnownHostsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "qm-known-XXXXXX").string();
    dir_ = mkdtemp(t.data());
    file_ = dir_ / "known-hosts.json";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_, file_;
  const std::string kA = std::string(64, 'a'), kB = std::string(64, 'b'), kC = std::string(64, 'c');
};

TEST_F(KnownHostsFile, ADamagedFileIsKeptAsideBeforeTheNextWrite) {
  // Nine good pins and one entry whose fingerprint is missing.
  std::vector<KnownHost> good;
  for (int i = 0; i < 9; ++i) good.push_back({"host" + std::to_string(i), kA});
  std::string damaged = to_json(good);
  damaged.insert(damaged.size() - 2, ",\n  {\n    \"name\": \"cut\"\n  }");
  ASSERT_TRUE(base::write_file_atomic(file_, damaged, {0600, ".tmp", false}).has_value());
  EXPECT_EQ(read_known(file_).state, KnownFile::State::Unclean);

  const SaveTrust r = save_known(file_, remembered(load_list(file_), "office", kB));
  ASSERT_TRUE(r.aside.has_value());
  EXPECT_FALSE(r.blocked);
  EXPECT_TRUE(r.written);
  EXPECT_EQ(r.aside->filename(), "known-hosts.unreadable-1.json");
  EXPECT_EQ(slurp(*r.aside), damaged);  // every pin survives, byte for byte
  EXPECT_EQ(read_known(file_).list, (std::vector<KnownHost>{{"office", kB}}));
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Clean now: the next join simply replaces it; nothing more is set aside.
  const SaveTrust again = save_known(file_, remembered(load_list(file_), "home", kC));
  EXPECT_FALSE(again.aside.has_value());
  EXPECT_EQ(read_known(file_).list, (std::vector<KnownHost>{{"office", kB}, {"home", kC}}));
  EXPECT_FALSE(fs::exists(dir_ / "known-hosts.unreadable-2.json"));
}

TEST_F(KnownHostsFile, AFileThatCannotBeSetAsideIsNotOverwritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  const std::string damaged = "[{\"name\": \"x\"}]";
  ASSERT_TRUE(base::write_file_atomic(file_, damaged, {0600, ".tmp", false}).has_value());
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  const SaveTrust r = save_known(file_, {{"office", kB}});
  EXPECT_TRUE(r.blocked);
  EXPECT_FALSE(r.written);
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(slurp(file_), damaged);
}

}  // namespace
