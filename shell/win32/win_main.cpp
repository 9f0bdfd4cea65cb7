// SPDX-License-Identifier: MIT
// The Windows entry: a GUI-subsystem program with the UTF-16 entry point. It
// reads no command line.
#include <windows.h>

#include "app/application.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  kestor::app::start_application();
  return 0;
}
