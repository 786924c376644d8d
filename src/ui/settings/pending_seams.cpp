// Stand-ins for operations the account area provides; removed when it lands.
#include "avatar/registry.hpp"
#include "avatar/seed.hpp"
#include "ui/app.hpp"

namespace ui {

void App::set_my_name(std::string name, bool) {
  // Trimmed before the cut to 80, so leading spaces use none of it; a blank name changes nothing.
  const std::string t = settings::first_chars(settings::trim(name), 80);
  if (t.empty()) return;
  // Styles are stored by name, so the style is read first, removed from the old name and stored
  // under the new one.
  const auto style = my_style_now();
  ::avatar::registry::put_style(me.my_name, std::nullopt, false);
  me.my_name = t;
  ::avatar::registry::put_style(me.my_name, style, false);
}

void App::set_my_style(std::optional<::avatar::style::Style> style, bool) {
  ::avatar::registry::put_style(me.my_name, style, false);
}

std::optional<::avatar::style::Style> App::my_style_now() const {
  return ::avatar::registry::style_of(::avatar::seed::normalize_id(me.my_name));
}

void App::sign_out() {
  if (services.account) services.account->sign_out();
}

}  // namespace ui
