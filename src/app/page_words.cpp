/*
 * Builds the page's extra words as one object whose keys keep this order: the stage labels, then
 * the software encoder id.
 */
#include "app/page_words.h"

#include "env/encoder_probe.h"
#include "job/events/events.h"

namespace fissora {

nlohmann::ordered_json page_words_json() {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["STAGES"] = stage_labels_json();
  j["SOFTWARE_ENCODER"] = kSoftwareEncoder;
  return j;
}

}  // namespace fissora
