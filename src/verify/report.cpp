/*
 * Renders a verification report two ways: as ordered JSON, with one object per source and per copy
 * followed by a summary, and as a text table with verdict tags per copy and a closing summary
 * line. Both walk r.sources in order and take their totals from summarize. For a copy that failed,
 * both show only its error. Optional figures become null in JSON and are left out of the text.
 * Because ordered_json keeps insertion order, keys appear in the order they are set.
 */
#include "verify/report.h"

#include "text/text.h"

namespace fissora {

namespace {

using Json = nlohmann::ordered_json;

Json match_json(const Match& m) {
  Json j = Json::object();
  j["match"] = match_word(m.kind);
  // frames is written even for a none verdict, where it stays 0.
  j["frames"] = m.frames;
  return j;
}

Json summary_json(const VerifySummary& s) {
  Json j = Json::object();
  j["copies"] = s.copies;
  j["whole_to_source"] = s.whole_to_source;
  j["segment_to_source"] = s.segment_to_source;
  j["sibling_pairs"] = s.sibling_pairs;
  j["whole_sibling_pairs"] = s.whole_sibling_pairs;
  j["whole_copies"] = s.whole_copies;
  j["errors"] = s.errors;
  // An absent mean or minimum becomes null rather than 0, so a reader can tell "no figure" from a
  // low figure.
  j["ssim_mean"] = s.ssim_mean ? Json(*s.ssim_mean) : Json(nullptr);
  j["ssim_min"] = s.ssim_min ? Json(*s.ssim_min) : Json(nullptr);
  j["same_sound_copies"] = s.same_sound_copies;
  j["same_sound_to_source"] = s.same_sound_to_source;
  j["sound_compared"] = s.sound_compared;
  j["sound_sibling_pairs"] = s.sound_sibling_pairs;
  j["same_sound_sibling_pairs"] = s.same_sound_sibling_pairs;
  j["sound_min"] = s.sound_min ? Json(*s.sound_min) : Json(nullptr);
  // The threshold is written next to the counts so the same-sound figures can be read against it.
  j["same_sound_below"] = kSameSoundBelow;
  return j;
}

}  // namespace

nlohmann::ordered_json report_json(const VerifyReport& r) {
  Json sources = Json::array();
  for (const auto& src : r.sources) {
    Json js = Json::object();
    js["source"] = src.rel_name;
    // A source error is added only when set, and the source's copies are still listed after it.
    if (!src.error.empty()) js["error"] = src.error;
    Json copies = Json::array();
    for (const auto& c : src.copies) {
      Json jc = Json::object();
      jc["output"] = c.name;
      jc["copy"] = c.copy;
      // A failed copy carries only output, copy and error; the other keys are absent, not null.
      if (!c.error.empty()) {
        jc["error"] = c.error;
        copies.push_back(std::move(jc));
        continue;
      }
      jc["source"] = match_json(c.to_source);
      Json sibs = Json::array();
      for (const auto& s : c.siblings) {
        Json m = match_json(s.match);
        Json jsib = Json::object();
        jsib["output"] = s.name;
        jsib["copy"] = s.copy;
        // match and frames are lifted out of match_json's object so they sit at the same level as
        // the sibling's output and copy.
        jsib["match"] = m["match"];
        jsib["frames"] = m["frames"];
        jsib["sound"] = s.sound ? Json(*s.sound) : Json(nullptr);
        sibs.push_back(std::move(jsib));
      }
      jc["siblings"] = std::move(sibs);
      // The four quality fields are all null together when no quality was measured.
      jc["ssim"] = c.quality ? Json(c.quality->ssim) : Json(nullptr);
      jc["speed"] = c.quality ? Json(c.quality->speed) : Json(nullptr);
      jc["mirrored"] = c.quality ? Json(c.quality->mirrored) : Json(nullptr);
      jc["framed"] = c.quality ? Json(c.quality->framed) : Json(nullptr);
      Json snd = Json::object();
      snd["kind"] = sound_kind_word(c.sound.kind);
      snd["source_kind"] = sound_kind_word(c.sound.source_kind);
      snd["source"] = c.sound.to_source ? Json(*c.sound.to_source) : Json(nullptr);
      snd["same"] = c.same_sound();
      // error appears under sound only when sound checking reported one; the other sound fields
      // are written regardless.
      if (!c.sound.error.empty()) snd["error"] = c.sound.error;
      jc["sound"] = std::move(snd);
      jc["whole"] = c.whole_matched();
      copies.push_back(std::move(jc));
    }
    js["copies"] = std::move(copies);
    sources.push_back(std::move(js));
  }
  Json j = Json::object();
  j["sources"] = std::move(sources);
  j["unpaired"] = r.unpaired;
  j["summary"] = summary_json(summarize(r));
  return j;
}

std::string report_table(const VerifyReport& r) {
  std::string out;
  for (const auto& src : r.sources) {
    out += "素材 " + src.rel_name + "\n";
    for (const auto& c : src.copies) {
      out += "  " + c.name;
      if (!c.error.empty()) {
        out += "  查重失败: " + c.error + "\n";
        continue;
      }
      // A copy can carry both warning tags; the pass tag appears only when neither applies.
      if (c.whole_matched()) out += "  [整段重复]";
      if (c.same_sound()) out += "  [同源音频]";
      if (!c.whole_matched() && !c.same_sound()) out += "  [通过]";
      out += "\n      与素材: " + match_text(c.to_source);
      if (c.quality) {
        // A framed reading prints its SSIM with a framing note. Otherwise it prints the speed to
        // three decimals, with a mirror note added when mirrored.
        out += "  SSIM " + text::fixed(c.quality->ssim, 3) + "（" +
               (c.quality->framed ? std::string("按本份构图") : "速度 " + text::fixed(c.quality->speed, 3) +
                                                                  (c.quality->mirrored ? "，镜像对齐" : "")) +
               "）";
      }
      out += "\n      " + sound_line(c) + "\n";
      if (!c.siblings.empty()) {
        out += "      与同批:";
        for (const auto& s : c.siblings) out += " 第" + std::to_string(s.copy) + "份 " + match_text(s.match) + ";";
        // pop_back drops the ';' after the last sibling; the list is non-empty here, so there is
        // always one to drop.
        out.pop_back();
        out += "\n";
      }
    }
  }
  // Unpaired outputs are listed after all sources and before the summary line.
  for (const auto& u : r.unpaired) out += "未配对的成品: " + u + "\n";
  const auto s = summarize(r);
  out += "共 " + std::to_string(s.copies) + " 份成品：与素材整段重复 " + std::to_string(s.whole_to_source) +
         " 份，同批副本整段重复 " + std::to_string(s.whole_sibling_pairs) + "/" + std::to_string(s.sibling_pairs) +
         " 对";
  if (s.ssim_mean)
    out += "，SSIM 平均 " + text::fixed(*s.ssim_mean, 3) + "、最低 " + text::fixed(*s.ssim_min, 3);
  out += "，同源音频 " + std::to_string(s.same_sound_copies) + " 份";
  if (s.sound_min) out += "（声音指纹误码率最低 " + text::fixed(*s.sound_min, 2) + "）";
  // The count of copies that could not be checked is shown only when it is nonzero.
  if (s.errors) out += "，" + std::to_string(s.errors) + " 份无法检查";
  out += "\n";
  return out;
}

}  // namespace fissora
