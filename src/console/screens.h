// The fixed screens and the echo of lines.
#pragma once

#include <string_view>

#include "console/display.h"

namespace kavelor {

inline constexpr std::string_view kBanner = "Orvek's Conversion Program (1:105/42)";
inline constexpr std::string_view kRule = "--------------------------------------";
inline constexpr std::string_view kEndNotice = "End of file reached";

// Clears the screen, shows the banner at row 2 and the rule at row 3, both
// from column 17, and leaves the cursor at row 4, column 1.
void BannerScreen(Display& display);
// Prints one text as a line at the cursor.
inline void EchoLine(Display& display, std::string_view text) { display.printLine(text); }
// Clears the screen and shows "End of file reached" on row 1.
void EndOfFileNotice(Display& display);
// Draws the boxed title on rows 3 to 7 over what is shown, then pauses.
void TitleBox(Display& display);

}  // namespace kavelor
