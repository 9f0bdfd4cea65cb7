// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>

namespace kestor::gtk {

// Brings `window` forward with the keyboard focus for something the user
// did outside the program (a click on its desktop notification).
void present_at_users_request(GtkWindow* window);

}  // namespace kestor::gtk
