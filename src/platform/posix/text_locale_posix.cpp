#include <locale.h>

#include "platform/text_locale.h"

namespace fissora::platform {

Utf8TextScope::Utf8TextScope() {
  locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (!l) return;   // no such locale: the thread keeps its own
  own_ = l;
  saved_ = ::uselocale(l);
}

Utf8TextScope::~Utf8TextScope() {
  if (!own_) return;
  ::uselocale(static_cast<locale_t>(saved_));
  ::freelocale(static_cast<locale_t>(own_));
}

}  // namespace fissora::platform
