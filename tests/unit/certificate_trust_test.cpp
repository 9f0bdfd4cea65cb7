// SPDX-License-Identifier: MIT
#include "shell/engine/certificate_trust.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "shell/engine/system.hpp"
#include "shell/platform/posix/private_file.hpp"

namespace kestor {
namespace {

// Thirty-two two-digit pairs joined by colons, 32 * 2 + 31 = 95 characters, the shape of a SHA-256
// fingerprint. The first pair gets no colon before it.
const std::string fp_a = [] {
  std::string out;
  for (int i = 0; i < 32; ++i) out += (i ? ":" : "") + std::string("A1");
  return out;
}();
// Same length and form as fp_a but a different value, so a comparison of the two fails on the
// value alone.
const std::string fp_b = [] {
  std::string out;
  for (int i = 0; i < 32; ++i) out += (i ? ":" : "") + std::string("0F");
  return out;
}();
// All lower case, which matters: the parser test expects the same name with capitals to be
// refused.
constexpr const char* panel_host = "panel.kestor.test";

// The system's private files are the real ones; nothing else is asked.
class FileSystem final : public SystemServices {
 public:
  Result<void> open_url(std::string_view) override { return make_error("unused"); }
  Result<void> show_items(const std::filesystem::path&,
                          const std::vector<std::filesystem::path>&) override {
    return make_error("unused");
  }
  std::optional<std::filesystem::path> local_data_dir() const override { return std::nullopt; }
  std::vector<std::string> ui_languages() const override { return {}; }
  Result<DecodedImage> decode_image(std::span<const std::uint8_t>) const override {
    return make_error("unused");
  }
  Result<DecodedImage> decode_image_file(const std::filesystem::path&) const override {
    return make_error("unused");
  }
  Result<void> random_bytes(std::span<std::uint8_t>) const override { return make_error("unused"); }
  // This and the write below go to the real POSIX code, so the tests exercise actual mode bits,
  // ownership and links on disk.
  Result<std::optional<std::string>> read_private_file(
      const std::filesystem::path& path) const override {
    return posix::read_private_file(path);
  }
  Result<void> write_private_file(const std::filesystem::path& path,
                                  std::string_view text) const override {
    return posix::write_private_file(path, text);
  }
};

class CertificateTrustFile : public ::testing::Test {
 protected:
  CertificateTrustFile() {
    // The process id and the test's name keep test programs running at the same time, and the
    // tests within one, out of each other's directories.
    m_dir = std::filesystem::temp_directory_path() /
            ("kestor-trust-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before its destructor may have left a directory under the same process id;
    // its files must not leak into this test.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    // Only the path is set. Each test starts with no file there and creates it through write() or
    // remember().
    m_file = m_dir / std::string(CertificateTrust::file_name);
  }
  ~CertificateTrustFile() override { std::filesystem::remove_all(m_dir); }

  // The temporary stream closes at the end of its statement, so the text is on disk before the
  // mode changes. chmod sets the exact mode whatever the umask. A failed ASSERT here leaves only
  // this helper, and the calling test goes on.
  void write(const std::string& text, mode_t mode) {
    std::ofstream(m_file) << text;
    ASSERT_EQ(::chmod(m_file.c_str(), mode), 0);
  }

  std::filesystem::path m_dir;
  std::filesystem::path m_file;
  FileSystem m_system;
};

TEST(TrustedCertificates, ReadsWhatItWritesAndRejectsAnyMalformedLine) {
  TrustedCertificates store;
  store.trust(panel_host, fp_a);
  store.trust("10.0.0.7", fp_b);
  auto again = TrustedCertificates::parse(store.serialize());
  ASSERT_TRUE(again) << again.error_text();
  EXPECT_EQ(again->fingerprint_for(panel_host), fp_a);
  EXPECT_EQ(again->fingerprint_for("10.0.0.7"), fp_b);
  EXPECT_EQ(again->fingerprint_for("other.kestor.test"), std::nullopt);

  // Each entry breaks one rule of a "<host> <fingerprint>" line ended by a newline. substr(3)
  // drops the first "A1:" and leaves 31 pairs; substr(0, 94) plus "a" keeps the length at 95 and
  // makes the last pair "Aa", so only the case is wrong. The last entry has two valid lines,
  // refused because they name the same host.
  const std::string bad[] = {
      std::string(panel_host) + " " + fp_a,                        // no final newline
      std::string(panel_host) + "\n",                              // no fingerprint
      std::string(panel_host) + " " + fp_a.substr(3) + "\n",       // too short
      std::string(panel_host) + " " + fp_a.substr(0, 94) + "a\n",  // lower case
      std::string(panel_host) + " " + fp_a + " extra\n",           // a third field
      std::string("Panel.Kestor.Test ") + fp_a + "\n",             // not a host as read
      std::string(panel_host) + " " + fp_a + "\n" + panel_host + " " + fp_b + "\n",  // twice
  };
  for (const auto& text : bad) EXPECT_FALSE(TrustedCertificates::parse(text)) << text;
}

TEST_F(CertificateTrustFile, TrustsTheRememberedCertificateForThePanelsHostOnly) {
  {
    // The block ends this object before the next one is built, so what the second one knows can
    // only have come from the file.
    CertificateTrust trust(panel_host, m_file, m_system);
    EXPECT_EQ(trust.decide(panel_host, fp_a), TrustVerdict::ask);
    trust.remember(panel_host, fp_a);
    // Another host never gets an exception, not even from a mistaken call.
    trust.remember("other.kestor.test", fp_b);
  }
  struct stat info {};
  ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The next start.
  CertificateTrust trust(panel_host, m_file, m_system);
  // The fingerprint is held by reference, which is fine for fp_a and fp_b because they outlive the
  // table; a temporary string put here would need a copy.
  const struct {
    const char* host;
    const std::string& fingerprint;
    TrustVerdict verdict;
  } cases[] = {
      {panel_host, fp_a, TrustVerdict::accept},
      {panel_host, fp_b, TrustVerdict::warn_changed},
      {"other.kestor.test", fp_a, TrustVerdict::engine_decides},
      {"other.kestor.test", fp_b, TrustVerdict::engine_decides},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trust.decide(c.host, c.fingerprint), c.verdict) << c.host << " " << c.fingerprint;
  // Being shown fp_b above gave a warning but did not replace the remembered fp_a.
  EXPECT_EQ(trust.trusted_fingerprint(panel_host), fp_a);
}

TEST_F(CertificateTrustFile, AFileThatCannotBeTrustedItselfTrustsNothingAndSaysSo) {
  const std::string good = std::string(panel_host) + " " + fp_a + "\n";
  struct Case {
    const char* what;
    std::string text;
    mode_t mode;
    bool foreign;
  };
  std::vector<Case> cases = {
      {"corrupt", std::string(panel_host) + " not-a-fingerprint\n", 0600, false},
      {"readable by others", good, 0644, false},
      {"writable by the group", good, 0620, false},
  };
  // Only root can give a file to someone else.
  if (::geteuid() == 0) cases.push_back({"another user's", good, 0600, true});
  for (const auto& c : cases) {
    write(c.text, c.mode);
    if (c.foreign) {
      // The mode is still 0600 and the text is valid, so the owner is the only reason left to
      // refuse the file.
      ASSERT_EQ(::chown(m_file.c_str(), 65534, 65534), 0);
    }
    ::testing::internal::CaptureStderr();
    // The file is read during construction, which is why stderr is captured around this line and
    // not around decide().
    CertificateTrust trust(panel_host, m_file, m_system);
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(trust.decide(panel_host, fp_a), TrustVerdict::ask) << c.what;
    EXPECT_NE(said.find("kestor: ignoring the trusted certificates"), std::string::npos)
        << c.what << ": " << said;
    // One newline means one line of warning per refused file.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what << ": " << said;
    // write() truncates an existing file and keeps its owner. Without this removal the link check
    // below would start from a file owned by someone else and could be refused for that instead.
    std::filesystem::remove(m_file);
  }

  // A link in the file's place is not followed.
  write(good, 0600);
  // The target keeps valid text and mode 0600, so the link itself is the only thing to refuse.
  const auto target = m_dir / "elsewhere";
  std::filesystem::rename(m_file, target);
  std::filesystem::create_symlink(target, m_file);
  ::testing::internal::CaptureStderr();
  CertificateTrust linked(panel_host, m_file, m_system);
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(linked.decide(panel_host, fp_a), TrustVerdict::ask);

  // Missing is simply nothing trusted yet, without a word.
  std::filesystem::remove(m_file);
  ::testing::internal::CaptureStderr();
  CertificateTrust fresh(panel_host, m_file, m_system);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fresh.decide(panel_host, fp_a), TrustVerdict::ask);
  // Trusting replaces a bad file with a good one.
  fresh.remember(panel_host, fp_a);
  // A new object reads the file again, so accept proves that remember() reached the disk and not
  // just the memory of `fresh`.
  EXPECT_EQ(CertificateTrust(panel_host, m_file, m_system).decide(panel_host, fp_a),
            TrustVerdict::accept);
}

TEST(CertificateTrustQuestions, ShowTheCertificateAndBothFingerprintsWhenItChanged) {
  CertificateProblem problem;
  problem.url = "https://panel.kestor.test/panel";
  problem.host = panel_host;
  problem.certificate = {"CN=panel.kestor.test", "CN=Private CA", "2026-01-01 00:00:00 UTC",
                         "2027-01-01 00:00:00 UTC", fp_b};
  const auto first = CertificateTrust::first_question(problem);
  EXPECT_EQ(first.accept, "Trust this certificate");
  EXPECT_EQ(first.cancel, "Cancel");
  // Compared as a vector, so the order of the rows counts as well as their text.
  const std::vector<std::pair<std::string, std::string>> shown = {
      {"Host", panel_host},
      {"Subject", "CN=panel.kestor.test"},
      {"Issuer", "CN=Private CA"},
      {"Valid from", "2026-01-01 00:00:00 UTC"},
      {"Valid until", "2027-01-01 00:00:00 UTC"},
      {"SHA-256 fingerprint", fp_b}};
  EXPECT_EQ(first.details, shown);

  const auto changed = CertificateTrust::changed_question(problem, fp_a);
  EXPECT_NE(changed.title, first.title);
  // A changed certificate adds one row, at the end: the old fp_a, while the new fp_b stays in the
  // fingerprint row.
  ASSERT_EQ(changed.details.size(), shown.size() + 1);
  EXPECT_EQ(changed.details.back(), (std::pair<std::string, std::string>{"Trusted before", fp_a}));
}

TEST(CertificateTrustQuestions, ShowTheServersTextEscapedAndCut) {
  CertificateProblem problem;
  problem.url = "https://panel.kestor.test/panel";
  problem.host = panel_host;
  problem.certificate = {"CN=panel.kestor.test\nO=\u202Egnp.exe",
                         "CN=\u200BCA\x01" + std::string(10 * 1024, 'A'), "2026-01-01 00:00:00 UTC",
                         "2027-01-01 00:00:00 UTC", fp_b};
  for (const auto& question : {CertificateTrust::first_question(problem),
                               CertificateTrust::changed_question(problem, fp_a)}) {
    // Looked up by label, so the extra row of the changed question does not matter; at() throws,
    // and fails the test, if a label is missing.
    const std::map<std::string, std::string> shown(question.details.begin(),
                                                   question.details.end());
    EXPECT_EQ(shown.at("Subject"), "CN=panel.kestor.test\\u000AO=\\u202Egnp.exe");
    EXPECT_EQ(shown.at("Issuer"), "CN=\\u200BCA\\u0001" + std::string(256 - 18, 'A') + "\u2026");
    EXPECT_EQ(shown.at("SHA-256 fingerprint"), fp_b);
  }
}

}  // namespace
}  // namespace kestor
