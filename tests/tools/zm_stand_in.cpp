// Stand-ins for the vendor service library, one behaviour per build
// (ZM_MODE_<name>), to test the wrapper against libraries that misbehave.
// Every build also exports zm_free_count(): how often zm_free ran.
#include <cstdlib>
#include <cstring>

#define ZM_EXPORT extern "C" __attribute__((visibility("default")))

static int g_frees = 0;

static const char* dup_text(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  std::memcpy(p, s, n);
  return p;
}

ZM_EXPORT int zm_free_count() { return g_frees; }

ZM_EXPORT const char* zm_call(const char* request) {
#if defined(ZM_MODE_null_reply)
  (void)request;
  return nullptr;
#elif defined(ZM_MODE_non_json)
  (void)request;
  return dup_text("<html>not json</html>");
#elif defined(ZM_MODE_not_ok_msg)
  (void)request;
  return dup_text("{\"ok\":false,\"msg\":\"会员已过期\"}");
#elif defined(ZM_MODE_not_ok_nomsg)
  (void)request;
  return dup_text("{\"ok\":false,\"msg\":\"\"}");
#elif defined(ZM_MODE_ok_text_true)
  (void)request;
  return dup_text("{\"ok\":\"true\",\"data\":\"x\"}");
#elif defined(ZM_MODE_ok_no_data)
  (void)request;
  return dup_text("{\"ok\":true}");
#elif defined(ZM_MODE_bad_utf8)
  (void)request;
  return dup_text("{\"ok\":true,\"data\":\"a\xff\"}");
#else  // echo and missing_export: the request text comes back as data
  static const char head[] = "{\"ok\":true,\"data\":\"";
  const size_t n = std::strlen(request);
  char* p = static_cast<char*>(std::malloc(sizeof head + 2 * n + 3));
  char* o = p;
  std::memcpy(o, head, sizeof head - 1);
  o += sizeof head - 1;
  for (size_t i = 0; i < n; ++i) {
    if (request[i] == '"' || request[i] == '\\') *o++ = '\\';
    *o++ = request[i];
  }
  std::memcpy(o, "\"}", 3);
  return p;
#endif
}

#if !defined(ZM_MODE_missing_export)
ZM_EXPORT void zm_free(const char* reply) {
  ++g_frees;
  std::free(const_cast<char*>(reply));
}
#endif
