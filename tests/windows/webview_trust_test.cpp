// SPDX-License-Identifier: MIT
// Untrusted certificates and sign-ins in the WebView2 glue
// (shell/win32/webview_trust.cpp) against test doubles of the engine's
// objects, and the Windows Credential Manager under wine.
#include <windows.h>

#include <wincred.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recovery_fakes.hpp"
#include "shell/engine/certificate_trust.hpp"
#include "shell/win32/credential_store.hpp"
#include "shell/win32/webview_glue.hpp"
#include "shell/win32/webview_trust.hpp"
#include "webview2_fakes.hpp"

namespace kestor::win32 {
namespace {

using test::FakeController;
using test::FakeEnvironment;
using test::FakeNavigationArgs;
using test::FakeNavigationCompletedArgs;
using test::FakeWebView;
using test::hand_out;

// An arbitrary value; no window exists behind it.
const HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5150));
constexpr const char* panel = "https://panel.kestor.test/panel";
constexpr const wchar_t* panel_w = L"https://panel.kestor.test/panel";
constexpr const char* panel_host = "panel.kestor.test";
// The key under which FakeCredentials keeps the panel's sign-in: host first, then realm.
const std::pair<std::string, std::string> panel_realm{panel_host, "Panel"};

// Two self-signed certificates for panel.kestor.test, and their SHA-256
// fingerprints as `openssl x509 -fingerprint -sha256` gives them.
constexpr const wchar_t* pem_a =
    L"-----BEGIN CERTIFICATE-----\n"
    L"MIIBjjCCATOgAwIBAgIUAhp8wMeGQ02rGTfOvLQMC8A0qgMwCgYIKoZIzj0EAwIw\n"
    L"HDEaMBgGA1UEAwwRcGFuZWwua2VzdG9yLnRlc3QwHhcNMjYxMjE1MjIzNzEzWhcN\n"
    L"MzYxMjEyMjIzNzEzWjAcMRowGAYDVQQDDBFwYW5lbC5rZXN0b3IudGVzdDBZMBMG\n"
    L"ByqGSM49AgEGCCqGSM49AwEHA0IABGEVBHdZReNYGndUGbiHhFn42y/mJ8BYGaJz\n"
    L"T55ah8OtEoTChqQP6ldbNTg+zK7qXPE80G5q71uiDnxNLLiihkujUzBRMB0GA1Ud\n"
    L"DgQWBBTqoB4j90IFOJQt36OAtUFpdcw2hjAfBgNVHSMEGDAWgBTqoB4j90IFOJQt\n"
    L"36OAtUFpdcw2hjAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0kAMEYCIQC9\n"
    L"4pmg44RoMhUmsIiEK25IF4ItrS1YZXK/jBCde2fG8gIhAIkPukjjp5Z7glwDBXha\n"
    L"PZfXc7snytnaLYdWvmmF+qrZ\n"
    L"-----END CERTIFICATE-----\n";
// Belongs to pem_a and has to be replaced together with it. Both certificates are for the same
// host, so it is the fingerprint that lets the glue tell them apart.
constexpr const char* fingerprint_a =
    "CA:71:9D:13:A5:4E:05:79:53:6B:C5:24:DF:31:14:34:6D:00:65:91:DF:D8:5B:59:06:0F:E2:2E:E5:EA:C1:"
    "7D";
constexpr const wchar_t* pem_b =
    L"-----BEGIN CERTIFICATE-----\n"
    L"MIIBjjCCATOgAwIBAgIUIBA6bdmUNHxGuvwJfA39XEyx948wCgYIKoZIzj0EAwIw\n"
    L"HDEaMBgGA1UEAwwRcGFuZWwua2VzdG9yLnRlc3QwHhcNMjYxMjE1MjIzNzEzWhcN\n"
    L"MzYxMjEyMjIzNzEzWjAcMRowGAYDVQQDDBFwYW5lbC5rZXN0b3IudGVzdDBZMBMG\n"
    L"ByqGSM49AgEGCCqGSM49AwEHA0IABPrdOUUIsE5BW3W/Gli3jvGzrBIwJ9qQ3+oH\n"
    L"M4SuyswflUTSDLddPW7x5JtFW6fTXZMNoK5VEGt9P9q4Xd+HWoyjUzBRMB0GA1Ud\n"
    L"DgQWBBTyD+ZhaYUEh+XQg/m+8gTXMAh6BDAfBgNVHSMEGDAWgBTyD+ZhaYUEh+XQ\n"
    L"g/m+8gTXMAh6BDAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0kAMEYCIQDZ\n"
    L"LKtCISirrV91RhNBsuLUN33bzNqraBRtEuXLoAbYLQIhAIuElrwoBN5SUg53kff/\n"
    L"1mZFiZqjszAL9B3f9VwqfwBv\n"
    L"-----END CERTIFICATE-----\n";
