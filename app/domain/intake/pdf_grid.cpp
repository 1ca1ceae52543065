#include "domain/intake/pdf_grid.h"

#include "domain/intake/pdf_table_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace tavo::pdftable {

namespace {

// Where the upright lines a page paints box a run in: the nearest line above,
// below, left and right of a point inside its first glyph that reaches across
// that point. The lines looked at in one reading are counted: past the count,
// the grid is given up as a whole (spent()).
//
// The lines of one direction are kept by page and place, and the lines at one
// place of a page (a grid's column edge, drawn once per row) make one group. A
// box is given by the groups of its four sides: their order is that of the
// page and then the places, so that boxes sort by their numbers as by where
// they stand.
struct Box {
    std::uint32_t top, bottom, left, right;
    bool operator==(const Box&) const = default;
    bool operator<(const Box& o) const {
        return std::tie(top, bottom, left, right) < std::tie(o.top, o.bottom, o.left, o.right);
    }
};

class Grid {
public:
    Grid(const std::vector<PageRule>& rules, std::size_t& looksLeft) : looksLeft_(looksLeft) {
        for (const PageRule& r : rules)
            if (r.page >= 0) (r.horizontal ? flat_ : upright_).lines.push_back({r.page, r.at, r.from, r.to});
        flat_.index();
        upright_.index();
    }

    bool spent() const { return looksLeft_ == 0; }

    std::optional<Box> boxOf(const TextRun& r) const {
        const double px = (r.x + std::min(r.endX, r.x + r.size)) / 2, py = r.y + 0.3 * r.size;
        // The glyphs of one line of a cell mostly stand one after another in
        // the box of the one before: where that box's four lines were each the
        // first one looked at, and its left and right stand next to each other
        // among the upright lines, the same lines are the nearest ones here if
        // they reach across this point, as the looks below would find.
        if (last_.valid && looksLeft_ > 0 && r.page == last_.page && py == last_.py && px > last_.leftAt &&
            px < last_.rightAt && flat_.covers(flat_.groups[last_.box.top], px) &&
            flat_.covers(flat_.groups[last_.box.bottom], px))
            return last_.box;
        last_.valid = false;
        bool firstAbove = false, firstBelow = false, firstRight = false, firstLeft = false;
        const auto above = nearest(flat_, r.page, py, px, true, firstAbove);
        const auto below = nearest(flat_, r.page, py, px, false, firstBelow);
        const auto right = nearest(upright_, r.page, px, py, true, firstRight);
        const auto left = nearest(upright_, r.page, px, py, false, firstLeft);
        if (!above || !below || !left || !right) return std::nullopt;
        const Box box{*above, *below, *left, *right};
        if (firstAbove && firstBelow && firstRight && firstLeft && *right == *left + 1)
            last_ = {true, r.page, py, upright_.groups[*left].at, upright_.groups[*right].at, box};
        return box;
    }
    double top(const Box& b) const { return flat_.groups[b.top].at; }
    double bottom(const Box& b) const { return flat_.groups[b.bottom].at; }
    double left(const Box& b) const { return upright_.groups[b.left].at; }
    double right(const Box& b) const { return upright_.groups[b.right].at; }

private:
    struct Line {
        int page;
        double at, from, to;
    };
    // The lines of a group run from begin to end, by where they start.
    struct Group {
        int page;
        double at;
        std::size_t begin, end;
    };
    struct Rules {
        std::vector<Line> lines;
        // Per line, the furthest end of the lines of its group up to it.
        std::vector<double> reach;
        std::vector<Group> groups;
        // The groups of page p are those from pageStart[p] to pageStart[p + 1].
        std::vector<std::uint32_t> pageStart;

