// SPDX-License-Identifier: MIT
#include "shell/win32/page_renderer.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/platform/windows/system_error.hpp"

namespace kestor::win32 {
namespace {

using ProcessInfosFound = Handler<ICoreWebView2GetProcessExtendedInfosCompletedHandler,
                                  IID_ICoreWebView2GetProcessExtendedInfosCompletedHandler, HRESULT,
                                  ICoreWebView2ProcessExtendedInfoCollection*>;

// The exit code of a renderer the shell ended.
constexpr UINT ended_by_shell = 1;

std::string hresult_text(HRESULT result) {
  return windows::system_error_text(static_cast<std::uint32_t>(result));
}

// Whether `frames` holds the frame with `frame_id`.
bool holds_frame(ICoreWebView2FrameInfoCollection* frames, UINT32 frame_id) {
  ComRef<ICoreWebView2FrameInfoCollectionIterator> iterator;
  // A missing collection or iterator counts as "not here", so the caller moves on to the next
  // process.
  if (frames == nullptr || FAILED(frames->GetIterator(iterator.put())) || !iterator) return false;
  BOOL more = FALSE;
  // get_HasCurrent decides each round; the value MoveNext leaves in `more` is overwritten before
  // it is tested.
  while (SUCCEEDED(iterator->get_HasCurrent(&more)) && more) {
    ComRef<ICoreWebView2FrameInfo> frame;
    if (SUCCEEDED(iterator->GetCurrent(frame.put())) && frame) {
      const auto frame2 = frame.query<ICoreWebView2FrameInfo2>(IID_ICoreWebView2FrameInfo2);
      UINT32 id = 0;
      // The id is compared only after it was read, so the initial 0 never matches by itself. A
      // frame that cannot tell its id is passed over.
      if (frame2 && SUCCEEDED(frame2->get_FrameId(&id)) && id == frame_id) return true;
    }
    // Without this return a failed step would leave the iterator on the same frame and the loop
    // could run forever.
    if (FAILED(iterator->MoveNext(&more))) return false;
  }
  return false;
}

// Returns the first renderer process that lists `frame_id` among its frames. With a browser
// process and two renderers where only the second holds the frame, the first two rounds continue
// and the third returns its id. Nothing is returned for a null or unreadable list, or when no
// renderer holds the frame.
std::optional<DWORD> renderer_of(ICoreWebView2ProcessExtendedInfoCollection* processes,
                                 UINT32 frame_id) {
  UINT32 count = 0;
  if (processes == nullptr || FAILED(processes->get_Count(&count))) return std::nullopt;
  for (UINT32 index = 0; index < count; ++index) {
    ComRef<ICoreWebView2ProcessExtendedInfo> process;
    if (FAILED(processes->GetValueAtIndex(index, process.put())) || !process) continue;
    ComRef<ICoreWebView2ProcessInfo> info;
    // Starts as a kind that is not a renderer.
    auto kind = COREWEBVIEW2_PROCESS_KIND_BROWSER;
    INT32 id = 0;
    // A process that cannot be described is skipped, not treated as an error, so one bad entry
    // does not hide the page's renderer. Ids of 0 or less are dropped before the cast to the
    // unsigned DWORD below.
    if (FAILED(process->get_ProcessInfo(info.put())) || !info || FAILED(info->get_Kind(&kind)) ||
        kind != COREWEBVIEW2_PROCESS_KIND_RENDERER || FAILED(info->get_ProcessId(&id)) || id <= 0)
      continue;
    ComRef<ICoreWebView2FrameInfoCollection> frames;
    if (SUCCEEDED(process->get_AssociatedFrameInfos(frames.put())) &&
        holds_frame(frames.get(), frame_id))
      return static_cast<DWORD>(id);
  }
  return std::nullopt;
}

}  // namespace

// Reads the main frame's id now and looks it up in the process list when that arrives. If an
// interface is missing or the request cannot be started, `done` runs before this function returns,
// so callers must be ready for that too.
void find_page_renderer(const ComRef<ICoreWebView2>& webview,
                        std::function<void(Result<DWORD> process)> done) {
  const auto with_frame_id = webview.query<ICoreWebView2_20>(IID_ICoreWebView2_20);
  const auto with_environment = webview.query<ICoreWebView2_2>(IID_ICoreWebView2_2);
  UINT32 frame_id = 0;
  ComRef<ICoreWebView2Environment> environment;
  if (!with_frame_id || !with_environment || FAILED(with_frame_id->get_FrameId(&frame_id)) ||
      FAILED(with_environment->get_Environment(environment.put())) || !environment)
    return done(make_error("this WebView2 runtime does not tell which process renders the page"));
  const auto processes =
      environment.query<ICoreWebView2Environment13>(IID_ICoreWebView2Environment13);
  if (!processes)
    return done(make_error("this WebView2 runtime does not list the pages of its processes"));
  // Shared with the completion, which the engine may never call.
  auto once = std::make_shared<std::function<void(Result<DWORD>)>>(std::move(done));
  const auto found = make_com<ProcessInfosFound>(
      [once, frame_id](HRESULT error, ICoreWebView2ProcessExtendedInfoCollection* list) {
        // Taking the function out leaves null in the shared slot, so a second completion, or the
        // failure branch below, finds nothing to call. It also frees what `done` captured once the
        // report is over.
        auto report = std::exchange(*once, nullptr);
        if (!report) return S_OK;
        if (FAILED(error)) {
          report(
              make_error("the web view's processes could not be listed: " + hresult_text(error)));
        } else if (const auto id = renderer_of(list, frame_id)) {
          report(*id);
        } else {
          report(make_error("no process renders the page now"));
        }
        return S_OK;
      });
  // When the request does not start, the result is reported here, unless the completion has
  // already taken `done`.
  if (const HRESULT result = processes->GetProcessExtendedInfos(found.get()); FAILED(result))
    if (auto report = std::exchange(*once, nullptr))
      report(make_error("the web view's processes could not be listed: " + hresult_text(result)));
}

Result<void> end_process(DWORD id) {
  // PROCESS_TERMINATE is the only right TerminateProcess needs. The handle is closed on both
  // outcomes below.
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
  if (process == nullptr)
    return make_error("process " + std::to_string(id) +
                      " could not be opened: " + windows::system_error_text(GetLastError()));
  const BOOL ended = TerminateProcess(process, ended_by_shell);
  // Read before CloseHandle, which may overwrite the thread's last error. The value is used only
  // when ending failed.
  const DWORD code = GetLastError();
  CloseHandle(process);
  if (!ended)
    return make_error("process " + std::to_string(id) +
                      " could not be ended: " + windows::system_error_text(code));
  // Success means the end was initiated: TerminateProcess does not wait for the process to be
  // gone.
  return {};
}

}  // namespace kestor::win32