constexpr const char* fingerprint_b =
    "1B:90:69:9C:D0:5A:29:81:99:37:52:AD:FF:13:18:DB:A2:3C:06:BB:E4:03:33:C3:54:AE:18:20:52:6C:EE:"
    "A7";

// The names and dates are set apart from the PEM text, so a test can change what is displayed
// without needing another certificate. The fingerprint comes from the PEM alone.
class FakeCertificate final : public test::ComFake<ICoreWebView2Certificate> {
 public:
  std::wstring pem;
  std::wstring subject = L"CN=panel.kestor.test";
  std::wstring issuer = L"CN=Private CA";
  HRESULT STDMETHODCALLTYPE get_Subject(LPWSTR* value) override { return hand_out(subject, value); }
  HRESULT STDMETHODCALLTYPE get_Issuer(LPWSTR* value) override { return hand_out(issuer, value); }
  // Seconds since 1970 as a double. This value has to read as 2026-12-15 22:37:13 UTC in the
  // report.
  HRESULT STDMETHODCALLTYPE get_ValidFrom(double* value) override {
    *value = 1797374233.0;
    return S_OK;
  }
  // This is 2 to the power of 31, one more than a signed 32-bit count can hold, so a conversion
  // through such a type would not give the expected 2038-01-19 03:14:08 UTC.
  HRESULT STDMETHODCALLTYPE get_ValidTo(double* value) override {
    *value = 2147483648.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ToPemEncoding(LPWSTR* value) override { return hand_out(pem, value); }
};

// Stands for one certificate error event. The glue's decision is whatever it last passed to
// put_Action.
class FakeCertificateArgs final
    : public test::ComFake<ICoreWebView2ServerCertificateErrorDetectedEventArgs> {
 public:
  FakeCertificateArgs(std::wstring uri, std::wstring pem) : uri(std::move(uri)) {
    certificate->pem = std::move(pem);
  }
  std::wstring uri;
  ComRef<FakeCertificate> certificate = make_com<FakeCertificate>();
  // Reported to the program as the word "expired".
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED;
  // Starts as the engine's default, so a handler that leaves the event alone and one that sets the
  // default explicitly look the same to the tests.
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action =
      COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;

  HRESULT STDMETHODCALLTYPE get_ErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    *value = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* value) override { return hand_out(uri, value); }
  // A COM getter gives the caller a reference of its own. The temporary ComRef adds that reference
  // and detach() hands it over, while the member keeps the one it had. The getters for the
  // response and the deferral below work in the same way.
  HRESULT STDMETHODCALLTYPE get_ServerCertificate(ICoreWebView2Certificate** value) override {
    *value = ComRef<ICoreWebView2Certificate>(certificate).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION value) override {
    action = value;
    return S_OK;
  }
};

