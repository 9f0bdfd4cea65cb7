// SPDX-License-Identifier: MIT
// Private files on Windows (shell/platform/windows/private_file_windows.cpp),
// through the system services, under wine: what is written is the user's
// alone and reads back; a file someone else could read or that belongs to
// someone else is refused, and nothing is changed by the refusal.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/engine/system.hpp"
#include "shell/platform/windows/private_file_windows.hpp"
#include "shell/platform/windows/wide_text.hpp"
#include "shell/platform/windows/windows_system.hpp"

namespace kestor::windows {
namespace {

namespace fs = std::filesystem;

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreeDeleter>;

// The file's owner and its access list as SDDL, e.g. "O:<sid>D:P(A;;FA;;;<sid>)".
std::string sddl(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return "unreadable";
  const LocalMemory owned(descriptor);
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
          &text, nullptr))
    return "unconvertible";
  const LocalMemory owned_text(text);
  return narrow(text);
}

// Gives `path` the owner and access list of `sddl`.
DWORD set_security(const fs::path& path, const wchar_t* sddl, SECURITY_INFORMATION what) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return GetLastError();
  const LocalMemory owned(descriptor);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
  return SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, what, owner,
                               nullptr, dacl, nullptr);
}

std::string user_sid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  std::vector<std::uint8_t> buffer(256);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
  const LocalMemory owned(text);
  return narrow(text);
}

class PrivateFiles : public ::testing::Test {
 protected:
  PrivateFiles() : m_folder(fs::temp_directory_path() / "kestor-private-files") {
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  ~PrivateFiles() override {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  fs::path path(std::string_view name) const { return m_folder / name; }
  std::string text(const fs::path& path) const { return narrow(path.wstring()); }

  std::unique_ptr<SystemServices> system = make_system_services();

 private:
  fs::path m_folder;
};

// The user and the accounts the file's access list lets at it, as SDDL
// account strings ("SY" for the system), and its owner.
struct Access {
  std::string owner;
  std::set<std::string> grantees;
};

Access access_of(const std::string& sddl) {
  Access access;
  const auto owner = sddl.find("O:");
  const auto dacl = sddl.find("D:");
  access.owner = sddl.substr(owner + 2, dacl - owner - 2);
  for (auto at = sddl.find('(', dacl); at != std::string::npos; at = sddl.find('(', at + 1)) {
    const auto entry = sddl.substr(at + 1, sddl.find(')', at) - at - 1);
    if (entry.rfind("A;", 0) == 0) access.grantees.insert(entry.substr(entry.rfind(';') + 1));
  }
  return access;
}

TEST_F(PrivateFiles, WhatIsWrittenIsTheUsersAloneReplacesTheOldTextAndReadsBack) {
  // A folder that hands everyone access to what is made in it.
  const auto folder = path("shared");
  fs::create_directories(folder);
  ASSERT_EQ(set_security(folder, L"D:(A;OICI;FA;;;WD)", DACL_SECURITY_INFORMATION),
            DWORD{ERROR_SUCCESS});
  const auto file = folder / "trusted-certificates";

  const auto missing = system->read_private_file(file);
  ASSERT_TRUE(missing) << missing.error_text();
  EXPECT_FALSE(*missing);
  // Something left under the name a temporary file once had is not ours.
  const auto planted = fs::path(file.wstring() + L".new");
  std::ofstream(planted) << "planted\n";

  for (const std::string text : {"first\n", "second, longer than the first\n", ""}) {
    ASSERT_TRUE(system->write_private_file(file, text));
    const auto read = system->read_private_file(file);
    ASSERT_TRUE(read) << read.error_text();
    ASSERT_TRUE(*read);
    EXPECT_EQ(**read, text);
  }
  // Owned by the user, the folder's grant not passed on: the user and the
  // system only.
  const auto user = user_sid();
  const auto access = access_of(sddl(file));
  EXPECT_EQ(access.owner, user) << sddl(file);
  EXPECT_EQ(access.grantees, (std::set<std::string>{user, "SY"})) << sddl(file);
  std::ifstream planted_text(planted);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(planted_text), {}), "planted\n");
  planted_text.close();
  fs::remove(planted);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);  // no temporary left

  // A folder in the file's place stays, and nothing of the attempt does.
  const auto blocked = folder / "blocked";
  fs::create_directory(blocked);
  EXPECT_FALSE(system->write_private_file(blocked, "x"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);

  // Into a folder that is not there yet.
  const auto nested = path("a") / "b" / "store";
  ASSERT_TRUE(system->write_private_file(nested, "x"));
  EXPECT_EQ(system->read_private_file(nested).value(), std::optional<std::string>("x"));
}

