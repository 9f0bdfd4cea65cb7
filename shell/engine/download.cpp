// SPDX-License-Identifier: MIT
#include "shell/engine/download.hpp"

#include <array>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <utility>

#include <boost/url/parse.hpp>

#include "shell/engine/system.hpp"

namespace kestor {
namespace {

// The longest extension kept whole when a long name is cut.
constexpr std::size_t max_extension_bytes = 16;

bool is_control(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f;
}

// Slash and backslash are not listed because safe_download_name has already cut the name after the
// last of them.
bool is_forbidden_on_windows(char c) {
  return std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
}

// The result is a view into the caller's text, which must outlive it.
std::string_view trim_dots_and_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == '.' || text.front() == ' ')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// The names Windows keeps for devices, whatever their extension.
bool is_reserved_device(std::string_view name) {
  // Without a dot, find gives npos and the whole name is the stem; "con.tar.gz" gives "con".
  const auto stem = name.substr(0, name.find('.'));
  std::string upper;
  for (const char c : stem) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  for (const auto device : plain)
    if (upper == device) return true;
  // COM1 to COM9 and LPT1 to LPT9 match; "COM10" fails on its length and "COM0" on its digit.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// `text` cut to at most `bytes`, never inside a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte left out; while it continues a sequence, the cut moves back. "aé"
  // is three bytes, so a limit of 2 gives "a".
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string one_decimal(double value) {
  std::array<char, 32> text{};
  // 1.5 prints as "1.5" and 312.4 as "312". The largest 64-bit count is about 18446744 TB, so the
  // buffer is ample.
  std::snprintf(text.data(), text.size(), value < 10 ? "%.1f" : "%.0f", value);
  return text.data();
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  // Both separators count on every platform: "../a\b.txt" becomes "b.txt", and a name ending in a
  // separator leaves nothing, which gives the fallback.
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string cleaned;
  cleaned.reserve(suggested.size());
  for (const char c : suggested) {
    if (is_control(static_cast<unsigned char>(c))) continue;
    cleaned += is_forbidden_on_windows(c) ? '_' : c;
  }
  // Trimming follows the cleaning because dropping a leading control character can bring a dot to
  // the front.
  std::string name(trim_dots_and_spaces(cleaned));
  if (name.empty()) return std::string(fallback_download_name);
  // Done before the length check so that the added underscore counts towards the limit.
  if (is_reserved_device(name)) name.insert(0, 1, '_');
  if (name.size() <= max_download_name_bytes) return name;

  const auto dot = name.rfind('.');
  std::string_view extension;
  // The length includes the dot. A longer extension is treated as part of the stem and cut with
  // it; of ".tar.gz" only ".gz" is kept.
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= max_extension_bytes)
    extension = std::string_view(name).substr(dot);
  auto stem = std::string_view(name).substr(0, name.size() - extension.size());
  // With ".pdf" the stem gets 196 of the 200 bytes. It is trimmed again because the cut can leave
  // a dot or space at its end.
  stem = trim_dots_and_spaces(cut_utf8(stem, max_download_name_bytes - extension.size()));
  // Reached only when malformed UTF-8 makes the cut run back to the start.
  if (stem.empty()) stem = fallback_download_name;
  return std::string(stem) + std::string(extension);
}

std::string temporary_download_name(std::string_view name, std::string_view token) {
  const std::string suffix = ".kestor-" + std::string(token) + ".part";
  const std::size_t room = max_file_name_bytes - engine_partial_suffix_bytes - suffix.size();
  return std::string(cut_utf8(name, room)) + suffix;
}

std::string download_token(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view digits = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (const auto byte : bytes) {
    token += digits[byte >> 4];
    token += digits[byte & 0xf];
  }
  return token;
}

std::string download_origin(std::string_view url) {
  // A blob: address is "blob:" and the address of the document that made it.
  if (url.size() > 5 && lower_ascii(url.substr(0, 5)) == "blob:") url.remove_prefix(5);
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return {};
  const auto scheme = lower_ascii(parsed->scheme());
  std::string origin = scheme + "://" + lower_ascii(parsed->encoded_host());
  const std::string port(parsed->port());
  const bool default_port =
      port.empty() || (scheme == "https" && port == "443") || (scheme == "http" && port == "80");
  if (!default_port) origin += ":" + port;
  return origin;
}

DownloadVerdict decide_download(const DownloadRequest& request, std::string_view panel_url) {
  DownloadVerdict verdict;
  const bool top = request.frame == DownloadRequest::Frame::top;
  if (!top && request.user_gesture == false) {
    verdict.refusal = "refused a download asked for by ";
    verdict.refusal += request.frame == DownloadRequest::Frame::frame
                           ? "a frame"
                           : "a document that may be a frame";
    if (!request.asking_origin.empty()) verdict.refusal += " of " + request.asking_origin;
    verdict.refusal += " without a click or key press";
    return verdict;
  }
  verdict.allowed = true;
  verdict.title = std::string(download_dialog_title);
  const auto panel = download_origin(panel_url);
  if (!request.asking_origin.empty() && request.asking_origin != panel) {
    // The site as a person reads it: its host, with the scheme when it is
    // not https and the port when it is not the default one.
    auto site = std::string_view(request.asking_origin);
    if (site.starts_with("https://")) site.remove_prefix(8);
    verdict.title += " (asked by " + std::string(site) + ")";
  } else if (request.asking_origin.empty() && !top) {
    verdict.title += " (asked by a page that does not say its site)";
  }
  return verdict;
}

DownloadRequest download_request_by_referrer(std::string_view target, std::string_view referrer,
                                             std::string_view shown, bool top_load,
                                             std::optional<bool> user_gesture) {
  DownloadRequest request;
  request.user_gesture = user_gesture;
  const auto shown_origin = download_origin(shown);
  if (!referrer.empty()) {
    const bool top = referrer == shown || referrer == shown_origin + "/";
    request.frame = top ? DownloadRequest::Frame::top : DownloadRequest::Frame::frame;
    request.asking_origin = download_origin(referrer);
  } else if (top_load) {
    request.frame = DownloadRequest::Frame::top;
    request.asking_origin = shown_origin;
  }
  if (target.size() > 5 && lower_ascii(target.substr(0, 5)) == "blob:") {
    request.asking_origin = download_origin(target);
    if (request.asking_origin != shown_origin) request.frame = DownloadRequest::Frame::frame;
  }
  return request;
}

DownloadRequest download_request_by_address(std::string_view target, std::string_view shown) {
  DownloadRequest request;
  request.asking_origin = download_origin(shown);
  if (target.size() > 5 && lower_ascii(target.substr(0, 5)) == "blob:") {
    auto maker = download_origin(target);
    if (maker != request.asking_origin) {
      request.frame = DownloadRequest::Frame::frame;
      request.asking_origin = std::move(maker);
    }
  }
  return request;
}

std::string download_address_key(std::string_view url) {
  if (url.size() <= max_download_key_bytes) return std::string(url);
  // A line break never stands in an address.
  return std::string(url.substr(0, max_download_key_bytes)) + "\n" + std::to_string(url.size());
}

std::optional<std::string> DownloadRefusalLog::line(std::string_view refusal,
                                                    RateLimiter::Clock::time_point now) {
  const auto held = m_limiter.note(now);
  if (!held) return std::nullopt;
  std::string text = "kestor: " + std::string(refusal);
  if (*held != 0)
    text += "; " + std::to_string(*held) + " more were refused before it without a line";
  return text;
}

std::string byte_count_text(std::uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  static constexpr std::array<std::string_view, 4> units = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // Up a unit where the value would round to 1000 of this one.
  while (value >= 999.5 && unit + 1 < units.size()) {
    // 999499 bytes stay "999 kB", while 999500 become 0.9995 MB and print as "1.0 MB". TB is the
    // last unit, so larger counts just grow in it.
    value /= 1000;
    ++unit;
  }
  return one_decimal(value) + " " + std::string(units[unit]);
}

std::string download_progress_text(std::string_view name, std::uint64_t received,
                                   std::optional<std::uint64_t> total) {
  std::string text = "Downloading " + std::string(name) + ": " + byte_count_text(received);
  // A total of zero is treated as unknown, as in download_fraction.
  if (total && *total > 0) text += " of " + byte_count_text(*total);
  return text;
}

std::optional<double> download_fraction(std::uint64_t received,
                                        std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  // More bytes than announced still count as exactly done, so the share never passes 1.
  if (received >= *total) return 1.0;
  return static_cast<double>(received) / static_cast<double>(*total);
}

std::optional<Notice> download_notice(const DownloadOutcome& outcome, std::function<void()> reveal,
                                      std::function<void()> dismiss) {
  const auto name = outcome.file.filename().string();
  Notice notice;
  // The id is the same for every download, so a new notice replaces the one shown before it.
  notice.id = std::string(download_notice_id);
  switch (outcome.kind) {
    case DownloadOutcome::Kind::cancelled:
    case DownloadOutcome::Kind::declined:
      return std::nullopt;
    case DownloadOutcome::Kind::finished:
      notice.text = "Downloaded " + name + " to " + outcome.file.parent_path().string() + ".";
      // The lambda takes its own copies of both callbacks, so moving dismiss into the Close action
      // afterwards does not empty the one used here.
      notice.actions.push_back({std::string(show_in_folder_label), [reveal, dismiss] {
                                  if (reveal) reveal();
                                  if (dismiss) dismiss();
                                }});
      notice.actions.push_back({std::string(close_notice_label), std::move(dismiss)});
      return notice;
    case DownloadOutcome::Kind::failed:
      break;
  }
  notice.kind = NoticeKind::error;
  notice.text = "The download of " + name + " failed";
  notice.text += outcome.reason.empty() ? "." : ": " + outcome.reason + ".";
  notice.actions.push_back({std::string(close_notice_label), std::move(dismiss)});
  return notice;
}

DownloadFolder::DownloadFolder(std::optional<std::filesystem::path> store,
                               std::filesystem::path fallback, SystemServices& system)
    : m_store(std::move(store)), m_fallback(std::move(fallback)), m_system(system) {
  if (!m_store) return;
  auto text = m_system.read_private_file(*m_store);
  if (!text) {
    std::cerr << "kestor: the remembered download folder is ignored: " << text.error_text() << '\n';
    return;
  }
  // A read that succeeds without any text leaves m_last unset and prints nothing.
  if (*text) m_last = parse(**text);
}

std::filesystem::path DownloadFolder::folder() const {
  std::error_code error;
  // Checked at every call, with the error_code overload so that a failing lookup does not throw.
  // m_last is kept even then, so a folder that comes back is offered again.
  if (m_last && std::filesystem::is_directory(*m_last, error)) return *m_last;
  return m_fallback;
}

void DownloadFolder::remember_file(const std::filesystem::path& file) {
  auto folder = file.parent_path();
  // parse would refuse a relative path on the next start, and an unchanged folder needs no second
  // write.
  if (!folder.is_absolute() || folder == m_last) return;
  // Set before the write, so the folder holds for this run even when storing it fails.
  m_last = folder;
  if (!m_store) return;
  if (auto written = m_system.write_private_file(*m_store, folder.string() + '\n'); !written)
    std::cerr << "kestor: the download folder could not be remembered: " << written.error_text()
              << '\n';
}

std::optional<std::filesystem::path> DownloadFolder::parse(std::string_view text) {
  // remember_file ends the line with a newline, so text without one is taken as incomplete.
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  if (text.empty() || text.find('\n') != std::string_view::npos ||
      text.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::filesystem::path folder(text);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

}  // namespace kestor
