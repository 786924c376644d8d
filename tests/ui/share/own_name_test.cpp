// The user's own name as the share popover's name field leaves it.
#include <gtest/gtest.h>

#include <string>

#include "ui/share/state.hpp"

namespace {

TEST(ShareOwnName, TrimmedCutOrKept) {
  const std::string eighty(80, 'a');
  const std::string accented = std::string(79, 'b') + "\xC3\xA9\xC3\xA9";  // 81 characters, 83 bytes
  struct Case {
    std::string typed, current, want;
  };
  const Case cases[] = {
      {"Ada", "Grace", "Ada"},
      {"  Ada Lovelace \t\n", "Grace", "Ada Lovelace"},
      {"", "Grace", "Grace"},                   // a blank entry keeps the name
      {" \t \n", "Grace", "Grace"},
      {"\xE2\x80\x83", "Grace", "Grace"},       // em space only
      {std::string(100, 'a'), "Grace", eighty},  // cut to 80
      {"  " + std::string(100, 'a'), "Grace", eighty},
      {accented, "Grace", std::string(79, 'b') + "\xC3\xA9"},  // never a split character
      {"Grace", "Grace", "Grace"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::share::own_name(c.typed, c.current), c.want) << c.typed;
}

}  // namespace
