// Fonts of the PDF reader: how a shown string splits into character codes, the
// text each code stands for (ToUnicode map, else Latin-1 with a few Windows-1252
// characters for one-byte fonts) and how far each code moves the pen.
#pragma once

#include "domain/intake/pdf_doc.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::pdf {

/// The highest character code that a shown string can produce (two bytes per code).
constexpr std::int64_t kMaxCode = 0xFFFF;

class Font {
public:
    /// How many bytes of a shown string make one code: 1 or 2.
    int bytesPerCode = 1;
    /// Width of every code without its own width, in thousandths of a text-space unit.
    double defaultWidth = 500;

    /// The codes of a string: byte pairs (first * 256 + second, a last odd byte
    /// dropped) with two bytes per code, else one code per byte.
    std::vector<std::uint32_t> codes(std::string_view bytes) const;
    /// Sum of the widths of the string's codes.
    double width(std::string_view bytes) const;
    /// Number of codes in the string.
    std::size_t codeCount(std::string_view bytes) const { return bytesPerCode == 2 ? bytes.size() / 2 : bytes.size(); }
    /// The text of the string. Throws PdfFormatError when it would be longer
    /// than maxChars (a map can give one code a very long text).
    QString decode(std::string_view bytes, qsizetype maxChars = std::numeric_limits<qsizetype>::max()) const;

    /// Appends the text of one code (as decode does for each code of a string).
    void appendText(QString& out, std::uint32_t code) const;
    void appendText(std::u16string& out, std::uint32_t code) const;
    /// The width of one code: its own, else the default width.
    double codeWidth(std::uint32_t code) const {
        return code < _widths.size() && !std::isnan(_widths[code]) ? _widths[code] : defaultWidth;
    }

    /// The width stored for a code, if any.
    std::optional<double> widthOf(std::int64_t code) const;
    /// The text the ToUnicode map gives a code, if the map has it.
    std::optional<QString> textOf(std::int64_t code) const;

    /// A width per code, in order: a later segment wins over an earlier one.
    struct WidthSegment {
        std::int64_t lo, hi;
        double width;
    };
    /// Stores widths; codes outside 0..kMaxCode are never looked up and are dropped.
    void setWidths(const std::vector<WidthSegment>& segments);

    /// One entry of the ToUnicode map: codes lo..hi show prefix followed by the
    /// character base + (code - lo); a fixed text has no character part.
    struct TextEntry {
        std::int64_t lo = 0, hi = 0;
        QString prefix;
        bool hasChar = false;
        std::uint32_t base = 0;
    };
    /// Adds map entries in order: a later entry for a code replaces an earlier one.
    void addTexts(std::vector<TextEntry> entries);
    /// Whether every code with a text is below 256.
    bool textsOnlyForByteCodes() const { return _textIndex.size() <= 256; }

private:
    template <class Out>
    void appendTo(Out& out, std::uint32_t code) const;

    std::vector<double> _widths;           // NaN where a code has no width
    std::vector<std::int32_t> _textIndex;  // code -> index into _texts, -1 for none
    std::vector<TextEntry> _texts;
};

/// Builds the font of a font dictionary (or a reference to one). A missing or
/// damaged dictionary gives default values.
Font font(Doc& doc, const Value& v);

/// Adds the entries of a ToUnicode character map to the font.
void cmap(std::string_view text, Font& font);

/// The destination text of a map entry: two digits give one character, else each
/// group of four digits is one UTF-16 code unit (1 to 3 digits left over are dropped).
QString hexText(std::string_view hex);

/// The text of one-byte codes without a map entry (Latin-1 with Windows-1252
/// quotes, dashes and euro sign; 160 shows a plain space).
QChar winAnsi(std::uint32_t code);

}  // namespace tavo::pdf
