// SPDX-License-Identifier: MIT
// The entry point of the Windows program (linked with -municode): the C
// runtime passes the command line as UTF-16, and the program reads none.
#include "app/application.hpp"

extern "C" int wmain(int, wchar_t**) {
  kestor::app::start_application();
}
