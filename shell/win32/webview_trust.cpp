// SPDX-License-Identifier: MIT
#include "shell/win32/webview_trust.hpp"

#include <bcrypt.h>
#include <wincrypt.h>

#include <boost/url/parse.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::win32 {
namespace {

using windows::narrow;
using windows::widen;

using CertificateErrorHandler =
    Handler<ICoreWebView2ServerCertificateErrorDetectedEventHandler,
            IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler, ICoreWebView2*,
            ICoreWebView2ServerCertificateErrorDetectedEventArgs*>;
using AuthenticationHandler =
    Handler<ICoreWebView2BasicAuthenticationRequestedEventHandler,
            IID_ICoreWebView2BasicAuthenticationRequestedEventHandler, ICoreWebView2*,
            ICoreWebView2BasicAuthenticationRequestedEventArgs*>;

// The host alone, without port or user, since trust and stored credentials are looked up by it.
// Text that is no absolute URI gives an empty string, which the callers take as a reason to keep
// the request from the program.
std::string host_of(const std::string& url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return {};
  return std::string(parsed->encoded_host_address());
}

// Hashes in one go through CNG. Every failure gives nullopt, and both handles are released on each
// path once they were opened.
std::optional<std::array<unsigned char, 32>> sha256(const std::vector<BYTE>& bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    return std::nullopt;
  std::optional<std::array<unsigned char, 32>> digest;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
    // Copied to the result only when both the data and the finish step succeed, so a half-made
    // digest never gets out.
    std::array<unsigned char, 32> out{};
    if (BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(bytes.data()),
                                      static_cast<ULONG>(bytes.size()), 0)) &&
        BCRYPT_SUCCESS(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0)))
      digest = out;
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return digest;
}

// Wording for the program's CertificateProblem. Statuses without a case of their own, among them
// CERTIFICATE_IS_INVALID, read "not trusted".
const char* error_text(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
      return "issued for another name";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
      return "expired";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
      return "revoked";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
      return "unusable";
    default:
      return "not trusted";
  }
}

// Takes the getter as a member pointer so that both ends of the validity period share the failure
// path: NAN, which certificate_date() turns into "unknown".
double read_date(ICoreWebView2Certificate* certificate,
                 HRESULT (STDMETHODCALLTYPE ICoreWebView2Certificate::*getter)(double*)) {
  double value = NAN;
  if (FAILED((certificate->*getter)(&value))) return NAN;
  return value;
}

}  // namespace

// Decodes the PEM text to DER, hashes that and writes the 32 bytes as upper-case hex pairs with
// colons between them, 95 characters in all. The user's trust is compared as this text, so its
// form must stay the same here and wherever the program hands it back.
std::optional<std::string> pem_fingerprint(std::wstring_view pem) {
  // The first call only asks for the decoded size; the second, below, fills the buffer.
  DWORD size = 0;
  if (pem.empty() ||
      !CryptStringToBinaryW(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr))
    return std::nullopt;
  std::vector<BYTE> der(size);
  if (size == 0 ||
      !CryptStringToBinaryW(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr))
    return std::nullopt;
  // The second call reports how many bytes it wrote; only those may go into the hash.
  der.resize(size);
  const auto digest = sha256(der);
  if (!digest) return std::nullopt;
  std::string out;
  for (const unsigned char byte : *digest) {
    // Room for a colon, two digits and the terminator. The first byte goes without the colon: 0x0A
    // then 0xFF gives "0A:FF".
    char pair[4];
    std::snprintf(pair, sizeof pair, out.empty() ? "%02X" : ":%02X", byte);
    out += pair;
  }
  return out;
}

std::string certificate_date(double seconds) {
  using namespace std::chrono;
  // Years 1 to 9999: what a certificate can say.
  if (!std::isfinite(seconds) || seconds < -62135596800.0 || seconds >= 253402300800.0)
    return "unknown";
  // The range check above has to come first: converting a NaN or a huge double to an integer is
  // undefined. Rounding down keeps fractions before 1970 in the right second, so -0.5 becomes -1.
  // The duration type is spelled out because the parameter hides its short name.
  const sys_seconds time{std::chrono::seconds(static_cast<std::int64_t>(std::floor(seconds)))};
  // Also rounds down, so the time of day is never negative: -1 is day -1 plus 86399 seconds,
  // 1969-12-31 23:59:59.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld UTC",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
                static_cast<long>(clock.minutes().count()),
                static_cast<long>(clock.seconds().count()));
  return text;
}

