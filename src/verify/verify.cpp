/*
 * Compares a source's outputs with the source and with each other by video signature, picture
 * quality and audio fingerprint, then totals the verdicts and formats them as log lines.
 * check_group handles one source's outputs at once: it renders every video, makes one signature
 * run over all of them, and then measures quality and sound for each copy that decoded.
 * CopyChecker handles one copy per check call. It keeps the source rendition, the source print and
 * the earlier copies' renditions and prints until the next start_input clears them, so start_input
 * must come before check. WorkFolder owns the temporary folder that the renditions are written
 * into.
 */
#include "verify/verify.h"

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"
#include "text/rng.h"
#include "text/text.h"

namespace fissora {

bool CopyCheck::whole_matched() const {
  // With no siblings, only the verdict against the source can make this true.
  if (to_source.kind == MatchKind::Whole) return true;
  return std::any_of(siblings.begin(), siblings.end(),
                     [](const SiblingCheck& s) { return s.match.kind == MatchKind::Whole; });
}

bool CopyCheck::same_sound() const {
  // A rate counts only when it is present and strictly below kSameSoundBelow; a comparison where
  // either side had no sound never counts.
  const auto same = [](const std::optional<double>& ber) { return ber && *ber < kSameSoundBelow; };
  if (same(sound.to_source)) return true;
  return std::any_of(siblings.begin(), siblings.end(), [&](const SiblingCheck& s) { return same(s.sound); });
}

bool any_match(const VerifySummary& s) { return s.whole_copies > 0 || s.same_sound_copies > 0; }

VerifySummary summarize(const VerifyReport& r) {
  VerifySummary s;
  double sum = 0;
  uint64_t n = 0;
  for (const auto& src : r.sources) {
    for (size_t i = 0; i < src.copies.size(); ++i) {
      const auto& c = src.copies[i];
      ++s.copies;
      // A copy with an error adds to copies and errors only, and to none of the other totals.
      if (!c.error.empty()) {
        ++s.errors;
        continue;
      }
      if (c.to_source.kind == MatchKind::Whole) ++s.whole_to_source;
      if (c.to_source.kind == MatchKind::Segment) ++s.segment_to_source;
      if (c.whole_matched()) ++s.whole_copies;
      if (c.same_sound()) ++s.same_sound_copies;
      // Seeds sound_min with the first rate seen, then keeps the lowest across both source and
      // sibling comparisons.
      const auto lowest = [&](double ber) { s.sound_min = s.sound_min ? std::min(*s.sound_min, ber) : ber; };
      if (c.sound.to_source) {
        ++s.sound_compared;
        lowest(*c.sound.to_source);
        if (*c.sound.to_source < kSameSoundBelow) ++s.same_sound_to_source;
      }
      // Each pair once: against the siblings listed after this copy.
      for (const auto& sib : c.siblings) {
        // A pair is counted only from the copy whose number is lower than the sibling's. For
        // example, copies 1 and 2 listing each other add one pair, counted from copy 1's list.
        if (sib.copy <= c.copy) continue;
        ++s.sibling_pairs;
        if (sib.match.kind == MatchKind::Whole) ++s.whole_sibling_pairs;
        if (sib.sound) {
          ++s.sound_sibling_pairs;
          lowest(*sib.sound);
          if (*sib.sound < kSameSoundBelow) ++s.same_sound_sibling_pairs;
        }
      }
      if (c.quality) {
        sum += c.quality->ssim;
        ++n;
        s.ssim_min = s.ssim_min ? std::min(*s.ssim_min, c.quality->ssim) : c.quality->ssim;
      }
    }
  }
  // With no quality figures, n stays 0 and ssim_mean stays empty instead of dividing by zero.
  if (n) s.ssim_mean = sum / static_cast<double>(n);
  return s;
}

Result<WorkFolder> WorkFolder::create() {
  std::string last_error;
  // Tries up to 8 random names; each failure moves on to a fresh name, and only the last error is
  // reported.
  for (int attempt = 0; attempt < 8; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "fissora-verify-%016llx",
                  static_cast<unsigned long long>(thread_rng()()));
    const fs::path dir = platform::temp_dir() / name;
    auto st = platform::make_private_dir(dir);
    if (st) return WorkFolder(dir);
    last_error = st.error();
  }
  return make_error("无法创建临时目录: " + last_error);
}

WorkFolder::~WorkFolder() {
  // A moved-from object has an empty path and removes nothing.
  if (dir_.empty()) return;
  std::error_code ec;
  // Removal errors are swallowed through ec, so the destructor does not throw.
  fs::remove_all(dir_, ec);
}

