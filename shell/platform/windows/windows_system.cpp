// SPDX-License-Identifier: MIT
#include "shell/platform/windows/windows_system.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <string>

#include "shell/platform/windows/known_folders_windows.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::windows {
namespace {

constexpr std::string_view not_written = "is not available in this build of the Win32 backend yet";

class WindowsSystem final : public SystemServices {
 public:
  Result<void> open_url(std::string_view) override {
    return make_error("opening addresses " + std::string(not_written));
  }
  Result<void> show_items(const std::filesystem::path&,
                          const std::vector<std::filesystem::path>&) override {
    return make_error("showing files " + std::string(not_written));
  }
  std::optional<std::filesystem::path> local_data_dir() const override {
    const auto folder = system_folder(SystemFolder::local_data);
    if (!folder) return std::nullopt;
    return std::filesystem::path(widen(*folder));
  }
  std::vector<std::string> ui_languages() const override { return {}; }
  Result<DecodedImage> decode_image(std::span<const std::uint8_t>) const override {
    return make_error("decoding images " + std::string(not_written));
  }
  Result<DecodedImage> decode_image_file(const std::filesystem::path&) const override {
    return make_error("decoding images " + std::string(not_written));
  }
  Result<void> random_bytes(std::span<std::uint8_t> out) const override {
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status))
      return make_error(system_error_text(static_cast<std::uint32_t>(status)));
    return {};
  }
};

}  // namespace

std::unique_ptr<SystemServices> make_system_services() {
  return std::make_unique<WindowsSystem>();
}

}  // namespace kestor::windows
