/*
 * Checks the bytes of a TrueType or OpenType file before a font reader sees them. fault checks the
 * header and the table directory (through tablesOf), the required tables, and loca against glyf.
 * atlasFault first requires fault to pass, then checks the character-map subtables, the hhea and
 * hmtx sizes, every glyph outline, and composite nesting. Each check returns an empty string when
 * it finds nothing, otherwise a phrase describing the first problem found. Multi-byte values are
 * read big-endian through be16 and be32. These helpers do no bounds checks of their own, so every
 * read is preceded by a length test.
 */
#include "engine/font_file.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include <fmt/format.h>

#include "files/regular_file.h"

namespace font_file {
namespace {

struct Table {
    // These are 64-bit, so sums of offsets, lengths and counts cannot wrap.
    std::uint64_t offset = 0, length = 0;
};

std::uint32_t be16(const std::vector<unsigned char>& d, std::uint64_t at) {
    // The caller must have checked that at + 1 lies inside the data.
    return std::uint32_t{d[at]} << 8 | d[at + 1];
}
std::uint32_t be32(const std::vector<unsigned char>& d, std::uint64_t at) {
    // For example, the bytes 00 01 00 00 give 0x00010000.
    return be16(d, at) << 16 | be16(d, at + 2);
}

// Every glyph that loca names lies inside glyf, in ascending order.
std::string glyphFault(const std::vector<unsigned char>& data, const std::map<std::string, Table>& tables) {
    // tablesOf has already placed every table inside the file. The length tests below then cover
    // the reads of the glyph count (maxp + 4) and the loca format flag (head + 50).
    const Table& head = tables.at("head");
    const Table& maxp = tables.at("maxp");
    const Table& loca = tables.at("loca");
    const Table& glyf = tables.at("glyf");
    if (head.length < 54) return "the head table is too short";
    if (maxp.length < 6) return "the maxp table is too short";
    const std::uint32_t glyphs = be16(data, maxp.offset + 4);
    const bool longOffsets = be16(data, head.offset + 50) != 0;
    // Short loca entries store half the offset and are doubled when read. Three glyphs in the
    // short format need (3 + 1) × 2 = 8 bytes.
    const std::uint64_t entry = longOffsets ? 4 : 2;
    if (loca.length < (glyphs + 1ull) * entry)
        return fmt::format("the loca table ({} bytes) is too short for {} glyphs", loca.length, glyphs);
    std::uint64_t previous = 0;
    // There are glyphs + 1 entries; entry g ends glyph g - 1, so the message names that glyph
    // (glyph 0 for the first entry).
    for (std::uint32_t g = 0; g <= glyphs; ++g) {
        const std::uint64_t at = loca.offset + g * entry;
        const std::uint64_t offset = longOffsets ? be32(data, at) : 2ull * be16(data, at);
        if (offset > glyf.length)
            return fmt::format("glyph {} reaches byte {}, past the end of the glyf table ({} bytes)",
                               g == 0 ? 0 : g - 1, offset, glyf.length);
        // Equal offsets are allowed: they mark an empty glyph.
        if (offset < previous)
            return fmt::format("glyph {} ends before it starts (loca offsets {} then {})", g - 1, previous, offset);
        previous = offset;
    }
    return {};
}

// Each glyph's byte range in glyf, from loca, for a file that passed glyphFault.
template <class Visit>
void eachGlyph(const std::vector<unsigned char>& data, const std::map<std::string, Table>& tables, Visit&& visit) {
    const Table& head = tables.at("head");
    const Table& loca = tables.at("loca");
    // No length tests are made here; the glyphFault pass stands for them. Each glyph g is visited
    // with the range [offset(g), offset(g + 1)), relative to glyf.
    const std::uint32_t glyphs = be16(data, tables.at("maxp").offset + 4);
    const bool longOffsets = be16(data, head.offset + 50) != 0;
    const std::uint64_t entry = longOffsets ? 4 : 2;
    const auto offsetOf = [&](std::uint32_t g) {
        const std::uint64_t at = loca.offset + g * entry;
        return longOffsets ? std::uint64_t{be32(data, at)} : 2ull * be16(data, at);
    };
    for (std::uint32_t g = 0; g < glyphs; ++g) visit(g, offsetOf(g), offsetOf(g + 1));
}

// The table directory; a phrase in `fault` when it reaches past the file or names a
// table twice (readers differ in which of the two they take).
std::map<std::string, Table> tablesOf(const std::vector<unsigned char>& data, std::string& fault) {
    const std::uint64_t size = data.size();
    std::map<std::string, Table> tables;
    // The header is 12 bytes, then one 16-byte record per table: tag, checksum, offset (+8) and
    // length (+12). Ten tables need 12 + 160 = 172 bytes. fault has already checked for at least
    // 12 bytes before this count is read.
    const std::uint32_t count = be16(data, 4);
    if (12 + 16ull * count > size) {
        fault = fmt::format("the table directory ({} tables) reaches past the end of the file ({} bytes)", count,
                            size);
        return tables;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t record = 12 + 16ull * i;
        const std::string tag(reinterpret_cast<const char*>(&data[record]), 4);
        const Table table{be32(data, record + 8), be32(data, record + 12)};
        // offset is tested first so that size - offset cannot wrap, and the length is compared
        // without adding.
        if (table.offset > size || table.length > size - table.offset) {
            fault = fmt::format("the {} table (bytes {} to {}) reaches past the end of the file ({} bytes)", tag,
                                table.offset, table.offset + table.length, size);
            return tables;
        }
        // emplace refuses a tag that is already present, which is how a duplicate is detected.
        if (!tables.emplace(tag, table).second) {
            fault = fmt::format("the table directory names the {} table twice", tag);
            return tables;
        }
    }
    return tables;
}

}  // namespace

bool read(const std::string& path, std::vector<unsigned char>& out, std::string& error) {
    // The size limit is applied by readWhole; error receives its text.
    return files::readWhole(path, files::kMaxFontBytes, out, error);
}

bool read(const std::string& path, std::vector<unsigned char>& out) {
    std::string ignored;
    return read(path, out, ignored);
}

std::string fault(const std::vector<unsigned char>& data) {
    const std::uint64_t size = data.size();
    // This length test covers the reads at 0 and 4 below.
    if (size < 12) return fmt::format("the file is too short for a font ({} bytes)", size);
    const std::uint32_t version = be32(data, 0);
    if (version != 0x00010000 && version != 0x74727565 /* true */ && version != 0x4f54544f /* OTTO */)
        return "not a TrueType or OpenType font";
    std::string directoryFault;
    const std::map<std::string, Table> tables = tablesOf(data, directoryFault);
    if (!directoryFault.empty()) return directoryFault;
    for (const char* tag : {"cmap", "head", "hhea", "hmtx", "maxp"})
        if (!tables.count(tag)) return fmt::format("the font has no {} table", tag);
    // When glyf and loca are both present, their check decides the result. With only one of them,
    // a CFF table is required instead.
    if (tables.count("glyf") && tables.count("loca")) return glyphFault(data, tables);
    if (!tables.count("CFF ")) return "the font has neither glyf and loca tables nor a CFF table";
    return {};
}

namespace {

// The character map subtables stb_truetype may choose (Microsoft Unicode, or any
// Unicode platform), each inside the cmap table, of a format it reads, with the arrays
// and search values of format 4 as the format defines them: the lookup trusts them all.
std::string characterMapFault(const std::vector<unsigned char>& data, const Table& cmap) {
    // The cmap header holds a version and a count, followed by 8-byte records (platform, encoding,
    // subtable offset relative to cmap). Two encodings need 4 + 16 = 20 bytes.
    if (cmap.length < 4) return "the cmap table is too short";
    const std::uint32_t count = be16(data, cmap.offset + 2);
    if (4 + 8ull * count > cmap.length)
        return fmt::format("the cmap table ({} bytes) is too short for its {} encodings", cmap.length, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t record = cmap.offset + 4 + 8ull * i;
        const std::uint32_t platform = be16(data, record), encoding = be16(data, record + 2);
        if (!(platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))) continue;
        const std::uint64_t at = be32(data, record + 4);
        const std::string name = fmt::format("the character map of encoding {} ({}, {})", i, platform, encoding);
        // This also makes room at least 4, so the format word can be read.
        if (at + 4 > cmap.length) return name + " starts past the end of the cmap table";
        const std::uint64_t sub = cmap.offset + at, room = cmap.length - at;
        const std::uint32_t format = be16(data, sub);
        std::uint64_t need = 0;
        // Format 0 is a 6-byte header plus a 256-byte array. Format 6 stores its entry count at
        // +8, and format 12/13 stores its group count at +12. When those fields lie beyond room,
        // need is set to the header size alone, and the check after the branch then fails.
        if (format == 0) {
            need = 262;
        } else if (format == 6) {
            need = room < 10 ? 10 : 10 + 2ull * be16(data, sub + 8);
        } else if (format == 12 || format == 13) {
            need = room < 16 ? 16 : 16 + 12ull * be32(data, sub + 12);
        } else if (format == 4) {
            // The 14-byte test covers the header fields read at +6, +8, +10 and +12.
            if (room < 14) return name + " is too short";
            const std::uint32_t segments2 = be16(data, sub + 6);
            // The header (14) is followed by four arrays of segments2 bytes and a 2-byte pad. For
            // example, 4 segments (segments2 8) need 48 bytes.
            need = 16 + 4ull * segments2;
            if (segments2 == 0 || segments2 % 2 != 0 || need > room)
                return fmt::format("{} (format 4) has {} bytes of segments, which do not fit", name, segments2);
            // The binary search steps by the stored values; each step it may take, and the
            // segment it ends on, stays among the segments.
            std::int64_t range = be16(data, sub + 8) >> 1;
            const std::uint32_t selector = be16(data, sub + 10);
            const std::int64_t shift = (be16(data, sub + 12) >> 1) * 2;
            bool inside = shift + 2 <= segments2;
            std::int64_t search = shift - 2;
            for (std::uint32_t step = 0; inside && step < selector && range > 0; ++step) {
                range >>= 1;
                inside = search + range * 2 + 2 <= segments2;
                search += range * 2;
            }
            // The final position must also leave room for the entry after it.
            if (!inside || search + 4 > segments2)
                return name + " (format 4) has search values that lead past its segments";
            const std::uint32_t segments = segments2 / 2;
            // For segment k, endCode is at 14 + 2k, startCode at 16 + segments2 + 2k, and
            // idRangeOffset at 16 + 3·segments2 + 2k, all measured from the subtable.
            for (std::uint32_t k = 0; k < segments; ++k) {
                const std::uint32_t end = be16(data, sub + 14 + 2ull * k);
                const std::uint32_t begin = be16(data, sub + 16 + segments2 + 2ull * k);
                const std::uint64_t rangeAt = 16 + 3ull * segments2 + 2ull * k;
                const std::uint32_t rangeOffset = be16(data, sub + rangeAt);
                // A zero idRangeOffset maps through idDelta and reads no array; a reversed segment
                // maps no codes.
                if (rangeOffset == 0 || begin > end) continue;
                // The last entry read lies at rangeAt + rangeOffset + 2·(end − begin). With
                // rangeAt 40, rangeOffset 8 and codes 65 to 67, room must be at least 54.
                if (rangeAt + rangeOffset + 2ull * (end - begin) + 2 > room)
                    return fmt::format("{} (format 4): segment {} reads glyphs past the end of the map", name, k);
            }
        } else {
            return fmt::format("{} has format {}, which the GUI cannot read", name, format);
        }
        if (need > room) return fmt::format("{} (format {}) reaches past the end of the cmap table", name, format);
    }
    return {};
}

// A simple glyph's outline (contour ends, instructions, flags, coordinates) inside its
// bytes, or a composite's component records; `components` gets a composite's glyphs.
std::string outlineFault(const std::vector<unsigned char>& data, std::uint64_t at, std::uint64_t length,
                         std::vector<std::uint32_t>& components) {
    // A negative contour count marks a composite glyph. p starts after the 10-byte header, which
    // holds the count and the box.
    const auto contours = static_cast<std::int16_t>(be16(data, at));
    std::uint64_t p = 10;
    if (contours >= 0) {
        const std::uint64_t ends = 2ull * static_cast<std::uint64_t>(contours);
        // This test covers the contour end points and the 2-byte instruction length. The point
        // count is the last end plus one.
        if (p + ends + 2 > length) return "its contours reach past its bytes";
        const std::uint64_t points = contours == 0 ? 0 : be16(data, at + p + ends - 2) + 1ull;
        p += ends;
        // Skipping the instructions can move p past length. The flag loop catches that when there
        // are points; otherwise the coordinate test does.
        p += 2 + be16(data, at + p);
        std::uint64_t xBytes = 0, yBytes = 0;
        for (std::uint64_t n = 0; n < points;) {
            if (p >= length) return "its point flags reach past its bytes";
            const unsigned flags = data[at + p++];
            std::uint64_t repeat = 1;
            if (flags & 8) {
                if (p >= length) return "its point flags reach past its bytes";
                // Bit 8 repeats the flag for the number of points given by the next byte, clamped
                // to the points that remain. Flags 0x0A followed by 3 cover 4 points, adding 4 x
                // bytes (bit 2: one byte each) and 8 y bytes.
                repeat = std::min<std::uint64_t>(repeat + data[at + p++], points - n);
            }
            xBytes += repeat * ((flags & 2) ? 1 : (flags & 16) ? 0 : 2);
            yBytes += repeat * ((flags & 4) ? 1 : (flags & 32) ? 0 : 2);
            n += repeat;
        }
        if (p + xBytes + yBytes > length) return "its coordinates reach past its bytes";
        return {};
    }
    // The loop is entered with MORE_COMPONENTS set and runs while a record sets it. Each record
    // holds flags and a glyph index (4 bytes), then its arguments (4 bytes as words, else 2), then
    // a scale of 2, 4 or 8 bytes.
    for (unsigned flags = 32; flags & 32;) {  // MORE_COMPONENTS
        if (p + 4 > length) return "its components reach past its bytes";
        flags = be16(data, at + p);
        if (!(flags & 2)) return "a component is placed by matching points, which the GUI cannot draw";
        components.push_back(be16(data, at + p + 2));
        p += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 64) ? 4 : (flags & 128) ? 8 : 0);
        if (p > length) return "its components reach past its bytes";
    }
    return {};
}

}  // namespace