        void index() {
            const auto byPlace = [](const Line& a, const Line& b) {
                return std::tie(a.at, a.from) < std::tie(b.at, b.from);
            };
            const auto byPage = [](const Line& a, const Line& b) { return a.page < b.page; };
            // The pages paint their lines in order: each page's are sorted on their own.
            if (!std::is_sorted(lines.begin(), lines.end(), byPage))
                std::stable_sort(lines.begin(), lines.end(), byPage);
            for (auto first = lines.begin(); first != lines.end();) {
                const auto last =
                    std::partition_point(first, lines.end(), [&](const Line& l) { return l.page == first->page; });
                std::sort(first, last, byPlace);
                first = last;
            }
            reach.resize(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const bool starts = i == 0 || lines[i].page != lines[i - 1].page || lines[i].at != lines[i - 1].at;
                if (starts) groups.push_back({lines[i].page, lines[i].at, i, i});
                groups.back().end = i + 1;
                reach[i] = starts ? lines[i].to : std::max(reach[i - 1], lines[i].to);
            }
            if (!groups.empty()) pageStart.assign(std::size_t(groups.back().page) + 2, 0);
            for (const Group& g : groups) ++pageStart[std::size_t(g.page) + 1];
            for (std::size_t p = 1; p < pageStart.size(); ++p) pageStart[p] += pageStart[p - 1];
        }
        // Whether a line of the group reaches across `along`.
        bool covers(const Group& g, double along) const {
            const auto first = lines.begin() + std::ptrdiff_t(g.begin), last = lines.begin() + std::ptrdiff_t(g.end);
            const auto past = std::partition_point(first, last, [&](const Line& l) { return l.from - kEps <= along; });
            return past != first && along <= reach[std::size_t(past - lines.begin()) - 1] + kEps;
        }
    };

    // The group of the nearest line after (or before) `at` that reaches across
    // `along`; first tells whether it was the first group looked at.
    std::optional<std::uint32_t> nearest(const Rules& rules, int page, double at, double along, bool after,
                                         bool& first) const {
        first = false;
        if (page < 0 || std::size_t(page) + 1 >= rules.pageStart.size()) return std::nullopt;
        const auto& groups = rules.groups;
        const auto pageFirst = groups.begin() + rules.pageStart[std::size_t(page)];
        const auto pageLast = groups.begin() + rules.pageStart[std::size_t(page) + 1];
        const auto split = std::lower_bound(pageFirst, pageLast, at, [](const Group& g, double v) { return g.at < v; });
        if (after) {
            for (auto k = split; k != pageLast && looksLeft_ > 0; ++k, --looksLeft_)
                if (k->at > at && rules.covers(*k, along)) {
                    first = k == split;
                    return std::uint32_t(k - groups.begin());
                }
        } else {
            for (auto k = split; k != pageFirst && looksLeft_ > 0; --looksLeft_)
                if (--k; k->at < at && rules.covers(*k, along)) {
                    first = k + 1 == split;
                    return std::uint32_t(k - groups.begin());
                }
        }
        return std::nullopt;
    }
    Rules flat_, upright_;
    std::size_t& looksLeft_;
    // The last box found with its four lines each the first looked at, and
    // where the point stood: the page, its height and the stretch between the
    // box's left and right.
    struct Last {
        bool valid = false;
        int page = 0;
        double py = 0, leftAt = 0, rightAt = 0;
        Box box{};
    };
    mutable Last last_;
};

// Sorts a short line of runs by x as std::stable_sort does, without its buffer.
void sortByX(std::vector<const TextRun*>::iterator first, std::vector<const TextRun*>::iterator last) {
    const auto less = [](const TextRun* a, const TextRun* b) { return a->x < b->x; };
    if (last - first > 16) {
        std::stable_sort(first, last, less);
        return;
    }
    for (auto i = first; i != last; ++i)
        for (auto j = i; j != first && less(*j, *(j - 1)); --j) std::iter_swap(j, j - 1);
}

}  // namespace

