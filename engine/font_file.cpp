#include "engine/font_file.h"

#include <cstdint>
#include <map>

#include <fmt/format.h>

#include "files/regular_file.h"

namespace font_file {
namespace {

struct Table {
    std::uint64_t offset = 0, length = 0;
};

std::uint32_t be16(const std::vector<unsigned char>& d, std::uint64_t at) {
    return std::uint32_t{d[at]} << 8 | d[at + 1];
}
std::uint32_t be32(const std::vector<unsigned char>& d, std::uint64_t at) {
    return be16(d, at) << 16 | be16(d, at + 2);
}

// Every glyph that loca names lies inside glyf, in ascending order.
std::string glyphFault(const std::vector<unsigned char>& data, const std::map<std::string, Table>& tables) {
    const Table& head = tables.at("head");
    const Table& maxp = tables.at("maxp");
    const Table& loca = tables.at("loca");
    const Table& glyf = tables.at("glyf");
    if (head.length < 54) return "the head table is too short";
    if (maxp.length < 6) return "the maxp table is too short";
    const std::uint32_t glyphs = be16(data, maxp.offset + 4);
    const bool longOffsets = be16(data, head.offset + 50) != 0;
    const std::uint64_t entry = longOffsets ? 4 : 2;
    if (loca.length < (glyphs + 1ull) * entry)
        return fmt::format("the loca table ({} bytes) is too short for {} glyphs", loca.length, glyphs);
    std::uint64_t previous = 0;
    for (std::uint32_t g = 0; g <= glyphs; ++g) {
        const std::uint64_t at = loca.offset + g * entry;
        const std::uint64_t offset = longOffsets ? be32(data, at) : 2ull * be16(data, at);
        if (offset > glyf.length)
            return fmt::format("glyph {} reaches byte {}, past the end of the glyf table ({} bytes)",
                               g == 0 ? 0 : g - 1, offset, glyf.length);
        if (offset < previous)
            return fmt::format("glyph {} ends before it starts (loca offsets {} then {})", g - 1, previous, offset);
        previous = offset;
    }
    return {};
}

}  // namespace

bool read(const std::string& path, std::vector<unsigned char>& out, std::string& error) {
    return files::readWhole(path, files::kMaxFontBytes, out, error);
}

bool read(const std::string& path, std::vector<unsigned char>& out) {
    std::string ignored;
    return read(path, out, ignored);
}

std::string fault(const std::vector<unsigned char>& data) {
    const std::uint64_t size = data.size();
    if (size < 12) return fmt::format("the file is too short for a font ({} bytes)", size);
    const std::uint32_t version = be32(data, 0);
    if (version != 0x00010000 && version != 0x74727565 /* true */ && version != 0x4f54544f /* OTTO */)
        return "not a TrueType or OpenType font";
    const std::uint32_t count = be16(data, 4);
    if (12 + 16ull * count > size)
        return fmt::format("the table directory ({} tables) reaches past the end of the file ({} bytes)", count,
                           size);
    std::map<std::string, Table> tables;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t record = 12 + 16ull * i;
        const std::string tag(reinterpret_cast<const char*>(&data[record]), 4);
        const Table table{be32(data, record + 8), be32(data, record + 12)};
        if (table.offset > size || table.length > size - table.offset)
            return fmt::format("the {} table (bytes {} to {}) reaches past the end of the file ({} bytes)", tag,
                               table.offset, table.offset + table.length, size);
        tables[tag] = table;
    }
    for (const char* tag : {"cmap", "head", "hhea", "hmtx", "maxp"})
        if (!tables.count(tag)) return fmt::format("the font has no {} table", tag);
    if (tables.count("glyf") && tables.count("loca")) return glyphFault(data, tables);
    if (!tables.count("CFF ")) return "the font has neither glyf and loca tables nor a CFF table";
    return {};
}

}  // namespace font_file
