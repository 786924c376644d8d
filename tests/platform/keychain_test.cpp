// The Secret Service store, run inside with-keyring.sh (a private bus and an
// unlocked throw-away keyring), and once with no bus at all.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/keychain.hpp"

namespace {

using platform::keychain::system_store;

// Picks which half of the file runs: with the variable set only the last test does, without it
// only the other three.
bool expect_no_keyring() { return std::getenv("QM_EXPECT_NO_KEYRING") != nullptr; }

// find() has two layers: the outer one says whether the lookup worked, the inner one whether an
// item exists. A missing item is thus a success holding nullopt. The first remove clears what an
// earlier run may have left.
TEST(Keychain, PutFindRemove) {
  if (expect_no_keyring()) GTEST_SKIP();
  auto& s = system_store();
  ASSERT_TRUE(s.remove("app.quillmesh.test", "item.app"));
  EXPECT_EQ(*s.find("app.quillmesh.test", "item.app"), std::nullopt);
  ASSERT_TRUE(s.put("app.quillmesh.test", "item.app", "v1"));
  EXPECT_EQ(*s.find("app.quillmesh.test", "item.app"), "v1");
  ASSERT_TRUE(s.put("app.quillmesh.test", "item.app", "v2"));  // replaces, never duplicates
  EXPECT_EQ(*s.find("app.quillmesh.test", "item.app"), "v2");
  // Items are told apart by both service and account.
  EXPECT_EQ(*s.find("app.quillmesh.test.other", "item.app"), std::nullopt);
  // "item" is a prefix of the stored "item.app", so this fails if accounts are matched loosely.
  EXPECT_EQ(*s.find("app.quillmesh.test", "item"), std::nullopt);
  ASSERT_TRUE(s.remove("app.quillmesh.test", "item.app"));
  EXPECT_EQ(*s.find("app.quillmesh.test", "item.app"), std::nullopt);
  EXPECT_TRUE(s.remove("app.quillmesh.test", "item.app"));  // nothing to remove is fine
}

TEST(Keychain, AddKeepsAnExistingItem) {
  if (expect_no_keyring()) GTEST_SKIP();
  auto& s = system_store();
  (void)s.remove("app.quillmesh.test", "add.app");
  EXPECT_TRUE(*s.add("app.quillmesh.test", "add.app", "first"));
  // An item already present is reported as a successful false, not an error, and "first" stays
  // stored.
  EXPECT_FALSE(*s.add("app.quillmesh.test", "add.app", "second"));
  EXPECT_EQ(*s.find("app.quillmesh.test", "add.app"), "first");
}

TEST(Keychain, BytesComeBackUnchanged) {
  if (expect_no_keyring()) GTEST_SKIP();
  auto& s = system_store();
  // Six bytes, among them 0xff, which is never valid UTF-8, and a control character, so a store
  // that treats values as text would alter them.
  std::string odd("a b\xff\x01z", 6);
  ASSERT_TRUE(s.put("app.quillmesh.test", "bytes.app", odd));
  EXPECT_EQ(*s.find("app.quillmesh.test", "bytes.app"), odd);
  std::string long_value(1023, 'k');
  ASSERT_TRUE(s.put("app.quillmesh.test", "bytes.app", long_value));
  EXPECT_EQ(*s.find("app.quillmesh.test", "bytes.app"), long_value);
}

TEST(Keychain, NoSecretServiceFailsQuickly) {
  if (!expect_no_keyring()) GTEST_SKIP();
  // Started before the store is fetched, so the five seconds cover its setup, the failed find and
  // the failed put together.
  auto start = std::chrono::steady_clock::now();
  auto& s = system_store();
  auto found = s.find("app.quillmesh.test", "x.app");
  ASSERT_FALSE(found);
  EXPECT_FALSE(found.error().message.empty());
  EXPECT_FALSE(s.put("app.quillmesh.test", "x.app", "v"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
