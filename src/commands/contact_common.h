// Small pieces shared by the contact, company and import commands.
#pragma once

#include <string>
#include <string_view>

namespace dorvane {

// A contact's name in its activity rows and in the rows the CSV import indexes.
inline std::string contact_entity_name(std::string_view first_name, std::string_view last_name) {
  std::string name(first_name);
  name.push_back(' ');
  name.append(last_name);
  return name;
}

}  // namespace dorvane
