// SPDX-License-Identifier: MIT
// The GTK backend: event loop, engine probe, dialogs and system services.
// The web engine itself is in a module loaded at run time (web_engine.hpp).
#include <dlfcn.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "base/held_exception.hpp"
#include "base/os.hpp"
#include "shell/engine/engine.hpp"
#include "shell/gtk/gtk_menus.hpp"
#include "shell/gtk/image_decoder.hpp"
#include "shell/gtk/web_engine.hpp"
#include "shell/gtk/window_queries.hpp"
#include "shell/platform/posix/connectivity_monitor.hpp"
#include "shell/platform/posix/file_manager.hpp"
#include "shell/platform/posix/graphics_device.hpp"
#include "shell/platform/posix/locale.hpp"
#include "shell/platform/posix/private_file.hpp"
#include "shell/platform/posix/private_library.hpp"

namespace kestor {
namespace embedded {
extern const std::string_view channel_adapter_js;
extern const std::string_view channel_world_js;
}  // namespace embedded

namespace gtk {
namespace {

constexpr const char* engine_name = "WebKitGTK";
constexpr const char* engine_download_url = "https://webkitgtk.org/";
// The desktop entry's name (com.kestor.webapp.desktop), its StartupWMClass
// and its Icon.
constexpr const char* app_id = "com.kestor.webapp";

// What the engine keeps in `profile` that must be the user's alone beyond
// the folder itself (true: a folder). The names are the ones make_context
// gives the engine.
std::vector<std::pair<std::filesystem::path, bool>> engine_files(
    const std::filesystem::path& profile) {
  return {{profile / profile_cache_folder, true}, {profile / profile_cookie_file, false}};
}

class GtkSystem final : public SystemServices {
 public:
  Result<void> open_url(std::string_view url) override {
    return desktop::open_with_default_handler(url);
  }

  Result<void> show_items(const std::filesystem::path& folder,
                          const std::vector<std::filesystem::path>& items) override {
    return desktop::show_items_in_file_manager(folder, items);
  }

  std::optional<std::filesystem::path> local_data_dir() const override {
    const char* dir = g_get_user_data_dir();
    // An empty name counts as no folder, since a path made from it would resolve against the
    // working directory.
    if (dir == nullptr || *dir == '\0') return std::nullopt;
    return std::filesystem::path(dir);
  }

  std::vector<std::string> ui_languages() const override {
    std::vector<std::string> tags;
    // GLib lists the names from most to least preferred, and variants of one locale, such as
    // de_DE.UTF-8 and de_DE, can give the same tag. The first occurrence is kept, so the order of
    // preference survives; names that give no tag are left out.
    for (const gchar* const* name = g_get_language_names(); name != nullptr && *name != nullptr;
         ++name) {
      auto tag = language_tag_from_locale(*name);
      if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) tags.push_back(*tag);
    }
    return tags;
  }

  Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) const override {
    return decode_image_bytes(bytes);
  }
  Result<DecodedImage> decode_image_file(const std::filesystem::path& path) const override {
    // The qualifier is needed: inside the class the bare name finds this method, not the free
    // function.
    return gtk::decode_image_file(path);
  }

  Result<std::optional<std::string>> read_private_file(
      const std::filesystem::path& path) const override {
    return posix::read_private_file(path);
  }
  Result<void> write_private_file(const std::filesystem::path& path,
                                  std::string_view text) const override {
    return posix::write_private_file(path, text);
  }

  Result<std::optional<std::string>> make_private_folder(
      const std::filesystem::path& folder) const override {
    return posix::make_private_folder(folder);
  }

  Result<void> random_bytes(std::span<std::uint8_t> out) const override {
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for, so the loop goes on from where it stopped:
    // if a request for 300 bytes yields 256, the next one asks for 44 at offset 256. An empty span
    // succeeds without a call. On an error the front of the span may already be filled.
    while (filled < out.size()) {
      const auto got = getrandom(out.data() + filled, out.size() - filled, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        // Saved at once, because the calls that build the message may change errno.
        const int code = errno;
        return make_error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) +
                          ")");
      }
      filled += static_cast<std::size_t>(got);
    }
    return {};
  }
};

