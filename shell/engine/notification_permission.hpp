// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/engine/certificate.hpp"

namespace kestor {

class SystemServices;

// What to do when a page asks to show desktop notifications.
enum class NotificationVerdict {
  refuse,  // not the panel's origin: refused without asking
  grant,   // the user allowed it before
  deny,    // the user refused it before
  ask,     // the panel, never decided: ask the user once
};

// The user's answer about the panel's notifications, kept in the web
// profile as one line, the panel's origin and "allow" or "deny". A file that
// is missing, malformed, names another origin or cannot be trusted (another
// owner's, open to others) reads as undecided, and the user is asked again.
// UI thread only.
class NotificationPermission {
 public:
  static constexpr std::string_view file_name = "notification-permission";

  // `panel_origin` as "scheme://host[:port]"; `store` is the file, or
  // nothing when there is no profile (the answer then lasts for the run).
  NotificationPermission(std::string panel_origin, std::optional<std::filesystem::path> store,
                         SystemServices& system);

  NotificationVerdict decide(std::string_view origin) const;
  // The remembered answer for the panel, if any.
  std::optional<bool> remembered() const { return m_allowed; }
  const std::string& panel_origin() const { return m_panel_origin; }
  // The user answered; written at once.
  void remember(bool allowed);

  // The dialog's question.
  static Question question(std::string_view origin);

  // The stored answer in `text` for `origin`, else nothing.
  static std::optional<bool> parse(std::string_view text, std::string_view origin);
  static std::string serialize(std::string_view origin, bool allowed);

 private:
  std::string m_panel_origin;
  std::optional<std::filesystem::path> m_store;
  SystemServices& m_system;
  std::optional<bool> m_allowed;
};

}  // namespace kestor
