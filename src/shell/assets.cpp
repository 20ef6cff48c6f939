/*
 * Builds a map from path to file body on the first lookup, out of the embedded table, and serves
 * every later lookup from it; content types are chosen by extension. The generated schema script
 * is put in front of the page script and also stored under its own path, and the index page gets
 * its navigation labels filled in. The map is never changed after that first call, so the pointers
 * handed out stay valid.
 */
#include "shell/assets.h"

#include <map>
#include <mutex>

#include "app/page_words.h"
#include "options/choices.h"
#include "options/page_schema.h"

namespace fissora::shell {

const std::string* find_asset(std::string_view path) {
  static std::once_flag once;
  static std::map<std::string, std::string, std::less<>> files;
  std::call_once(once, [] {
    for (const auto& a : embedded_assets()) {
      // A damaged entry would be a build fault; it is left out rather than served half.
      if (auto bytes = decode_embedded(a.compressed)) files.emplace(std::string(a.path), std::move(*bytes));
    }
    // The page's option tables come from the core's, written once here, and
    // lead its script, so they arrive in the same response.
    std::string schema = page_schema_script(page_words_json());
    // Done before the next line moves the schema out, so the copy here still has its text.
    if (auto it = files.find(kPageScriptPath); it != files.end()) it->second.insert(0, schema + "\n");
    files.emplace(std::string(kSchemaPath), std::move(schema));
    if (auto it = files.find("/index.html"); it != files.end()) it->second = with_direction_labels(std::move(it->second));
  });
  if (path.empty() || path == "/") path = "/index.html";
  const auto it = files.find(path);
  return it == files.end() ? nullptr : &it->second;
}

std::string with_direction_labels(std::string html) {
  for (const auto& c : choices::direction().choices) {
    const std::string button = "data-page=\"" + std::string(c.id) + "\"";
    const std::string empty = "<span class=\"nav-label\"></span>";
    const auto at = html.find(button);
    if (at == std::string::npos) continue;
    const auto label = html.find(empty, at);
    // A label found after the button's closing tag belongs to a later button, so this choice is
    // skipped.
    if (label == std::string::npos || html.find("</button>", at) < label) continue;
    std::string text;
    for (const char ch : c.label) {
      if (ch == '&') text += "&amp;";
      else if (ch == '<') text += "&lt;";
      else if (ch == '>') text += "&gt;";
      else text += ch;
    }
    // This points just past the opening span tag: the start of the empty span, plus its length,
    // minus the length of the closing tag.
    html.insert(label + empty.size() - std::string_view("</span>").size(), text);
  }
  return html;
}

std::string_view mime_type(std::string_view path) {
  const auto ends = [&](std::string_view ext) {
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace fissora::shell