namespace {

// The quality of one copy: against the source in its own framing when that
// is known, else against the plain source.
std::optional<Quality> copy_quality(const ToolPaths& tools, const fs::path& source, const Rendition& plain,
                                    const Rendition& copy, const std::string& geometry, RenditionSize size) {
  if (!geometry.empty()) {
    // If the framed measurement fails, this falls through to the plain aligned comparison below.
    if (auto q = framed_quality(tools.ffmpeg, source, geometry, size, copy)) return *q;
  }
  auto q = aligned_quality(tools.ffmpeg, plain, copy);
  if (!q) return std::nullopt;
  return *q;
}

std::optional<double> sound_distance(const AudioPrint& a, const AudioPrint& b) {
  // Gives no distance unless both prints are of kind Sound.
  if (a.kind != SoundKind::Sound || b.kind != SoundKind::Sound) return std::nullopt;
  return print_distance(a.items, b.items);
}

// The copy's sound against the source's; the print of the copy, NoTrack when
// it could not be taken, for the comparisons with its siblings.
AudioPrint check_sound(const ToolPaths& tools, const Result<AudioPrint>& source, const fs::path& copy,
                       SoundCheck& out) {
  auto mine = make_audio_print(tools.ffmpeg, copy);
  if (!mine) {
    out.error = mine.error();
    return {};
  }
  out.kind = mine->kind;
  // The copy's own kind is still recorded when the source print failed; to_source then stays
  // empty.
  if (!source) {
    out.error = "素材" + source.error();
  } else {
    out.source_kind = source->kind;
    out.to_source = sound_distance(*source, *mine);
  }
  return std::move(mine).value();
}

}  // namespace

SourceCheck check_group(const ToolPaths& tools, const SourceGroup& group, const Result<RenditionSize>& size,
                        const fs::path& work_dir, const std::vector<std::string>* geometry,
                        const std::string& source_stream) {
  SourceCheck out;
  out.rel_name = group.rel_name;
  for (const auto& o : group.outputs) {
    CopyCheck c;
    c.copy = o.copy;
    c.name = o.name;
    out.copies.push_back(std::move(c));
  }
  // Every copy gets the same error, and a copy of out is returned.
  auto fail_all = [&](const std::string& e) {
    out.error = e;
    for (auto& c : out.copies) c.error = e;
    return out;
  };

  if (!size) return fail_all(size.error());
  auto src_r = make_rendition(tools, group.source, work_dir / "source.mkv", *size, source_stream);
  if (!src_r) return fail_all("素材" + src_r.error());

  // Renditions of the outputs; one that cannot be decoded leaves the group's comparison.
  std::vector<fs::path> files = {src_r->file};
  // files[a + 1] is the rendition of copy slot index_of[a], and files[0] is the source. For
  // example, with slots 0, 1 and 2 where slot 1 fails to decode, files = {src, c0, c2} and
  // index_of = {0, 2}.
  std::vector<size_t> index_of;   // position in `files` - 1 -> copy slot
  std::vector<std::optional<Rendition>> rends(out.copies.size());
  for (size_t i = 0; i < out.copies.size(); ++i) {
    auto r = make_rendition(tools, group.outputs[i].path, work_dir / ("copy" + std::to_string(i) + ".mkv"), *size);
    if (!r) {
      out.copies[i].error = r.error();
      continue;
    }
    rends[i] = *r;
    files.push_back(r->file);
    index_of.push_back(i);
  }
  auto verdicts = compare_signatures(tools.ffmpeg, files);
  if (!verdicts) {
    // A failed signature run marks every decoded copy, so the quality and sound loops below skip
    // all of them.
    for (size_t slot : index_of) out.copies[slot].error = verdicts.error();
  } else {
    for (size_t a = 0; a < index_of.size(); ++a) {
      CopyCheck& c = out.copies[index_of[a]];
      c.to_source = verdicts->at({0, static_cast<int>(a + 1)});
      for (size_t b = 0; b < index_of.size(); ++b) {
        if (a == b) continue;
        // Verdicts are keyed by the (lower, higher) index into files. For example, a = 1 and b = 0
        // both look up {1, 2}.
        const int i = static_cast<int>(std::min(a, b) + 1), j = static_cast<int>(std::max(a, b) + 1);
        const CopyCheck& other = out.copies[index_of[b]];
        c.siblings.push_back({other.copy, other.name, verdicts->at({i, j})});
      }
    }
  }
  for (size_t slot : index_of) {
    if (!out.copies[slot].error.empty()) continue;
    // geometry is indexed by copy slot; if it is missing or too short, the empty string selects
    // the plain comparison.
    const std::string geo = geometry && slot < geometry->size() ? (*geometry)[slot] : std::string();
    out.copies[slot].quality = copy_quality(tools, group.source, *src_r, *rends[slot], geo, *size);
  }
  // Sound: one fingerprint per file, then every pair.
  const auto src_print = make_audio_print(tools.ffmpeg, group.source);
  std::vector<AudioPrint> prints(out.copies.size());
  for (size_t slot : index_of) {
    if (!out.copies[slot].error.empty()) continue;
    prints[slot] = check_sound(tools, src_print, group.outputs[slot].path, out.copies[slot].sound);
  }
  for (size_t slot : index_of) {
    for (auto& sib : out.copies[slot].siblings) {
      // Siblings keep only the copy number and name, so the sibling's slot is found again by
      // matching both.
      const auto other = std::find_if(out.copies.begin(), out.copies.end(),
                                      [&](const CopyCheck& c) { return c.copy == sib.copy && c.name == sib.name; });
      if (other != out.copies.end())
        sib.sound = sound_distance(prints[slot], prints[static_cast<size_t>(other - out.copies.begin())]);
    }
  }
  // Renditions of this group are not needed any more.
  std::error_code ec;
  // Removes the source rendition and every decoded copy's rendition; removal errors are ignored.
  for (const auto& f : files) fs::remove(f, ec);
  return out;
}

