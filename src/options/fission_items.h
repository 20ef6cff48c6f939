// The on/off items of a fission job, grouped as the page shows them, each
// with its page label and description, its run-log label, and the controls
// of its parameters. The presets, the page, the enabled-items log line and
// the item count read this one table.
#pragma once

#include <string_view>
#include <vector>

#include "options/page_form.h"

namespace fissora {

struct FissionItem {
  std::string_view key;     // the yes/no member of FissionOptions
  std::string_view label;
  std::string_view desc;
  std::string_view badge;   // "" for none
  std::string_view log;     // the name in the run log's "已启用" line; "" when not listed there
  int log_rank;             // the place in that line (the line has an order of its own)
  std::vector<FormField> params;
};

struct FissionGroup {
  std::string_view id, name, desc;
  std::vector<FissionItem> items;
};

const std::vector<FissionGroup>& fission_groups();

}  // namespace fissora
