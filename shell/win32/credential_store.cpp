// SPDX-License-Identifier: MIT
#include "shell/win32/credential_store.hpp"

#include <windows.h>

#include <wincred.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::win32 {
namespace {

using windows::narrow;
using windows::widen;

// Keeps sign-ins in the Windows Credential Manager, converting between the program's UTF-8 and the
// UTF-16 stored there. Reading and writing both name the entry through credential_target, so a
// changed prefix or layout would leave earlier entries unfound. The store holds no state of its
// own. Failures are reported on standard error, except a missing entry, which is an ordinary empty
// result.
constexpr wchar_t target_prefix[] = L"com.kestor.webapp/sign-in/";

class WindowsCredentialStore final : public CredentialStore {
 public:
  std::optional<StoredCredentials> read(std::string_view host, std::string_view realm) override {
    const auto target = credential_target(host, realm);
    PCREDENTIALW found = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
      if (const DWORD error = GetLastError(); error != ERROR_NOT_FOUND)
        std::cerr << "kestor: the stored sign-in for " << host
                  << " could not be read: " << windows::system_error_text(error) << '\n';
      return std::nullopt;
    }
    StoredCredentials credentials;
    if (found->UserName != nullptr) credentials.user = narrow(found->UserName);
    // The password is kept as UTF-16, without a terminator.
    std::wstring password(found->CredentialBlobSize / sizeof(wchar_t), L'\0');
    // The blob size counts bytes, so 12 bytes make 6 units. With an empty password there is
    // nothing to copy and the blob pointer is not touched.
    if (!password.empty())
      std::memcpy(password.data(), found->CredentialBlob, password.size() * sizeof(wchar_t));
    credentials.password = narrow(password);
    // SecureZeroMemory is used because a plain memset of a buffer about to be freed may be
    // optimised away.
    SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
    // The strings in found belong to this one allocation, so it is freed only after the last copy.
    CredFree(found);
    return credentials;
  }

  bool write(std::string_view host, std::string_view realm,
             const StoredCredentials& credentials) override {
    // CREDENTIALW takes pointers to mutable text, so these are non-const locals, and they must
    // live until CredWriteW returns.
    auto target = credential_target(host, realm);
    auto user = widen(credentials.user);
    auto password = widen(credentials.password);
    std::wstring comment = L"Kestor: sign-in to the panel at " + widen(host);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.Comment = comment.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(password.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(password.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool written = CredWriteW(&credential, 0) != FALSE;
    // Taken at once, before a later call can replace the thread's last error.
    const DWORD error = written ? ERROR_SUCCESS : GetLastError();
    SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
    if (!written)
      std::cerr << "kestor: the sign-in for " << host
                << " could not be remembered: " << windows::system_error_text(error) << '\n';
    return written;
  }
};

}  // namespace

std::wstring credential_target(std::string_view host, std::string_view realm) {
  return target_prefix + widen(host) + L"/" + widen(realm);
}

std::unique_ptr<CredentialStore> make_windows_credential_store() {
  return std::make_unique<WindowsCredentialStore>();
}

}  // namespace kestor::win32