// For Basic realm="Panel" the first word has no '=', so the scheme is "basic" and the search goes
// on in the rest. For realm="Panel" alone the first word holds '=', so the scheme stays empty and
// the whole text is searched. Without a realm parameter the realm is empty.
Challenge parse_challenge(std::string_view challenge) {
  // Changes ASCII letters only, whatever the locale, and keeps the length, so that a position
  // found in the lowered copy is valid in the original too.
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  Challenge out;
  const auto space = challenge.find_first_of(" \t");
  const auto first = challenge.substr(0, space);
  // A first word with no '=' is the scheme; then the parameters follow.
  if (!first.empty() && first.find('=') == std::string_view::npos) {
    out.scheme = lower(first);
    challenge = space == std::string_view::npos ? std::string_view() : challenge.substr(space);
  }
  const std::string lowered = lower(challenge);
  std::size_t at = 0;
  while ((at = lowered.find("realm", at)) != std::string::npos) {
    // Guards against names that merely end in the word, such as "xrealm"; the '=' test below does
    // the same for longer ones, such as "realms".
    const bool word_start =
        at == 0 || lowered[at - 1] == ' ' || lowered[at - 1] == ',' || lowered[at - 1] == '\t';
    std::size_t value = at + 5;
    while (value < lowered.size() && (lowered[value] == ' ' || lowered[value] == '\t')) ++value;
    if (!word_start || value >= lowered.size() || lowered[value] != '=') {
      at += 5;
      continue;
    }
    ++value;
    while (value < challenge.size() && (challenge[value] == ' ' || challenge[value] == '\t'))
      ++value;
    if (value < challenge.size() && challenge[value] == '"') {
      // A backslash makes the next character literal, so a\"b is read as a"b. A missing closing
      // quote ends the realm at the end of the text. It is read from the original text, as a
      // realm's case matters.
      for (++value; value < challenge.size() && challenge[value] != '"'; ++value) {
        if (challenge[value] == '\\' && value + 1 < challenge.size()) ++value;
        out.realm += challenge[value];
      }
    } else {
      // With no separator after it the value runs to the end: substr() cuts the oversized count
      // down.
      const auto end = challenge.find_first_of(", \t", value);
      out.realm = std::string(challenge.substr(value, end - value));
    }
    return out;
  }
  return out;
}

Result<void> WebViewTrust::subscribe(const ComRef<ICoreWebView2>& webview,
                                     std::vector<std::function<void()>>& unsubscribe) {
  if (const auto webview14 = webview.query<ICoreWebView2_14>(IID_ICoreWebView2_14)) {
    // The handler captures this object, so what goes into `unsubscribe` has to run before the
    // object is destroyed.
    const auto handler = make_com<CertificateErrorHandler>(
        [this](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
          on_certificate_error(args);
          return S_OK;
        });
    EventRegistrationToken token{};
    if (const HRESULT result = webview14->add_ServerCertificateErrorDetected(handler.get(), &token);
        FAILED(result))
      return make_error(
          "the web view's ServerCertificateErrorDetected event could not be subscribed: " +
          windows::system_error_text(static_cast<std::uint32_t>(result)));
    // Added as soon as the event is subscribed: if the second subscription below fails, the caller
    // still has this one to undo.
    unsubscribe.push_back(
        [webview14, token] { webview14->remove_ServerCertificateErrorDetected(token); });
  }
  if (const auto webview10 = webview.query<ICoreWebView2_10>(IID_ICoreWebView2_10)) {
    const auto handler = make_com<AuthenticationHandler>(
        [this](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
          on_authentication(args);
          return S_OK;
        });
    EventRegistrationToken token{};
    if (const HRESULT result = webview10->add_BasicAuthenticationRequested(handler.get(), &token);
        FAILED(result))
      return make_error(
          "the web view's BasicAuthenticationRequested event could not be subscribed: " +
          windows::system_error_text(static_cast<std::uint32_t>(result)));
    unsubscribe.push_back(
        [webview10, token] { webview10->remove_BasicAuthenticationRequested(token); });
  }
  return {};
}

