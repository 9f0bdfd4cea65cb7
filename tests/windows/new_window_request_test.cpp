// SPDX-License-Identifier: MIT
// A web view's requests for new windows on WebView2: what the engine's
// NewWindowRequested event tells becomes the program's request, and the
// glue hands each to its window and handles it, whatever the verdict.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/win32/new_window_request.hpp"
#include "shell/win32/webview_glue.hpp"
#include "webview2_fakes.hpp"

namespace kestor::win32 {
namespace {

using test::ComFake;
using test::hand_out;

// A frame as the engine would describe it. A fresh one has an unknown kind and no parent, which is
// already one of the cases the tests need.
class FakeFrameInfo final : public ComFake<ICoreWebView2FrameInfo2> {
 public:
  COREWEBVIEW2_FRAME_KIND kind = COREWEBVIEW2_FRAME_KIND_UNKNOWN;
  ComRef<ICoreWebView2FrameInfo> parent;
  std::wstring source;

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return hand_out(source, value); }

  HRESULT STDMETHODCALLTYPE get_FrameKind(COREWEBVIEW2_FRAME_KIND* value) override {
    *value = kind;
    return S_OK;
  }
  // The copy takes a reference of its own and detach hands that one to the caller, so the caller's
  // Release leaves the field's reference alone. A frame without a parent answers S_OK with null.
  HRESULT STDMETHODCALLTYPE get_ParentFrameInfo(ICoreWebView2FrameInfo** value) override {
    *value = ComRef(parent).detach();
    return S_OK;
  }
};

// A runtime that tells the window name and the frame that asked.
class FakeNewWindowArgs3 final : public ComFake<ICoreWebView2NewWindowRequestedEventArgs3> {
 public:
  std::wstring uri;
  std::wstring name;
  bool user_initiated = false;
  bool handled = false;
  // Left null, it stands for an engine that succeeds but names no frame.
  ComRef<ICoreWebView2FrameInfo> frame;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return hand_out(uri, value); }
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return hand_out(name, value); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = user_initiated ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) override {
    *value = ComRef(frame).detach();
    return S_OK;
  }
  // A BOOL is an int, so every value but FALSE counts as true. The flag starts false, so a test
  // that finds it true knows the call was made.
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
};

// What the engine may tell about the asking frame. When the kind is unknown, only the parent can
// separate an embedded frame from the top-level document.
enum class Asker { not_told, main_frame, iframe, unknown_kind_with_parent, unknown_kind_alone };

// Builds the frame for one case. Only FakeFrameInfo objects or null come out of here, and a later
// downcast relies on that.
ComRef<ICoreWebView2FrameInfo> frame_of(Asker asker) {
  if (asker == Asker::not_told) return {};
  auto frame = make_com<FakeFrameInfo>();
  switch (asker) {
    case Asker::main_frame:
      frame->kind = COREWEBVIEW2_FRAME_KIND_MAIN_FRAME;
      break;
    case Asker::iframe:
      frame->kind = COREWEBVIEW2_FRAME_KIND_IFRAME;
      break;
    case Asker::unknown_kind_with_parent:
      frame->parent = ComRef<ICoreWebView2FrameInfo>(make_com<FakeFrameInfo>());
      break;
    // unknown_kind_alone needs no change to the new frame, and not_told has already returned.
    default:
      break;
  }
  return ComRef<ICoreWebView2FrameInfo>(frame);
}

TEST(NewWindowRequest, TellsWhatTheEngineTells) {
  struct Case {
    const wchar_t* uri;
    const wchar_t* name;
    bool user;
    Asker asker;
    // A known kind decides by itself. With an unknown kind the parent does: the mailto row has one
    // and expects true, the data row has none and expects false. No frame at all also expects
    // false.
    bool from_frame;
  };
  const Case cases[] = {
      {L"https://example.test/help", L"blank", true, Asker::main_frame, false},
      {L"https://example.test/help", L"_blank", true, Asker::iframe, true},
      {L"about:blank", L"report", false, Asker::iframe, true},
      {L"mailto:someone@example.test", L"", true, Asker::unknown_kind_with_parent, true},
      {L"data:text/html,x", L"", true, Asker::unknown_kind_alone, false},
      {L"https://example.test/", L"", false, Asker::not_told, false},
  };
  for (const auto& c : cases) {
    const auto args = make_com<FakeNewWindowArgs3>();
    args->uri = c.uri;
    args->name = c.name;
    args->user_initiated = c.user;
    args->frame = frame_of(c.asker);
    const auto request = new_window_request(args.get());
    // The target is expected in UTF-8, so the converted address serves both as the expected value
    // and as the label of a failing row.
    const auto what = test::utf8(c.uri);
    EXPECT_EQ(request.target, what);
    EXPECT_EQ(request.frame_name, test::utf8(c.name)) << what;
    EXPECT_EQ(request.user_gesture, c.user) << what;
    EXPECT_EQ(request.from_frame, c.from_frame) << what;
    // The engine does not say who asked, nor how a link was clicked.
    EXPECT_EQ(request.source, NewWindowRequest::Source::unknown) << what;
    EXPECT_FALSE(request.other_click) << what;
    // The streamed part is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(args->unexpected().empty()) << what << ": " << args->unexpected().front();
  }
}

