// Text helpers shared by the steps of the PDF table reader (pdf_table.cpp,
// pdf_grid.cpp): white space, number pieces, reading order, and how the lines
// of one wrapped cell join.
#pragma once

#include "domain/intake/pdf_text.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace tavo::pdftable {

/// How far apart, in points, two places may stand and still be one.
inline constexpr double kEps = 0.01;

/// White space as the reader trims it: Unicode spaces and NEL.
bool isTrimmed(char16_t c);
QString trimmed(const QString& s);
/// Every stretch of white space becomes one space; the ends are trimmed.
QString simplified(const QString& s);
/// A decimal or thousands mark: "," or ".".
bool isMark(QChar c);
/// A number or a piece of one as a narrow cell wraps it ("₦1,235,167", ".50").
bool isNumberPiece(QStringView text, bool needsDigit = true);
/// Reading order: page, then top first, runs at about one height by x. Not a
/// strict weak order: give it only to mergeSort.
bool readsBefore(const TextRun& a, const TextRun& b);
/// The lines of one wrapped cell joined as they were written.
QString joinWrapped(const QString& above, const QString& below);

/// A stable merge sort that stays within bounds and ends whatever `less` answers;
/// buf is its scratch room, kept by a caller that sorts many times.
template <class T, class Less>
void mergeSort(std::vector<T>& v, Less less, std::vector<T>& buf) {
    if (v.size() < 2) return;
    buf.resize(v.size());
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

template <class T, class Less>
void mergeSort(std::vector<T>& v, Less less) {
    std::vector<T> buf;
    mergeSort(v, less, buf);
}

}  // namespace tavo::pdftable
