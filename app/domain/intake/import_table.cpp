/*
 * Builds ImportTable storage from CSV text or from lists of rows, and reads cells back out of it.
 * readTextTable runs csv::parse twice over the same bytes with an ImportTableBuilder. The first
 * pass only counts and applies the row and column bounds. The second reserves exactly the counted
 * sizes and stores the text, cell ends and row ends. Both passes clean units with kept and cut
 * cells at the same length, so their counts agree. A cell is found through two offset lists:
 * rowEnds picks a row's cells, cellEnds each cell's span of text.
 */
#include "domain/intake/import_table.h"

#include <algorithm>

#include "domain/intake/csv.h"
#include "domain/intake/csv_reader.h"

namespace tavo {

namespace {

// The unit a cell keeps for a unit read: itself, a space (for the C0 line and
// tab controls), or none (0) for the other controls.
char16_t kept(char16_t c) {
    // Example: a tab (0x09) or CR (0x0D) becomes a space, while a NUL gives 0, which every caller
    // drops.
    if (c < 0x20) return c >= u'\t' && c <= u'\r' ? u' ' : 0;
    if (c == 0x7F || (c >= 0x80 && c <= 0x9F)) return 0;
    return c;
}

// One character past the longest allowed cell is kept, so the check can still fail a cell as too
// long; anything further is dropped as it is read.
constexpr qsizetype kCellKeeps = kMaxImportCellChars + 1;

}  // namespace

QString cleanCell(QStringView cell) {
    QString out;
    out.reserve(cell.size());
    for (const QChar c : cell)
        if (const char16_t k = kept(c.unicode())) out += QChar(k);
    return out;
}

// Builds a table cell by cell; with `counting` it only counts what it would
// store, so that the stores can then be made at their exact size.
class ImportTableBuilder {
public:
    explicit ImportTableBuilder(bool counting) : _counting(counting) {}

    // The totals come from a counting builder run over the same text, so the filling pass never
    // outgrows these reservations.
    void reserve(const ImportTableBuilder& counted) {
        _data.text.reserve(std::size_t(counted._chars));
        _data.cellEnds.reserve(std::size_t(counted._cells));
        _data.rowEnds.reserve(std::size_t(counted._rows));
    }

    // The csv::parse sink.
    void add(char16_t unit) {
        // A dropped control or a unit past the cut counts neither in _cellChars nor in _chars, the
        // same in both modes.
        const char16_t k = kept(unit);
        if (k == 0 || _cellChars >= kCellKeeps) return;
        ++_cellChars;
        ++_chars;
        if (!_counting) _data.text.push_back(k);
    }
    bool endField() {
        ++_cells;
        ++_rowCells;
        _cellChars = 0;
        if (!_counting) _data.cellEnds.push_back(qint32(_data.text.size()));
        // The 201st field of any row stops the parse; in the counting pass this is what makes
        // readTextTable refuse the file.
        if (_rowCells > kMaxImportColumns) {
            _refusal = TableRefusal::tooManyColumns;
            return false;
        }
        return true;
    }
    bool endRow(bool kept) {
        // csv::parse passes kept false only for a line of one empty or blank field, or for the
        // separator hint; rolling back to _rowChars and the row's cells leaves no trace of it in
        // counts or stores.
        if (!kept) {
            // A blank line: what its one cell stored goes again.
            _cells -= _rowCells;
            _chars = _rowChars;
            if (!_counting) {
                _data.text.resize(std::size_t(_rowChars));
                _data.cellEnds.resize(std::size_t(_cells));
            }
        } else {
            ++_rows;
            if (!_counting) _data.rowEnds.push_back(qint32(_data.cellEnds.size()));
            // The header is one of the rows, so 200,001 kept rows pass and the next one refuses
            // the table.
            if (_rows > kMaxImportRows + 1) {
                _refusal = TableRefusal::tooManyRows;
                return false;
            }
        }
        _rowCells = 0;
        _rowChars = _chars;
        return true;
    }

    // Used by fromRows: every row is kept, empty ones too, and neither endField's result nor the
    // row bound is looked at.
    void addRow(const QStringList& row) {
        for (const QString& cell : row) {
            for (const QChar c : cell) add(c.unicode());
            endField();
        }
        ++_rows;
        _rowCells = 0;
        _rowChars = _chars;
        _data.rowEnds.push_back(qint32(_data.cellEnds.size()));
    }

    TableRefusal refusal() const { return _refusal; }
    ImportTable take() {
        ImportTable table;
        // A table without rows keeps a null _d, which rowCount reads as zero rows.
        if (!_data.rowEnds.empty()) table._d = std::make_shared<const ImportTable::Data>(std::move(_data));
        return table;
    }

private:
    bool _counting;
    ImportTable::Data _data;
    qsizetype _rows = 0, _cells = 0, _chars = 0;
    qsizetype _rowCells = 0;  // cells of the current row so far
    qsizetype _rowChars = 0;  // characters stored before the current row
    qsizetype _cellChars = 0;
    TableRefusal _refusal = TableRefusal::none;
};

ImportTable ImportTable::fromRows(const QList<QStringList>& rows, const QStringList& rowProblems, bool printed) {
    ImportTableBuilder builder(false);
    for (const QStringList& row : rows) builder.addRow(row);
    ImportTable table = builder.take();
    table._printed = printed;
    // The list is held only when some key is non-empty, so a table without problems holds none.
    if (std::any_of(rowProblems.begin(), rowProblems.end(), [](const QString& k) { return !k.isEmpty(); }))
        table._problems = std::make_shared<const QStringList>(rowProblems);
    return table;
}

QString ImportTable::rowProblem(qsizetype row) const {
    return _problems && row >= 0 && row < _problems->size() ? _problems->at(row) : QString();
}

// Example: rows {"a","bc"} and {"d"} store text "abcd", cellEnds {1,3,4} and rowEnds {2,3};
// cell(1,0) has rowStart 2, begins at cellEnds[1] = 3 and ends at 4, giving "d".
QStringView ImportTable::cell(qsizetype row, qsizetype column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= cellCount(row)) return {};
    const auto c = std::size_t(rowStart(row) + column);
    const qsizetype from = c == 0 ? 0 : _d->cellEnds[c - 1];
    return QStringView(_d->text).mid(from, _d->cellEnds[c] - from);
}

QStringList ImportTable::row(qsizetype r) const {
    QStringList out;
    out.reserve(cellCount(r));
    for (qsizetype c = 0; c < cellCount(r); ++c) out.append(cell(r, c).toString());
    return out;
}

QList<QStringList> ImportTable::rows() const {
    QList<QStringList> out;
    out.reserve(rowCount());
    for (qsizetype r = 0; r < rowCount(); ++r) out.append(row(r));
    return out;
}

TextTable readTextTable(const QByteArray& bytes) {
    TextTable out;
    out.separator = csvSeparator(TextFileReader(bytes));
    ImportTableBuilder count(true);
    // A refusal in the counting pass gives an empty table; the filling pass reads the same bytes
    // with the same separator and bounds, so its result needs no check.
    if (!csv::parse(TextFileReader(bytes), out.separator, count)) {
        out.refusal = count.refusal();
        return out;
    }
    ImportTableBuilder fill(false);
    fill.reserve(count);
    csv::parse(TextFileReader(bytes), out.separator, fill);
    out.table = fill.take();
    return out;
}

}  // namespace tavo
