// Text as Jet files store it. Jet 3 keeps text in the database's code page
// (Windows-1252, through AnsiCodec: a character it cannot hold becomes "?";
// the driver that writes rows counts and reports such values, access_jet.h).
// Jet 4 keeps UCS-2 little-endian, or a compressed form: the bytes FF FE,
// then one byte per character, where every 0x00 byte switches between
// one-byte and two-byte characters. Readers take any 0x00 byte as a switch,
// even in two-byte mode, so a text holding a UTF-16 unit whose low byte is
// 0x00 is never compressed; a plain text that starts with U+FEFF would read
// as compressed, so it is written compressed with a switch before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::jet {

// UTF-8 (malformed bytes become U+FFFD) to UTF-16 code units.
std::u16string Utf16Of(std::string_view utf8);
// UTF-16 (unpaired surrogates become U+FFFD) to UTF-8.
std::string Utf8Of(std::u16string_view utf16);

// The stored bytes of a Jet 4 text: compressed when `mayCompress` and the
// compressed form is shorter and safe, else plain UCS-2LE.
std::vector<uint8_t> EncodeJet4Text(std::string_view utf8, bool mayCompress);
// The stored bytes of a Jet 3 text (Windows-1252).
std::vector<uint8_t> EncodeJet3Text(std::string_view utf8);
// Appends the stored bytes of a text of the generation to `out`, as the two
// above give them.
void AppendJetText(int generation, std::string_view utf8, bool mayCompress, std::vector<uint8_t>& out);
// Stored bytes back to UTF-8; a Jet 4 odd trailing byte is dropped.
std::string DecodeJetText(int generation, const uint8_t* data, size_t size);

}  // namespace fl::jet
