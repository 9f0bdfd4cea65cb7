// SPDX-License-Identifier: MIT
#include "shell/platform/windows/windows_system.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <string>

#include "shell/platform/windows/file_manager_windows.hpp"
#include "shell/platform/windows/known_folders_windows.hpp"
#include "shell/platform/windows/private_file_windows.hpp"
#include "shell/platform/windows/shell_execute.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/ui_languages.hpp"
#include "shell/platform/windows/wic_decoder.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::windows {
namespace {

// Answers the SystemServices interface by handing nearly every call to a free function of this
// namespace, so what the class does itself is convert arguments and results. Random bytes are the
// exception: they come straight from the system's generator. The one piece of state is the table
// of file manager calls, set at construction and passed along by show_items.
class WindowsSystem final : public SystemServices {
 public:
  Result<void> open_url(std::string_view url) override { return open_with_default_handler(url); }
  Result<void> show_items(const std::filesystem::path& folder,
                          const std::vector<std::filesystem::path>& items) override {
    return windows::show_items(folder, items, m_file_manager);
  }
  std::optional<std::filesystem::path> local_data_dir() const override {
    const auto folder = system_folder(SystemFolder::local_data);
    // A failed lookup is reduced to "no folder": its reason does not reach the caller.
    if (!folder) return std::nullopt;
    // Widened first because a path built from narrow text would be read in the process's ANSI code
    // page, not as UTF-8.
    return std::filesystem::path(widen(*folder));
  }
  std::vector<std::string> ui_languages() const override { return user_ui_languages(); }
  Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) const override {
    return decode_image_bytes(bytes);
  }
  Result<DecodedImage> decode_image_file(const std::filesystem::path& path) const override {
    // The qualification matters: the bare name would find this method first and call itself
    // without end.
    return windows::decode_image_file(path);
  }
  Result<void> random_bytes(std::span<std::uint8_t> out) const override {
    // The algorithm handle must be null when the flag asks for the system's preferred generator.
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status))
      return make_error(system_error_text(static_cast<std::uint32_t>(status)));
    return {};
  }
  Result<std::optional<std::string>> read_private_file(
      const std::filesystem::path& path) const override {
    return windows::read_private_file(path);
  }
  Result<void> write_private_file(const std::filesystem::path& path,
                                  std::string_view text) const override {
    return windows::write_private_file(path, text);
  }
  Result<std::optional<std::string>> make_private_folder(
      const std::filesystem::path& folder) const override {
    return windows::make_private_folder(folder);
  }

 private:
  const FileManagerCalls m_file_manager = system_file_manager_calls();
};

}  // namespace

// Each call makes a separate object, owned by the caller.
std::unique_ptr<SystemServices> make_system_services() {
  return std::make_unique<WindowsSystem>();
}

}  // namespace kestor::windows
