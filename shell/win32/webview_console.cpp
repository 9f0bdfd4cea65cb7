// SPDX-License-Identifier: MIT
#include "shell/win32/webview_console.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "shell/engine/console_line.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::win32 {
namespace {

using windows::narrow;
using windows::widen;

using ProtocolEventHandler =
    Handler<ICoreWebView2DevToolsProtocolEventReceivedEventHandler,
            IID_ICoreWebView2DevToolsProtocolEventReceivedEventHandler, ICoreWebView2*,
            ICoreWebView2DevToolsProtocolEventReceivedEventArgs*>;
using ProtocolMethodDone =
    Handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler,
            IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, HRESULT, LPCWSTR>;

// HRESULT is signed and failure codes have the top bit set, so the cast keeps the bits: E_POINTER
// goes in as 0x80004003, not as a negative number.
std::string hresult_text(HRESULT result) {
  return windows::system_error_text(static_cast<std::uint32_t>(result));
}

// The protocol's console types, named as the engine on Linux names its
// levels.
std::string_view level_of(std::string_view type) {
  // A failed console.assert counts as an error. Types without a line here, such as "log", "table"
  // or "trace", end as "log".
  if (type == "error" || type == "assert") return "error";
  if (type == "warning") return "warning";
  if (type == "info") return "info";
  if (type == "debug") return "debug";
  return "log";
}

// Null both for a value that is not an object and for a missing key, so callers test one thing.
// The pointer leads into the value, which must outlive it.
const boost::json::value* member(const boost::json::value& value, std::string_view key) {
  const auto* object = value.if_object();
  if (object == nullptr) return nullptr;
  const auto found = object->find(key);
  return found != object->end() ? &found->value() : nullptr;
}

// Takes the result of member() as it is: null or a non-string gives an empty view. The view points
// into the parsed document and is good only while that lives.
std::string_view text_of(const boost::json::value* value) {
  if (value == nullptr || !value->is_string()) return {};
  return value->get_string();
}

// A remote object as the console shows it: a string as it is, anything
// else as the engine describes it.
std::string describe(const boost::json::value& argument) {
  // The order of the attempts matters. A string is returned without the quotes that serialize()
  // would add; any other value is kept for later, as the engine's own description is preferred to
  // it.
  const auto* value = member(argument, "value");
  if (value != nullptr && value->is_string()) return std::string(value->get_string());
  // What JSON cannot hold, such as NaN, -0 or a BigInt, arrives here as text in place of a value.
  if (const auto* text = member(argument, "unserializableValue"); text && text->is_string())
    return std::string(text->get_string());
  if (const auto* text = member(argument, "description"); text && text->is_string())
    return std::string(text->get_string());
  // Values that come without a description: true gives "true", null gives "null".
  if (value != nullptr) return boost::json::serialize(*value);
  // Last resort, for an argument that carries a type alone: undefined gives "undefined".
  return std::string(text_of(member(argument, "type")));
}

void write(const std::string& line) {
  // One write per line, so that lines do not interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Failure shows in two places: the returned HRESULT says whether the call could be made, while the
// method's own result comes later and can only be logged. The handler keeps the bare pointer
// `method`, so pass a string that outlives the call, such as a literal.
HRESULT call_method(ICoreWebView2* webview, const wchar_t* method, const wchar_t* parameters) {
  const auto done = make_com<ProtocolMethodDone>([method](HRESULT result, LPCWSTR) {
    if (FAILED(result))
      std::cerr << "kestor: the page's console is not written: " << narrow(method)
                << " failed: " << hresult_text(result) << '\n';
    return S_OK;
  });
  return webview->CallDevToolsProtocolMethod(method, parameters, done.get());
}

// Calls Subscribe on the receiver of `event` with a handler running `run`.
Result<void> receive(const ComRef<ICoreWebView2>& webview, const wchar_t* event,
                     std::function<void(ICoreWebView2DevToolsProtocolEventReceivedEventArgs*)> run,
                     std::vector<std::function<void()>>& unsubscribe) {
  ComRef<ICoreWebView2DevToolsProtocolEventReceiver> receiver;
  HRESULT result = webview->GetDevToolsProtocolEventReceiver(event, receiver.put());
  // Success without a receiver is made a failure, so that the one check below covers it and
  // nothing is called through null.
  if (SUCCEEDED(result) && !receiver) result = E_POINTER;
  EventRegistrationToken token{};
  if (SUCCEEDED(result)) {
    const auto handler = make_com<ProtocolEventHandler>(
        [run = std::move(run)](ICoreWebView2*,
                               ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
          run(args);
          return S_OK;
        });
    result = receiver->add_DevToolsProtocolEventReceived(handler.get(), &token);
  }
  if (FAILED(result))
    return make_error("the web view's " + narrow(event) +
                      " event could not be subscribed: " + hresult_text(result));
  // Reached only once the handler is registered, so a failed subscription leaves nothing to undo.
  // The copy of the receiver keeps it alive until the undo runs.
  unsubscribe.push_back(
      [receiver, token] { receiver->remove_DevToolsProtocolEventReceived(token); });
  return {};
}

std::string parameters_of(ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
  return narrow(read_text([&](LPWSTR* value) { return args->get_ParameterObjectAsJson(value); }));
}

}  // namespace

// Parsing with an error code keeps malformed JSON from throwing out of the engine's callback. Such
// text, a non-object or a missing type all give nothing.
std::optional<std::string> console_line_of_event(std::string_view parameters) {
  boost::system::error_code error;
  const auto event = boost::json::parse(parameters, error);
  if (error || !event.is_object()) return std::nullopt;
  const auto* type = member(event, "type");
  if (type == nullptr || !type->is_string()) return std::nullopt;
  if (type->get_string() == "endGroup" || type->get_string() == "clear") return std::nullopt;
  std::string text;
  if (const auto* arguments = member(event, "args"); arguments && arguments->is_array()) {
    // The first argument alone makes the text: console.log("a", 1) gives "a". A call without
    // arguments still gets its line, with empty text.
    if (!arguments->get_array().empty()) text = describe(arguments->get_array().front());
  }
  // Where the call was made: the innermost frame of its stack.
  std::string_view source;
  // Stays 0 when no frame or no usable number is found, which cannot be mistaken for a real line:
  // the protocol's 0 becomes 1, its 41 becomes 42.
  unsigned line = 0;
  // The stack is optional in the event, so it is looked up once as a test before the second lookup
  // is dereferenced.
  if (const auto* frames = member(event, "stackTrace")
                               ? member(*member(event, "stackTrace"), "callFrames")
                               : nullptr;
      frames && frames->is_array() && !frames->get_array().empty()) {
    const auto& top = frames->get_array().front();
    source = text_of(member(top, "url"));
    // Counted from 0 by the protocol, from 1 by everyone else.
    if (const auto* number = member(top, "lineNumber");
        number && number->is_int64() && number->get_int64() >= 0)
      line = static_cast<unsigned>(number->get_int64()) + 1;
  }
  // `source` and the type are views into `event`, so the line has to be built before this function
  // returns.
  return console_line(level_of(type->get_string()), source, line, text);
}

// Handlers are subscribed before the methods that start the events, or early messages would be
// missed. On failure, what was already subscribed stays in `unsubscribe` for the caller to undo.
Result<void> write_console_to_stderr(const ComRef<ICoreWebView2>& webview,
                                     std::vector<std::function<void()>>& unsubscribe) {
  // Every session's events come to the one receiver: the page's own and
  // those of frames in processes of their own.
  auto received = receive(
      webview, L"Runtime.consoleAPICalled",
      [](ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
        if (const auto line = console_line_of_event(parameters_of(args))) write(*line);
      },
      unsubscribe);
  if (!received) return received;
  // A frame of another site runs in a process of its own, a target the
  // page's session does not see: attached, it is told to report too.
  if (const auto webview11 = webview.query<ICoreWebView2_11>(IID_ICoreWebView2_11)) {
    // An engine without this interface skips the whole block and still reports what the page's own
    // session sees.
    received = receive(
        webview, L"Target.attachedToTarget",
        [webview11](ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
          boost::system::error_code error;
          const auto event = boost::json::parse(parameters_of(args), error);
          // A view into `event`, empty when the JSON is bad or names no session; either way there
          // is nothing to enable.
          const auto session = error ? std::string_view() : text_of(member(event, "sessionId"));
          if (session.empty()) return;
          const auto done = make_com<ProtocolMethodDone>([](HRESULT, LPCWSTR) { return S_OK; });
          // The widened text is a temporary that lasts to the end of this call. The empty
          // completion handler means a frame that refuses is passed over silently.
          webview11->CallDevToolsProtocolMethodForSession(widen(session).c_str(), L"Runtime.enable",
                                                          L"{}", done.get());
        },
        unsubscribe);
    if (!received) return received;
    // Asked only after the handler above is in place. With waitForDebuggerOnStart false, new
    // frames run on without waiting for us; flatten gives each attached target a session id that
    // it can be called by.
    if (const HRESULT result =
            call_method(webview.get(), L"Target.setAutoAttach",
                        L"{\"autoAttach\":true,\"waitForDebuggerOnStart\":false,\"flatten\":true}");
        FAILED(result))
      return make_error("the frames' console could not be followed: " + hresult_text(result));
  }
  // Comes last because it starts the reports of the page's own session.
  if (const HRESULT result = call_method(webview.get(), L"Runtime.enable", L"{}"); FAILED(result))
    return make_error("the page's console could not be followed: " + hresult_text(result));
  return {};
}

}  // namespace kestor::win32
