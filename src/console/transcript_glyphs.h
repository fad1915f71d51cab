// How the transcript shows a text: bytes 20h to 7Eh and LF as themselves,
// tab as a tab, CR as a line feed, the control codes 07h, 0Bh, 0Ch and 1Ch
// to 1Fh as nothing, and every other byte as its code page 437 glyph in
// UTF-8 (00h as a blank).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_scan.h"

namespace kavelor {

// A byte's glyph, packed for one four-byte store.
struct TranscriptGlyph {
  char bytes[4];
  std::uint32_t length;
};
extern const std::array<TranscriptGlyph, 256> kTranscriptGlyphs;

// The most bytes that renderTranscript writes for `size` bytes of text.
constexpr std::size_t transcriptRoom(std::size_t size) { return size * 3 + 4; }

// Writes the text as the transcript shows it to `out`, which must have room
// for transcriptRoom(size) bytes, and answers how many bytes it wrote.
inline std::size_t renderTranscript(const char* text, std::size_t size, char* out) {
  char* const start = out;
  const char* at = text;
  const char* const end = text + size;
  while (at < end) {
    std::size_t plain = copyPlain(at, static_cast<std::size_t>(end - at), out);
    at += plain;
    out += plain;
    // A run of bytes shown otherwise, such as a rule of box characters.
    while (at < end && !isPlain(static_cast<unsigned char>(*at))) {
      const TranscriptGlyph& glyph = kTranscriptGlyphs[static_cast<unsigned char>(*at++)];
      std::memcpy(out, glyph.bytes, 4);
      out += glyph.length;
    }
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace kavelor
