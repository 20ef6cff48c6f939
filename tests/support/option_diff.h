// Names of the members in which two option records differ; compared member
// by member so that a slip in a writer cannot hide one in a reader.
#pragma once

#include <string>
#include <vector>

#include "options/job_config.h"

namespace fissora::test {

#define FISSORA_TEST_DIFF_FIELD(type, name, def) \
  if (!(a.name == b.name)) out.push_back(#name);

inline std::vector<std::string> diff(const FissionOptions& a, const FissionOptions& b) {
  std::vector<std::string> out;
  FISSORA_FISSION_FIELDS(FISSORA_TEST_DIFF_FIELD)
  return out;
}
inline std::vector<std::string> diff(const ConvertOptions& a, const ConvertOptions& b) {
  std::vector<std::string> out;
  FISSORA_CONVERT_FIELDS(FISSORA_TEST_DIFF_FIELD)
  return out;
}
inline std::vector<std::string> diff(const QualityOptions& a, const QualityOptions& b) {
  std::vector<std::string> out;
  FISSORA_QUALITY_FIELDS(FISSORA_TEST_DIFF_FIELD)
  return out;
}

#undef FISSORA_TEST_DIFF_FIELD

}  // namespace fissora::test