class GtkBackend final : public Backend {
 public:
  Result<void> create_event_loop() override;
  const EngineProbe& probe() const override { return m_probe; }
  void show_engine_missing_dialog() override;
  Result<Window*> create_window(const manifest::WindowConfig& config, const WebViewSetup& setup,
                                LoopHandler& handler) override;
  std::string_view channel_script() const override { return embedded::channel_adapter_js; }
  std::string_view channel_world_script() const override { return embedded::channel_world_js; }
  int run(LoopHandler& handler) override;
  void quit(int code) override;
  void dispatch(std::function<void()> task) override;
  void dispatch_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  SystemServices& system() override { return m_system; }

  std::vector<MonitorInfo> monitors() const override { return all_monitors(); }
  // Qualified because the method hides the free function of the same name.
  std::optional<MonitorInfo> primary_monitor() const override { return gtk::primary_monitor(); }
  std::optional<MonitorInfo> monitor_from_point(double x, double y) const override {
    return monitor_at(x, y);
  }
  std::optional<PhysicalPosition> cursor_position() const override { return pointer_position(); }
  MenuBackend* menus() override { return &m_menus; }

 private:
  static gboolean on_ready(gpointer data);

  EngineProbe m_probe;
  WebEngine* m_engine = nullptr;
  EngineEnvironment m_environment;
  // Set by run and not owned; it must outlive the loop.
  LoopHandler* m_handler = nullptr;
  GtkSystem m_system;
  // The callback is stored here and called later, when a Quit item asks for the windows.
  GtkMenus m_menus{[this] { return windows(); }};
  std::unique_ptr<desktop::ConnectivityMonitor> m_connectivity;
  int m_exit_code = 0;
};

Result<void> GtkBackend::create_event_loop() {
  if (!os::on_main_thread()) return make_error("the event loop must be created on the main thread");
  // The desktop matches a window to its desktop entry by the window's class
  // (X11) or application id (Wayland), both made from these names (GTK sets
  // the class from the program name at init, so it is set again after);
  // dialogs that have no icon of their own take the entry's icon from the
  // theme.
  g_set_prgname(app_id);
  // Decided before anything starts the engine, whose processes read the
  // environment as they start. Without a graphics device, the engine's
  // DMA-BUF renderer would load GL (the software rasteriser and its
  // compiler) into this process and the page's before the first page can
  // load, only to hand frames across, which its shared-memory path does
  // without; the engine loads GL later, off that path, where it needs it.
  // A value the user set stands.
  m_environment.graphics_device = has_graphics_device();
  if (!m_environment.graphics_device) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  gdk_set_program_class(app_id);
  gtk_window_set_default_icon_name(app_id);
  // A held exception is raised at the highest priority, right after the
  // handler being dispatched has returned into the main loop.
  on_exception_held([] {
    g_idle_add_full(
        G_PRIORITY_HIGH - 100,
        [](gpointer) -> gboolean {
          raise_held_exception();
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  });

  m_probe.engine_name = engine_name;
  m_probe.download_url = engine_download_url;
  // The module is looked up in the program's private library folder only,
  // never through the system's library search path.
  const auto module = private_library_path(os::executable_dir(), kestor_webkitgtk_module_name);
  if (!module) {
    m_probe.detail = "the folder of the program is unknown, so its engine module cannot be found";
    return {};
  }
  void* handle = dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    m_probe.detail = why != nullptr ? why : "the engine module could not be loaded";
    return {};
  }
  auto entry = reinterpret_cast<WebEngine* (*)()>(dlsym(handle, kestor_webkitgtk_engine_symbol));
  if (entry == nullptr) {
    m_probe.detail = "the engine module has no entry point";
    return {};
  }
  m_engine = entry();
  m_probe.available = m_engine != nullptr;
  return {};
}

gboolean on_dialog_link(GtkLabel*, const gchar* uri, gpointer) {
  // Opens the address and keeps the dialog open.
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) g_clear_error(&error);
  // TRUE stops the label's own handler, which would open the address a second time.
  return TRUE;
}

