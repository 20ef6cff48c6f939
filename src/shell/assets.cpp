#include "shell/assets.h"

#include <brotli/decode.h>

#include <map>
#include <mutex>

#include "options/page_schema.h"

namespace fissora::shell {

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  size_t avail_in = compressed.size();
  auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char buf[16384];
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t avail_out = sizeof buf;
    auto* next_out = reinterpret_cast<uint8_t*>(buf);
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buf, sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

const std::string* find_asset(std::string_view path) {
  static std::once_flag once;
  static std::map<std::string, std::string, std::less<>> files;
  std::call_once(once, [] {
    for (const auto& a : embedded_assets()) {
      // A damaged entry would be a build fault; it is left out rather than served half.
      if (auto bytes = brotli_decompress(a.compressed)) files.emplace(std::string(a.path), std::move(*bytes));
    }
    // The page's option tables come from the core's, written once here.
    files.emplace(std::string(kSchemaPath), page_schema_script());
  });
  if (path.empty() || path == "/") path = "/index.html";
  const auto it = files.find(path);
  return it == files.end() ? nullptr : &it->second;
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