void WebViewTrust::on_certificate_error(
    ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
  const std::string url =
      narrow(read_text([&](LPWSTR* value) { return args->get_RequestUri(value); }));
  ComRef<ICoreWebView2Certificate> certificate;
  // Returning without put_Action() leaves the error to the engine's default handling; the other
  // early returns below that set no action rely on this too.
  if (FAILED(args->get_ServerCertificate(certificate.put())) || !certificate) return;
  const auto fingerprint =
      pem_fingerprint(read_text([&](LPWSTR* value) { return certificate->ToPemEncoding(value); }));
  if (!fingerprint) return;
  const std::string host = host_of(url);
  // The very certificate the user trusts for this host, wherever it is met
  // (the engine then keeps the decision for the host for the session).
  if (m_trusted.contains(std::pair(host, *fingerprint))) {
    args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW);
    return;
  }
  // The engine raises this for frames and subresources too: they fail as
  // it fails them, without a question.
  if (host.empty() || url != m_top_level_url || !m_events.on_certificate_error) return;
  CertificateProblem problem;
  problem.url = url;
  problem.host = host;
  problem.certificate.subject =
      narrow(read_text([&](LPWSTR* value) { return certificate->get_Subject(value); }));
  problem.certificate.issuer =
      narrow(read_text([&](LPWSTR* value) { return certificate->get_Issuer(value); }));
  problem.certificate.not_before =
      certificate_date(read_date(certificate.get(), &ICoreWebView2Certificate::get_ValidFrom));
  problem.certificate.not_after =
      certificate_date(read_date(certificate.get(), &ICoreWebView2Certificate::get_ValidTo));
  problem.certificate.fingerprint = *fingerprint;
  // Stands if the status can't be read; the program then gets "not trusted".
  auto status = COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID;
  args->get_ErrorStatus(&status);
  problem.errors = error_text(status);
  // Set before the program is called, so that it may call trust_certificate() from inside its
  // handler.
  m_reported = {host, *fingerprint};
  if (m_events.on_certificate_error(problem)) {
    m_certificate_taken = true;
    args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
  }
}

// Accepts only the pair reported last, so the program can't trust a certificate that was never
// shown to it, or one that a later report replaced. The host check matters before the first
// report, when m_reported holds two empty strings. Nothing is reloaded here: the pair counts when
// the engine next raises the error.
bool WebViewTrust::trust_certificate(std::string_view host, std::string_view fingerprint) {
  if (host.empty() || host != m_reported.first || fingerprint != m_reported.second) return false;
  m_trusted.emplace(m_reported);
  return true;
}

// One request for authentication, answered through this object alone; a
// request dropped unanswered is cancelled, so that its deferral never
// keeps the engine waiting.
class WebViewTrust::Reply final : public SignInReply {
 public:
  Reply(WebViewTrust& trust, ComRef<ICoreWebView2BasicAuthenticationRequestedEventArgs> args,
        ComRef<ICoreWebView2Deferral> deferral, std::string host, std::string realm)
      : m_trust(&trust),
        m_args(std::move(args)),
        m_deferral(std::move(deferral)),
        m_host(std::move(host)),
        m_realm(std::move(realm)) {}
  ~Reply() override {
    if (waiting()) complete(std::nullopt, false);
  }

  // The engine's own handling takes the request.
  void leave_to_engine() {
    // A deferral completed with neither a response nor a cancel gives the request its default
    // handling.
    release();
    m_deferral->Complete();
  }
  // The request is over unanswered: cancelled, and the program hears of it.
  void give_up() {
    if (!waiting()) return;
    complete(std::nullopt, false);
    given_up();
  }
  // The web view closes: cancelled, without a word to the program.
  void detach() {
    if (waiting()) {
      release();
      complete(std::nullopt, false);
    }
    // The program shares ownership of the reply and may keep it longer than the WebViewTrust
    // lives, so the pointer must not stay behind.
    m_trust = nullptr;
  }