// Needs create_event_loop to have run, for GTK and for the probe's strings, but not run:
// gtk_dialog_run has a loop of its own and returns when the dialog is answered.
void GtkBackend::show_engine_missing_dialog() {
  GtkWidget* dialog = gtk_dialog_new_with_buttons("Error", nullptr, GTK_DIALOG_MODAL, "_OK",
                                                  GTK_RESPONSE_OK, nullptr);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);

  gchar* link = g_markup_printf_escaped("<a href=\"%s\">%s</a>", m_probe.download_url.c_str(),
                                        m_probe.download_url.c_str());
  gchar* engine = g_markup_escape_text(m_probe.engine_name.c_str(), -1);
  // Both arguments are escaped already. Escaping the whole text again would show the link's tags
  // as plain characters.
  gchar* markup = g_strdup_printf(
      "Could not find the %s runtime.\n\nMake sure it is installed or download it from %s\n\n"
      "You may have it installed on another user account, but it is not available for this one.",
      engine, link);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  g_signal_connect(label, "activate-link", G_CALLBACK(on_dialog_link), nullptr);
  g_free(markup);
  g_free(engine);
  g_free(link);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);

  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row);
  gtk_widget_show_all(dialog);
  // A label with a link can take the keyboard focus, so OK is given it explicitly, and Enter then
  // closes the dialog.
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

Result<Window*> GtkBackend::create_window(const manifest::WindowConfig& config,
                                          const WebViewSetup& setup, LoopHandler& handler) {
  if (m_engine == nullptr) {
    return make_error("the " + m_probe.engine_name +
                      " runtime is not available: " + m_probe.detail);
  }
  if (!setup.profile_dir)
    return m_engine->create_window(config, setup, m_environment, *this, handler);
  // The engine writes these itself, following links and with modes of its
  // own; made private here, they stay so (it keeps a file's mode, and makes
  // its own folders inside the cache folder).
  auto engine_setup = setup;
  for (const auto& [path, folder] : engine_files(*setup.profile_dir)) {
    const auto made =
        folder ? posix::make_private_folder(path) : posix::make_private_engine_file(path);
    if (!made) {
      std::cerr << "kestor: the web engine keeps nothing on disk this run: " << made.error_text()
                << '\n';
      engine_setup.profile_dir.reset();
      engine_setup.ephemeral = true;
      break;
    }
    if (*made)
      std::cerr << "kestor: " << path.string() << " " << **made << "; it is now the user's alone\n";
  }
  return m_engine->create_window(config, engine_setup, m_environment, *this, handler);
}

void GtkBackend::quit(int code) {
  // Stored before the loop is stopped, because run returns it once gtk_main is left. With several
  // calls the last code wins.
  m_exit_code = code;
  gtk_main_quit();
}

gboolean GtkBackend::on_ready(gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  guarded([&] { self->m_handler->on_ready(); });
  return G_SOURCE_REMOVE;
}

int GtkBackend::run(LoopHandler& handler) {
  // Set before the idle source and the connectivity watch exist, since both callbacks read it.
  m_handler = &handler;
  g_idle_add(on_ready, this);
  m_connectivity = desktop::watch_connectivity(
      [this] { guarded([&] { m_handler->on_connectivity_regained(); }); });
  gtk_main();
  // The watch ends with the loop, so it does not go on holding a callback to a handler that the
  // caller may destroy after run returns.
  m_connectivity.reset();
  return m_exit_code;
}

void GtkBackend::dispatch(std::function<void()> task) {
  // A GLib callback carries one pointer, so the task moves to the heap. The destroy function given
  // with the source frees it, also when the source is removed without having run.
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkBackend::dispatch_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // The delay is a minimum, as the timer fires only when the loop is free. The count must fit an
  // unsigned int and not be negative: 1500 ms is passed as 1500.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace
}  // namespace gtk

// Only constructs the object; GTK stays untouched until create_event_loop.
std::unique_ptr<Backend> make_backend() {
  return std::make_unique<gtk::GtkBackend>();
}

}  // namespace kestor
