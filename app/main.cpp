// SPDX-License-Identifier: MIT
#include "app/application.hpp"

// Hands over to start_application(), which never returns, so nothing follows it.
int main() {
  kestor::app::start_application();
}
