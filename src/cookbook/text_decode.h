// The text of an export file's record: code page 437, unless the record's
// bytes are valid UTF-8 with some at 80h or above.
#pragma once

#include <string>
#include <string_view>

namespace kavelor {

// Whether `bytes` is valid UTF-8 holding at least one byte at 80h or above.
bool isUtf8Text(std::string_view bytes);

// Appends `bytes` to `out` as UTF-8: as they are when `utf8`, else each
// byte as its code page 437 glyph (00h to 1Fh and 7Fh too).
void appendDecoded(std::string_view bytes, bool utf8, std::string& out);

// `text` with leading and trailing blanks cut and each run of blanks and
// tabs inside made one blank.
std::string tidied(std::string_view text);

// Appends UTF-8 `text` in code page 437; a character it lacks becomes '?',
// and so does every control character.
void appendCp437(std::string_view text, std::string& out);

}  // namespace kavelor
