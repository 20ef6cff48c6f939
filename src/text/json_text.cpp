#include "text/json_text.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "text/json_depth.h"

namespace fissora {

namespace {

using json = nlohmann::ordered_json;

class KeepAllMembers {
 public:
  explicit KeepAllMembers(json& root) : root_(root) {}

  bool null() { return add(json(nullptr)) != nullptr; }
  bool boolean(bool v) { return add(json(v)) != nullptr; }
  bool number_integer(json::number_integer_t v) { return add(json(v)) != nullptr; }
  bool number_unsigned(json::number_unsigned_t v) { return add(json(v)) != nullptr; }
  bool number_float(json::number_float_t v, const json::string_t&) { return add(json(v)) != nullptr; }
  bool string(json::string_t& v) { return add(json(std::move(v))) != nullptr; }
  bool binary(json::binary_t& v) { return add(json(v)) != nullptr; }

  bool start_object(std::size_t) {
    stack_.push_back(add(json(json::value_t::object)));
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    stack_.push_back(add(json(json::value_t::array)));
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool key(json::string_t& k) {
    key_ = std::move(k);
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    message_ = ex.what();
    return false;
  }

  const std::string& message() const { return message_; }

 private:
  // Appends v to the innermost open container (or makes it the root) and
  // returns where it now lives. Only the innermost container ever grows, so
  // the pointers on the stack stay valid.
  json* add(json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json* top = stack_.back();
    if (top->is_array()) {
      auto& arr = top->get_ref<json::array_t&>();
      arr.push_back(std::move(v));
      return &arr.back();
    }
    // Appended, not looked up: a repeated member stays a member of its own.
    auto& obj = top->get_ref<json::object_t&>();
    obj.emplace_back(std::move(key_), std::move(v));
    key_.clear();
    return &obj.back().second;
  }

  json& root_;
  std::vector<json*> stack_;
  std::string key_;
  std::string message_;
};

// The library's messages begin with an internal tag ("[json.exception.parse_error.101] ");
// the user is better served by the sentence after it.
std::string plain_parser_message(const std::string& what) {
  if (!what.empty() && what.front() == '[') {
    auto close = what.find("] ");
    if (close != std::string::npos) return what.substr(close + 2);
  }
  return what;
}

}  // namespace

Result<nlohmann::ordered_json> parse_json_text(std::string_view text) {
  if (auto at = text::json_too_deep_at(text)) return make_error(text::json_too_deep_message(*at));
  json root;
  KeepAllMembers handler(root);
  bool ok = json::sax_parse(text.begin(), text.end(), &handler, json::input_format_t::json, true, false);
  if (!ok) {
    if (handler.message().empty()) return make_error("invalid JSON text");
    return make_error(plain_parser_message(handler.message()));
  }
  return root;
}

}  // namespace fissora
