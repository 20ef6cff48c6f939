// One Fissora per data folder (platform/instance.h). The program that runs
// the job engine holds the folder and records how its loopback server is
// reached; a second start asks that server, with its token, to show itself
// (POST /__zm/present) and hands over to it: a server that shows the page
// answers where the page is, a window of its own comes forward.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/instance.h"
#include "text/result.h"

namespace fissora::shell {

// What the holder records. `page`: the port serves the page (`fissora serve`,
// the Windows window); else it answers only the check (the GTK window).
struct InstanceRecord {
  int port = 0;
  std::string token;
  bool page = false;
};

std::string instance_record_text(const InstanceRecord& r);
// Nothing when the text is not a whole record (a port in 1..65535, a token).
std::optional<InstanceRecord> parse_instance_record(std::string_view text);

// The page's address with its token.
std::string page_address(int port, const std::string& token);

// The answer to the check request. `shown`: the holder brought a window of
// its own forward.
std::string present_answer(bool shown);
// The `shown` of an answer; nothing when the text is not such an answer.
std::optional<bool> parse_present_answer(std::string_view text);

// A program that holds the data folder and answered the check.
struct RunningInstance {
  InstanceRecord record;
  bool shown = false;
};

// Either this program now holds the data folder (`slot`: publish the record
// once the server listens), or another one does and answered (`running`).
// Neither without a data folder (or one that cannot be locked).
struct InstanceClaim {
  std::optional<platform::InstanceSlot> slot;
  std::optional<RunningInstance> running;
};

// Claims the data folder or finds its holder. A holder that has not written
// its record yet, or whose window is not on screen yet (it is still
// starting), is waited for a few seconds. A folder that cannot be locked
// (read-only) is said on stderr and claimed by no one. Error: the holder
// never answered, or the HTTP library to ask it with could not be loaded.
Result<InstanceClaim> claim_or_find_instance();

// The loopback answer of a program whose window is its own: only the check
// request, which brings the window forward through the action given to
// set_present_action. Stops when destroyed.
class PresenceServer {
 public:
  virtual ~PresenceServer() = default;
};

// Starts that answer and publishes the record into `slot`. Error: the
// server (or the HTTP library, shell/http_module.h) could not be started.
Result<std::unique_ptr<PresenceServer>> start_presence_server(platform::InstanceSlot& slot);

// Where the check request goes, on either kind of holder.
inline constexpr const char* kPresentPath = "/__zm/present";

// What brings this program's window forward; run on a server thread (post it
// to the UI thread). Empty: nothing to show, the check answers shown=false.
void set_present_action(std::function<void()> action);
// Runs the action; false when there is none.
bool present_window();

}  // namespace fissora::shell
