// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <shtypes.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

// Showing files selected in the Windows file manager.
namespace kestor::windows {

// The two shell calls that showing items makes; tests replace them.
struct FileManagerCalls {
  // Opens `folder` with `items` selected: SHOpenFolderAndSelectItems.
  std::function<HRESULT(PCIDLIST_ABSOLUTE folder, std::span<const PCUITEMID_CHILD> items)>
      open_and_select;
  // The shell's execute operation (shell_execute).
  std::function<std::optional<std::uint32_t>(const std::wstring& file, const wchar_t* verb)>
      execute;
};

// The system's calls.
FileManagerCalls system_file_manager_calls();

// Shows `items`, all in `folder`, selected in one file-manager window. Fails
// for an item that is a root (no parent) before anything is shown, and for
// a folder or item that the shell cannot turn into an item list. When the
// file manager reports file-not-found, opens the folder itself instead
// ("explore" when the first item is a folder), failing with the system's
// message and the HRESULT in hexadecimal when that fails too; any other
// failure to select is ignored. Initialises the component library on the
// calling thread.
Result<void> show_items(const std::filesystem::path& folder,
                        const std::vector<std::filesystem::path>& items,
                        const FileManagerCalls& calls);

}  // namespace kestor::windows
