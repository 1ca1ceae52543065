// The CSV reading shared by parseCsv and the item-list table: one pass over a
// source of UTF-16 units that hands each field's characters, each field end and
// each line end to a sink, so that a caller can count, bound or store the table
// as it is read.
#pragma once

#include <QChar>
#include <QStringView>

namespace tavo::csv {

/// A source over text already in memory.
struct ViewSource {
    QStringView text;
    qsizetype at = 0;
    bool next(char16_t& unit) {
        if (at >= text.size()) return false;
        unit = text[at++].unicode();
        return true;
    }
};

/// A source with one unit of look-ahead.
template <class Source>
class Lookahead {
public:
    explicit Lookahead(Source source) : _source(std::move(source)) {}
    bool next(char16_t& unit) {
        if (_held) {
            _held = false;
            unit = _unit;
            return true;
        }
        return _source.next(unit);
    }
    /// Whether the next unit is `unit`; it is taken when it is.
    bool take(char16_t unit) {
        if (!_held) _held = _source.next(_unit);
        if (!_held || _unit != unit) return false;
        _held = false;
        return true;
    }

private:
    Source _source;
    bool _held = false;
    char16_t _unit = 0;
};

constexpr char16_t kBom = 0xFEFF;

/// Whether the first line's first units are a spreadsheet's separator hint,
/// "sep=" and one character (any case).
inline bool isSeparatorHint(const char16_t* head, qsizetype size) {
    if (size != 5) return false;
    const char16_t* word = u"sep=";
    for (int i = 0; i < 4; ++i)
        if (QChar(head[i]).toLower().unicode() != word[i]) return false;
    return head[4] != u'"' && head[4] != u'\r' && head[4] != u'\n';
}

/// The separator of the first line (up to the first LF outside quotes; a leading
/// byte-order mark is skipped): the one it names when it is a spreadsheet's
/// hint "sep=X"; else ";" or a tab when that line holds more of it than of any
/// other, else ",".
template <class Source>
QChar separatorOf(Source source) {
    Lookahead<Source> in(std::move(source));
    qsizetype commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    bool fieldStart = true;  // a quote opens a quoted run only where a field may begin
    bool first = true;
    char16_t head[6];
    qsizetype headSize = 0;  // the line's first units, up to six
    char16_t c = 0;
    while (in.next(c)) {
        if (first) {
            first = false;
            if (c == kBom) continue;
        }
        if (headSize < 6) head[headSize++] = c;
        if (quoted) {
            if (c == u'"' && !in.take(u'"')) quoted = false;
            continue;
        }
        if (c == u'\n') break;
        if (c == u'"' && fieldStart) {
            quoted = true;
            continue;
        }
        fieldStart = c == u',' || c == u';' || c == u'\t' || c == u'\r';
        if (c == u',') ++commas;
        else if (c == u';') ++semicolons;
        else if (c == u'\t') ++tabs;
    }
    if (headSize == 6 && head[5] == u'\r') --headSize;
    if (isSeparatorHint(head, headSize)) return QChar(head[4]);
    if (semicolons > commas && semicolons >= tabs) return u';';
    if (tabs > commas && tabs > semicolons) return u'\t';
    return u',';
}

/// Reads the rows of a CSV text. A leading byte-order mark is dropped; a quote
/// at the start of a field opens a quoted run that may hold separators, doubled
/// quotes and line ends, while a quote anywhere else is a plain character;
/// CR LF, LF and lone CR end lines. A first line that is a separator hint
/// ("sep=;") is dropped. The sink gets:
///   void add(char16_t unit)  a unit of the current field, as read;
///   bool endField()          the current field is over;
///   bool endRow(bool kept)   the line is over (after its last endField); it is
///                            dropped when not kept: one field, empty or blank.
/// endField and endRow give false to stop the reading, which then gives false.
template <class Source, class Sink>
bool parse(Source source, QChar separator, Sink& sink) {
    Lookahead<Source> in(std::move(source));
    const char16_t sep = separator.unicode();
    bool quoted = false;
    bool fieldStart = true;
    bool empty = true, blank = true;  // the current field's text so far
    qsizetype fields = 0;             // fields already ended on this line
    const auto add = [&](char16_t c) {
        empty = false;
        if (blank && !QChar(c).isSpace()) blank = false;
        sink.add(c);
    };
    const auto endField = [&] {
        ++fields;
        empty = blank = fieldStart = true;
        return sink.endField();
    };
    bool firstLine = true;
    char16_t head[5];
    qsizetype headSize = 0;  // the first line's first units, up to five
    const auto endRow = [&] {
        const bool single = fields == 0, wasBlank = blank;
        // "sep=" and the separator: the first field "sep=", the second empty.
        const bool hint = firstLine && fields == 1 && empty && headSize == 5 && isSeparatorHint(head, 5);
        firstLine = false;
        if (!endField()) return false;
        const bool kept = (!single || !wasBlank) && !hint;
        fields = 0;
        return sink.endRow(kept);
    };
    char16_t c = 0;
    bool first = true;
    while (in.next(c)) {
        if (first) {
            first = false;
            if (c == kBom) continue;
        }
        if (firstLine && headSize < 5) head[headSize++] = c;
        if (quoted) {
            if (c != u'"') {
                add(c);
            } else if (in.take(u'"')) {
                add(u'"');
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == u'"' && fieldStart) {
            quoted = true;
            fieldStart = false;
            continue;
        }
        fieldStart = false;
        if (c == sep) {
            if (!endField()) return false;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r') in.take(u'\n');
            if (!endRow()) return false;
        } else {
            add(c);
        }
    }
    if (!empty || fields > 0) return endRow();
    return true;
}

}  // namespace tavo::csv
