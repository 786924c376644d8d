// The keychain items: value rule, legacy items moved to the current name.
// Runs on the in-memory store, and on a real gnome-keyring when built as
// test_account_keyring (inside with-keyring.sh).
#include <gtest/gtest.h>

#include "account/keychain.hpp"
#include "account/memory_store.hpp"

namespace {

namespace kc = account::keychain;
using fake::kService;

// Runs the keychain functions against the store chosen at build time: the member memory, or the
// system's own keyring when QM_REAL_KEYRING is defined.
class KeychainItems : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef QM_REAL_KEYRING
    store = &platform::keychain::system_store();
#else
    store = &memory;
#endif
    // A real keyring outlives the process, so both names are cleared before each test; otherwise
    // an item left by one test would decide the next.
    for (const char* a : {"refresh-token", "refresh-token.app"}) (void)store->remove(kService, a);
  }
  // Looks in the store directly, because kc::read would itself move or delete the legacy item
  // being checked.
  std::optional<std::string> raw(const char* account) { return *store->find(kService, account); }

  fake::MemoryStore memory;
  platform::keychain::Store* store = nullptr;
};

TEST_F(KeychainItems, OnlyLegacyItemIsMoved) {
  ASSERT_TRUE(store->put(kService, "refresh-token", "legacy-1"));
  EXPECT_EQ(*kc::read(*store, kService, "refresh-token"), "legacy-1");
  EXPECT_EQ(raw("refresh-token.app"), "legacy-1");
  EXPECT_EQ(raw("refresh-token"), std::nullopt);
}

TEST_F(KeychainItems, CurrentItemWinsAndLegacyIsDeleted) {
  ASSERT_TRUE(store->put(kService, "refresh-token", "old"));
  ASSERT_TRUE(store->put(kService, "refresh-token.app", "new"));
  EXPECT_EQ(*kc::read(*store, kService, "refresh-token"), "new");
  EXPECT_EQ(raw("refresh-token"), std::nullopt);
}

TEST_F(KeychainItems, NeitherExists) {
  EXPECT_EQ(*kc::read(*store, kService, "refresh-token"), std::nullopt);
  kc::remove(*store, kService, "refresh-token");  // silently nothing
}

// The value rule is applied to whichever item is read, but a bad current item and a bad legacy
// item end differently: the first still costs the legacy item, the second stays where it was.
TEST_F(KeychainItems, BadStoredValue) {
  ASSERT_TRUE(store->put(kService, "refresh-token", "legacy"));
  ASSERT_TRUE(store->put(kService, "refresh-token.app", "with space"));
  EXPECT_EQ(kc::read(*store, kService, "refresh-token").error().message, "Keyring: unexpected value");
  EXPECT_EQ(raw("refresh-token"), std::nullopt);  // the legacy item is still deleted
  // A legacy value that breaks the rule is not moved.
  ASSERT_TRUE(store->remove(kService, "refresh-token.app"));
  ASSERT_TRUE(store->put(kService, "refresh-token", "a+b"));
  EXPECT_FALSE(kc::read(*store, kService, "refresh-token"));
  EXPECT_EQ(raw("refresh-token.app"), std::nullopt);
  EXPECT_EQ(raw("refresh-token"), "a+b");
}

TEST_F(KeychainItems, SaveRules) {
  const std::string refused = "unexpected characters in a keyring value";
  // The refused values are empty, one character too long (1024, where 1023 is accepted below), and
  // two with a character outside the rule.
  for (const std::string& bad : {std::string(), std::string(1024, 'a'), std::string("a+b"), std::string("a b")})
    EXPECT_EQ(kc::save(*store, kService, "refresh-token", bad).error().message, refused);
  EXPECT_EQ(raw("refresh-token.app"), std::nullopt);
  // The service name is held to a rule as well, and breaking it gives the same message.
  EXPECT_EQ(kc::save(*store, "bad service", "refresh-token", "v").error().message, refused);
  std::string longest(1023, 'Z');
  ASSERT_TRUE(kc::save(*store, kService, "refresh-token", longest));
  EXPECT_EQ(raw("refresh-token.app"), longest);
  ASSERT_TRUE(store->put(kService, "refresh-token", "legacy"));
  // Covers the accepted punctuation (dot, underscore, dash) and shows that a save replaces the
  // current item and deletes the legacy one.
  ASSERT_TRUE(kc::save(*store, kService, "refresh-token", "a.b_c-D9"));
  EXPECT_EQ(raw("refresh-token.app"), "a.b_c-D9");
  EXPECT_EQ(raw("refresh-token"), std::nullopt);
  kc::remove(*store, kService, "refresh-token");
  EXPECT_EQ(raw("refresh-token.app"), std::nullopt);
}

#ifndef QM_REAL_KEYRING
// Built only for the in-memory store, which has the failure switches. The store's own message
// comes back with "Keyring: " in front.
TEST_F(KeychainItems, UnreachableKeychainIsAnError) {
  memory.fail_reads = true;
  auto r = kc::read(memory, kService, "refresh-token");
  EXPECT_EQ(r.error().message, "Keyring: the Secret Service is not running");
  memory.fail_reads = false;
  memory.refuse_writes = true;
  EXPECT_EQ(kc::save(memory, kService, "refresh-token", "v").error().message,
            "Keyring: the Secret Service refused the item");
}
#endif

}  // namespace