class FakeResponse final : public test::ComFake<ICoreWebView2BasicAuthenticationResponse> {
 public:
  // Optional, so that a value that was not set can be told from an empty one: a cancelled request
  // must leave both unset.
  std::optional<std::string> user, password;
  HRESULT STDMETHODCALLTYPE put_UserName(LPCWSTR value) override {
    user = test::utf8(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Password(LPCWSTR value) override {
    password = test::utf8(value);
    return S_OK;
  }
};

// Stands for one sign-in request. A deferral lets the handler return while the request stays open;
// completing it lets the engine go on with whatever was put in the response or the cancel flag.
class FakeAuthenticationArgs final
    : public test::ComFake<ICoreWebView2BasicAuthenticationRequestedEventArgs> {
 public:
  FakeAuthenticationArgs(std::wstring uri, std::wstring challenge)
      : uri(std::move(uri)), challenge(std::move(challenge)) {}
  std::wstring uri;
  std::wstring challenge;
  ComRef<FakeResponse> response = make_com<FakeResponse>();
  ComRef<test::FakeDeferral> deferral = make_com<test::FakeDeferral>();
  // Each call hands out the same deferral object, so a second one could not be seen from the
  // object itself. The count lets answered() insist on exactly one taken and one completed.
  int deferrals = 0;
  bool cancel = false;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return hand_out(uri, value); }
  HRESULT STDMETHODCALLTYPE get_Challenge(LPWSTR* value) override {
    return hand_out(challenge, value);
  }
  HRESULT STDMETHODCALLTYPE
  get_Response(ICoreWebView2BasicAuthenticationResponse** value) override {
    *value = ComRef<ICoreWebView2BasicAuthenticationResponse>(response).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    // BOOL is an integer type, so anything other than zero counts as true.
    cancel = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
    ++deferrals;
    *value = ComRef<ICoreWebView2Deferral>(deferral).detach();
    return S_OK;
  }
  // Answered: completed once, with credentials or cancelled.
  bool answered() const { return deferrals == 1 && deferral->completed == 1; }
};

// Keeps sign-ins in memory under host and realm. Tests seed or inspect the map directly; the write
// counter tells a save made by the glue from an entry the test put there.
class FakeCredentials final : public CredentialStore {
 public:
  std::map<std::pair<std::string, std::string>, StoredCredentials> kept;
  int writes = 0;
  std::optional<StoredCredentials> read(std::string_view host, std::string_view realm) override {
    const auto found = kept.find({std::string(host), std::string(realm)});
    if (found == kept.end()) return std::nullopt;
    return found->second;
  }
  bool write(std::string_view host, std::string_view realm,
             const StoredCredentials& credentials) override {
    ++writes;
    kept[{std::string(host), std::string(realm)}] = credentials;
    return true;
  }
};

// Plays both sides of the glue: the engine through the fakes, and the program through callbacks
// that record each question and answer it as the flags say. Tests change the flags between events
// to change the program's behaviour.
class WebViewTrustGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    WebViewEvents events;
    events.run_on_ui = [](std::function<void()> task) { task(); };
    events.on_certificate_error = [this](const CertificateProblem& problem) {
      problems.push_back(problem);
      // True means the program takes over the question, and the glue cancels the load; false
      // leaves the decision to the engine.
      return see_to_certificates;
    };
    // Records the request first, then may answer inside the callback, and then may hand the reply
    // to the queue. The reply is copied into replies before it is moved into the queue, so a test
    // can still reach it there.
    events.on_sign_in = [this](const SignInRequest& request, std::shared_ptr<SignInReply> reply) {
      requests.push_back(request);
      replies.push_back(reply);
      if (answer_at_once) answer_at_once(*reply);
      if (queue && see_to_sign_ins) queue->add(request, std::move(reply));
      return see_to_sign_ins;
    };
    auto store = std::make_unique<FakeCredentials>();
    // The raw pointer is taken before the store is moved away, so tests can look inside it. It
    // does not own the store and is usable only while the new owner keeps it alive.
    credentials = store.get();
    manifest::WindowConfig config;
    config.label = "main";
    WebViewSetup setup;
    setup.url = panel;
    auto made = create_webview_with(test::fake_loader(request, environment), parent, config, setup,
                                    std::move(events), std::move(store));
    test::run_deferred();
    ASSERT_TRUE(made) << made.error_text();
    host = std::move(*made);
    // Leaves the panel's top-level load in progress. The certificate and sign-in tests rely on
    // this, since outside such a load the same address counts as a subresource.
    navigate(panel_w);
  }
  void TearDown() override { test::run_deferred(); }

  // The top-level document's navigation to `url` starts (as the shell's
  // first load, to the panel, does in SetUp).
  void navigate(const std::wstring& url) {
    const auto args = make_com<FakeNavigationArgs>();
    args->uri = url;
    webview->navigation_starting(args.get());
  }
  // Fires the event and returns its arguments, so the caller can read the action the glue chose.
  // It starts no navigation: whether the event belongs to the top-level document depends on what
  // the test did before.
  ComRef<FakeCertificateArgs> certificate_error(const std::wstring& url, const wchar_t* pem) {
    auto args = make_com<FakeCertificateArgs>(url, pem);
    webview->certificate_error(args.get());
    return args;
  }
  // The engine commits its own page about the top-level load and ends it
  // with `status`.
  void fail_with_engine_page(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    webview->new_document(panel_w, true);
    const auto completed = make_com<FakeNavigationCompletedArgs>();
    completed->status = status;
    webview->navigation_completed(completed.get());
  }
  // Returns as soon as the handler does, possibly with the request still open. The test then
  // answers through replies.back() and checks the outcome on the returned arguments.
  ComRef<FakeAuthenticationArgs> authenticate(const std::wstring& url,
                                              const std::wstring& challenge) {
    auto args = make_com<FakeAuthenticationArgs>(url, challenge);
    webview->authentication_requested(args.get());
    return args;
  }

  ComRef<FakeWebView> webview = make_com<FakeWebView>();
  ComRef<FakeController> controller = make_com<FakeController>(webview);
  ComRef<FakeEnvironment> environment = make_com<FakeEnvironment>(controller);
  test::EnvironmentRequest request;
  // Declared after the fakes, so it is destroyed before them.
  std::unique_ptr<WebViewHost> host;
  FakeCredentials* credentials = nullptr;
  std::vector<CertificateProblem> problems;
  std::vector<SignInRequest> requests;
  std::vector<std::shared_ptr<SignInReply>> replies;
  bool see_to_certificates = true;
  bool see_to_sign_ins = true;
  // When set, it answers the request before on_sign_in returns, which is the case where the reply
  // comes earlier than the program's yes or no.
  std::function<void(SignInReply&)> answer_at_once;
  // The program's queue of sign-in dialogs, when a case sets one.
  std::unique_ptr<SignInQueue> queue;
};

