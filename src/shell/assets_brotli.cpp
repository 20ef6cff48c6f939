// The embedded page files as Brotli streams (the asset table's form where
// libbrotli is at hand).
#include <brotli/decode.h>

#include "shell/assets.h"

namespace fissora::shell {

// Decodes in 16 KiB rounds and appends each round's output, for as long as the decoder reports
// that its output space ran out; any other result ends the loop.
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
  // A success with input left over counts as damaged, and so does a stream that ended while still
  // needing input.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

// In this build each stored entry is a Brotli stream.
std::optional<std::string> decode_embedded(std::string_view stored) { return brotli_decompress(stored); }

}  // namespace fissora::shell
