/*
 * Turns a text dump of command buffers, one 32-bit word to a line, into buffers, commands and
 * problems, and prints them as a listing or as counts. DecodeDump splits the text into lines and
 * then walks each buffer header by header; faults in the dump become problems with line numbers,
 * and decoding goes on at the next place where a record can start. DescribeCommand looks up a
 * string of letters for the command's code, and each letter chooses how Word shows one data word.
 * PrintListing merges the three lists by line number, while PrintCounts sums the commands by code.
 */
#include "tools/qx4r/decode.h"

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "gp_commands.h"
#include "gp_enumerants.h"

namespace qx4r {

namespace {

// fewest and most bound the number of data words after the header, both inclusive. They are equal
// for a command of fixed length.
struct CommandRow {
    uint32_t code;
    const char* name;
    uint32_t fewest;
    uint32_t most;
};

// The rows are made from gp_commands.inc, whose last column, the meaning, is dropped here. A
// command added to that list is known to the decoder without a change in this table.
const CommandRow kCommandRows[] = {
#define GP_COMMAND(code, name, fewest, most, meaning) {code, #name, fewest, most},
#include "gp_commands.inc"
#undef GP_COMMAND
};

// Returns null for a code that is not in the table, which callers take as an unknown command. The
// row is static, so the pointer stays valid and need not be freed.
const CommandRow* FindRow(uint32_t code)
{
    for (const CommandRow& row : kCommandRows) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

// A drawing-engine block of a texture upload: a first word with bits 9-8 set (no header has both:
// its channel field would be beyond 31), rows in bits 30-21 and width in bits 20-10, then a
// destination word and rows x width texel words. The board takes one anywhere but at a buffer's
// start.
constexpr uint32_t kEngineBlockMark = 0x300u;
// Both bits must be set: a word with 0x100 or 0x200 alone is treated as an ordinary header.
bool IsEngineBlock(uint32_t word) { return (word & 0x300u) == kEngineBlockMark; }
// Counts the texel words alone, without the first word and the destination. For example 0x00802300
// has 4 in bits 30-21 and 8 in bits 20-10, which gives 32. The fields allow at most 1023 x 2047 =
// 2094081.
uint64_t EngineBlockWords(uint32_t word) { return (uint64_t)((word >> 21) & 0x3FFu) * ((word >> 10) & 0x7FFu); }

// The text comes from the what column of the list, not from its name column. An unlisted number
// gives null, and Word then shows the number with a question mark.
const char* CapabilityName(uint32_t number)
{
    switch (number) {
#define GP_CAPABILITY(number, name, what) \
    case number: return what;
#include "gp_capabilities.inc"
#undef GP_CAPABILITY
    default: return nullptr;
    }
}

// How the data words of a command are shown: one letter a word, the last letter repeating for
// the words after it.
//   u unsigned   i signed   x hexadecimal   f float   p packed window position (x low, y high)
//   E Enable capability, and the enumerant groups: C compare function, S blend source,
//   D blend destination, L logic operation, O stencil operation, c cull face, w front face,
//   F face, M polygon mode, m colour material mode, g fog mode, P primitive, s shade model,
//   t texture environment mode, G texture generation mode, T texture filter, W texture wrap.
// Commands missing here show their words in hexadecimal: those whose words are raw pixel, bitmap
// or stipple data.
struct Layout {
    uint32_t code;
    // Must have at least one letter, because DescribeCommand repeats the last one. "Cf" shows the
    // first word as a compare function and everything after it as floats.
    const char* words;
};

// LayoutOf takes the first row with a matching code, and the codes it handles in its own switch
// never get this far. The order of the rows does not matter as long as no code appears twice.
const Layout kLayouts[] = {
    {GpCode_TexLevel, "uuuux"},          // component code, level, border, width, byte address
    {GpCode_TexLevelStorage, "uuuuux"},  // the same with the height before the address
    {GpCode_Bitmap, "uuffff"},
    {GpCode_DrawPixels, "uuu"},          // kind, width, height
    {GpCode_ListBitmap, "uuuffff"},      // the cache slot's handle, then the Bitmap values
    {GpCode_TexelDownload, "u"},
    {GpCode_EdgeFlag, "u"},
    {GpCode_PointSize, "f"},
    {GpCode_LineStipple, "ux"},
    {GpCode_LineWidth, "f"},
    {GpCode_PolygonMode, "FM"},
    {GpCode_FrontFace, "w"},
    {GpCode_CullFace, "c"},
    {GpCode_Light, "uuf"},
    {GpCode_ShadeModel, "s"},
    {GpCode_TextureMatrixRows01, "f"},
    {GpCode_TextureMatrixRows23, "f"},
    {GpCode_ClipPlane, "uf"},
    {GpCode_SecondMatrixRows01, "f"},
    {GpCode_SecondMatrixRows23, "f"},
    {GpCode_Viewport, "i"},
    {GpCode_DepthRange, "f"},
    {GpCode_LightingVariant, "u"},
    {GpCode_RasterWindowPos, "f"},
    {GpCode_CurrentRasterPosition, "ffffu"},
    {GpCode_CurrentRasterColor, "f"},
    {GpCode_CurrentRasterTexCoord, "f"},
    {GpCode_BitmapCall, "u"},
    {GpCode_PolygonOffset, "f"},
    {GpCode_DisplaySync, "u"},
    {GpCode_DebugSwitch, "u"},
    {GpCode_Scissor, "i"},
    {GpCode_ClearColor, "f"},
    {GpCode_ClearIndex, "f"},
    {GpCode_ClearDepth, "f"},
    {GpCode_ClearStencil, "u"},
    {GpCode_ColorMask, "x"},
    {GpCode_IndexMask, "x"},
    {GpCode_DepthMask, "u"},
    {GpCode_StencilMask, "x"},
    {GpCode_AlphaFunc, "Cf"},
    {GpCode_DepthFunc, "C"},
    {GpCode_StencilFunc, "Cix"},
    {GpCode_BlendFunc, "SD"},
    {GpCode_LogicOp, "L"},
    {GpCode_StencilOp, "O"},
    {GpCode_BitmapDataClose, "ux"},
    {GpCode_MvpRows01, "f"},
    {GpCode_MvpRows23, "f"},
    {GpCode_LightingModeSwitch, "u"},
    {GpCode_SmoothLineSwitch, "u"},
    {GpCode_TextureModeSwitch, "u"},
    {GpCode_ImageDataClose, "ux"},
    {GpCode_DrawPixelsDataClose, "ux"},
    {GpCode_Fragment, "puf"},
    {GpCode_ReadBackFence, "u"},
    {GpCode_Finish, "u"},
    {GpCode_FragmentIndex, "puf"},
    {GpCode_SpanStart, "pf"},
    {GpCode_SpanPixel, "f"},
    {GpCode_SpanIndex, "f"},
    {GpCode_PixelPosition, "pu"},
    {GpCode_Flush, "u"},
    {GpCode_CopyPixels, "ui"},
    {GpCode_BitmapEnd, "u"},
    {GpCode_DrawPixelsEnd, "u"},
    {GpCode_BitmapCallEnd, "u"},
    {GpCode_Clear, "x"},
    {GpCode_Color3, "f"},
    {GpCode_TexCoord1, "f"},
    {GpCode_Normal, "f"},
    {GpCode_Index, "f"},
    {GpCode_Color4, "f"},
    {GpCode_TexCoord2, "f"},
    {GpCode_TexCoord3, "f"},
    {GpCode_TexCoord4, "f"},
    {GpCode_Material, "uFf"},
    {GpCode_RasterPos, "f"},
    {GpCode_ColorMaterial, "Fm"},
    {GpCode_LoadIdentity, "u"},
    {GpCode_Enable, "Eu"},
    {GpCode_StateReadBack, "u"},
    {GpCode_UploadStart, "u"},
    {GpCode_Vertex2, "f"},
    {GpCode_Vertex4, "f"},
    {GpCode_Vertex3, "f"},
    {GpCode_End, "u"},
    {GpCode_Begin, "P"},
    {GpCode_LineStippleEnable, "u"},
};

// Commands whose words depend on their parameter word.
const char* LayoutOf(uint32_t code, const std::vector<uint32_t>& d)
{
    // A command may have been dumped with fewer words than it needs. A missing word counts as 0
    // here, which leads to the fallback form of each case below instead of a read past the end.
    uint32_t first = d.empty() ? 0 : d[0];
    uint32_t second = d.size() > 1 ? d[1] : 0;
    switch (code) {
    case GpCode_LightModel: return first == 1 ? "uf" : "uu";
    case GpCode_TexEnv: return first == 1 ? "ut" : "uf";
    case GpCode_TexGen: return second == 1 ? "uuG" : "uuf";
    // The second word selects the form of the third: 1 and 2 take a filter, 3 and 4 a wrap mode,
    // and other numbers a float.
    case GpCode_TexParameter: return second == 1 || second == 2 ? "uuT" : second == 3 || second == 4 ? "uuW" : "uuf";
    case GpCode_Fog: return first == 1 ? "ug" : "uf";
    default: break;
    }
    for (const Layout& layout : kLayouts) {
        if (layout.code == code) {
            return layout.words;
        }
    }
    return "x";
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string Float(uint32_t word)
{
    float value;
    // Copies the bits unchanged; a cast would convert the number instead. 0x3f800000 becomes 1 and
    // is shown as "1".
    std::memcpy(&value, &word, sizeof value);
    char text[32];
    // The shortest text that reads back as the same float.
    auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminator, so the length has to come from the pointer it returns.
    return std::string(text, result.ptr);
}

// A word that the group does not know is shown as its decimal number with a question mark, such as
// "9?", so it cannot be mistaken for a name or a plain number.
std::string Enumerant(GpEnumerantGroup group, uint32_t word)
{
    const char* name = GpEnumerantName(group, word);
    return name ? std::string(name) : std::to_string(word) + "?";
}

// Shows one data word as its layout letter asks. The command's code matters for P alone, and an
// unlisted letter, x among them, gives hexadecimal.
std::string Word(char kind, uint32_t word, uint32_t code)
{
    switch (kind) {
    case 'u': return std::to_string(word);
    case 'i': return std::to_string(static_cast<int32_t>(word));
    case 'f': return Float(word);
    case 'p':
        // The casts to 16 bits keep the sign of each half: 0x0005fffe has fffe in its low half and
        // 5 in its high half and is shown as (-2,5).
        return "(" + std::to_string(static_cast<int16_t>(word & 0xFFFF)) + "," +
               std::to_string(static_cast<int16_t>(word >> 16)) + ")";
    case 'E': {
        const char* name = CapabilityName(word);
        return name ? std::string(name) : std::to_string(word) + "?";
    }
    case 'C': return Enumerant(GpEnumerantGroup_Compare, word);
    case 'S': return Enumerant(GpEnumerantGroup_BlendSource, word);
    case 'D': return Enumerant(GpEnumerantGroup_BlendDestination, word);
    case 'L': return Enumerant(GpEnumerantGroup_LogicOp, word);
    case 'O': return Enumerant(GpEnumerantGroup_StencilOp, word);
    case 'c': return Enumerant(GpEnumerantGroup_CullFace, word);
    case 'w': return Enumerant(GpEnumerantGroup_FrontFace, word);
    case 'F': return Enumerant(GpEnumerantGroup_Face, word);
    case 'M': return Enumerant(GpEnumerantGroup_PolygonMode, word);
    case 'm': return Enumerant(GpEnumerantGroup_ColorMaterialMode, word);
    case 'g': return Enumerant(GpEnumerantGroup_FogMode, word);
    case 's': return Enumerant(GpEnumerantGroup_ShadeModel, word);
    case 't': return Enumerant(GpEnumerantGroup_TexEnvMode, word);
    case 'G': return Enumerant(GpEnumerantGroup_TexGenMode, word);
    case 'T': return Enumerant(GpEnumerantGroup_TexFilter, word);
    case 'W': return Enumerant(GpEnumerantGroup_TexWrap, word);
    case 'P':
        // The host's own brackets have no GL name.
        if (code == GpCode_Begin && word == 14) return "14 (host pixel work)";
        if (code == GpCode_Begin && word == 15) return "15 (host fragments)";
        return Enumerant(GpEnumerantGroup_Primitive, word);
    default: return Hex(word);
    }
}

// A dump line is exactly eight lower-case hexadecimal digits; the line feed is taken off.
bool ParseWord(const std::string& line, uint32_t* word)
{
    // The fixed length also guarantees that the shifts below fill the 32 bits exactly and lose
    // none. A line ending in a carriage return has nine characters and is refused. On failure the
    // caller's word is left as it was.
    if (line.size() != 8) {
        return false;
    }
    uint32_t value = 0;
    for (char c : line) {
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else {
            return false;
        }
        // Each digit moves the earlier ones up by four bits: the ending 1f gives 1 and then 1 x 16
        // + 15 = 31.
        value = value << 4 | digit;
    }
    *word = value;
    return true;
}

// Makes a bad line fit to be quoted in a message: at most 24 of its bytes are shown, and those
// outside printable ASCII are escaped, so a carriage return appears as \x0d. The limit counts
// bytes of the line, so the escaped text can be up to four times as long.
std::string Shown(const std::string& line)
{
    std::string shown;
    for (char c : line.substr(0, 24)) {
        // Plain char may be signed; without the cast a byte such as 0xff would reach the format as
        // a negative int and print as more than two digits.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return line.size() > 24 ? shown + "..." : shown;
}

// word stays 0 when the text could not be parsed, and a data word that is not valid enters its
// command with that 0. The text is kept for the message.
struct Line {
    bool valid = false;
    uint32_t word = 0;
    std::string text;
};

}  // namespace

// On success just the text is set, on failure just the error. An empty file counts as read and
// gives an empty text. Binary mode keeps carriage returns, which ParseWord must see to refuse
// them.
bool ReadDumpFile(const std::string& path, std::string* text, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    *text = content.str();
    return true;
}

// Gives no overall failure: a caller has to look at problems to learn whether the dump was sound.
// All lines are split and parsed first, so the walk can use the line count to check the lengths
// that the words announce.
DumpDecode DecodeDump(const std::string& text)
{
    DumpDecode decode;
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        Line line;
        if (end == std::string::npos) {
            line.text = text.substr(at);
            at = text.size();
            // The unfinished line is reported but still kept and parsed. It has not been added
            // yet, so its number is the current count plus one.
            decode.problems.push_back({lines.size() + 1, "the last line has no line feed"});
        } else {
            line.text = text.substr(at, end - at);
            at = end + 1;
        }
        line.valid = ParseWord(line.text, &line.word);
        lines.push_back(std::move(line));
    }
    // Takes an index from 0 and reports a line number from 1, like the other problems.
    auto badLine = [&](std::size_t index, const char* what) {
        decode.problems.push_back({index + 1, std::string("not ") + what + " ('" + Shown(lines[index].text) +
                                                  "'; a dump line is eight lower-case hex digits)"});
    };

    std::size_t index = 0;
    while (index < lines.size()) {
        if (!lines[index].valid) {
            // Without its word count the record's end is unknown: try the next line as one.
            badLine(index, "a word count");
            ++index;
            continue;
        }
        DumpBuffer buffer;
        buffer.line = index + 1;
        buffer.words = lines[index].word;
        // Counts the lines after the word count. With 10 lines and the count at index 6, 3 are
        // left.
        std::size_t available = lines.size() - index - 1;
        std::size_t words = buffer.words;
        if (words > available) {
            decode.problems.push_back({buffer.line, "the buffer has " + std::to_string(buffer.words) +
                                                        " words but the file ends after " +
                                                        std::to_string(available)});
            // The walk goes no further than the lines that exist, which keeps its indexes inside
            // the vector. The recorded buffer keeps the announced number, so a listing shows what
            // the dump claimed.
            words = available;
        }
        // Commands refer to their buffer by this index, because a pointer would go stale when the
        // vector grows. It must be taken before the buffer is added.
        std::size_t bufferIndex = decode.buffers.size();
        decode.buffers.push_back(buffer);
        std::size_t first = index + 1;
        // Walk the buffer by its headers, as the board does: a word that cannot be a header,
        // or one whose data words run past the buffer, ends the walk.
        std::size_t word = 0;
        while (word < words) {
            std::size_t headerIndex = first + word;
            const Line& headerLine = lines[headerIndex];
            // Includes the word at the current position, so it is at least 1 inside the loop and
            // rest - 1 cannot wrap below zero.
            std::size_t rest = words - word;
            std::string skipped = rest > 1 ? "; the board skips the " + std::to_string(rest - 1) +
                                                 " words after it to the end of the buffer"
                                           : "";
            if (!headerLine.valid) {
                badLine(headerIndex, "a command header");
                break;
            }
            uint32_t header = headerLine.word;
            // Must come before the header check, which would report such a word as malformed. The
            // first word of a buffer is left out because the board takes no block there, so it
            // goes on to that check.
            if (word != 0 && IsEngineBlock(header)) {
                uint64_t count = EngineBlockWords(header);
                // rest < 2 has to be tested first: the values are unsigned, so rest - 2 would wrap
                // to a huge number and let any count through.
                if (rest < 2 || count > rest - 2) {
                    decode.problems.push_back(
                        {headerIndex + 1, "short drawing-engine block: " + std::to_string(count) +
                                              " texel words announced, the buffer ends after " +
                                              std::to_string(rest < 2 ? 0 : rest - 2) + skipped});
                    break;
                }
                // Recorded as the board's trace records it: the first word, the destination and
                // the number of texel words.
                DumpCommand block;
                block.line = headerIndex + 1;
                block.buffer = bufferIndex;
                block.header = header;
                block.code = kDumpEngineBlock;
                block.name = "EngineBlock";
                // A destination or texel word that cannot be read is reported without ending the
                // walk, since the first word alone fixes where the block ends.
                const Line& destination = lines[headerIndex + 1];
                if (!destination.valid) {
                    badLine(headerIndex + 1, "a destination word");
                }
                for (uint64_t i = 0; i < count; ++i) {
                    if (!lines[headerIndex + 2 + i].valid) {
                        badLine(headerIndex + 2 + i, "a texel word");
                    }
                }
                // DescribeCommand relies on this order and on there being three entries. The texel
                // words themselves are checked but not kept, and their count fits easily into 32
                // bits.
                block.data = {header, destination.word, static_cast<uint32_t>(count)};
                decode.commands.push_back(std::move(block));
                // Skips the first word, the destination and the texels: a 4 x 8 block moves the
                // walk on by 34 words.
                word += 2 + count;
                continue;
            }
            if (!GpHeaderWellFormed(header) || GpHeaderChannel(header) >= 32) {
                char text[160];
                // The reasons are tried in this order, so a word that is wrong in several ways is
                // reported with the first that fits.
                std::snprintf(text, sizeof text, "malformed header %08x (%s)", header,
                              header == 0                    ? "zero"
                              : (header & 0x08000007u) != 0 ? "bit 27 or bits 2-0 set"
                                                             : "channel beyond 31");
                decode.problems.push_back({headerIndex + 1, text + skipped});
                break;
            }
            DumpCommand command;
            command.line = headerIndex + 1;
            command.buffer = bufferIndex;
            command.header = header;
            command.channel = GpHeaderChannel(header);
            command.code = GpHeaderCode(header);
            uint32_t dataWords = GpHeaderDataWords(header);
            const CommandRow* row = FindRow(command.code);
            command.name = row ? row->name : nullptr;
            // With 4 words left, this header included, a command may announce up to 3. One that
            // announces 5 ends the walk and is not added to the commands, so neither the listing
            // nor the counts show it.
            if (dataWords > rest - 1) {
                char text[200];
                std::snprintf(text, sizeof text, "short command: %s 0x%04x announces %u data words, the buffer ends after %zu",
                              row ? row->name : "code", command.code, dataWords, rest - 1);
                decode.problems.push_back({headerIndex + 1, text + skipped});
                break;
            }
            for (uint32_t i = 0; i < dataWords; ++i) {
                const Line& data = lines[headerIndex + 1 + i];
                if (!data.valid) {
                    badLine(headerIndex + 1 + i, "a data word");
                }
                // Added even when the line was bad, as 0, so that the words after it keep their
                // places in the layout.
                command.data.push_back(data.word);
            }
            // An unknown code or a wrong number of words is reported, yet the command is kept and
            // the walk goes on: its length came from the header, so the next header can still be
            // found. The range can be checked just for a known code.
            if (!row) {
                char text[160];
                std::snprintf(text, sizeof text, "unknown code 0x%04x on channel %u (the board reports GL_INVALID_ENUM)",
                              command.code, command.channel);
                decode.problems.push_back({command.line, text});
            } else if (dataWords < row->fewest || dataWords > row->most) {
                char text[200];
                std::string expected = row->fewest == row->most ? std::to_string(row->fewest)
                                                                : std::to_string(row->fewest) + " to " +
                                                                      std::to_string(row->most);
                std::snprintf(text, sizeof text,
                              "%s takes %s data words, not %u (the board reports GL_INVALID_OPERATION)", row->name,
                              expected.c_str(), dataWords);
                decode.problems.push_back({command.line, text});
            }
            decode.commands.push_back(std::move(command));
            word += 1 + dataWords;
        }
        // The next buffer starts where the word count says, however the walk ended, so a bad
        // header spoils the rest of its own buffer and not the ones that follow.
        index = first + words;
    }
    // Problems are not found in line order: a missing last line feed is noted before any buffer is
    // walked, and a bad data word before a fault of its command's header. The sort is stable, so
    // problems on one line stay in the order in which they were found.
    std::stable_sort(decode.problems.begin(), decode.problems.end(),
                     [](const DumpProblem& a, const DumpProblem& b) { return a.line < b.line; });
    return decode;
}

// Gives the name and the data words on one line, without the line number or channel, which
// PrintListing adds. A code without a name is shown in hexadecimal with a question mark.
std::string DescribeCommand(const DumpCommand& command)
{
    // The size test guards the reads of the first two entries. Both numbers are unpacked from the
    // first word with the shifts of EngineBlockWords, so 0x00802300 is shown as 4 x 8.
    if (command.code == kDumpEngineBlock && command.data.size() == 3) {
        uint32_t first = command.data[0];
        return "EngineBlock " + std::to_string((first >> 21) & 0x3FFu) + " x " + std::to_string((first >> 10) & 0x7FFu) +
               " to " + Hex(command.data[1]);
    }
    std::string text = command.name ? command.name : Hex(command.code) + "?";
    const char* layout = LayoutOf(command.code, command.data);
    std::size_t letters = std::strlen(layout);
    const CommandRow* row = FindRow(command.code);
    // The last letter serves every further word: with "uuf" and five words the kinds are u, u, f,
    // f, f. If the table allows at most four words, the fifth is shown in hexadecimal instead.
    for (std::size_t i = 0; i < command.data.size(); ++i) {
        // Words beyond what the command takes have no meaning to show.
        char kind = row && i >= row->most ? 'x' : layout[std::min(i, letters - 1)];
        text += ' ';
        text += Word(kind, command.data[i], command.code);
    }
    return text;
}

// A negative channel means all of them. The filter applies to commands alone; buffers and problems
// are printed for any channel, so a filtered listing can show buffers without commands.
void PrintListing(FILE* out, const DumpDecode& decode, int channel)
{
    // Buffers, commands and problems in line order; on one line a buffer comes before the
    // problem found at its word count, and a command before the problem found at its header.
    struct Event {
        std::size_t line;
        int kind;  // 0 buffer, 1 command, 2 problem
        std::size_t index;
    };
    // Each event holds a position in its own list of the decode, chosen by kind, so no buffer,
    // command or text is copied for sorting.
    std::vector<Event> events;
    events.reserve(decode.buffers.size() + decode.commands.size() + decode.problems.size());
    for (std::size_t i = 0; i < decode.buffers.size(); ++i) {
        events.push_back({decode.buffers[i].line, 0, i});
    }
    for (std::size_t i = 0; i < decode.commands.size(); ++i) {
        if (channel < 0 || decode.commands[i].channel == static_cast<uint32_t>(channel)) {
            events.push_back({decode.commands[i].line, 1, i});
        }
    }
    for (std::size_t i = 0; i < decode.problems.size(); ++i) {
        events.push_back({decode.problems[i].line, 2, i});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.line != b.line ? a.line < b.line : a.kind < b.kind;
    });
    for (const Event& event : events) {
        if (event.kind == 0) {
            std::fprintf(out, "buffer %zu at line %zu: %u words\n", event.index + 1, event.line,
                         decode.buffers[event.index].words);
        } else if (event.kind == 1) {
            const DumpCommand& command = decode.commands[event.index];
            std::fprintf(out, "  line %-7zu ch %-2u %s\n", command.line, command.channel,
                         DescribeCommand(command).c_str());
        } else {
            std::fprintf(out, "line %zu: error: %s\n", event.line, decode.problems[event.index].text.c_str());
        }
    }
}

// Counts by code, with the channel filter of PrintListing. Shares are parts of the counted
// commands, not of the whole dump.
void PrintCounts(FILE* out, const DumpDecode& decode, int channel)
{
    // The map yields its codes in ascending order, and the stable sort below keeps that order
    // among equal counts, so the same dump gives the same table each time.
    std::map<uint32_t, std::size_t> counts;
    std::size_t total = 0;
    for (const DumpCommand& command : decode.commands) {
        if (channel < 0 || command.channel == static_cast<uint32_t>(channel)) {
            ++counts[command.code];
            ++total;
        }
    }
    std::vector<std::pair<uint32_t, std::size_t>> rows(counts.begin(), counts.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::fprintf(out, "%10s %7s  %-6s  %s\n", "count", "share", "code", "command");
    for (const auto& [code, count] : rows) {
        const CommandRow* row = FindRow(code);
        // The block's code is tested before the table's row is used, so blocks appear under the
        // name that DecodeDump gives them.
        const char* name = code == kDumpEngineBlock ? "EngineBlock" : row ? row->name : "(unknown code)";
        // total cannot be 0 here, since a row exists just when at least one command was counted. 3
        // commands out of 12 print as 25.00%.
        std::fprintf(out, "%10zu %6.2f%%  0x%04x  %s\n", count, 100.0 * static_cast<double>(count) / static_cast<double>(total),
                     code, name);
    }
    std::fprintf(out, "%10zu commands", total);
    if (channel >= 0) {
        std::fprintf(out, " on channel %d", channel);
    }
    std::fprintf(out, "\n");
}

}  // namespace qx4r
