// How the transcript shows a text: bytes 20h to 7Eh and LF as themselves,
// tab as a tab, CR as a line feed, the control codes 07h, 0Bh, 0Ch and 1Ch
// to 1Fh as nothing, and every other byte as its code page 437 glyph in
// UTF-8 (00h as a blank).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/block_scan.h"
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

// The pieces of a block of `count` plain bytes, CRs and LFs between the
// LFs `dropped`, its CRs as line feeds; `out` has 64 bytes of room past
// what it writes.
inline char* copyLinePieces(const char* block, std::size_t count, std::uint64_t returns, std::uint64_t dropped,
                            char* out) {
  char chunk[128];
  std::memcpy(chunk, block, 64);
  for (std::uint64_t bits = returns; bits != 0; bits &= bits - 1) chunk[std::countr_zero(bits)] = '\n';
  std::size_t from = 0;
  for (; dropped != 0; dropped &= dropped - 1) {
    const std::size_t at = static_cast<std::size_t>(std::countr_zero(dropped));
    std::memcpy(out, chunk + from, 64);
    out += at - from;
    from = at + 1;
  }
  std::memcpy(out, chunk + from, 64);
  return out + (count - from);
}

// The room that renderLines needs for `size` bytes.
constexpr std::size_t linesRoom(std::size_t size) { return transcriptRoom(size) + 64; }

// A block of `count` bytes with others than plain bytes, CRs and LFs among
// them: the runs of plain bytes whole, each other byte by its glyph (a
// CR's and an LF's is a line feed) unless it is dropped; `out` has 64
// bytes of room past what it writes.
inline char* copyGlyphs(const char* at, std::size_t count, std::uint64_t plain, std::uint64_t dropped, char* out) {
  const std::uint64_t within = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  std::size_t run = 0;
  for (std::uint64_t other = ~plain & within; other != 0; other &= other - 1) {
    const std::size_t byte = static_cast<std::size_t>(std::countr_zero(other));
    std::memcpy(out, at + run, 64);
    out += byte - run;
    run = byte + 1;
    if ((dropped >> byte & 1) != 0) continue;
    const TranscriptGlyph& glyph = kTranscriptGlyphs[static_cast<unsigned char>(at[byte])];
    std::memcpy(out, glyph.bytes, 4);
    out += glyph.length;
  }
  std::memcpy(out, at + run, 64);
  return out + (count - run);
}

// renderLines with the block kernel `masksOf`, `writePlain`, which writes
// a block of plain bytes, CRs and LFs as copyLinePieces does, and
// `writeOther`, which writes any other block as copyGlyphs does.
template <class MasksOf, class WritePlain, class WriteOther>
inline std::size_t renderLinesWith(const char* text, std::size_t size, bool afterReturn, char* out, MasksOf masksOf,
                                   WritePlain writePlain, WriteOther writeOther) {
  char* const start = out;
  for (std::size_t block = 0; block < size; block += 64) {
    const char* at = text + block;
    const std::size_t count = std::min<std::size_t>(64, size - block);
    const std::uint64_t within = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    const LineBlock masks = masksOf(at, '\r');
    const std::uint64_t returns = masks.returns & within;
    const std::uint64_t dropped = endFeeds(masks, LineCarry{afterReturn, false}) & within;
    afterReturn = (returns >> (count - 1) & 1) != 0;
    if (((masks.plain | masks.returns | masks.feeds) & within) == within) {
      out = writePlain(at, count, returns, dropped, out);
    } else {
      out = writeOther(at, count, masks.plain, dropped, out);
    }
  }
  return static_cast<std::size_t>(out - start);
}

// The same, plainly: the reference of the versions.
inline std::size_t renderLinesPlain(const char* text, std::size_t size, bool afterReturn, char* out) {
  return renderLinesWith(text, size, afterReturn, out, lineBlockPlain, copyLinePieces, copyGlyphs);
}

// Writes whole common lines (block_scan.h) as the transcript shows them,
// each ended by a line feed, to `out`, which must have room for
// linesRoom(size) bytes, and answers how many bytes it wrote.
// `afterReturn`: the byte before the text is a CR that ended a line (an LF
// first is then its line end's). The 64 bytes after the text are read. In
// the kernels' version; with AVX-512 VBMI and VBMI2, a block of plain
// bytes goes in one compress, any other through the glyph planes (the
// first, second and third byte of each glyph and its length) and a
// compress for each sixteen bytes.
std::size_t renderLines(const char* text, std::size_t size, bool afterReturn, char* out);

}  // namespace kavelor