std::string atlasFault(const std::vector<unsigned char>& data) {
    // Running fault first ensures that every table used below exists and that loca and glyf agree,
    // so the directory is built again with no fault expected.
    if (std::string whole = fault(data); !whole.empty()) return whole;
    std::string unused;
    const std::map<std::string, Table> tables = tablesOf(data, unused);
    if (std::string map = characterMapFault(data, tables.at("cmap")); !map.empty()) return map;
    const Table& hhea = tables.at("hhea");
    if (hhea.length < 36) return "the hhea table is too short";
    // numberOfHMetrics sits at hhea + 34. hmtx holds 4 bytes per full metric and 2 bytes per
    // remaining glyph: 100 glyphs with 80 metrics need 320 + 40 = 360 bytes.
    const std::uint32_t glyphs = be16(data, tables.at("maxp").offset + 4);
    const std::uint32_t metrics = be16(data, hhea.offset + 34);
    if (metrics == 0) return "the hhea table gives no horizontal metrics";
    const std::uint64_t hmtx = 4ull * metrics + (glyphs > metrics ? 2ull * (glyphs - metrics) : 0);
    if (tables.at("hmtx").length < hmtx)
        return fmt::format("the hmtx table ({} bytes) is too short for {} metrics of {} glyphs",
                           tables.at("hmtx").length, metrics, glyphs);
    // Its CFF reader asserts on whatever it cannot parse.
    if (!tables.count("glyf") || !tables.count("loca"))
        return "the font has CFF outlines; the menus read only TrueType (glyf) outlines";
    const std::uint64_t glyf = tables.at("glyf").offset;
    std::string found;
    std::vector<std::vector<std::uint32_t>> parts(glyphs);
    eachGlyph(data, tables, [&](std::uint32_t g, std::uint64_t start, std::uint64_t end) {
        // After the first fault, later glyphs are passed over; empty glyphs have no outline to
        // check.
        if (!found.empty() || start == end) return;
        if (end - start < 10) {
            found = fmt::format("glyph {} ({} bytes) is too short for its header (10 bytes)", g, end - start);
            return;
        }
        const auto coordinate = [&](std::uint64_t at) {
            return static_cast<std::int16_t>(be16(data, glyf + start + at));
        };
        // The box is xMin, yMin, xMax, yMax as signed 16-bit values.
        const int x0 = coordinate(2), y0 = coordinate(4), x1 = coordinate(6), y1 = coordinate(8);
        if (x0 > x1 || y0 > y1) {
            found = fmt::format("glyph {} has an inverted box (x {} to {}, y {} to {})", g, x0, x1, y0, y1);
            return;
        }
        if (std::string outline = outlineFault(data, glyf + start, end - start, parts[g]); !outline.empty())
            found = fmt::format("glyph {}: {}", g, outline);
    });
    if (!found.empty()) return found;
    // Composites are drawn by recursion: one that contains itself never ends, and a deep
    // chain exhausts the stack.
    constexpr int kMaxNesting = 16;
    std::vector<int> depth(glyphs, -1);  // -1 not yet known, -2 being measured
    // depth is memoised, so each glyph is measured once. A simple glyph has depth 1, and a
    // component index beyond the glyph count counts as 0. Meeting -2 again means a cycle; passing
    // 16 levels means too deep.
    const auto nesting = [&](auto&& self, std::uint32_t g, int level) -> int {
        if (g >= glyphs) return 0;
        if (depth[g] >= 0) return depth[g];
        if (depth[g] == -2 || level > kMaxNesting) return -1;
        depth[g] = -2;
        int deepest = 0;
        for (std::uint32_t part : parts[g]) {
            const int d = self(self, part, level + 1);
            // On failure the glyph stays at -2, and the first failure ends the whole check.
            if (d < 0) return -1;
            deepest = std::max(deepest, d);
        }
        return depth[g] = deepest + 1;
    };
    // Every glyph is measured from level 0, so a cycle reachable from any glyph is reported, under
    // the first glyph whose measurement reaches it.
    for (std::uint32_t g = 0; g < glyphs; ++g)
        if (nesting(nesting, g, 0) < 0)
            return fmt::format("composite glyph {} contains itself or nests more than {} deep", g, kMaxNesting);
    return {};
}

}  // namespace font_file
