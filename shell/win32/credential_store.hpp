// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestor::win32 {

// A user name and password the user chose to keep for a server.
struct StoredCredentials {
  std::string user;
  std::string password;
};

// Where remembered sign-ins are kept, one per host and realm. UI thread.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::optional<StoredCredentials> read(std::string_view host, std::string_view realm) = 0;
  // False when they could not be kept (a line on standard error says why).
  virtual bool write(std::string_view host, std::string_view realm,
                     const StoredCredentials& credentials) = 0;
  // Whether write() can keep anything at all.
  virtual bool can_write() const { return true; }
};

// The name a sign-in for `host` and `realm` has in the Windows Credential
// Manager. A host holds no '/', so no two pairs share a name.
std::wstring credential_target(std::string_view host, std::string_view realm);

// The user's Windows Credential Manager: generic credentials kept on this
// machine for this user.
std::unique_ptr<CredentialStore> make_windows_credential_store();

}  // namespace kestor::win32
