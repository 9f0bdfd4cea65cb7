// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <memory>
#include <string>

#include "access/navigation_policy.hpp"
#include "access/new_window_policy.hpp"
#include "app/context.hpp"
#include "base/rate_limiter.hpp"
#include "base/task_pool.hpp"
#include "shell/bridge/dispatcher.hpp"
#include "shell/bridge/facility.hpp"
#include "shell/engine/certificate_trust.hpp"
#include "shell/engine/download.hpp"
#include "shell/engine/engine.hpp"
#include "shell/engine/notification_permission.hpp"
#include "shell/engine/page_recovery.hpp"
#include "shell/engine/window_observer.hpp"

namespace kestor::app {

// Assembled on the main thread before the context exists.
struct StartupConfig {
  std::string run_key;  // Z85 text of 16 random bytes, drawn at every start
  FacilityList facilities;
  std::unique_ptr<CommandHandler> command_handler = std::make_unique<NoCommands>();
};

// The running application: owns the backend, the context, the facilities
// and the dispatcher, answers the event loop and observes the windows after
// the facilities do. UI thread only.
class Application final : public LoopHandler, public WindowObserver {
 public:
  Application(StartupConfig config, AppContext context, std::unique_ptr<Backend> backend);
  ~Application() override;

  // Creates the event loop, registers the built-in facilities and
  // initialises every facility. The error describes the first failure.
  Result<void> build();
  // Runs the event loop; returns its exit code.
  int run();

  // LoopHandler
  void on_ready() override;
  void on_message(Window& window, InboundMessage message, Responder respond) override;
  bool on_navigation(Window& window, const Navigation& navigation) override;
  bool on_load_failed(Window& window, const LoadFailure& failure) override;
  void on_web_process_state(Window& window, WebProcessState state) override;
  void on_connectivity_regained() override;
  bool on_certificate_error(Window& window, const CertificateProblem& problem) override;
  bool on_sign_in(Window& window, const SignInRequest& request,
                  std::shared_ptr<SignInReply> reply) override;
  NewWindowVerdict on_new_window(Window& window, const NewWindowRequest& request) override;
  void on_permission_request(Window& window, PagePermission permission, std::string origin,
                             std::function<void(bool)> answer) override;
  std::filesystem::path download_folder(Window& window) override;
  void on_download_ended(Window& window, const DownloadOutcome& outcome) override;

  // WindowObserver
  void on_page_committed(Window& window, std::string_view address) override;
  void on_window_destroyed(std::string_view label) override;
  bool on_exit_requested(int code) override;

 private:
  Result<void> create_windows();
  // Shows or hides the bar that says the window has left the panel.
  void update_navigation_notice(Window& window, std::string_view address);
  // The user's answer about an untrusted certificate of the panel.
  void trust_answered(std::string_view label, const CertificateProblem& problem, bool trusted);

  StartupConfig m_config;
  AppContext m_context;
  std::unique_ptr<Backend> m_backend;
  // Declared before the pool so that the pool, whose tasks use the host,
  // is joined first.
  std::unique_ptr<FacilityHost> m_host;
  std::unique_ptr<TaskPool> m_tasks;
  std::unique_ptr<Dispatcher> m_dispatcher;
  std::unique_ptr<access::NavigationPolicy> m_navigation;
  std::unique_ptr<access::NewWindowPolicy> m_new_windows;
  std::unique_ptr<PageRecovery> m_recovery;
  std::unique_ptr<CertificateTrust> m_trust;
  bool m_asking_trust = false;  // one certificate dialog at a time
  std::unique_ptr<SignInPolicy> m_sign_in;
  // Each window's requests for authentication that wait for the user, by
  // label.
  std::map<std::string, std::unique_ptr<SignInQueue>, std::less<>> m_sign_in_queues;
  RateLimiter m_sign_in_refusals{std::chrono::seconds(1)};
  std::unique_ptr<DownloadFolder> m_download_folder;
  std::unique_ptr<NotificationPermission> m_notifications;
  // The main profile folder, made private at start; nothing when there is
  // no per-user data folder or the folder found there cannot be made
  // private (m_profile_refused: then nothing of the run is kept on disk).
  std::optional<std::filesystem::path> m_profile;
  bool m_profile_refused = false;
  // The pages' answers waiting for the one notification question shown.
  std::vector<std::function<void(bool)>> m_notification_answers;
};

// Runs the whole life of the process; never returns.
[[noreturn]] void start_application();

}  // namespace kestor::app
