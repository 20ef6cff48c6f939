// Saved presets rows of the command table: the list is one value of the
// settings store, read and written whole under one lock, so two pages that
// change it at once both keep their change.
#include <mutex>

#include "app/commands.h"
#include "options/user_presets.h"
#include "platform/settings.h"

namespace fissora {

namespace {

constexpr const char* kUserPresetsSetting = "userPresets";

std::mutex& presets_mu() {
  static std::mutex mu;
  return mu;
}

Result<std::vector<UserPreset>> stored_presets() {
  auto text = platform::settings_get(kUserPresetsSetting);
  if (!text) return make_error("设置无法读取: " + text.error());
  return read_user_presets(text->value_or(""));
}

// Applies one change to the stored list and answers the new list. A list that
// cannot be read is left as it is: the change is refused with the reason.
CommandResult change_presets(
    const std::function<Result<std::vector<UserPreset>>(std::vector<UserPreset>)>& change) {
  std::lock_guard lk(presets_mu());
  auto list = stored_presets();
  if (!list) return make_error(list.error());
  auto changed = change(std::move(list).value());
  if (!changed) return make_error(changed.error());
  if (auto st = platform::settings_set(kUserPresetsSetting, user_presets_text(*changed)); !st)
    return make_error("预设无法保存: " + st.error());
  return user_presets_json(*changed);
}

}  // namespace

void add_preset_commands(CommandTable& t) {
  t.push_back({"list_user_presets", {}, CommandThread::Blocking, [](const CommandContext&, const Json&) -> CommandResult {
                 std::lock_guard lk(presets_mu());
                 auto list = stored_presets();
                 if (!list) return make_error(list.error());
                 return user_presets_json(*list);
               }});
  t.push_back({"save_user_preset", {{"name", ArgType::String}, {"settings", ArgType::Object}}, CommandThread::Blocking,
               [](const CommandContext&, const Json& args) -> CommandResult {
                 return change_presets([&](std::vector<UserPreset> list) {
                   return save_user_preset(std::move(list), args.at("name").get<std::string>(), args.at("settings"));
                 });
               }});
  t.push_back({"rename_user_preset", {{"name", ArgType::String}, {"to", ArgType::String}}, CommandThread::Blocking,
               [](const CommandContext&, const Json& args) -> CommandResult {
                 return change_presets([&](std::vector<UserPreset> list) {
                   return rename_user_preset(std::move(list), args.at("name").get<std::string>(),
                                             args.at("to").get<std::string>());
                 });
               }});
  t.push_back({"delete_user_preset", {{"name", ArgType::String}}, CommandThread::Blocking,
               [](const CommandContext&, const Json& args) -> CommandResult {
                 return change_presets([&](std::vector<UserPreset> list) {
                   return delete_user_preset(std::move(list), args.at("name").get<std::string>());
                 });
               }});
}

}  // namespace fissora