 private:
  void send_stored() override {
    // Not marked to be remembered, since these come from the store already. With nothing stored,
    // or the web view closed, the request is cancelled.
    complete(m_trust != nullptr ? m_trust->m_credentials.read(m_host, m_realm) : std::nullopt,
             false);
  }
  void send(std::optional<SignInAnswer> given) override {
    if (!given) {
      complete(std::nullopt, false);
      return;
    }
    complete(StoredCredentials{std::move(given->user), std::move(given->password)},
             given->remember);
  }
  // Sends `credentials` to the engine's request, or cancels it.
  void complete(const std::optional<StoredCredentials>& credentials, bool remember) {
    // Stays false unless both name and password were accepted by the response; a request filled in
    // halfway is cancelled.
    bool sent = false;
    if (credentials && m_trust != nullptr) {
      ComRef<ICoreWebView2BasicAuthenticationResponse> response;
      if (SUCCEEDED(m_args->get_Response(response.put())) && response) {
        const auto user = widen(credentials->user);
        auto password = widen(credentials->password);
        sent = SUCCEEDED(response->put_UserName(user.c_str())) &&
               SUCCEEDED(response->put_Password(password.c_str()));
        // Overwrites the wide copy of the password before its memory is given back.
        SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
      }
    }
    if (sent) {
      // Host and realm are noted even when nothing is to be remembered, because
      // on_authentication() needs them to recognise a refusal. The credentials themselves are kept
      // only for document_started() to store.
      m_trust->m_sent =
          Sent{m_host, m_realm, remember ? credentials : std::optional<StoredCredentials>()};
    } else {
      m_args->put_Cancel(TRUE);
    }
    m_deferral->Complete();
  }

  WebViewTrust* m_trust;  // none once the web view closed
  // Held together with the deferral so that the answer can be given after the event handler has
  // returned.
  ComRef<ICoreWebView2BasicAuthenticationRequestedEventArgs> m_args;
  ComRef<ICoreWebView2Deferral> m_deferral;
  std::string m_host;
  std::string m_realm;
};

void WebViewTrust::on_authentication(ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
  const std::string url = narrow(read_text([&](LPWSTR* value) { return args->get_Uri(value); }));
  // Proxies (whose address this is), frames and subresources, NTLM and
  // Negotiate: the engine's own handling.
  if (url.empty() || url != m_top_level_url || !m_events.on_sign_in) return;
  const Challenge challenge =
      parse_challenge(narrow(read_text([&](LPWSTR* value) { return args->get_Challenge(value); })));
  if (!challenge.scheme.empty() && challenge.scheme != "basic" && challenge.scheme != "digest")
    return;
  SignInRequest request;
  request.host = host_of(url);
  request.realm = challenge.realm;
  if (request.host.empty()) return;
  // Example: credentials went out for host "a" and realm "Panel", and the same pair is asked for
  // before a document loads, so the request is marked refused. Another realm on that host is a
  // fresh question.
  request.refused = m_sent && m_sent->host == request.host && m_sent->realm == request.realm;
  // Whatever was sent before is dropped here, so credentials that were turned down are not written
  // to the store by a later document_started().
  m_sent.reset();
  if (const auto stored = m_credentials.read(request.host, request.realm))
    request.stored_user = stored->user;
  request.can_remember = m_credentials.can_write();

  // The top-level load asks again: a request of it still waiting is over.
  give_up_waiting();
  ComRef<ICoreWebView2Deferral> deferral;
  // Without a deferral the answer could not wait for the program, so the engine handles the
  // request.
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return;
  const auto reply =
      std::make_shared<Reply>(*this, ComRef(args), deferral, request.host, request.realm);
  // Registered before the program is called, so that a close() or a new document during that call
  // reaches it. The list holds weak pointers: once the program drops the reply, the destructor can
  // cancel it.
  m_replies.push_back(reply);
  // The program may answer before it returns.
  if (!m_events.on_sign_in(request, reply)) reply->leave_to_engine();
}

void WebViewTrust::give_up_waiting() {
  // The list is emptied before the loop, as give_up() tells the program, whose code may come back
  // here and change m_replies.
  for (const auto& held : std::exchange(m_replies, {}))
    if (const auto reply = held.lock()) reply->give_up();
}

void WebViewTrust::document_started() {
  // Event URLs are compared with this one, so from here on requests made by the loaded page, even
  // for its own address, stay with the engine.
  m_top_level_url.clear();
  // What the page before asked to sign in for went with it.
  give_up_waiting();
  // The server took what was sent: only now is it worth remembering.
  if (auto sent = std::exchange(m_sent, std::nullopt); sent && sent->remember)
    m_credentials.write(sent->host, sent->realm, *sent->remember);
}

void WebViewTrust::close() {
  for (const auto& held : std::exchange(m_replies, {}))
    if (const auto reply = held.lock()) reply->detach();
  // The load never finished, so credentials waiting to be remembered are dropped unsaved.
  m_sent.reset();
}

}  // namespace kestor::win32
