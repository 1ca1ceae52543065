// The table of an item-list file, held compactly and read within bounds: its
// rows, columns and cells are counted while the file is parsed, and reading
// stops at the first bound passed.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <string>
#include <vector>

namespace tavo {

/// The most rows after the header and the most columns an item list may have.
inline constexpr qsizetype kMaxImportRows = 200'000;
inline constexpr qsizetype kMaxImportColumns = 200;
/// The longest cell a row may hold; a longer one fails its row.
inline constexpr qsizetype kMaxImportCellChars = 1000;

/// The text a cell keeps: tab, LF, VT, FF and CR become a space; the other C0
/// controls, DEL and the C1 controls (U+0080 to U+009F) are removed.
QString cleanCell(QStringView cell);

/// Rows of cell texts in one block of text: each cell costs four bytes besides
/// its characters, and a cell keeps at most kMaxImportCellChars + 1 characters
/// (enough to fail its row as too long). Cells are cleaned as cleanCell does.
/// Copies share their data, which never changes.
class ImportTable {
public:
    ImportTable() = default;
    /// The table of these rows, cells cleaned and cut as a read file's are;
    /// rowProblems, in step with rows, holds the translation key of why a row
    /// cannot be trusted as read (empty for the others). `printed`: the rows
    /// were read off printed pages (a PDF), where numbers may run together, so
    /// checkImport checks every price against its column.
    static ImportTable fromRows(const QList<QStringList>& rows, const QStringList& rowProblems = {},
                                bool printed = false);

    qsizetype rowCount() const { return _d ? qsizetype(_d->rowEnds.size()) - _first : 0; }
    bool isEmpty() const { return rowCount() == 0; }
    /// The number of cells of a row.
    qsizetype cellCount(qsizetype row) const { return rowEnd(row) - rowStart(row); }
    /// The text of a cell; empty beyond the end of its row.
    QStringView cell(qsizetype row, qsizetype column) const;
    QStringList row(qsizetype row) const;
    /// Every row, as lists of texts.
    QList<QStringList> rows() const;
    /// Why the reader could not trust a row as read (a PDF cell cut off at its
    /// edge, cells that disagree with the titles), or an empty text.
    QString rowProblem(qsizetype row) const;
    /// Whether the rows were read off printed pages (fromRows).
    bool printed() const { return _printed; }

    /// This table read from its row `header` on: that row becomes row 0, the
    /// header, and the rows above it are kept apart as lines above the header
    /// (a title, an empty line). `problems`, by row of the whole table, holds the
    /// translation key of why a row cannot be trusted as read (empty for the
    /// others); it replaces the table's own. Shares the cells.
    ImportTable headedAt(qsizetype header, const QStringList& problems = {}) const;
    /// How many lines of the file stand above the header row; row numbers of
    /// the file count them.
    qsizetype linesAbove() const { return _first; }
    /// A line above the header (0 = the file's first), and its problem.
    QStringList lineAbove(qsizetype line) const;
    QString lineAboveProblem(qsizetype line) const;

private:
    friend class ImportTableBuilder;
    struct Data {
        std::u16string text;           // every cell's text, one after the other
        std::vector<qint32> cellEnds;  // where each cell's text ends in text
        std::vector<qint32> rowEnds;   // where each row's cells end in cellEnds
    };
    // Rows of the whole file, lines above the header included.
    qsizetype rowStart(qsizetype row) const {
        row += _first;
        return row == 0 ? 0 : _d->rowEnds[std::size_t(row - 1)];
    }
    qsizetype rowEnd(qsizetype row) const { return _d->rowEnds[std::size_t(row + _first)]; }

    std::shared_ptr<const Data> _d;
    std::shared_ptr<const QStringList> _problems;
    bool _printed = false;
    qsizetype _first = 0;  // rows of the file above the header
};

/// Why a file's table was not read.
enum class TableRefusal { none, tooManyRows, tooManyColumns };

/// The table of a CSV or text file and its separator.
struct TextTable {
    ImportTable table;
    QChar separator = u',';
    TableRefusal refusal = TableRefusal::none;  ///< the table is empty when set
};

/// Reads the table of a CSV or text file (decoded as TextFileReader decodes it,
/// separated as csvSeparator finds). It counts rows and columns in a first
/// pass and stops at the first row past kMaxImportRows after the header or the
/// first field past kMaxImportColumns in a row, then stores the cells in
/// blocks of exactly the size counted. Held memory: the cells' text (two bytes
/// a character) and four bytes per cell and per row.
TextTable readTextTable(const QByteArray& bytes);

}  // namespace tavo
