#include "domain/intake/pdf_table.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace tavo {

namespace {

using pdf::isUnicodeSpace;

bool isTrimmed(char16_t c) { return isUnicodeSpace(c) || c == 0x85; }

QString trimmed(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimmed(s[b].unicode())) ++b;
    while (e > b && isTrimmed(s[e - 1].unicode())) --e;
    return s.mid(b, e - b);
}

// Every stretch of white space becomes one space; the ends are trimmed.
QString simplified(const QString& s) {
    QString out;
    out.reserve(s.size());
    bool inSpace = false;
    for (const QChar c : s) {
        if (isUnicodeSpace(c.unicode())) {
            inSpace = true;
            continue;
        }
        if (inSpace && !out.isEmpty()) out += u' ';
        inSpace = false;
        out += c;
    }
    return trimmed(out);
}

// Reading order: page, then top of the page first, runs at about one height by x.
// This comparison is not a strict weak order, so it is only ever given to a
// merge sort, which stays within bounds and ends whatever the answers.
bool readsBefore(const TextRun& a, const TextRun& b) {
    if (a.page != b.page) return a.page < b.page;
    const double tolerance = std::max(2.0, 0.45 * std::min(a.size, b.size));
    if (std::fabs(b.y - a.y) > tolerance) return a.y > b.y;
    return a.x < b.x;
}

template <class T, class Less>
void mergeSort(std::vector<T>& v, Less less) {
    std::vector<T> buf(v.size());
    for (std::size_t width = 1; width < v.size(); width *= 2) {
        for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) buf[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
            while (i < mid) buf[k++] = v[i++];
            while (j < hi) buf[k++] = v[j++];
        }
        v.swap(buf);
    }
}

struct Cell {
    double x;
    double endX;
    QString text;
};

}  // namespace

QList<QStringList> rowsToTable(const QList<TextRun>& runs) {
    std::vector<const TextRun*> order;
    order.reserve(std::size_t(runs.size()));
    for (const TextRun& r : runs)
        if (!trimmed(r.text).isEmpty()) order.push_back(&r);
    mergeSort(order, [](const TextRun* a, const TextRun* b) { return readsBefore(*a, *b); });

    std::vector<std::vector<const TextRun*>> lines;
    for (const TextRun* r : order) {
        if (!lines.empty()) {
            const TextRun* first = lines.back().front();
            if (first->page == r->page && std::fabs(first->y - r->y) <= std::max(2.0, 0.45 * r->size)) {
                lines.back().push_back(r);
                continue;
            }
        }
        lines.push_back({r});
    }

    std::vector<std::vector<Cell>> cellLines;
    cellLines.reserve(lines.size());
    for (auto& line : lines) {
        std::stable_sort(line.begin(), line.end(), [](const TextRun* a, const TextRun* b) { return a->x < b->x; });
        std::vector<Cell> cells;
        for (const TextRun* r : line) {
            if (!cells.empty()) {
                Cell& cell = cells.back();
                const double gap = r->x - cell.endX;
                if (gap < 0.9 * r->size) {
                    if (gap > 0.15 * r->size && !cell.text.endsWith(u' ') && !r->text.startsWith(u' ')) cell.text += u' ';
                    cell.text += r->text;
                    cell.endX = std::max(cell.endX, r->endX);
                    continue;
                }
            }
            cells.push_back({r->x, r->endX, r->text});
        }
        std::vector<Cell> kept;
        for (Cell& c : cells) {
            c.text = simplified(c.text);
            if (!c.text.isEmpty()) kept.push_back(std::move(c));
        }
        cellLines.push_back(std::move(kept));
    }

    const auto texts = [](const std::vector<Cell>& cells) {
        QStringList out;
        for (const Cell& c : cells) out.append(c.text);
        return out;
    };

    std::map<std::size_t, std::size_t> linesWithCount;
    for (const auto& cells : cellLines)
        if (cells.size() >= 2) ++linesWithCount[cells.size()];
    QList<QStringList> result;
    if (linesWithCount.empty()) {
        for (const auto& cells : cellLines) result.append(texts(cells));
        return result;
    }
    std::size_t width = 0, most = 0;
    for (const auto& [count, howMany] : linesWithCount)
        if (howMany >= most) width = count, most = howMany;  // ties go to the larger count

    std::size_t headerAt = 0;
    while (cellLines[headerAt].size() < width) ++headerAt;
    const std::vector<Cell>& header = cellLines[headerAt];
    std::vector<double> bounds;
    for (std::size_t j = 0; j + 1 < header.size(); ++j) bounds.push_back((header[j].endX + header[j + 1].x) / 2);

    QString headerKey;
    for (std::size_t i = headerAt; i < cellLines.size(); ++i) {
        const auto& cells = cellLines[i];
        if (cells.size() < 2) continue;
        QStringList row;
        for (std::size_t k = 0; k < header.size(); ++k) row.append(QString());
        for (const Cell& c : cells) {
            const double centre = (c.x + c.endX) / 2;
            std::size_t col = 0;
            while (col < bounds.size() && centre > bounds[col]) ++col;
            QString& slot = row[qsizetype(col)];
            slot = slot.isEmpty() ? c.text : slot + u' ' + c.text;
        }
        const QString key = row.join(u'|');
        if (i == headerAt) {
            headerKey = key;
        } else if (key == headerKey) {
            continue;
        }
        result.append(row);
    }
    return result;
}

QList<QStringList> pdfTable(const QByteArray& bytes) { return rowsToTable(pdfTextRuns(bytes)); }

}  // namespace tavo
