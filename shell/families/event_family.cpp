// SPDX-License-Identifier: MIT
#include "shell/families/event_family.hpp"
#include "shell/families/family_support.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "shell/bridge/args.hpp"
#include "shell/bridge/event_sink.hpp"
#include "shell/engine/engine.hpp"
#include "shell/engine/window_observer.hpp"
#include "shell/families/window_json.hpp"

namespace kestor {
namespace {

constexpr std::string_view destroyed_event = "kestor://destroyed";

// Event names end up in page script and in labels of their own; keep them to
// a small, unambiguous alphabet.
bool valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

Result<std::string_view> read_event_name(const CommandRequest& request, std::string_view command) {
  constexpr std::string_view key = "event";
  const auto name = args::read_string(request, command, key);
  if (!name) return name.error();
  if (!valid_event_name(*name))
    return make_error(args::invalid_args_text(
        key, command,
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  return *name;
}

// The optional `payload` member; absent means null.
Result<boost::json::value> read_payload(const CommandRequest& request, std::string_view command) {
  const auto found = args::find_optional(request, command, "payload");
  if (!found) return found.error();
  return *found == nullptr ? boost::json::value(nullptr) : **found;
}

// The script that hands one event to a page handler. The page side
// (shell/bridge/bridge.js) ignores handler ids it does not know.
std::string delivery_script(std::uint32_t handler, const boost::json::value& event) {
  return "window.kestor&&window.kestor.event&&window.kestor.event._deliver(" +
         std::to_string(handler) + "," + boost::json::serialize(event) + ");";
}

class EventFamily final : public families::TableFamily<EventFamily>,
                          public EventSink,
                          public WindowObserver {
 public:
  EventFamily(std::shared_ptr<AppListeners> app_listeners, CloseClock clock)
      : m_app_listeners(std::move(app_listeners)), m_clock(std::move(clock)) {}

  static const families::CommandTable<EventFamily> commands;

  void handle(std::string_view command, CommandRequest request,
              std::vector<access::Grant> grants) override {
    TableFamily::handle(command, std::move(request), std::move(grants));
    // Runs after the reply went out: destroying the window takes its page with it.
    if (m_destroy_after_reply) {
      auto label = std::move(*m_destroy_after_reply);
      m_destroy_after_reply.reset();
      host().backend.dispatch([this, label = std::move(label)] {
        if (auto* window = host().backend.find_window(label)) window->destroy();
      });
    }
  }

  // WindowObserver
  void on_page_committed(Window& window, std::string_view) override { forget(window.label()); }

  void on_window_destroyed(std::string_view label) override {
    forget(label);
    m_close.forget(label);
    emit(destroyed_event, boost::json::object{{"label", label}}, label);
  }

  void on_window_event(Window& window, const WindowEvent& event) override {
    emit(std::string(shell_event_prefix) + std::string(window_event_name(event.kind)),
         window_event_json(event), window.label());
  }

  bool on_close_requested(Window& window) override {
    std::string label(window.label());
    const auto decision =
        m_close.request(label, m_clock(), page_decides_close(label), window.web_process_state());
    if (decision == ClosePolicy::Decision::close) return true;
    emit(close_requested_event, boost::json::object{{"label", label}}, label);
    host().backend.dispatch_after(ClosePolicy::answer_timeout,
                                  [this, label = std::move(label)] { close_if_overdue(label); });
    return false;
  }

  // EventSink
  void emit(std::string_view event, const boost::json::value& payload,
            std::optional<std::string_view> target) override {
    // Copies: a delivery must not see listeners added or removed meanwhile.
    const auto listeners = m_listeners;
    for (const auto& listener : listeners) {
      if (listener.event != event) continue;
      if (target && listener.target && *listener.target != *target) continue;
      deliver(listener.webview_label, listener.handler,
              boost::json::object{{"event", event}, {"id", listener.id}, {"payload", payload}});
    }
    // Application-level listeners hear every event, targeted or not.
    for (const auto& listener : m_app_listeners->for_event(event))
      deliver(listener.webview_label, listener.handler,
              boost::json::object{{"event", event}, {"payload", payload}});
  }

 private:
  struct Listener {
    std::uint32_t id = 0;
    std::string event;
    std::uint32_t handler = 0;
    std::string webview_label;  // where the handler lives
    // Without a target the listener hears every emit; with one, untargeted
    // emits and those sent to that label.
    std::optional<std::string> target;
  };

  Result<void> start(FacilityHost& host) override {
    host.events = this;
    host.backend.registry().observe(*this);
    return {};
  }

  Result<boost::json::value> emit_to_all(std::string_view command, const CommandRequest& request) {
    return send(command, request, std::nullopt);
  }

  Result<boost::json::value> emit_to(std::string_view command, const CommandRequest& request) {
    const auto target = args::read_string(request, command, "target");
    if (!target) return target.error();
    return send(command, request, *target);
  }

  // An event from a page, to every listener or to those of `target`.
  Result<boost::json::value> send(std::string_view command, const CommandRequest& request,
                                  std::optional<std::string_view> target) {
    const auto event = read_event_name(request, command);
    if (!event) return event.error();
    auto payload = read_payload(request, command);
    if (!payload) return payload.error();
    if (*event == close_reply_event) return close_reply(request, command, *payload);
    emit(*event, *payload, target);
    return boost::json::value(nullptr);
  }

  Result<boost::json::value> listen(std::string_view command, const CommandRequest& request) {
    const auto event = read_event_name(request, command);
    if (!event) return event.error();
    const auto handler = args::read_u32(request, command, "handler");
    if (!handler) return handler.error();
    const auto target = args::read_optional_string(request, command, "target");
    if (!target) return target.error();
    Listener listener{.id = ++m_last_id,
                      .event = std::string(*event),
                      .handler = *handler,
                      .webview_label = request.webview_label,
                      .target = *target ? std::optional<std::string>(**target) : std::nullopt};
    m_listeners.push_back(std::move(listener));
    return boost::json::value(m_last_id);
  }

  // Removing a listener that is already gone is not an error: a page may
  // unlisten after a one-time listener removed itself.
  Result<boost::json::value> unlisten(std::string_view command, const CommandRequest& request) {
    const auto event = read_event_name(request, command);
    if (!event) return event.error();
    const auto id = args::read_u32(request, command, "eventId");
    if (!id) return id.error();
    std::erase_if(m_listeners, [&](const Listener& listener) {
      return listener.id == *id && listener.event == *event &&
             listener.webview_label == request.webview_label;
    });
    // A page that stops listening for close requests gives the decision back.
    if (!page_decides_close(request.webview_label)) m_close.forget(request.webview_label);
    return boost::json::value(nullptr);
  }

  // The page's answer to a pending close request of its own window. Without
  // a pending request there is nothing to decide, so it does nothing.
  Result<boost::json::value> close_reply(const CommandRequest& request, std::string_view command,
                                         const boost::json::value& payload) {
    const auto* object = payload.if_object();
    const auto* allow = object != nullptr ? object->if_contains("allow") : nullptr;
    if (allow == nullptr || !allow->is_bool())
      return make_error(args::invalid_args_text(
          "payload", command,
          "the reply to a close request must be an object with a boolean `allow`"));
    const auto& label = request.window_label;
    if (m_close.answer(label, allow->as_bool())) m_destroy_after_reply = label;
    return boost::json::value(nullptr);
  }

  bool page_decides_close(std::string_view label) const {
    const bool own = std::any_of(m_listeners.begin(), m_listeners.end(), [&](const auto& listener) {
      return listener.event == close_requested_event && listener.webview_label == label;
    });
    if (own) return true;
    const auto app = m_app_listeners->for_event(close_requested_event);
    return std::any_of(app.begin(), app.end(),
                       [&](const auto& listener) { return listener.webview_label == label; });
  }

  // The page had its time to answer: the user wins.
  void close_if_overdue(const std::string& label) {
    if (!m_close.overdue(label, m_clock())) return;
    m_close.forget(label);
    if (auto* window = host().backend.find_window(label)) window->destroy();
  }

  void deliver(std::string_view webview_label, std::uint32_t handler,
               const boost::json::value& event) {
    if (auto* window = host().backend.find_window(webview_label))
      window->evaluate_script(delivery_script(handler, event));
  }

  void forget(std::string_view webview_label) {
    std::erase_if(m_listeners, [&](const Listener& listener) {
      return listener.webview_label == webview_label;
    });
    m_app_listeners->remove_webview(webview_label);
  }

  std::shared_ptr<AppListeners> m_app_listeners;
  std::vector<Listener> m_listeners;
  std::uint32_t m_last_id = 0;
  CloseClock m_clock;
  // A request stays pending across a new page: a page that navigates
  // instead of answering has not answered.
  ClosePolicy m_close;
  std::optional<std::string> m_destroy_after_reply;
};

const families::CommandTable<EventFamily> EventFamily::commands = {
    .family = "event",
    .commands = {
        {"emit", &EventFamily::emit_to_all},
        {"emit_to", &EventFamily::emit_to},
        {"listen", &EventFamily::listen},
        {"unlisten", &EventFamily::unlisten},
    }};

}  // namespace

std::unique_ptr<Facility> make_event_family(std::shared_ptr<AppListeners> app_listeners,
                                            CloseClock clock) {
  return std::make_unique<EventFamily>(std::move(app_listeners), std::move(clock));
}

access::FamilyCatalogue event_catalogue() {
  return EventFamily::commands.catalogue();
}

}  // namespace kestor
