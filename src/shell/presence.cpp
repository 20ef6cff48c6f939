// The HTTP library's part of the single-instance check (shell/instance.h): a
// second start's question and the answer of a window that is its own.
#include <httplib.h>

#include <thread>

#include "shell/http_module.h"
#include "shell/instance.h"
#include "shell/http_parts.h"
#include "shell/request_filter.h"

namespace fissora::shell {

std::optional<bool> ask_holder_to_present(const InstanceRecord& r) {
  httplib::Client client("127.0.0.1", r.port);
  client.set_connection_timeout(1, 0);
  client.set_read_timeout(3, 0);
  client.set_write_timeout(3, 0);
  auto res = client.Post(kPresentPath, httplib::Headers{{"X-Fissora-Token", r.token}}, "", "application/json");
  if (!res || res->status != 200) return std::nullopt;
  return parse_present_answer(res->body);
}

namespace {

class HttpPresenceServer : public PresenceServer {
 public:
  // Stopping the server first makes listen_after_bind return on its thread, so the join can
  // finish.
  ~HttpPresenceServer() override {
    svr_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // The port it listens on; 0 when it could not bind.
  int bind() {
    // Two workers, a 2 s read timeout and a 4096-byte body cap are enough: the check is the only
    // route, and its request has an empty body.
    svr_.new_task_queue = [] { return new httplib::ThreadPool(2); };
    svr_.set_read_timeout(2, 0);
    svr_.set_payload_max_length(4096);
    const int port = svr_.bind_to_any_port("127.0.0.1");
    return port > 0 ? port : 0;
  }

  void serve(const ServerIdentity& id) {
    // The filter keeps its own copy of `id`. It is set before the listening thread starts, so
    // every request meets the Host, Origin and token checks before the route.
    svr_.set_pre_routing_handler([id](const httplib::Request& req, httplib::Response& res) {
      if (auto why = refuse_request(request_facts(req), id)) {
        res.status = 403;
        res.set_content(std::string(*why), "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    svr_.Post(kPresentPath, [](const httplib::Request&, httplib::Response& res) {
      res.set_content(present_answer(present_window()), "application/json; charset=utf-8");
    });
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
  }

 private:
  httplib::Server svr_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<PresenceServer>> start_http_presence_server(platform::InstanceSlot& slot) {
  auto self = std::make_unique<HttpPresenceServer>();
  const int port = self->bind();
  if (port == 0) return make_error("无法在 127.0.0.1 上监听");
  // The token is paired with the port only after binding, because the filter requires that bound
  // port in the Host header.
  const ServerIdentity id{port, random_token()};
  self->serve(id);
  // The record is published once the server listens, with page=false, so a second start knows this
  // holder answers only the check. If publishing fails, `self` is destroyed, which stops the
  // server and joins its thread.
  if (auto published = slot.publish(instance_record_text({port, id.token, false})); !published)
    return make_error(published.error());
  return std::unique_ptr<PresenceServer>(std::move(self));
}

}  // namespace fissora::shell
