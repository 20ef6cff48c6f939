// The page files compiled into the program, Brotli-compressed, and their
// decompressed form served by path to the window's URL scheme and to the
// loopback server.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fissora::shell {

struct EmbeddedAsset {
  std::string_view path;         // "/index.html", "/js/main.js", "/__shell/bridge-http.js"
  std::string_view compressed;   // Brotli stream (RFC 7932); the file itself in the Windows build
};

// Served beside the page files, written by the core (page_schema_script).
inline constexpr std::string_view kSchemaPath = "/js/schema.js";
// The page's one script (the scripts index.html names, joined at build
// time); it starts with the schema.
inline constexpr std::string_view kPageScriptPath = "/app.js";

// Generated at build time (embed_assets.cmake).
std::span<const EmbeddedAsset> embedded_assets();

// The decompressed bytes of the file at `path` ("/" means "/index.html"), or
// nothing for an unknown path. Everything is decompressed once, on first use.
const std::string* find_asset(std::string_view path);

// The page with the conversion pages' names (the core's direction table) in
// their empty navigation labels, so the frame drawn before the page's
// scripts run reads as it does after.
std::string with_direction_labels(std::string html);

// Content type by file extension.
std::string_view mime_type(std::string_view path);

// The file of one table entry: decompressed (assets_brotli.cpp) or as stored
// (assets_raw.cpp). Nothing when the entry is damaged.
std::optional<std::string> decode_embedded(std::string_view stored);

// Decompresses one Brotli stream; nothing when it is damaged.
std::optional<std::string> brotli_decompress(std::string_view compressed);

}  // namespace fissora::shell