// A table drawn in a grid: the runs inside one box of it, on however many
// lines they stand (a word processor wraps a cell's text and may centre it
// between the cell's top and bottom), become one run, and the boxes of one
// band of the grid stand on one line. The lines of a box join as a wrapped
// cell's do (words with a space, the pieces of a number without one). Runs
// outside any box, and the runs of a box that holds more than one cell (a frame
// around a whole table or page: text in it stands apart as cells do) or
// that its text runs out of, are left as they are; the last are marked
// spilled: text that falls across boxes is no one cell's.
BoxedRuns boxedCells(const QList<TextRun>& runs, const std::vector<PageRule>& rules) {
    std::size_t looksLeft = kGridLooks;
    return boxedCells(runs, rules, looksLeft);
}

BoxedRuns boxedCells(const QList<TextRun>& runs, const std::vector<PageRule>& rules, std::size_t& looksLeft) {
    const Grid grid(rules, looksLeft);
    // The runs in boxes, by box and then in their order.
    struct Member {
        Box box;
        qsizetype run;
    };
    std::vector<Member> members;
    members.reserve(std::size_t(runs.size()));
    // The runs of one box mostly come one after another: each stretch of
    // them is sorted as one, by its box and then its first run, which puts
    // the members in the order of their boxes and then of their runs.
    struct Stretch {
        Box box;
        std::size_t first, last;
    };
    std::vector<Stretch> stretches;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const auto box = grid.boxOf(runs[i]);
        if (!box) continue;
        if (stretches.empty() || !(stretches.back().box == *box) || stretches.back().last != members.size())
            stretches.push_back({*box, members.size(), members.size()});
        members.push_back({*box, i});
        ++stretches.back().last;
    }
    if (grid.spent()) return {runs, runs.size(), runs.size()};
    const auto byBox = [](const Stretch& a, const Stretch& b) {
        return a.box < b.box || (a.box == b.box && a.first < b.first);
    };
    if (!std::is_sorted(stretches.begin(), stretches.end(), byBox)) {
        std::sort(stretches.begin(), stretches.end(), byBox);
        std::vector<Member> sorted;
        sorted.reserve(members.size());
        for (const Stretch& st : stretches)
            sorted.insert(sorted.end(), members.begin() + std::ptrdiff_t(st.first),
                          members.begin() + std::ptrdiff_t(st.last));
        members = std::move(sorted);
    }
    std::vector<bool> moved(std::size_t(runs.size()), false), spilled(std::size_t(runs.size()), false);

    struct Merged {
        TextRun run;
        std::pair<std::uint32_t, std::uint32_t> band;  // its top and bottom
    };
    std::vector<Merged> merged;
    std::size_t boxes = 0;
    for (std::size_t m = 0; m < members.size(); ++m) boxes += m == 0 || !(members[m].box == members[m - 1].box);
    merged.reserve(boxes);
    std::vector<const TextRun*> inBox, sortBuffer;
    // The text of one line of a box, built in memory kept from line to line.
    std::u16string lineText;
    std::vector<std::size_t> lineStarts;
    for (std::size_t first = 0, last = 0; first < members.size(); first = last) {
        const Box& box = members[first].box;
        for (last = first + 1; last < members.size() && members[last].box == box; ++last) {
        }
        const double top = grid.top(box), bottom = grid.bottom(box), left = grid.left(box), right = grid.right(box);
        inBox.clear();
        for (std::size_t m = first; m < last; ++m) inBox.push_back(&runs[members[m].run]);
        // The glyphs of a cell shown one at a time stand on one line, each
        // after the one before: in reading order already, as the sort leaves them.
        bool inOrder = true;
        for (std::size_t k = 1; k < inBox.size() && inOrder; ++k)
            inOrder = inBox[k]->page == inBox[k - 1]->page && inBox[k]->y == inBox[k - 1]->y &&
                      inBox[k]->x >= inBox[k - 1]->x;
        if (!inOrder)
            mergeSort(
                inBox, [](const TextRun* a, const TextRun* b) { return readsBefore(*a, *b); }, sortBuffer);
        // Lines of the box, each by x.
        lineStarts.clear();
        for (std::size_t k = 0; k < inBox.size(); ++k) {
            const TextRun* r = inBox[k];
            if (lineStarts.empty() || std::fabs(inBox[lineStarts.back()]->y - r->y) > std::max(2.0, 0.45 * r->size))
                lineStarts.push_back(k);
        }
        lineStarts.push_back(inBox.size());
        bool oneCell = true, inside = true;
        QString text;
        const TextRun& front = *inBox.front();
        TextRun out{front.page, front.x, front.y, front.endX, front.size, {}, {}};
        out.cutOff = front.cutOff;
        for (std::size_t l = 0; l + 1 < lineStarts.size(); ++l) {
            const auto lineFirst = inBox.begin() + std::ptrdiff_t(lineStarts[l]);
            const auto lineLast = inBox.begin() + std::ptrdiff_t(lineStarts[l + 1]);
            sortByX(lineFirst, lineLast);
            lineText.clear();
            double endX = (*lineFirst)->x;
            for (auto it = lineFirst; it != lineLast; ++it) {
                const TextRun* r = *it;
                const double gap = r->x - endX;
                if (!lineText.empty() && gap >= 0.9 * r->size) oneCell = false;
                if (!lineText.empty() && gap > 0.15 * r->size && lineText.back() != u' ' && !r->text.startsWith(u' '))
                    lineText += u' ';
                lineText.append(reinterpret_cast<const char16_t*>(r->text.constData()), std::size_t(r->text.size()));
                endX = std::max(endX, r->endX);
                inside = inside && r->x >= left - 0.5 && r->endX <= right + 0.5 && r->y > bottom && r->y < top;
                out.x = std::min(out.x, r->x);
                out.endX = std::max(out.endX, r->endX);
                out.y = std::max(out.y, r->y);
                out.cutOff = out.cutOff || r->cutOff;
            }
            text = joinWrapped(
                text, simplified(QString(reinterpret_cast<const QChar*>(lineText.data()), qsizetype(lineText.size()))));
        }
        if (!inside)
            for (std::size_t m = first; m < last; ++m) spilled[std::size_t(members[m].run)] = true;
        if (!oneCell || !inside || text.isEmpty()) continue;
        for (std::size_t m = first; m < last; ++m) moved[std::size_t(members[m].run)] = true;
        out.text = text;
        merged.push_back({std::move(out), {box.top, box.bottom}});
    }
    // The boxes of one band stand on one line, the highest of their text: they
    // come one after another, boxes being sorted by their top and bottom first.
    for (std::size_t first = 0, last = 0; first < merged.size(); first = last) {
        double y = merged[first].run.y;
        for (last = first + 1; last < merged.size() && merged[last].band == merged[first].band; ++last)
            y = std::max(y, merged[last].run.y);
        for (std::size_t m = first; m < last; ++m) merged[m].run.y = y;
    }
    QList<TextRun> out;
    // Most runs of a grid are joined into their box's run: room for what is left.
    qsizetype kept = qsizetype(merged.size());
    for (qsizetype i = 0; i < runs.size(); ++i) kept += !moved[std::size_t(i)];
    out.reserve(kept);
    for (qsizetype i = 0; i < runs.size(); ++i)
        if (!moved[std::size_t(i)] && !spilled[std::size_t(i)]) out.append(runs[i]);
    const qsizetype firstSpilled = out.size();
    for (qsizetype i = 0; i < runs.size(); ++i)
        if (spilled[std::size_t(i)]) out.append(runs[i]);
    const qsizetype firstBoxed = out.size();
    for (Merged& m : merged) out.append(std::move(m.run));
    return {std::move(out), firstSpilled, firstBoxed};
}

}  // namespace tavo::pdftable
