// SPDX-License-Identifier: MIT
#include "shell/engine/notification_permission.hpp"

#include <iostream>
#include <utility>

#include "shell/engine/system.hpp"

namespace kestor {
namespace {

// Keeps one yes-or-no answer for one origin, reading it from the store at construction and writing
// it back whenever the user answers. Decisions use only the copy in memory, so the file is not
// looked at again during the run. The parser accepts exactly the line that the serializer writes,
// so the two must change together.
constexpr std::string_view allow_word = "allow";
constexpr std::string_view deny_word = "deny";

}  // namespace

NotificationPermission::NotificationPermission(std::string panel_origin,
                                               std::optional<std::filesystem::path> store,
                                               SystemServices& system)
    : m_panel_origin(std::move(panel_origin)), m_store(std::move(store)), m_system(system) {
  if (!m_store) return;
  auto text = m_system.read_private_file(*m_store);
  // A failed read is logged and a read that yields no text is passed over silently; both leave the
  // answer undecided.
  if (!text) {
    std::cerr << "kestor: the remembered notification permission is ignored: " << text.error_text()
              << '\n';
    return;
  }
  if (*text) m_allowed = parse(**text, m_panel_origin);
}

NotificationVerdict NotificationPermission::decide(std::string_view origin) const {
  // The origin is compared before the answer is looked at, so another origin cannot be granted
  // what the user allowed the panel.
  if (origin != m_panel_origin) return NotificationVerdict::refuse;
  if (!m_allowed) return NotificationVerdict::ask;
  return *m_allowed ? NotificationVerdict::grant : NotificationVerdict::deny;
}

void NotificationPermission::remember(bool allowed) {
  // Set before the write, so the answer holds for this run even if it cannot be stored.
  m_allowed = allowed;
  if (!m_store) return;
  if (auto written = m_system.write_private_file(*m_store, serialize(m_panel_origin, allowed));
      !written)
    std::cerr << "kestor: the notification permission could not be remembered: "
              << written.error_text() << '\n';
}

Question NotificationPermission::question(std::string_view origin) {
  Question question;
  question.title = "Notifications";
  question.text = "The panel asks to show desktop notifications.";
  question.details = {{"Panel", std::string(origin)}};
  question.accept = "Allow";
  question.cancel = "Don't allow";
  return question;
}

std::optional<bool> NotificationPermission::parse(std::string_view text, std::string_view origin) {
  // A line without its newline may have been cut short and counts as no answer.
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  // Splits at the last space; with extra words, as in "origin allow again", the last word is not
  // an answer and the first part is not the origin.
  const auto space = text.rfind(' ');
  if (space == std::string_view::npos || text.substr(0, space) != origin) return std::nullopt;
  const auto word = text.substr(space + 1);
  if (word == allow_word) return true;
  if (word == deny_word) return false;
  return std::nullopt;
}

std::string NotificationPermission::serialize(std::string_view origin, bool allowed) {
  return std::string(origin) + ' ' + std::string(allowed ? allow_word : deny_word) + '\n';
}

}  // namespace kestor