TEST_F(PrivateFiles, AFileOthersCouldReadIsRefusedAndLeftAsItIs) {
  const std::wstring mine = L"(A;;FA;;;" + widen(user_sid()) + L")";
  struct Case {
    const char* name;
    // Done to a private file before it is read.
    std::function<void(const fs::path&)> spoil;
    std::string error;  // after the path
  };
  const Case cases[] = {
      {"everyone",
       [&](const fs::path& file) {
         ASSERT_EQ(set_security(file, (L"D:P" + mine + L"(A;;FR;;;WD)").c_str(),
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION),
                   DWORD{ERROR_SUCCESS});
       },
       " is open to other users (its access list admits S-1-1-0)"},
      {"folder",
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_directory(file);
       },
       " is not a regular file"},
      {"too large",
       [](const fs::path& file) {
         std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string((1 << 20) + 1, 'x');
       },
       " is too large"},
  };
  for (const auto& c : cases) {
    const auto file = path(c.name);
    ASSERT_TRUE(system->write_private_file(file, "trusted\n")) << c.name;
    c.spoil(file);
    const auto before = sddl(file);
    const auto read = system->read_private_file(file);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error_text(), text(file) + c.error) << c.name;
    EXPECT_EQ(sddl(file), before) << c.name;
  }
}

TEST_F(PrivateFiles, AProfileFolderIsMadeWhenMissingAndRefusedWhenAFileIsInItsPlace) {
  const auto folder = path("data") / "com.kestor.webapp";
  const auto made = system->make_private_folder(folder);
  ASSERT_TRUE(made) << made.error_text();
  EXPECT_EQ(*made, std::nullopt);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(system->make_private_folder(folder));  // as it is the next time

  const auto file = path("a-file");
  std::ofstream(file) << "x";
  const auto refused = system->make_private_folder(file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error_text(), text(file) + " is not a folder");
}

// The owner and access lists that wine cannot give a file (it keeps the
// owner and the POSIX mode), judged as the reader judges a file's.
TEST(PrivateFileFault, OnlyTheUsersOwnFileThatAdmitsNobodyElseIsPrivate) {
  const auto user = user_sid();
  struct Case {
    std::string sddl;  // {u}: the user
    std::optional<std::string> fault;
  };
  const Case cases[] = {
      {"O:{u}D:P(A;;FA;;;{u})(A;;FA;;;SY)", std::nullopt},
      {"O:{u}D:(A;;FA;;;SY)(A;;FA;;;{u})", std::nullopt},
      // Denials, and entries only a folder's files would inherit.
      {"O:{u}D:(D;;FA;;;BG)(A;OICIIO;FA;;;WD)(A;;FA;;;{u})", std::nullopt},
      {"O:{u}D:(A;;FA;;;{u})(A;;FR;;;WD)",
       "is open to other users (its access list admits S-1-1-0)"},
      {"O:{u}D:(A;;FR;;;BU)(A;;FA;;;{u})",
       "is open to other users (its access list admits S-1-5-32-545)"},
      {"O:{u}D:(A;;FA;;;{u})(A;;FA;;;BA)",
       "is open to other users (its access list admits S-1-5-32-544)"},
      {"O:BAD:(A;;FA;;;{u})", "belongs to S-1-5-32-544, not to this user"},
      {"O:WDD:(A;;FA;;;{u})", "belongs to S-1-1-0, not to this user"},
  };
  PSID user_id = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(widen(user).c_str(), &user_id));
  const LocalMemory owned_user(user_id);
  for (const auto& c : cases) {
    std::string sddl = c.sddl;
    for (auto at = sddl.find("{u}"); at != std::string::npos; at = sddl.find("{u}"))
      sddl.replace(at, 3, user);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        widen(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        << sddl;
    const LocalMemory owned(descriptor);
    EXPECT_EQ(private_file_fault(descriptor, user_id), c.fault) << sddl;
  }
  // A null access list lets everyone in (wine's SDDL reader makes an empty
  // one of "D:NO_ACCESS_CONTROL").
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&open, user_id, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_EQ(private_file_fault(&open, user_id),
            std::optional<std::string>("is open to other users (it has no access list)"));
}

}  // namespace
}  // namespace kestor::windows
