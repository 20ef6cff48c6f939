// Libraries that convert names through the C library's multibyte functions
// (libarchive) need a locale whose text is UTF-8; a program that never calls
// setlocale runs in "C", where a Chinese name cannot be converted at all.
#pragma once

namespace fissora::platform {

// For the calling thread and the life of the object: a UTF-8 character type
// (POSIX: uselocale with C.UTF-8; Windows: nothing, the libraries use UTF-16 there).
class Utf8TextScope {
 public:
  Utf8TextScope();
  ~Utf8TextScope();
  Utf8TextScope(const Utf8TextScope&) = delete;
  Utf8TextScope& operator=(const Utf8TextScope&) = delete;

 private:
  void* saved_ = nullptr;
  void* own_ = nullptr;
};

}  // namespace fissora::platform
