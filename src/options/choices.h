// The options that take one of a fixed set of words: one table per option
// with each word's label and what an unknown word is read as. The reader's
// callers, the graph builders, the run-log descriptions, the terminal
// commands and the page (through its generated schema) all look words up
// here, so a word means the same thing everywhere and the log describes what
// the graph does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "options/job_config.h"

namespace fissora {

struct Choice {
  std::string_view id;          // the word in the configuration
  std::string_view label;       // how the page and the log name it
  std::string_view desc = {};   // the page's second line under the label
  std::string_view log = {};    // the run log's name where it differs from the label
  std::string_view note = {};   // the conversion page's note on the choice
  std::string_view help = {};   // the help page's line on the choice
  double value = 0;             // a number the graph takes from the choice (a tier's long edge)

  std::string_view log_name() const { return log.empty() ? label : log; }
};

struct ChoiceSet {
  std::string_view record;      // "fission", "convert" or "quality"
  std::string_view key;         // the member of that record
  std::vector<Choice> choices;  // in the page's order
  // The word an unknown word is read as. Empty for an open set, whose other
  // words are handed on as given (encoder names, bitrates, pixel formats).
  std::string_view fallback;
  bool numeric = false;         // ids are numbers in the configuration (sample rates)

  const Choice* find(std::string_view word) const;
  // The choice `word` stands for: its own, else the fallback's; null for a
  // word of an open set that is not in the table.
  const Choice* resolve(std::string_view word) const;
  // The word the consumers act on: the choice's id, or an open set's word as given.
  std::string_view resolved_id(std::string_view word) const;
  // "blur、color、crop、stretch、rotate"
  std::string ids_text(std::string_view separator = "、") const;
};

namespace choices {
const ChoiceSet& wm_position();          // FissionOptions.wmPos
const ChoiceSet& fission_audio_bitrate();
const ChoiceSet& sample_rate();
const ChoiceSet& direction();            // ConvertOptions.direction
const ChoiceSet& convert_mode();
const ChoiceSet& portrait_ratio();       // ConvertOptions.ratio, per direction
const ChoiceSet& landscape_ratio();
const ChoiceSet& tier();                 // ConvertOptions.resolution
const ChoiceSet& resolution_mode();      // QualityOptions
const ChoiceSet& encoder();
const ChoiceSet& rate_mode();
const ChoiceSet& encode_preset();
const ChoiceSet& pix_fmt();
const ChoiceSet& audio_codec();
const ChoiceSet& quality_audio_bitrate();
const ChoiceSet& container();

// Every table above.
const std::vector<const ChoiceSet*>& all();
}  // namespace choices

// One warning per member of `config` whose word is not in its closed table,
// naming the member, the word, the accepted words and what it is read as.
// Only the records the job uses are looked at, and a member left at the
// core's own default is never reported.
std::vector<std::string> unknown_word_warnings(const JobConfig& config);

// The terminal's spelling of an id: "toLandscape" -> "to-landscape".
std::string cli_word(std::string_view id);

}  // namespace fissora