// Being told nothing counts as a frame here, while from_frame in the test above is false for the
// same case. The top-level document has to be shown by its kind, or by a frame of unknown kind
// without a parent.
TEST(NewWindowRequest, APopupsAskerIsTheTopLevelDocumentOnlyWhenTheEngineSaysSo) {
  using enum PopupWindowPolicy::Asker;
  struct Case {
    Asker asker;
    PopupWindowPolicy::Asker told;
    // Each frame that exists gets the same source address below, so the empty strings check that
    // an embedded frame's address is not passed on.
    const char* url;
  };
  const Case cases[] = {
      {Asker::main_frame, top, "https://panel.kestor.test/panel"},
      {Asker::unknown_kind_alone, top, "https://panel.kestor.test/panel"},
      {Asker::iframe, frame, ""},
      {Asker::unknown_kind_with_parent, frame, ""},
      {Asker::not_told, frame, ""},
  };
  for (const auto& c : cases) {
    const auto args = make_com<FakeNewWindowArgs3>();
    args->uri = L"about:blank";
    args->frame = frame_of(c.asker);
    // For not_told the pointer is null and the cast keeps it null, so no source is set.
    if (auto* info = static_cast<FakeFrameInfo*>(args->frame.get()))
      info->source = L"https://panel.kestor.test/panel";
    const auto asker = popup_asker(args.get());
    // A scoped enum has no stream output, so a failure prints the position in Asker: 2 is iframe.
    EXPECT_EQ(asker.asker, c.told) << static_cast<int>(c.asker);
    EXPECT_EQ(asker.url, c.url) << static_cast<int>(c.asker);
  }
  // A runtime without the frame at all.
  const auto older = make_com<test::FakeNewWindowArgs>();
  EXPECT_EQ(popup_asker(older.get()).asker, frame);
}

// What this runtime has no way to tell comes out as false or empty, and the rest of the request is
// still filled in.
TEST(NewWindowRequest, AnOlderRuntimeTellsTheAddressAndTheUsersAction) {
  const auto args = make_com<test::FakeNewWindowArgs>();
  args->uri = L"https://example.test/";
  args->user_initiated = true;
  const auto request = new_window_request(args.get());
  EXPECT_EQ(request.target, "https://example.test/");
  EXPECT_TRUE(request.user_gesture);
  EXPECT_FALSE(request.from_frame);
  EXPECT_TRUE(request.frame_name.empty());
}

TEST(NewWindowRequest, EachRequestReachesTheWindowOnceAndIsHandledWithoutAWindow) {
  auto webview = make_com<test::FakeWebView>();
  auto controller = make_com<test::FakeController>(webview);
  auto environment = make_com<test::FakeEnvironment>(controller);
  test::EnvironmentRequest made;
  std::vector<NewWindowRequest> asked;
  NewWindowVerdict verdict = NewWindowVerdict::refuse;
  WebViewEvents events;
  events.run_on_ui = [](std::function<void()> task) { task(); };
  // Both captures are references: verdict is read anew at each request, so the loop can change it
  // after the events were moved away. The host is declared later than these locals and so is
  // destroyed before them.
  events.on_new_window = [&](const NewWindowRequest& request) {
    asked.push_back(request);
    return verdict;
  };
  manifest::WindowConfig config;
  config.label = "main";
  WebViewSetup setup;
  setup.url = "https://panel.kestor.test/panel";
  auto host = create_webview_with(test::fake_loader(made, environment), HWND{}, config, setup,
                                  std::move(events));
  test::run_deferred();
  // An assertion that ends the test here, since close() below dereferences the result.
  ASSERT_TRUE(host) << host.error_text();

  // The engine opens nothing of its own (put_NewWindow would be recorded
  // as unexpected); a popup the program opens is tested in
  // popup_webview_test.cpp.
  for (const auto told : {NewWindowVerdict::refuse, NewWindowVerdict::open_externally}) {
    verdict = told;
    // New arguments each round start unhandled, so the first verdict's result cannot stand in for
    // the second's.
    const auto args = make_com<FakeNewWindowArgs3>();
    args->uri = L"https://example.test/frame-blank";
    args->name = L"_blank";
    args->user_initiated = true;
    args->frame = frame_of(Asker::iframe);
    webview->new_window_requested(args.get());
    EXPECT_TRUE(args->handled);
    EXPECT_TRUE(args->unexpected().empty()) << args->unexpected().front();
  }
  // One request per verdict makes two; a request delivered twice would raise the count. It must
  // hold before asked[0] is read.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].target, "https://example.test/frame-blank");
  EXPECT_TRUE(asked[0].from_frame);
  EXPECT_EQ(asked[0].frame_name, "_blank");
  (*host)->close();
  // Runs whatever closing left queued while the fakes and the captured locals still exist.
  test::run_deferred();
}

}  // namespace
}  // namespace kestor::win32