TEST(CertificateText, FingerprintsDatesAndChallenges) {
  EXPECT_EQ(pem_fingerprint(pem_a), fingerprint_a);
  EXPECT_EQ(pem_fingerprint(pem_b), fingerprint_b);
  // Text with no certificate in it, or with a body that is not base64, gives no fingerprint at all
  // and not the hash of something empty or partial.
  EXPECT_EQ(pem_fingerprint(L""), std::nullopt);
  EXPECT_EQ(pem_fingerprint(L"-----BEGIN CERTIFICATE-----\n!!\n-----END CERTIFICATE-----\n"),
            std::nullopt);

  // The half second is dropped, so 2147483648.5 reads as 03:14:08. A time before 1970 still counts
  // backwards correctly, while NaN and 1e300 have no calendar date and must be caught before they
  // are converted to an integer.
  const struct {
    double seconds;
    const char* text;
  } dates[] = {
      {0.0, "1970-01-01 00:00:00 UTC"},
      {1797374233.0, "2026-12-15 22:37:13 UTC"},
      {2147483648.5, "2038-01-19 03:14:08 UTC"},
      {-1.0, "1969-12-31 23:59:59 UTC"},
      {NAN, "unknown"},
      {1e300, "unknown"},
  };
  for (const auto& date : dates) EXPECT_EQ(certificate_date(date.seconds), date.text);

  // Schemes come back in lower case and parameter names match in any case, so Realm= is found
  // after charset=. The name has to match as a whole: nonrealm= gives no realm. Quoted values lose
  // their quotes and escapes, and a bare value ends at the comma. With no scheme word in front,
  // the scheme is empty and the realm is still read.
  const struct {
    const char* challenge;
    const char* scheme;
    const char* realm;
  } challenges[] = {
      {"Basic realm=\"Panel\"", "basic", "Panel"},
      {"Basic charset=\"UTF-8\", Realm=\"Admin area\"", "basic", "Admin area"},
      {"Digest realm=\"say \\\"hi\\\"\", nonce=\"1f\", qop=\"auth\"", "digest", "say \"hi\""},
      {"Digest nonce=\"1f\", realm=plain, qop=auth", "digest", "plain"},
      {"Basic nonrealm=\"x\"", "basic", ""},
      {"NTLM", "ntlm", ""},
      {"realm=\"Panel\"", "", "Panel"},
      {"Negotiate", "negotiate", ""},
      {"", "", ""},
  };
  for (const auto& c : challenges) {
    const auto parsed = parse_challenge(c.challenge);
    EXPECT_EQ(parsed.scheme, c.scheme) << c.challenge;
    EXPECT_EQ(parsed.realm, c.realm) << c.challenge;
  }
}

