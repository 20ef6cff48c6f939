// The on/off items of a fission job, grouped as the page shows them, each
// with the records of its parameters. Built from the option records
// (option_record.h); the groups' own names and descriptions are here.
#pragma once

#include <string_view>
#include <vector>

#include "options/option_record.h"

namespace fissora {

struct FissionItem {
  const OptionRecord* item;                  // the yes/no member
  std::vector<const OptionRecord*> params;   // in the card's order
};

struct FissionGroup {
  std::string_view id, name, desc;
  std::vector<FissionItem> items;
};

const std::vector<FissionGroup>& fission_groups();

}  // namespace fissora
