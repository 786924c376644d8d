// Who owns a card across reconnects and restarts: the ids a host gave
// devices, what a canvas read back keeps, and the file they are kept in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui/share/people.hpp"

using ui::share::People;

namespace {

net::Key key_of(std::uint8_t v) {
  net::Key k{};
  k.fill(v);
  return k;
}
net::PeerInfo info(std::string name, std::uint8_t key) {
  net::PeerInfo p;
  p.name = std::move(name);
  p.key = key_of(key);
  return p;
}

TEST(People, OneEntryPerDeviceAndPerId) {
  People p;
  EXPECT_TRUE(p.learn(10, info("Host", 1), true));
  EXPECT_TRUE(p.learn(11, info("Ana", 2)));
  EXPECT_FALSE(p.learn(11, info("Ana", 2)));  // nothing new
  EXPECT_TRUE(p.learn(11, info("Ana B", 2)));  // a rename is kept
  EXPECT_EQ(p.by_id(11)->name, "Ana B");
  // The same device under another id (given by a host that forgot it).
  EXPECT_TRUE(p.learn(12, info("Ana B", 2)));
  EXPECT_EQ(p.by_id(11), nullptr);
  // An id now given to another device replaces whoever had it.
  EXPECT_TRUE(p.learn(12, info("Bo", 3)));
  EXPECT_EQ(p.by_id(12)->key, key_of(3));
  EXPECT_EQ(p.list().size(), 2u);
  EXPECT_FALSE(p.learn(0, info("Nobody", 4)));
  // Control characters never reach a name.
  p.learn(13, info("Eve\x1b[31m", 5));
  EXPECT_EQ(p.by_id(13)->name.find('\x1b'), std::string::npos);
}

TEST(People, WhatACanvasReadBackKeeps) {
  People p;
  p.learn(10, info("Host", 1), true);
  p.learn(11, info("Ana", 2));
  struct Case {
    std::uint32_t saved, kept;
  } cases[] = {
      {11, 11},  // another device this host gave the id: still theirs
      {10, 0},   // this computer's own: its own again outside a session
      {99, 0},   // an id nobody here was given: could go to anyone next time
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(p.owner_after_load(c.saved), c.kept) << c.saved;
  EXPECT_EQ(People{}.owner_after_load(11), 0u);
}

TEST(People, FileRoundTripAndStrictReading) {
  People p;
  p.learn(10, info("Ζωή Петрова 李 🙂", 1), true);
  net::PeerInfo styled = info("Ana", 2);
  styled.style = net::Style{.seed = "ana-seed"};
  p.learn(11, styled);
  auto back = People::parse(p.to_json());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->list(), p.list());
  EXPECT_EQ(back->ids(), p.ids());

  for (std::string bad : {
           std::string("{}"),
           std::string("[{\"key\":\"00\",\"id\":1,\"name\":\"a\",\"style\":null,\"self\":false}]"),
           std::string("[{\"key\":\"") + std::string(64, 'a') + "\",\"id\":0,\"name\":\"a\",\"style\":null,\"self\":false}]",
           std::string("[{\"key\":\"") + std::string(64, 'a') + "\",\"id\":1,\"name\":\"a\",\"style\":null}]",
           std::string("[{\"key\":\"") + std::string(64, 'a') + "\",\"id\":1,\"name\":\"a\",\"style\":null,\"self\":false}," +
               "{\"key\":\"" + std::string(64, 'b') + "\",\"id\":1,\"name\":\"b\",\"style\":null,\"self\":false}]",
           std::string("not json"),
       })
    EXPECT_FALSE(People::parse(bad)) << bad;

  const auto dir = std::filesystem::temp_directory_path() / ("qm-people-" + std::to_string(::getpid()));
  const auto file = dir / "people.json";
  EXPECT_TRUE(ui::share::write_people(file, p));
  EXPECT_EQ(ui::share::read_people(file).list(), p.list());
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::group_all,
            std::filesystem::perms::none);
  std::ofstream(file) << "[1,";
  EXPECT_TRUE(ui::share::read_people(file).list().empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