void CopyChecker::start_input(const fs::path& source, int32_t width, int32_t height, std::string stream) {
  std::error_code ec;
  // Deletes the previous input's renditions from disk before the state that names them is dropped.
  if (source_rendition_) fs::remove(source_rendition_->file, ec);
  for (const auto& d : done_) fs::remove(d.second.file, ec);
  done_.clear();
  done_prints_.clear();
  source_print_.reset();
  source_rendition_.reset();
  source_error_.clear();
  source_ = source;
  source_stream_ = std::move(stream);
  size_ = rendition_size(width, height);
}

CopyCheck CopyChecker::check(const fs::path& output, uint64_t copy, const std::string& name,
                             const std::string& geometry_graph) {
  CopyCheck c;
  c.copy = copy;
  c.name = name;
  // The source rendition is made once per input. A failure is kept in source_error_, so later
  // checks return the same error without trying again.
  if (!source_rendition_ && source_error_.empty()) {
    // serial_ is never reset, so rendition names stay unique across inputs within dir_.
    auto r = make_rendition(tools_, source_, dir_ / ("source" + std::to_string(++serial_) + ".mkv"), size_, source_stream_);
    if (r)
      source_rendition_ = *r;
    else
      source_error_ = "素材" + r.error();
  }
  if (!source_rendition_) {
    c.error = source_error_;
    return c;
  }
  auto mine = make_rendition(tools_, output, dir_ / ("copy" + std::to_string(++serial_) + ".mkv"), size_);
  if (!mine) {
    c.error = mine.error();
    return c;
  }
  // Order: the source, then done_ in order, then this copy last. Verdict index k + 1 is therefore
  // done_[k], and me is the last index.
  std::vector<fs::path> files = {source_rendition_->file};
  for (const auto& d : done_) files.push_back(d.second.file);
  files.push_back(mine->file);
  auto verdicts = compare_signatures(tools_.ffmpeg, files);
  if (!verdicts) {
    c.error = verdicts.error();
    std::error_code ec;
    // A copy whose signatures fail is neither kept in done_ nor left on disk, so later copies are
    // not compared with it.
    fs::remove(mine->file, ec);
    return c;
  }
  const int me = static_cast<int>(files.size() - 1);
  c.to_source = verdicts->at({0, me});
  for (size_t k = 0; k < done_.size(); ++k) {
    const auto& prev = done_[k].first;
    c.siblings.push_back({prev.copy, prev.name, verdicts->at({static_cast<int>(k + 1), me})});
  }
  c.quality = copy_quality(tools_, source_, *source_rendition_, *mine, geometry_graph, size_);
  // Built lazily and kept even when it failed, so a failed source print is not retried for each
  // copy.
  if (!source_print_) source_print_ = make_audio_print(tools_.ffmpeg, source_);
  AudioPrint print = check_sound(tools_, *source_print_, output, c.sound);
  // done_prints_ runs parallel to done_, so index k matches the sibling pushed for done_[k] above.
  for (size_t k = 0; k < done_prints_.size(); ++k) c.siblings[k].sound = sound_distance(done_prints_[k], print);
  done_prints_.push_back(std::move(print));
  done_.push_back({c, *mine});
  return c;
}

std::string sound_line(const CopyCheck& c) {
  const SoundCheck& s = c.sound;
  // Precedence: a fingerprint error, then the copy having no sound, then the source having no
  // sound, then the rates.
  if (!s.error.empty()) return "声音无法比对: " + s.error;
  if (s.kind != SoundKind::Sound) return "声音: " + sound_kind_text(s.kind);
  if (!s.to_source) return "声音: 素材" + sound_kind_text(s.source_kind);
  std::string line = "声音 与素材 " + text::fixed(*s.to_source, 2);
  for (const auto& sib : c.siblings)
    if (sib.sound) line += " · 与第 " + std::to_string(sib.copy) + " 份 " + text::fixed(*sib.sound, 2);
  if (c.same_sound()) line += "（同源音频）";
  return line;
}

std::string copy_check_line(const CopyCheck& c) {
  if (!c.error.empty()) return "查重失败: " + c.error;
  std::string line = "查重: 与素材 " + match_text(c.to_source);
  for (const auto& s : c.siblings) line += " · 与第 " + std::to_string(s.copy) + " 份 " + match_text(s.match);
  if (c.quality) {
    line += " · SSIM " + text::fixed(c.quality->ssim, 3);
    // The mirrored note appears only for the plain comparison, never for a framed one.
    if (!c.quality->framed && c.quality->mirrored) line += "（镜像对齐）";
  }
  line += " · " + sound_line(c);
  return line;
}

}  // namespace fissora
