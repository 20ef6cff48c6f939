/*
 * Assigns each output file to the source it was made from by folder and stem, accepting the exact
 * stem as copy 1 or the stem plus "_N" with N of 2 or more as copy N. Sources are first indexed by
 * (folder, stem). Each output then collects its candidates, ranks them by extension and copy
 * number, and joins the best one's group. Finally each group is sorted by copy number and groups
 * with no outputs are dropped; outputs with no candidate are listed as unpaired.
 */
#include "verify/pairing.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/paths.h"

namespace fissora {

namespace {

std::string lower_ext(const fs::path& p) {
  std::string e = platform::path_arg(p.extension());
  for (auto& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e;
}

std::string folder_key(const std::string& rel_name) {
  const fs::path parent = platform::text_path(rel_name).parent_path();
  // lexically_normal gives one key to equivalent spellings of a folder, such as "a/./b" and "a/b".
  return platform::path_text(parent.lexically_normal());
}

}  // namespace

std::pair<std::string, uint64_t> split_copy_suffix(const std::string& stem) {
  const size_t us = stem.rfind('_');
  // No underscore, or one that is first or last, means no suffix: "_2" gives ("_2", 1) and "clip_"
  // gives ("clip_", 1).
  if (us == std::string::npos || us == 0 || us + 1 >= stem.size()) return {stem, 1};
  const std::string digits = stem.substr(us + 1);
  // A leading zero rejects padded numbers like "02". At most 18 digits keeps the value below
  // 10^18, so stoull cannot overflow uint64_t.
  if (digits[0] == '0' || digits.size() > 18) return {stem, 1};
  for (char c : digits)
    if (c < '0' || c > '9') return {stem, 1};
  const uint64_t n = std::stoull(digits);
  // "_0" and "_1" are not copy suffixes, because copy 1 carries none.
  if (n < 2) return {stem, 1};
  return {stem.substr(0, us), n};
}

Pairing pair_outputs(const fs::path& src_dir, const std::vector<fs::path>& sources, const fs::path& dst_dir,
                     const std::vector<fs::path>& outputs) {
  Pairing result;
  result.groups.resize(sources.size());
  // (folder, stem) -> source indices
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> by_stem;
  for (size_t i = 0; i < sources.size(); ++i) {
    result.groups[i].source = sources[i];
    result.groups[i].rel_name = platform::relative_name(src_dir, sources[i]);
    // Several sources can share a key, for example clip.mp4 and clip.mov in one folder, so each
    // key holds a list of indices in source order.
    by_stem[{folder_key(result.groups[i].rel_name), platform::path_arg(sources[i].stem())}].push_back(i);
  }

  for (const auto& out : outputs) {
    const std::string file = platform::path_arg(out.filename());
    if (file.empty() || file[0] == '.') continue;
    const std::string name = platform::relative_name(dst_dir, out);
    const std::string folder = folder_key(name);
    const std::string stem = platform::path_arg(out.stem());
    const std::string ext = lower_ext(out);

    struct Candidate {
      size_t source;
      uint64_t copy;
    };
    std::vector<Candidate> found;
    auto add = [&](const std::string& s, uint64_t copy) {
      auto it = by_stem.find({folder, s});
      if (it == by_stem.end()) return;
      for (size_t idx : it->second) found.push_back({idx, copy});
    };
    // The output is tried both as an exact stem and, when it ends in _N with N >= 2, as copy N of
    // the shorter stem. clip_2.mp4 can therefore find both a source clip_2 and copy 2 of clip.
    add(stem, 1);
    const auto [base, n] = split_copy_suffix(stem);
    if (n >= 2) add(base, n);
    if (found.empty()) {
      result.unpaired.push_back(name);
      continue;
    }
    // Same extension first, then copy 1 (the exact name), then source order.
    std::stable_sort(found.begin(), found.end(), [&](const Candidate& a, const Candidate& b) {
      const bool ea = lower_ext(sources[a.source]) == ext, eb = lower_ext(sources[b.source]) == ext;
      if (ea != eb) return ea;
      // Being stable, the sort keeps insertion order among equal candidates: exact-stem matches
      // before suffix matches, each in source order.
      return (a.copy == 1) > (b.copy == 1);
    });
    // Only the top candidate receives the output; nothing prevents two outputs from having the
    // same copy number in one group.
    result.groups[found.front().source].outputs.push_back({found.front().copy, out, name});
  }

  for (auto& g : result.groups)
    std::stable_sort(g.outputs.begin(), g.outputs.end(),
                     [](const OutputFile& a, const OutputFile& b) { return a.copy < b.copy; });
  // remove_if keeps the surviving groups in source order.
  result.groups.erase(std::remove_if(result.groups.begin(), result.groups.end(),
                                     [](const SourceGroup& g) { return g.outputs.empty(); }),
                      result.groups.end());
  return result;
}

}  // namespace fissora
