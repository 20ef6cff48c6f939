// Account rows of the command table: product facts and usage statistics.
#include "app/commands.h"
#include "locate/component_status.h"
#include "product/product.h"
#include "stats/stats.h"

namespace fissora {

// Because Json keeps insertion order, the keys always come out as product, version, stats, site,
// data_dir, components. The stats and component status are read again on each call.
Json account_info_json() {
  Json j;
  j["product"] = product::kName;
  j["version"] = product::kVersionShort;
  j["stats"] = stats_json(load_stats());
  j["site"] = product::kSite;
  j["data_dir"] = data_dir_text();
  j["components"] = component_info_json(component_status());
  return j;
}

// get_account_info runs off the calling thread as a Blocking command. reset_stats runs inline and
// answers null.
void add_account_commands(CommandTable& t) {
  t.push_back({"get_account_info", {}, CommandThread::Blocking,
               [](const CommandContext&, const Json&) -> CommandResult { return account_info_json(); }});
  t.push_back({"reset_stats", {}, CommandThread::Main, [](const CommandContext&, const Json&) -> CommandResult {
                 reset_stats();
                 return Json(nullptr);
               }});
}

}  // namespace fissora
