// The export files, the record markers of the export form, which the scan
// and three of the extractors share, the header that opens a Vittles
// recipe and the rule that closes a Meal-Master record. The table of
// formats (formats.h) ties them to their formats.
#pragma once

#include <string_view>

namespace kavelor {

inline constexpr std::string_view kMealMasterFile = "log-mm.exp";
inline constexpr std::string_view kFreeFormFile = "free-log.exp";
// The Compu-Chef converter's second open names "Compu-Qb.exp"; file systems
// that tell case apart would make that a second file, so both opens use this.
inline constexpr std::string_view kCompuChefFile = "Compu-QB.exp";
inline constexpr std::string_view kVittlesFile = "vit-log.exp";

// A line that begins so opens a Vittles recipe.
inline constexpr std::string_view kVittlesHeader = "=====< RECIPE EXTRACTED FROM VITTLES";

inline constexpr std::string_view kBeginMarker = "-Begin Recipe Export-";
inline constexpr std::string_view kEndMarker = "-End Recipe Export-";
// Opens and closes a record of the export form as the two markers do.
inline constexpr std::string_view kShortDelimiter = "*-*";
// The header line and the closing line of a Meal-Master record as kavelor
// writes them.
inline constexpr std::string_view kMealMasterHeader =
    "------------- Recipe Extracted from Meal-Master (tm) Database --------------";
inline constexpr std::string_view kMealMasterClosingRule =
    "-----------------------------------------------------------------------------";
// A line that ends so may start a Compu-Chef recipe.
inline constexpr std::string_view kCompuChefTrigger = "*****";

}  // namespace kavelor
