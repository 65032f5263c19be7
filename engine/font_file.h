#pragma once
#include <string>
#include <vector>

// A TrueType file checked before a rasteriser trusts its offsets: the GUI's font atlas
// (stb_truetype) reads wherever the tables point, without bounds or a way to fail.
namespace font_file {

// The whole file, at most files::kMaxFontBytes of a regular file; false when it cannot
// be read, with the reason in `error`.
bool read(const std::string& path, std::vector<unsigned char>& out, std::string& error);
bool read(const std::string& path, std::vector<unsigned char>& out);

// What makes the file unsafe to rasterise, as a phrase ("the glyf table (bytes 900 to
// 70000) reaches past the end of the file (40000 bytes)"); empty when every table and
// every glyph lies inside the file.
std::string fault(const std::vector<unsigned char>& data);

// fault, and then what stb_truetype (the menus' font atlas) trusts without a check and
// FreeType checks itself: the character maps it may use, the horizontal metrics, and
// every glyph's header, box and outline, with no composite containing itself. CFF
// outlines are refused.
std::string atlasFault(const std::vector<unsigned char>& data);

}  // namespace font_file
