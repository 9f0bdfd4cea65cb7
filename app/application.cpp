// SPDX-License-Identifier: MIT
#include "app/application.hpp"

#include <array>
#include <iostream>
#include <thread>

#include "access/origin.hpp"
#include "access/reveal_paths.hpp"
#include "app/test_seams.hpp"
#include "app/window_url.hpp"
#include "base/fatal.hpp"
#include "base/os.hpp"
#include "base/z85.hpp"
#include "commands/command_table.hpp"
#include "shell/families/builtin_families.hpp"
#include "shell/families/channel_family.hpp"
#include "shell/families/known_folders.hpp"
#include "shell/families/opener_family.hpp"

namespace kestor::embedded {
// A template rather than a finished script: bridge_script() copies it and fills in the
// placeholders named below.
extern const std::string_view bridge_js;
}

namespace kestor::app {
namespace {

// The context creation thread's stack: the context is built in one deep
// call tree of constant data.
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
// On Linux a thread name holds at most 15 characters besides its terminator, and this one has
// exactly 15.
constexpr std::string_view context_thread_name = "gen-app-context";
constexpr std::string_view run_key_placeholder = "__KESTOR_RUN_KEY__";
constexpr std::string_view navigation_notice_id = "navigation";
constexpr std::string_view back_to_panel_label = "Back to the panel";

// A page's text for a log line: control characters escaped, so that an
// address cannot add lines of its own.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative: they would
    // pass the test below and give a bad index into digits. As unsigned values from 0x80 up they
    // are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      constexpr std::string_view digits = "0123456789abcdef";
      out += "\\x";
      // The high half comes first: a line feed, byte 0x0a, gives digits[0] and digits[10], written
      // as \x0a.
      out += digits[byte >> 4];
      out += digits[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

constexpr std::string_view max_body_placeholder = "__KESTOR_MAX_BODY__";
constexpr std::string_view channel_placeholder = "__KESTOR_CHANNEL__";

// Custom URL schemes the shell serves to its web views. The GTK backend
// serves none: calls travel over the engine's script-message channel.
std::vector<std::string> served_schemes() {
  // build() passes this list to both origin tests, the dispatcher's and the navigation policy's,
  // so the two agree on which pages are local.
  return {};
}

// `text` with the run's key (or its stand-in) and the body limit spliced in.
std::string with_key(std::string_view text, std::string_view key) {
  std::string script(text);
  const auto at = script.find(run_key_placeholder);
  if (at != std::string::npos) script.replace(at, run_key_placeholder.size(), key);
  const auto limit = script.find(max_body_placeholder);
  if (limit != std::string::npos)
    script.replace(limit, max_body_placeholder.size(), std::to_string(max_body_bytes));
  return script;
}

// The bridge script with the key, the body limit and the backend's channel
// adapter spliced in. The adapter goes last, so that no text of its own is
// taken for a placeholder.
std::string bridge_script(std::string_view key, std::string_view channel) {
  std::string script = with_key(embedded::bridge_js, key);
  const auto adapter = script.find(channel_placeholder);
  if (adapter != std::string::npos) script.replace(adapter, channel_placeholder.size(), channel);
  return script;
}

// Developer tools when the record does not say: available in debug builds.
bool devtools_default() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

// The page's console on standard error: in debug builds, for the panel's
// developers.
bool console_to_stderr() {
  return devtools_default();
}

// An origin as the engines write it: scheme, host and a port that is not
// the scheme's default (the panel's address has none then).
std::string origin_of(const boost::urls::url& url) {
  // Path, query and user information are left out. The port follows only when the address has one,
  // so port 8443 is appended as ":8443" and an address without a port gets no colon.
  std::string origin = std::string(url.scheme()) + "://" + std::string(url.encoded_host());
  if (url.has_port()) origin += ":" + std::string(url.port());
  return origin;
}

// Where downloads go when the user has not chosen a folder yet.
std::filesystem::path default_download_folder(std::string_view identifier) {
  // The download folder is preferred, then the home folder. When neither is found the result is an
  // empty path, which callers must expect.
  const auto locate = default_folder_locator();
  if (auto folder = locate(KnownFolder::download, identifier)) return *folder;
  if (auto home = locate(KnownFolder::home, identifier)) return *home;
  return {};
}

// `folder` as a profile folder: made the user's alone (a line when that
// took a change), or nothing, with a line, when it cannot be.
std::optional<std::filesystem::path> private_profile(const SystemServices& system,
                                                     std::filesystem::path folder) {
  const auto made = system.make_private_folder(folder);
  if (!made) {
    std::cerr << "kestor: the profile folder cannot be used, so this run keeps nothing on disk: "
              << made.error_text() << '\n';
    return std::nullopt;
  }
  if (*made)
    std::cerr << "kestor: the profile folder " << folder.string() << " " << **made
              << "; it is now the user's alone\n";
  return folder;
}

}  // namespace

// Only stores its parts. The task pool, dispatcher and policies stay null until build() makes
// them, and several event handlers below test for that.
Application::Application(StartupConfig config, AppContext context, std::unique_ptr<Backend> backend)
    : m_config(std::move(config)), m_context(std::move(context)), m_backend(std::move(backend)) {}

Application::~Application() = default;

Result<void> Application::build() {
  if (auto loop = m_backend->create_event_loop(); !loop) return loop;

  m_tasks = std::make_unique<TaskPool>();
  m_host = std::make_unique<FacilityHost>(FacilityHost{m_context.manifest, *m_context.permissions,
                                                       *m_tasks, m_backend->system(), *m_backend});

  // Registered first, initialised once each, in registration order, with
  // the manifest's settings for it when there are any.
  auto& facilities = m_config.facilities;
  for (auto& family : make_builtin_families()) facilities.add(std::move(family));
  facilities.add(std::make_unique<ChannelFacility>());

  if (test_fault("facility-init")) return make_error("a facility was told to fail");
  for (const auto& facility : facilities.items()) {
    const auto it = m_context.manifest.plugins.find(std::string(facility->name()));
    const auto* settings = it == m_context.manifest.plugins.end() ? nullptr : &it->second;
    if (auto init = facility->initialize(settings, *m_host); !init)
      return make_error(std::string(facility->name()) + ": " + init.error_text());
  }

  // The facilities that observe the windows did so while they were
  // initialised; the application hears of them after those.
  m_backend->registry().observe(*this);

  m_dispatcher = std::make_unique<Dispatcher>(
      m_config.run_key, *m_context.permissions,
      access::OriginTest(m_context.manifest.build.frontend_dist, served_schemes()), facilities);
  m_dispatcher->set_command_handler(m_config.command_handler.get());
  m_navigation = std::make_unique<access::NavigationPolicy>(
      access::OriginTest(m_context.manifest.build.frontend_dist, served_schemes()),
      [&permissions = *m_context.permissions](std::string_view url) {
        return opener_allows(permissions, url);
      });
  m_new_windows = std::make_unique<access::NewWindowPolicy>(
      [&permissions = *m_context.permissions](std::string_view url) {
        return opener_allows(permissions, url);
      });
  m_recovery = std::make_unique<PageRecovery>(*m_backend);
  // Trust decisions live beside the main profile, as the cookies do, and so
  // do the download folder and the notification answer.
  if (const auto data_dir = m_backend->system().local_data_dir()) {
    m_profile = private_profile(m_backend->system(), *data_dir / m_context.manifest.identifier);
    m_profile_refused = !m_profile;
  }
  const auto profile_file = [&](std::string_view name) {
    return m_profile ? std::optional(*m_profile / name) : std::nullopt;
  };
  auto trust_file = profile_file(CertificateTrust::file_name);
  m_trust = std::make_unique<CertificateTrust>(
      std::string(m_context.manifest.build.frontend_dist.encoded_host()), std::move(trust_file),
      m_backend->system());
  m_sign_in = std::make_unique<SignInPolicy>(
      std::string(m_context.manifest.build.frontend_dist.encoded_host()));
  m_download_folder = std::make_unique<DownloadFolder>(
      profile_file(DownloadFolder::file_name),
      default_download_folder(m_context.manifest.identifier), m_backend->system());
  m_notifications = std::make_unique<NotificationPermission>(
      origin_of(m_context.manifest.build.frontend_dist),
      profile_file(NotificationPermission::file_name), m_backend->system());
  return {};
}

// Hands control to the backend with this object as the receiver of its events. The number returned
// becomes the exit status of the process in start_application().
int Application::run() {
  return m_backend->run(*this);
}

Result<void> Application::create_windows() {
  auto& system = m_backend->system();
  for (const auto& config : m_context.manifest.app.windows) {
    if (!config.create) continue;
    if (test_fault("window-create")) return make_error("the window was told to fail");
    if (!m_backend->probe().available) {
      m_backend->show_engine_missing_dialog();
      const auto& probe = m_backend->probe();
      return make_error("the " + probe.engine_name + " runtime is not available: " + probe.detail);
    }
    auto address = window_address(config.url, m_context.manifest.build.frontend_dist);
    if (!address) return address.error();

    WebViewSetup setup;
    setup.url = std::string(address->buffer());
    if (config.data_directory) {
      setup.profile_dir = private_profile(system, std::filesystem::path(*config.data_directory));
      setup.ephemeral = !setup.profile_dir;
    } else if (!config.incognito) {
      setup.profile_dir = m_profile;
      setup.ephemeral = m_profile_refused;
    }
    setup.languages = system.ui_languages();
    // Where the shell's own script world holds the key, the page's bridge
    // writes a stand-in of the same length, so that it counts its calls'
    // sizes as the native side will.
    const auto world_script = m_backend->channel_world_script();
    if (!world_script.empty())
      setup.channel_world_script = with_key(world_script, m_config.run_key);
    const std::string page_key =
        world_script.empty() ? m_config.run_key : std::string(m_config.run_key.size(), '0');
    setup.scripts.push_back(bridge_script(page_key, m_backend->channel_script()));
    for (const auto& facility : m_config.facilities.items())
      if (const auto script = facility->page_script(); !script.empty())
        setup.scripts.emplace_back(script);
    setup.icon = m_context.default_window_icon;
    setup.devtools = config.devtools.value_or(devtools_default());
    setup.console_to_stderr = console_to_stderr();
    setup.page_memory_limit_mib = test_page_memory_limit_mib();
    if (const auto allowed = m_notifications->remembered()) {
      (*allowed ? setup.notifications_allowed : setup.notifications_denied)
          .push_back(m_notifications->panel_origin());
    }

    auto window = m_backend->create_window(config, setup, *this);
    if (!window) return window.error();
  }
  // The embedded asset set is empty and there is no set-up hook: nothing
  // more to do.
  return {};
}

// An error cannot be returned to the backend from here, so a window that cannot be created is
// reported through fatal().
void Application::on_ready() {
  if (auto created = create_windows(); !created)
    fatal("Failed to setup app: " + created.error_text());
}

void Application::on_message(Window&, InboundMessage message, Responder respond) {
  // Message and responder are both moved away here, so nothing after this line may use them.
  m_dispatcher->dispatch(std::move(message), std::move(respond));
  if (test_fault("event-handler")) throw std::runtime_error("an event handler was told to fail");
}

void Application::on_page_committed(Window& window, std::string_view address) {
  update_navigation_notice(window, address);
  if (m_recovery) m_recovery->page_committed(window);
}

// True means the failure is dealt with here by the page recovery; false leaves it to the engine.
bool Application::on_load_failed(Window& window, const LoadFailure& failure) {
  // The panel's own pages are retried; another site's failure is the
  // engine's to show, as it would be in a browser.
  if (m_recovery == nullptr || m_navigation == nullptr || !m_navigation->on_panel(failure.url))
    return false;
  m_recovery->load_failed(window, failure);
  return true;
}

void Application::on_web_process_state(Window& window, WebProcessState state) {
  if (m_recovery) m_recovery->process_state_changed(window, state);
}

void Application::on_connectivity_regained() {
  if (m_recovery) m_recovery->connectivity_regained();
}

// False leaves the failure to the engine. True means it is handled here: the address is being
// loaded again with the certificate trusted, or a question to the user is open.
bool Application::on_certificate_error(Window& window, const CertificateProblem& problem) {
  if (m_trust == nullptr) return false;
  const auto& fingerprint = problem.certificate.fingerprint;
  const auto verdict = m_trust->decide(problem.host, fingerprint);
  if (verdict == TrustVerdict::engine_decides) return false;
  std::cerr << "kestor: the panel's server " << printable(problem.host)
            << " presented a certificate this system does not trust (" << printable(problem.errors)
            << "), SHA-256 " << fingerprint;
  if (verdict == TrustVerdict::accept) {
    std::cerr << "; the user trusts it\n";
    // The window must be told of the certificate before the address is loaded again, or the new
    // load would meet the same error. If the window cannot take it, the engine handles the
    // failure.
    if (!window.trust_certificate(problem.host, fingerprint)) return false;
    window.load_url(problem.url);
    return true;
  }
  std::cerr << "; asking the user\n";
  // The flag belongs to the application, not to a window: while one question is open, a
  // certificate error in any window is reported as handled and no second question appears.
  if (m_asking_trust) return true;
  m_asking_trust = true;
  auto question = verdict == TrustVerdict::ask
                      ? CertificateTrust::first_question(problem)
                      : CertificateTrust::changed_question(
                            problem, m_trust->trusted_fingerprint(problem.host).value_or(""));
  // The answer comes after this function has returned, so the lambda keeps the window's label and
  // its own copy of the problem instead of the two references.
  window.ask(std::move(question), [this, label = std::string(window.label()), problem](bool yes) {
    // Cleared before the answer is acted on: trust_answered() may load the address again, and a
    // certificate error from that load must be able to ask.
    m_asking_trust = false;
    trust_answered(label, problem, yes);
  });
  return true;
}

void Application::trust_answered(std::string_view label, const CertificateProblem& problem,
                                 bool trusted) {
  // Looked up afresh because the window may have closed while the question was open. In that case
  // the answer is dropped and nothing is remembered.
  auto* window = m_backend->find_window(label);
  if (window == nullptr) return;
  constexpr std::string_view notice_id = "untrusted-certificate";
  // A yes counts only if the window also accepts the certificate, and only then is it remembered.
  // If the window does not, the code goes on to the notice, just as for a no.
  if (trusted && window->trust_certificate(problem.host, problem.certificate.fingerprint)) {
    m_trust->remember(problem.host, problem.certificate.fingerprint);
    window->hide_notice(notice_id);
    window->load_url(problem.url);
    return;
  }
  Notice notice;
  notice.id = std::string(notice_id);
  notice.kind = NoticeKind::error;
  notice.text = "The panel is not shown: the certificate of its server " + printable(problem.host) +
                " is not trusted.";
  // A refusal is not stored here. The button loads the failed address again, and if the
  // certificate is still not trusted, on_certificate_error() puts the question once more.
  notice.actions.push_back({"Review the certificate", [this, label = std::string(label), problem] {
                              if (auto* shown = m_backend->find_window(label)) {
                                shown->hide_notice(notice_id);
                                shown->load_url(problem.url);
                              }
                            }});
  window->show_notice(std::move(notice));
}

bool Application::on_sign_in(Window& window, const SignInRequest& request,
                             std::shared_ptr<SignInReply> reply) {
  if (m_sign_in == nullptr) return false;
  switch (m_sign_in->decide(request)) {
    case SignInStep::engine_decides:
      return false;
    case SignInStep::use_stored:
      reply->use_stored();
      return true;
    case SignInStep::ask:
      break;
  }
  if (request.refused)
    std::cerr << "kestor: the panel's server " << printable(request.host)
              << " did not accept the user name or password; asking again\n";
  const std::string label(window.label());
  auto queue = m_sign_in_queues.find(label);
  if (queue == m_sign_in_queues.end()) {
    // The dialogs go to the window by its label: it may be gone by the time
    // one is answered or closed.
    SignInQueue::Dialog dialog;
    dialog.ask = [this, label](SignInQuestion question,
                               std::function<void(std::optional<SignInAnswer>)> answer) {
      if (auto* shown = m_backend->find_window(label))
        shown->ask_sign_in(std::move(question), std::move(answer));
      else
        answer(std::nullopt);
    };
    dialog.close = [this, label] {
      if (auto* shown = m_backend->find_window(label)) shown->close_sign_in();
    };
    queue = m_sign_in_queues.emplace(label, std::make_unique<SignInQueue>(std::move(dialog))).first;
  }
  const std::string host = request.host;
  if (queue->second->add(request, std::move(reply)) == SignInQueue::Added::refused) {
    if (const auto held = m_sign_in_refusals.note(RateLimiter::Clock::now()))
      std::cerr << "kestor: refused a sign-in request of " << printable(host) << " in window "
                << printable(label) << ": " << SignInQueue::max_waiting
                << " wait for the user already"
                << (*held != 0 ? " (and " + std::to_string(*held) + " more since the last line)"
                               : std::string())
                << '\n';
  }
  return true;
}

void Application::on_permission_request(Window& window, PagePermission permission,
                                        std::string origin, std::function<void(bool)> answer) {
  // Permissions other than notifications are refused without a question. Each path through this
  // function either calls answer once or queues it, and the queued ones are called when the user
  // replies.
  if (permission != PagePermission::notifications || m_notifications == nullptr) {
    answer(false);
    return;
  }
  switch (m_notifications->decide(origin)) {
    case NotificationVerdict::refuse:
      std::cerr << "kestor: refused desktop notifications to " << printable(origin) << " in window "
                << printable(window.label()) << ": not the panel's origin\n";
      answer(false);
      return;
    case NotificationVerdict::grant:
      answer(true);
      return;
    case NotificationVerdict::deny:
      answer(false);
      return;
    case NotificationVerdict::ask:
      break;
  }
  // One question at a time; every request waiting for it gets its answer.
  m_notification_answers.push_back(std::move(answer));
  // The new request is already counted. The first makes the size 1 and goes on to ask; a second
  // makes it 2 and returns, because the open question will answer it too.
  if (m_notification_answers.size() > 1) return;
  window.ask(NotificationPermission::question(origin), [this](bool allowed) {
    m_notifications->remember(allowed);
    std::cerr << "kestor: the user " << (allowed ? "allowed" : "refused")
              << " the panel's desktop notifications\n";
    // The queue is emptied before the callbacks run. A request made from inside one of them then
    // starts a new queue instead of changing the list being walked.
    for (auto& waiting : std::exchange(m_notification_answers, {})) waiting(allowed);
  });
}

std::filesystem::path Application::download_folder(Window&) {
  return m_download_folder ? m_download_folder->folder() : std::filesystem::path();
}

void Application::on_download_ended(Window& window, const DownloadOutcome& outcome) {
  // The escaped name is for log lines only. Remembering the folder and revealing the file use
  // outcome.file itself, since an escaped name could point to no file.
  const auto file = printable(outcome.file.string());
  switch (outcome.kind) {
    case DownloadOutcome::Kind::declined:
      std::cerr << "kestor: the download of " << file << " was cancelled in the save dialog\n";
      // Returns instead of breaking: a download given up in the save dialog changes no remembered
      // folder and shows no notice. The other three kinds go on to both.
      return;
    case DownloadOutcome::Kind::cancelled:
      std::cerr << "kestor: the download to " << file << " was cancelled\n";
      break;
    case DownloadOutcome::Kind::failed:
      std::cerr << "kestor: the download to " << file << " failed: " << printable(outcome.reason)
                << '\n';
      break;
    case DownloadOutcome::Kind::finished:
      std::cerr << "kestor: downloaded " << file << '\n';
      break;
  }
  // Runs for cancelled and failed downloads as well as finished ones.
  if (m_download_folder) m_download_folder->remember_file(outcome.file);
  // The reveal command's own steps, off the UI thread as its calls are: the
  // file manager answers over the session bus.
  auto reveal = [this, file = outcome.file.string()] {
    // The task takes a reference to the system object and its own copy of the file name, so it
    // uses neither this object nor outcome, which may be gone when it runs.
    m_tasks->post([&system = m_host->system, file] {
      auto path = access::prepare_reveal_path(file);
      // The path is prepared when the button is pressed, so a file moved or deleted since the
      // download ended gives an error here. That error is carried into shown, and the one log line
      // below covers both ways to fail.
      auto shown =
          path ? system.show_items(path->parent_path(), {*path}) : Result<void>(path.error());
      if (!shown)
        std::cerr << "kestor: the download could not be shown in its folder: " << shown.error_text()
                  << '\n';
    });
  };
  // The window may be gone by the time a button is pressed.
  auto dismiss = [this, label = std::string(window.label())] {
    if (auto* shown = m_backend->find_window(label)) shown->hide_notice(download_notice_id);
  };
  auto notice = download_notice(outcome, std::move(reveal), std::move(dismiss));
  // Not every outcome needs a notice; without one, nothing is shown.
  if (notice) window.show_notice(std::move(*notice));
}

void Application::on_window_destroyed(std::string_view label) {
  if (m_recovery) m_recovery->window_destroyed(label);
  // Out of the table first: refusing a request may bring another.
  if (const auto queue = m_sign_in_queues.find(label); queue != m_sign_in_queues.end()) {
    const auto closing = std::move(queue->second);
    m_sign_in_queues.erase(queue);
    closing->close();
  }
}

bool Application::on_navigation(Window& window, const Navigation& navigation) {
  if (m_navigation == nullptr) return true;
  const auto decision = m_navigation->decide(navigation);
  switch (decision.verdict) {
    case NavigationVerdict::allow:
      return true;
    case NavigationVerdict::open_externally:
      // The address goes to the default handler, and the false that follows keeps this window on
      // its current page. Only a refusal reaches the log line below.
      open_with_default_handler(*m_host, navigation.target);
      return false;
    case NavigationVerdict::refuse:
      break;
  }
  std::cerr << "kestor: refused a navigation of window " << printable(window.label()) << " to "
            << printable(navigation.target) << ": " << printable(decision.reason) << '\n';
  return false;
}

NewWindowVerdict Application::on_new_window(Window& window, const NewWindowRequest& request) {
  if (m_new_windows == nullptr) return NewWindowVerdict::refuse;
  const auto decision = m_new_windows->decide(request);
  switch (decision.verdict) {
    case NewWindowVerdict::open_externally:
      open_with_default_handler(*m_host, request.target);
      return decision.verdict;
    // A popup is not opened here: the verdict goes back to the caller, which has to act on it.
    case NewWindowVerdict::open_popup:
      return decision.verdict;
    case NewWindowVerdict::refuse:
      break;
  }
  std::cerr << "kestor: refused a new window asked by "
            << (request.from_frame ? "a frame of window " : "window ") << printable(window.label())
            << " for " << (request.target.empty() ? "a blank page" : printable(request.target));
  if (!request.frame_name.empty()) std::cerr << " (target " << printable(request.frame_name) << ')';
  std::cerr << ": " << printable(decision.reason) << '\n';
  return decision.verdict;
}

void Application::update_navigation_notice(Window& window, std::string_view address) {
  // An empty address counts as being on the panel, so the notice is removed rather than shown
  // without text.
  if (m_navigation == nullptr || address.empty() || m_navigation->on_panel(address)) {
    window.hide_notice(navigation_notice_id);
    return;
  }
  Notice notice;
  notice.id = navigation_notice_id;
  notice.text = std::string(address);
  // The window may be gone by the time the button is pressed.
  notice.actions.push_back(
      {std::string(back_to_panel_label), [this, label = std::string(window.label())] {
         // Loads the panel's start address, not the page the user left. Arriving there commits a
         // panel page, and on_page_committed() then hides the notice.
         if (auto* shown = m_backend->find_window(label))
           shown->load_url(std::string(m_context.manifest.build.frontend_dist.buffer()));
       }});
  window.show_notice(std::move(notice));
}

bool Application::on_exit_requested(int) {
  // The program never vetoes the exit.
  return false;
}

void start_application() {
  // 1. The start-up configuration.
  auto backend = make_backend();
  std::array<std::uint8_t, 16> key_bytes{};
  // The key must be drawn before it is encoded below. A failed draw is fatal, because the bridge
  // script and the dispatcher both depend on this key.
  if (auto drawn = backend->system().random_bytes(key_bytes); !drawn)
    fatal("cannot draw the command bridge's key: " + drawn.error_text());
  StartupConfig config;
  // Z85 turns each 4 bytes into 5 characters, so 16 bytes give a key of 20. It needs a length
  // divisible by 4; a key size that is not would make this unchecked dereference invalid.
  config.run_key = *z85_encode(key_bytes);

  // 2. Link opening.
  config.facilities.add(make_opener_family());

  // 3. The command table.
  config.command_handler = std::make_unique<commands::CommandTable>();

  // 4. The context, on a thread of its own with a large stack.
  std::optional<AppContext> context;
  bool context_failed = false;
  // Both kinds of exception are caught inside the body, because one that leaves a thread's
  // function would end the process through std::terminate. FatalError comes first, as it also
  // tells where it was raised.
  auto body = [&] {
    try {
      context.emplace(make_context());
    } catch (const FatalError& error) {
      write_fatal_report(error.what(), error.where());
      context_failed = true;
    } catch (const std::exception& error) {
      write_fatal_report(error.what());
      context_failed = true;
    }
  };
  // The body writes to context and context_failed by reference and both are read just below, so
  // run_on_new_thread() must not return before the body has finished.
  auto thread = test_fault("context-thread")
                    ? Result<void>(make_error("Resource temporarily unavailable (os error 11)"))
                    : os::run_on_new_thread(context_thread_name, context_stack_size, body);
  // The size in this text repeats context_stack_size and has to be changed along with it.
  if (!thread) fatal("unable to create thread with 8MiB stack: " + thread.error_text());
  // The thread ran but produced no context. The cause was already reported from inside the body,
  // so only a closing line is added before the process exits.
  if (context_failed || !context) {
    std::cerr << "kestor: the generated application context failed during creation\n";
    os::exit_now(fatal_exit_status);
  }

  // 5. The application.
  Application application(std::move(config), std::move(*context), std::move(backend));
  if (auto built = application.build(); !built)
    fatal("running the application failed: " + built.error_text());

  // 6. The loop; its end is the end of the process.
  const int code = application.run();
  os::exit_now(code);
}

}  // namespace kestor::app
