#pragma once
// The saved theme and font, applied to the running application.

#include <QPalette>

namespace korvel {

// Installs the saved theme's palette and the saved font on the running application.
void apply_saved_theme();
void apply_saved_font();

namespace detail {
QPalette dark_palette();
} // namespace detail

} // namespace korvel