// Follows a reported error from the event through to the visibility of the engine's page, first
// with a program that deals with it and then with one that does not.
TEST_F(WebViewTrustGlue, TheTopLevelDocumentsCertificateErrorIsReportedAndItsLoadCancelled) {
  const auto args = certificate_error(panel_w, pem_a);
  ASSERT_EQ(problems.size(), 1u);
  const auto& problem = problems[0];
  EXPECT_EQ(problem.url, panel);
  EXPECT_EQ(problem.host, panel_host);
  EXPECT_EQ(problem.certificate.subject, "CN=panel.kestor.test");
  EXPECT_EQ(problem.certificate.issuer, "CN=Private CA");
  EXPECT_EQ(problem.certificate.not_before, "2026-12-15 22:37:13 UTC");
  EXPECT_EQ(problem.certificate.not_after, "2038-01-19 03:14:08 UTC");
  EXPECT_EQ(problem.certificate.fingerprint, fingerprint_a);
  EXPECT_EQ(problem.errors, "expired");
  EXPECT_EQ(args->action, COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
  // The streamed front() is evaluated only when the expectation fails, so it does not touch an
  // empty list.
  EXPECT_TRUE(args->unexpected().empty()) << args->unexpected().front();

  // The engine's page about the cancelled load stays out of sight while the
  // program asks; the next page is shown.
  fail_with_engine_page(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID);
  EXPECT_EQ(controller->visible, false);
  // An ordinary commit ends the hiding, as it does after a failed load.
  webview->new_document(panel_w);
  EXPECT_EQ(controller->visible, true);

  // A program that does not see to it leaves the engine's default, and the
  // engine's page shows.
  see_to_certificates = false;
  // The commit above ended the earlier load, so a new one has to start before an error at this
  // address counts as the document's again.
  navigate(panel_w);
  EXPECT_EQ(certificate_error(panel_w, pem_a)->action,
            COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT);
  // The program was asked again about the same certificate, because cancelling the first load did
  // not settle whether to trust it.
  EXPECT_EQ(problems.size(), 2u);
  fail_with_engine_page(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID);
  EXPECT_EQ(controller->visible, true);
}

// The names come from the server's certificate and can hold anything, including characters that
// reorder or hide text. This follows them from the engine's UTF-16 to the text of both questions.
TEST_F(WebViewTrustGlue, TheServersNamesReachTheQuestionEscapedAndCut) {
  // UTF-16 as the engine hands it out: a right-to-left override, controls,
  // a zero-width space, a lone surrogate, and a name of 10 KB.
  auto args = make_com<FakeCertificateArgs>(panel_w, pem_a);
  // The surrogate is written as a hex escape because a universal character name may not name one.
  // A hex escape runs on for as long as hex digits follow; the x after D800 and the bracket after
  // 1b end theirs.
  args->certificate->subject = L"CN=panel.kestor.test, O=\u202Egpj.exe\x1b[2J\u200B\xD800x";
  args->certificate->issuer = L"CN=" + std::wstring(10 * 1024, L'\u00e9');
  webview->certificate_error(args.get());
  ASSERT_EQ(problems.size(), 1u);
  // Both the first question and the one about a changed certificate have to show the same cleaned
  // details.
  for (const auto& question : {CertificateTrust::first_question(problems[0]),
                               CertificateTrust::changed_question(problems[0], fingerprint_b)}) {
    const std::map<std::string, std::string> shown(question.details.begin(),
                                                   question.details.end());
    // The override, the escape character and the zero-width space appear as visible codes. The
    // lone surrogate has no valid UTF-8 form and becomes the replacement character.
    EXPECT_EQ(shown.at("Subject"),
              "CN=panel.kestor.test, O=\\u202Egpj.exe\\u001B[2J\\u200B\uFFFDx");
    // "CN=" and 252 letters make 255 characters, and the ellipsis brings the total to 256. The cut
    // counts characters and not bytes: each of these letters takes two bytes in UTF-8.
    std::string issuer = "CN=";
    for (int i = 0; i < 252; ++i) issuer += "\u00e9";
    EXPECT_EQ(shown.at("Issuer"), issuer + "\u2026");
    EXPECT_EQ(shown.at("SHA-256 fingerprint"), fingerprint_a);
  }
}

// Only the top-level document's own error may raise a question; the rest gets the engine's
// default. The frame's start must not replace the panel as the load in progress.
TEST_F(WebViewTrustGlue, FramesSubresourcesAndLoadedDocumentsNeverReachTheProgram) {
  // A frame's navigation, a subresource of the panel's own host and of
  // another host, while the panel's own load is in progress.
  const auto frame = make_com<FakeNavigationArgs>();
  frame->uri = L"https://frame.example/embed";
  webview->frame_navigation_starting(frame.get());
  for (const auto* url : {L"https://frame.example/embed", L"https://panel.kestor.test/app.js",
                          L"https://cdn.example/lib.js"}) {
    EXPECT_EQ(certificate_error(url, pem_a)->action,
              COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT)
        << test::utf8(url);
  }
  // Once the panel's document loads, the same address is a subresource.
  webview->new_document(panel_w);
  // The same address that was reported during the load is now left to the engine, so the address
  // alone does not decide; the load has to be in progress as well.
  EXPECT_EQ(certificate_error(panel_w, pem_a)->action,
            COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT);
  EXPECT_TRUE(problems.empty());
}

// Trust can be given only to a pair of host and fingerprint that was actually reported, and from
// then on it applies to that pair alone.
TEST_F(WebViewTrustGlue, TrustAllowsExactlyTheReportedHostAndFingerprint) {
  EXPECT_FALSE(host->trust_certificate(panel_host, fingerprint_a)) << "nothing reported yet";
  certificate_error(panel_w, pem_a);
  ASSERT_EQ(problems.size(), 1u);
  // Each refusal changes one half of the reported pair, so both halves have to be compared.
  // Neither attempt uses up the report: the correct pair is still accepted afterwards.
  EXPECT_FALSE(host->trust_certificate("other.kestor.test", fingerprint_a));
  EXPECT_FALSE(host->trust_certificate(panel_host, fingerprint_b));
  EXPECT_TRUE(host->trust_certificate(panel_host, fingerprint_a));

  const struct {
    const wchar_t* url;
    const wchar_t* pem;
    bool top_level;
    COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action;
    // A running total, so the rows depend on their order. It rises from 1 to 2 at the second
    // certificate and then stays there, which shows that the rows decided by trust or by the
    // engine ask nothing.
    std::size_t problems;  // reported so far
  } cases[] = {
      // The trusted pair, for the document and its subresources.
      {panel_w, pem_a, true, COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW, 1},
      {L"https://panel.kestor.test/app.js", pem_a, false,
       COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW, 1},
      // Another certificate of the panel's host: asked about again.
      {panel_w, pem_b, true, COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL, 2},
      // The trusted certificate on another host: the engine's default.
      {L"https://other.kestor.test/", pem_a, false,
       COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT, 2},
      // The host is what is trusted, whatever the port.
      {L"https://panel.kestor.test:8443/panel", pem_a, false,
       COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW, 2},
  };
  for (const auto& c : cases) {
    // Rows for the document need a load in progress. The others go out as they are, and their
    // addresses differ from the one being loaded.
    if (c.top_level) navigate(c.url);
    EXPECT_EQ(certificate_error(c.url, c.pem)->action, c.action) << test::utf8(c.url);
    EXPECT_EQ(problems.size(), c.problems) << test::utf8(c.url);
  }
  // The second certificate was reported, but not trusted.
  EXPECT_TRUE(host->trust_certificate(panel_host, fingerprint_b));
  // Refused although this pair was trusted earlier in the test: the answer is measured against the
  // latest report, which is now the second certificate.
  EXPECT_FALSE(host->trust_certificate(panel_host, fingerprint_a)) << "not the last reported";
}

// One load in which the server keeps asking. Each further request for the same realm means that
// the previous answer was turned down, and a password is saved only after a document loads with
// it.
TEST_F(WebViewTrustGlue, SignInWithStoredThenAskedThenRefusedThenCancelled) {
  credentials->kept[panel_realm] = {"ada", "old secret"};
  const auto stored = authenticate(panel_w, L"Basic realm=\"Panel\"");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].host, panel_host);
  EXPECT_EQ(requests[0].realm, "Panel");
  EXPECT_FALSE(requests[0].refused);
  EXPECT_EQ(requests[0].stored_user, "ada");
  EXPECT_TRUE(requests[0].can_remember);
  // The handler has returned but the engine is still held by the deferral.
  EXPECT_EQ(stored->deferral->completed, 0) << "waits for the program";
  // The program never sees the stored password: the request carries only the user name, and the
  // reply fills in both from the store.
  replies.back()->use_stored();
  EXPECT_TRUE(stored->answered());
  EXPECT_FALSE(stored->cancel);
  EXPECT_EQ(stored->response->user, "ada");
  EXPECT_EQ(stored->response->password, "old secret");

  // The server turns them down: the engine asks again for the same realm.
  const auto asked = authenticate(panel_w, L"Basic realm=\"Panel\"");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].refused);
  // The last field asks for the sign-in to be remembered. It is noted but not written yet, since
  // the server may still refuse it.
  replies.back()->answer(SignInAnswer{"ada", "new secret", true});
  EXPECT_TRUE(asked->answered());
  EXPECT_EQ(asked->response->password, "new secret");
  EXPECT_EQ(credentials->writes, 0) << "not before the server took them";

  const auto refused = authenticate(panel_w, L"Basic realm=\"Panel\"");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[2].refused);
  // No answer means the user gave up: the request is cancelled and no user name is set.
  replies.back()->answer(std::nullopt);
  EXPECT_TRUE(refused->answered());
  EXPECT_TRUE(refused->cancel);
  EXPECT_FALSE(refused->response->user);
  // The server's own page for the refusal loads: nothing was accepted.
  webview->new_document(panel_w);
  // The "new secret" sign-in was to be remembered but was then refused, so this commit must not
  // save it, and the older entry stays as it was.
  EXPECT_EQ(credentials->writes, 0);
  EXPECT_EQ(credentials->kept[panel_realm].password, "old secret");
}

