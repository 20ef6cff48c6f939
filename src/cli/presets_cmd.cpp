// fissora presets / fissora schema: the page's defaults and quick presets,
// and the whole schema the page is served, as JSON for scripts.
#include <iostream>

#include "app/page_words.h"
#include "cli/cli.h"
#include "options/page_schema.h"
#include "options/presets.h"

namespace fissora::cli {

void add_presets_command(CLI::App& app, CliContext& ctx) {
  auto* sub = app.add_subcommand("presets", "输出页面默认值与快速预设（JSON）");
  sub->callback([&ctx] {
    std::cout << presets_json().dump(2) << std::endl;
    ctx.exit_code = 0;
  });
  auto* schema = app.add_subcommand("schema", "输出页面使用的选项表：分组、标签、范围、可选值、默认值与预设（JSON）");
  schema->callback([&ctx] {
    std::cout << page_schema_json(page_words_json()).dump(2) << std::endl;
    ctx.exit_code = 0;
  });
}

}  // namespace fissora::cli
