// SPDX-License-Identifier: MIT
#include "shell/families/event_family.hpp"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "shell/engine/window_event.hpp"
#include "shell/engine/window_registry.hpp"
#include "tests/unit/family_harness.hpp"

namespace kestor {
namespace {

using testing_support::FakeWindow;
using testing_support::Reply;

// Drives the event family through the harness with two fake windows and checks what each page
// would hear. A test listens, emits or reports a window's life to the registry, then reads the
// deliveries back out of the scripts the fake windows recorded. Those records pile up until a test
// clears them, so an expected list covers what came since the last clear. Close requests also
// depend on a clock the tests move by hand and on timers waiting in the fake backend, so a test
// moves the clock before it runs them.
struct Delivery {
  std::uint32_t handler;
  boost::json::value event;
  bool operator==(const Delivery&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, in place of
// a dump of the object's bytes.
void PrintTo(const Delivery& delivery, std::ostream* out) {
  *out << "handler " << delivery.handler << ": " << delivery.event;
}

// The page-side call the family evaluates: kestor.event._deliver(handler, event).
std::vector<Delivery> deliveries(const FakeWindow& window) {
  constexpr std::string_view call = "window.kestor.event._deliver(";
  std::vector<Delivery> out;
  for (const auto& script : window.m_scripts) {
    // A script that is not a delivery fails the test but is skipped, so the remaining scripts are
    // still parsed and shown.
    const auto at = script.find(call);
    EXPECT_NE(at, std::string::npos) << script;
    if (at == std::string::npos) continue;
    // The handler is a plain number, so the first comma ends it. The event may itself contain
    // commas or `);`, hence the search for the end from the back. In
    // `_deliver(42,{"id":7,"payload":1});` the event is all of `{"id":7,"payload":1}`.
    const auto comma = script.find(',', at);
    const auto close = script.rfind(");");
    // `stoul` stops at the first character that is not a digit, so the text handed to it need not
    // be cut at the comma.
    out.push_back({static_cast<std::uint32_t>(std::stoul(script.substr(at + call.size()))),
                   boost::json::parse(script.substr(comma + 1, close - comma - 1))});
  }
  return out;
}

// The order of the members does not matter to a comparison, as JSON objects compare equal by key
// and value.
boost::json::value event_object(std::string_view name, std::int64_t id,
                                boost::json::value payload) {
  return boost::json::object{{"event", name}, {"id", id}, {"payload", std::move(payload)}};
}

class EventFamilyTest : public ::testing::Test {
 protected:
  EventFamilyTest() {
    // The family observes the windows from its initialisation on; windows
    // come afterwards.
    windows().add(main);
    windows().add(other);
  }

  Reply call(std::string_view command, std::string_view json, std::string caller = "main") {
    return m_harness.call(command, json, std::move(caller));
  }
  // Gives the listener's id, which `unlisten` takes as `eventId` and each delivery to that
  // listener carries as `id`. A reply that is no integer gives -1, so the test goes on to report
  // its other failures.
  std::int64_t listen(std::string_view json, std::string caller = "main") {
    const auto reply = call("listen", json, std::move(caller));
    EXPECT_EQ(reply.kind, ReplyKind::success) << reply.value;
    return reply.value.is_int64() ? reply.value.as_int64() : -1;
  }
  // Where the backend reports the windows' life.
  WindowRegistry& windows() { return m_harness.backend().registry(); }
  std::vector<testing_support::FakeBackend::Timer>& timers() {
    return m_harness.backend().m_timers;
  }
  // Runs the timers set so far, as the event loop would once they are due.
  void run_timers() {
    // The list is emptied before the tasks run, so a task may set a new timer without disturbing
    // this loop; that timer waits for the next call. Delays are not looked at here: the clock
    // decides what a task does.
    auto due = std::move(timers());
    timers().clear();
    for (auto& timer : due) timer.task();
  }

  std::shared_ptr<AppListeners> app_listeners = std::make_shared<AppListeners>();
  FakeWindow main{"main"};
  FakeWindow other{"other"};
  // Starts at the clock's epoch and moves when a test adds to it, so deadlines are exact and no
  // test sleeps.
  ClosePolicy::Clock::time_point now{};

 private:
  // Declared last on purpose: its initialiser uses `app_listeners` and its clock reads `now`, so
  // both must exist first. It is also destroyed first, while the windows its registry was given
  // are still alive.
  testing_support::FamilyHarness m_harness{
      make_event_family(app_listeners, [this] { return now; })};
};

TEST_F(EventFamilyTest, ArgumentErrors) {
  const auto bad_name = [](std::string_view command) {
    return "invalid args `event` for command `" + std::string(command) +
           "`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  };
  const struct {
    std::string_view command, json;
    // An owning string, because `bad_name` builds its text at run time and a view of that would
    // dangle.
    std::string error;
  } cases[] = {
      {"listen", R"({"handler":1})",
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {"listen", R"({"event":"a"})",
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"listen", R"({"event":"a","handler":-1})",
       "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
      {"listen", R"({"event":"a","handler":"1"})",
       "invalid args `handler` for command `listen`: invalid type: string \"1\", expected u32"},
      {"listen", R"({"event":"a","handler":1,"target":5})",
       "invalid args `target` for command `listen`: invalid type: integer `5`, expected a string"},
      {"listen", R"({"event":"","handler":1})", bad_name("listen")},
      {"listen", R"({"event":"a b","handler":1})", bad_name("listen")},
      {"emit", R"({"event":"x.y"})", bad_name("emit")},
      {"emit", R"({"event":7})",
       "invalid args `event` for command `emit`: invalid type: integer `7`, expected a borrowed "
       "string"},
      {"emit_to", R"({"event":"a"})",
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"unlisten", R"({"event":"a"})",
       "invalid args `eventId` for command `unlisten`: command unlisten missing required key "
       "eventId"},
      {"emit", R"({"event":"kestor://close-requested-reply","payload":true})",
       "invalid args `payload` for command `emit`: the reply to a close request must be an object "
       "with a boolean `allow`"},
      {"nosuch", "{}", "Command plugin:event|nosuch not found"},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.command, c.json);
    EXPECT_EQ(reply.kind, ReplyKind::failure) << c.command << " " << c.json;
    // The whole text is compared, so a change of wording in the family has to be repeated in the
    // table.
    EXPECT_EQ(reply.value, boost::json::value(c.error)) << c.command << " " << c.json;
  }
}

TEST_F(EventFamilyTest, TargetsChooseTheListeners) {
  // The listener lives in `main`; who hears which emit depends on its target.
  const struct {
    // Spliced in before the closing brace of the `listen` arguments, which is why it starts with a
    // comma: `{"event":"ping","handler":42` becomes
    // `{"event":"ping","handler":42,"target":"main"}`.
    std::string_view listen_target;  // JSON member text, or empty
    std::string_view command, emit_json;
    // A listener without a target hears even an `emit_to` aimed at `other`. One with the target
    // `main` hears a plain `emit`, but misses what is aimed at `other`.
    bool heard;
  } cases[] = {
      {"", "emit", R"({"event":"ping","payload":1})", true},
      {"", "emit_to", R"({"target":"main","event":"ping","payload":1})", true},
      {"", "emit_to", R"({"target":"other","event":"ping","payload":1})", true},
      {R"(,"target":"main")", "emit", R"({"event":"ping","payload":1})", true},
      {R"(,"target":"main")", "emit_to", R"({"target":"main","event":"ping","payload":1})", true},
      {R"(,"target":"main")", "emit_to", R"({"target":"other","event":"ping","payload":1})", false},
      {"", "emit", R"({"event":"pong","payload":1})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listen_target) + " " + std::string(c.emit_json));
    const auto id = listen(R"({"event":"ping","handler":42)" + std::string(c.listen_target) + "}");
    // Drops the delivery of the case before, which would otherwise be counted again.
    main.m_scripts.clear();
    // The emit comes from `other`, so the case also shows that a listener hears events from a
    // window that is not its own.
    ASSERT_EQ(call(c.command, c.emit_json, "other").kind, ReplyKind::success);
    const auto expected = c.heard ? std::vector<Delivery>{{42, event_object("ping", id, 1)}}
                                  : std::vector<Delivery>{};
    EXPECT_EQ(deliveries(main), expected);
    EXPECT_TRUE(other.m_scripts.empty());
    // Without this the listeners would add up, and the second case would see two deliveries
    // instead of one.
    call("unlisten", R"({"event":"ping","eventId":)" + std::to_string(id) + "}");
  }
}

TEST_F(EventFamilyTest, UnlistenPageCommitAndDestructionEndListeners) {
  const auto id = listen(R"({"event":"ping","handler":1})");
  // Another web view cannot remove main's listener.
  call("unlisten", R"({"event":"ping","eventId":)" + std::to_string(id) + "}", "other");
  call("emit", R"({"event":"ping"})");
  EXPECT_EQ(deliveries(main).size(), 1U);

  EXPECT_EQ(call("unlisten", R"({"event":"ping","eventId":)" + std::to_string(id) + "}").kind,
            ReplyKind::success);
  listen(R"({"event":"ping","handler":2})", "other");
  call("emit", R"({"event":"ping"})");
  // Still the one delivery from before the `unlisten`, since main's scripts were not cleared: the
  // second emit added nothing.
  EXPECT_EQ(deliveries(main).size(), 1U);

  windows().page_committed(other, "https://panel.kestor.test/panel");
  // Cleared after the commit, because handler 2 did hear the emit before it.
  other.m_scripts.clear();
  call("emit", R"({"event":"ping"})");
  EXPECT_TRUE(other.m_scripts.empty());

  // A destroyed window's listeners go; the others hear that it went, once.
  listen(R"({"event":"ping","handler":3})");
  const auto watch = listen(R"({"event":"kestor://destroyed","handler":4})", "other");
  EXPECT_EQ(windows().remove(main), std::nullopt);
  // The fixture still owns the window object after its removal from the registry, so its scripts
  // can be read to prove that handler 3 stays silent.
  main.m_scripts.clear();
  call("emit", R"({"event":"ping"})", "other");
  EXPECT_TRUE(main.m_scripts.empty());
  const auto expected = std::vector<Delivery>{
      {4, event_object("kestor://destroyed", watch, boost::json::object{{"label", "main"}})}};
  // Exact equality proves the "once": other's scripts were last cleared after its page commit, and
  // it has no `ping` listener left to add to them.
  EXPECT_EQ(deliveries(other), expected);
}

TEST_F(EventFamilyTest, WindowEventsAndAppListeners) {
  const auto id = listen(R"({"event":"kestor://resized","handler":5})");
  listen(R"({"event":"kestor://resized","handler":6,"target":"main"})", "other");
  // Registered directly, without a `listen` call and so without a listener id. That is why the
  // event it receives below has no `id` member.
  app_listeners->add({.event = "kestor://resized", .handler = 9, .webview_label = "other"});
  const boost::json::value size = boost::json::object{{"width", 800}, {"height", 600}};
  windows().window_event(other, WindowEvent::resized({800, 600}));
  EXPECT_EQ(deliveries(main),
            (std::vector<Delivery>{{5, event_object("kestor://resized", id, size)}}));
  // The `main`-targeted listener misses other's resize; the app listener hears it.
  const boost::json::value app_event =
      boost::json::object{{"event", "kestor://resized"}, {"payload", size}};
  EXPECT_EQ(deliveries(other), (std::vector<Delivery>{{9, app_event}}));

  windows().page_committed(other, "https://panel.kestor.test/panel");
  other.m_scripts.clear();
  // The resize is now main's, the very target of handler 6, so silence in `other` shows that the
  // commit ended that listener too, along with the app listener.
  windows().window_event(main, WindowEvent::resized({800, 600}));
  EXPECT_TRUE(other.m_scripts.empty());
}

TEST_F(EventFamilyTest, CloseRequestsGoToAListeningPage) {
  // True lets the window close at once; false means that the page has been asked and the window
  // stays for now.
  EXPECT_TRUE(windows().close_requested(main));
  // A listener in another window does not keep main open.
  listen(R"({"event":"kestor://close-requested","handler":1})", "other");
  EXPECT_TRUE(windows().close_requested(main));

  const auto id = listen(R"({"event":"kestor://close-requested","handler":2})");
  // An answer with no request pending does nothing.
  call("emit", R"({"event":"kestor://close-requested-reply","payload":{"allow":true}})");
  EXPECT_EQ(main.m_destroyed, 0);

  EXPECT_FALSE(windows().close_requested(main));
  EXPECT_EQ(deliveries(main),
            (std::vector<Delivery>{{2, event_object("kestor://close-requested", id,
                                                    boost::json::object{{"label", "main"}})}}));
  call("emit", R"({"event":"kestor://close-requested-reply","payload":{"allow":false}})");
  EXPECT_EQ(main.m_destroyed, 0);
  // The veto settled the request before it, so this asks anew and gives the answers below
  // something to refer to.
  EXPECT_FALSE(windows().close_requested(main));
  // Another window cannot answer for main.
  call("emit", R"({"event":"kestor://close-requested-reply","payload":{"allow":true}})", "other");
  EXPECT_EQ(main.m_destroyed, 0);
  // A reply sent with `emit_to` counts as well as one sent with `emit`, as long as it comes from
  // the window that was asked.
  EXPECT_EQ(
      call("emit_to",
           R"({"target":"main","event":"kestor://close-requested-reply","payload":{"allow":true}})")
          .kind,
      ReplyKind::success);
  EXPECT_EQ(main.m_destroyed, 1);

  // Unlistening gives the decision back.
  call("unlisten", R"({"event":"kestor://close-requested","eventId":)" + std::to_string(id) + "}");
  EXPECT_TRUE(windows().close_requested(main));
}

TEST_F(EventFamilyTest, TheUserWinsOverAPageThatDoesNotAnswer) {
  listen(R"({"event":"kestor://close-requested","handler":1})");

  // Vetoed in time: the deadline passes and the window stays.
  EXPECT_FALSE(windows().close_requested(main));
  call("emit", R"({"event":"kestor://close-requested-reply","payload":{"allow":false}})");
  now += ClosePolicy::answer_timeout;
  // Runs the timer of the request already vetoed, which must find nothing to do. It also empties
  // the list, so the next request's timer is the sole entry.
  run_timers();
  EXPECT_EQ(main.m_destroyed, 0);

  // Unanswered: not before the deadline, then the window goes.
  EXPECT_FALSE(windows().close_requested(main));
  // An assertion that stops the test, since the next line indexes the list.
  ASSERT_EQ(timers().size(), 1u);
  EXPECT_EQ(timers()[0].delay, ClosePolicy::answer_timeout);
  now += ClosePolicy::answer_timeout - std::chrono::milliseconds(1);
  // A copy, not a move: the same timer has to stay in the list for `run_timers` below. Running it
  // 1 ms early shows that the task checks the clock itself and does not rely on being called on
  // time.
  auto early = timers();
  for (auto& timer : early) timer.task();
  EXPECT_EQ(main.m_destroyed, 0);
  // The deadline is inclusive: at exactly `answer_timeout` after the request the window goes.
  now += std::chrono::milliseconds(1);
  run_timers();
  EXPECT_EQ(main.m_destroyed, 1);

  // A new page does not take back a pending request; a second request closes at once.
  EXPECT_FALSE(windows().close_requested(main));
  windows().page_committed(main, "https://panel.kestor.test/panel");
  // The commit dropped the old listener, and a window without one closes anyway. Listening again
  // makes sure that the true below comes from the pending request.
  listen(R"({"event":"kestor://close-requested","handler":2})");
  EXPECT_TRUE(windows().close_requested(main));
  // ... and leaves nothing pending: the page is asked again next time.
  EXPECT_FALSE(windows().close_requested(main));

  // A page whose process cannot run cannot answer.
  for (auto state : {WebProcessState::unresponsive, WebProcessState::gone}) {
    other.m_process = state;
    // With a listener in place and no earlier request pending for `other`, the state of the
    // process is what decides here.
    listen(R"({"event":"kestor://close-requested","handler":3})", "other");
    EXPECT_TRUE(windows().close_requested(other));
  }
}

}  // namespace
}  // namespace kestor