// A document that commits after an answer is the sign that the server accepted it; only then is a
// sign-in that was to be remembered written.
TEST_F(WebViewTrustGlue, RememberedCredentialsAreKeptOnceTheServerTakesThem) {
  // The order matters. The row that saves nothing comes first, so neither row finds a stored user
  // when it asks; the other way round, the second row would find bob.
  const struct {
    bool remember;
    int writes;
  } cases[] = {{false, 0}, {true, 1}};
  for (const auto& c : cases) {
    // Starts a new load, so that the request for the same realm is not taken for a refusal of the
    // previous row's answer.
    navigate(panel_w);
    const auto args = authenticate(panel_w, L"Digest realm=\"Panel\", nonce=\"1\"");
    ASSERT_FALSE(requests.empty());
    EXPECT_FALSE(requests.back().refused) << "a new load, not a refusal";
    EXPECT_FALSE(requests.back().stored_user);
    replies.back()->answer(SignInAnswer{"bob", "pw", c.remember});
    EXPECT_TRUE(args->answered());
    webview->new_document(panel_w);
    EXPECT_EQ(credentials->writes, c.writes) << c.remember;
  }
  EXPECT_EQ(credentials->kept[panel_realm].user, "bob");
  EXPECT_EQ(credentials->kept[panel_realm].password, "pw");
}

// Requests the glue does not handle must be left untouched, with no deferral and no cancel, so
// that the engine can deal with them. The second half covers the ways a handled request can end.
TEST_F(WebViewTrustGlue, OnlyTheTopLevelDocumentsBasicOrDigestRequestReachesTheProgram) {
  const struct {
    const wchar_t* url;
    const wchar_t* challenge;
  } left_to_engine[] = {
      {L"https://panel.kestor.test/app.js", L"Basic realm=\"Panel\""},  // a subresource
      {L"http://proxy.example:3128/", L"Basic realm=\"Proxy\""},        // a proxy's
      {panel_w, L"NTLM"},
      {panel_w, L"Negotiate"},
  };
  for (const auto& c : left_to_engine) {
    const auto args = authenticate(c.url, c.challenge);
    // A deferral that was taken and not completed would hold the engine up, so none may be taken
    // here.
    EXPECT_EQ(args->deferrals, 0) << test::utf8(c.challenge);
    EXPECT_FALSE(args->cancel);
  }
  EXPECT_TRUE(requests.empty());

  // A program that does not see to it: the engine goes on at once.
  see_to_sign_ins = false;
  const auto declined = authenticate(panel_w, L"Basic realm=\"Panel\"");
  EXPECT_EQ(requests.size(), 1u);
  // Accepts either way of declining: taking no deferral, or taking one and completing it before
  // the handler returns. What must not happen is one left open.
  EXPECT_EQ(declined->deferral->completed, declined->deferrals);
  EXPECT_FALSE(declined->cancel);

  // The program answering before it returns, and a request left waiting
  // when the web view closes.
  see_to_sign_ins = true;
  credentials->kept[panel_realm] = {"ada", "secret"};
  answer_at_once = [](SignInReply& reply) { reply.use_stored(); };
  const auto at_once = authenticate(panel_w, L"Basic realm=\"Panel\"");
  // The reply came while the callback was still running. It must complete the deferral exactly
  // once, and the callback's return value must not complete it a second time.
  EXPECT_TRUE(at_once->answered());
  EXPECT_EQ(at_once->response->user, "ada");
  answer_at_once = nullptr;
  const auto waiting = authenticate(panel_w, L"Basic realm=\"Panel\"");
  // No navigation lies between this request and the one just answered, so it counts as a refusal
  // of that answer.
  EXPECT_TRUE(requests.back().refused);
  // Closing has to end the waiting request; otherwise its deferral would stay open with nobody
  // left to answer it.
  host->close();
  EXPECT_TRUE(waiting->answered());
  EXPECT_TRUE(waiting->cancel);
}

// Runs the glue together with the real SignInQueue, to check that an answer from a dialog that is
// no longer current cannot reach a later request.
TEST_F(WebViewTrustGlue, EachDialogsAnswerGoesToTheRequestItWasFor) {
  // The program's queue, with dialogs the case answers.
  std::vector<std::function<void(std::optional<SignInAnswer>)>> dialogs;
  std::vector<std::string> texts;
  int closed = 0;
  SignInQueue::Dialog dialog;
  // Stores each dialog's answer function and does not call it, so the test decides when each one
  // replies, even after its request has ended.
  dialog.ask = [&](SignInQuestion question,
                   std::function<void(std::optional<SignInAnswer>)> answer) {
    texts.push_back(question.text);
    dialogs.push_back(std::move(answer));
  };
  dialog.close = [&] { ++closed; };
  // From here on on_sign_in passes each reply to this queue, which opens the dialogs.
  queue = std::make_unique<SignInQueue>(std::move(dialog));

  const auto first = authenticate(panel_w, L"Basic realm=\"Realm 0\"");
  ASSERT_EQ(dialogs.size(), 1u);
  // The top-level load asks again, for another realm, while the first
  // dialog is up: the first request is over and its dialog closes.
  const auto second = authenticate(panel_w, L"Basic realm=\"Realm 6\"");
  EXPECT_TRUE(first->answered());
  EXPECT_TRUE(first->cancel);
  // One dialog was taken down, for the request that the new realm replaced.
  EXPECT_EQ(closed, 1);
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_NE(texts[1].find("Realm 6"), std::string::npos);
  // What the first dialog still sends goes nowhere: not to Realm 6.
  dialogs[0](SignInAnswer{"zero", "pw-0", false});
  // The late answer for Realm 0 neither completes the second request nor fills in its user name.
  EXPECT_EQ(second->deferral->completed, 0);
  EXPECT_FALSE(second->response->user);
  dialogs[1](SignInAnswer{"six", "pw-6", false});
  EXPECT_TRUE(second->answered());
  EXPECT_EQ(second->response->user, "six");
  EXPECT_EQ(second->response->password, "pw-6");
  // The first request was cancelled, and the answer that came later must not have written
  // credentials into it either.
  EXPECT_FALSE(first->response->user);

  // A request still waiting when a new document loads is over; one waiting
  // when the web view closes is cancelled, and the window's queue refuses
  // the answer nobody can send any more.
  const auto before_document = authenticate(panel_w, L"Basic realm=\"Realm 1\"");
  webview->new_document(panel_w);
  EXPECT_TRUE(before_document->answered());
  EXPECT_TRUE(before_document->cancel);
  // Two dialogs so far were closed without an answer, those for Realm 0 and Realm 1. The one for
  // Realm 6 was answered, so it is not counted.
  EXPECT_EQ(closed, 2);
  // The document above has loaded, so a new load is needed for the next request to count as the
  // top-level document's.
  navigate(panel_w);
  const auto at_close = authenticate(panel_w, L"Basic realm=\"Realm 2\"");
  // Realm 0, 6, 1 and 2 in turn, so the dialog still open has index 3.
  ASSERT_EQ(dialogs.size(), 4u);
  host->close();
  EXPECT_TRUE(at_close->answered());
  EXPECT_TRUE(at_close->cancel);
  dialogs[3](SignInAnswer{"two", "pw-2", false});
  EXPECT_FALSE(at_close->response->user);
  // Still one completion: closing ended the request, and neither the late answer nor closing the
  // queue may complete it again.
  EXPECT_EQ(at_close->deferral->completed, 1);
  queue->close();
  EXPECT_EQ(at_close->deferral->completed, 1);
}

// Goes through the real Credential Manager API, so it leaves entries behind unless they are
// deleted at the end.
TEST(WindowsCredentialStore, KeepsSignInsPerHostAndRealm) {
  const auto store = make_windows_credential_store();
  // The host and the realm are both part of the name, which keeps two realms on one host apart.
  // The text is pinned because a changed name would no longer find entries saved under the old
  // one.
  EXPECT_EQ(credential_target("panel.kestor.test", "Admin area"),
            L"com.kestor.webapp/sign-in/panel.kestor.test/Admin area");
  // The process id keeps this run's entries apart from those of another run on the same machine.
  const std::string host = "round-trip-" + std::to_string(GetCurrentProcessId()) + ".kestor.test";
  EXPECT_FALSE(store->read(host, "Panel"));
  ASSERT_TRUE(store->write(host, "Panel", {"ada", "s\u00e9cret \u2603"}));
  // An empty password is a valid sign-in and must be read back as an empty string, not as a
  // missing entry.
  ASSERT_TRUE(store->write(host, "Other", {"bob", ""}));
  // Writing to the same host and realm again replaces the entry. The accented letter and the
  // snowman check that text beyond ASCII survives the round trip.
  ASSERT_TRUE(store->write(host, "Panel", {"ada", "s\u00e9cret \u2603 2"}));
  const auto panel_sign_in = store->read(host, "Panel");
  ASSERT_TRUE(panel_sign_in);
  EXPECT_EQ(panel_sign_in->user, "ada");
  EXPECT_EQ(panel_sign_in->password, "s\u00e9cret \u2603 2");
  const auto other = store->read(host, "Other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->user, "bob");
  EXPECT_EQ(other->password, "");
  // The lookup needs the exact host; a longer name that ends in the same text finds nothing.
  EXPECT_FALSE(store->read("other-" + host, "Panel"));

  // Kept on this machine, as generic credentials under the program's name.
  PCREDENTIALW found = nullptr;
  // Reads the entry past the store, through the system API, to check properties that read() does
  // not return.
  ASSERT_TRUE(CredReadW(credential_target(host, "Panel").c_str(), CRED_TYPE_GENERIC, 0, &found));
  EXPECT_EQ(found->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  // CredReadW allocates the record, and it has to be released with CredFree.
  CredFree(found);
  // Entries kept for the local machine outlast this process, so both are removed by hand.
  for (const auto* realm : {"Panel", "Other"})
    CredDeleteW(credential_target(host, realm).c_str(), CRED_TYPE_GENERIC, 0);
}

}  // namespace
}  // namespace kestor::win32
