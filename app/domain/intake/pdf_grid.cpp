#include "domain/intake/pdf_grid.h"

#include "domain/intake/pdf_table_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

namespace tavo::pdftable {

namespace {

// Where the upright lines a page paints box a run in: the nearest line above,
// below, left and right of a point inside its first glyph that reaches across
// that point. The lines looked at in one reading are counted: past the count,
// the grid is given up as a whole (spent()).
struct Box {
    int page;
    double top, bottom, left, right;
    auto key() const { return std::tuple(page, top, bottom, left, right); }
};

class Grid {
public:
    explicit Grid(const std::vector<PageRule>& rules) {
        for (const PageRule& r : rules) (r.horizontal ? flat_ : upright_).lines.push_back({r.page, r.at, r.from, r.to});
        flat_.index();
        upright_.index();
    }

    bool spent() const { return looksLeft_ == 0; }

    std::optional<Box> boxOf(const TextRun& r) const {
        const double px = (r.x + std::min(r.endX, r.x + r.size)) / 2, py = r.y + 0.3 * r.size;
        const auto above = nearest(flat_, r.page, py, px, true), below = nearest(flat_, r.page, py, px, false);
        const auto right = nearest(upright_, r.page, px, py, true), left = nearest(upright_, r.page, px, py, false);
        if (!above || !below || !left || !right) return std::nullopt;
        return Box{r.page, *above, *below, *left, *right};
    }

private:
    struct Line {
        int page;
        double at, from, to;
    };
    // The lines of one direction by page, place and start; the lines at one
    // place of a page (a grid's column edge, drawn once per row) are one group,
    // and each line keeps the furthest end of its group's lines up to it.
    struct Group {
        int page;
        double at;
        std::size_t begin, end;
    };
    struct Rules {
        std::vector<Line> lines;
        std::vector<double> reach;
        std::vector<Group> groups;

        void index() {
            std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
                return std::tie(a.page, a.at, a.from) < std::tie(b.page, b.at, b.from);
            });
            reach.resize(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const bool starts = i == 0 || lines[i].page != lines[i - 1].page || lines[i].at != lines[i - 1].at;
                if (starts) groups.push_back({lines[i].page, lines[i].at, i, i});
                groups.back().end = i + 1;
                reach[i] = starts ? lines[i].to : std::max(reach[i - 1], lines[i].to);
            }
        }
        // Whether a line of the group reaches across `along`.
        bool covers(const Group& g, double along) const {
            const auto first = lines.begin() + std::ptrdiff_t(g.begin), last = lines.begin() + std::ptrdiff_t(g.end);
            const auto past = std::partition_point(first, last, [&](const Line& l) { return l.from - kEps <= along; });
            return past != first && along <= reach[std::size_t(past - lines.begin()) - 1] + kEps;
        }
    };

    std::optional<double> nearest(const Rules& rules, int page, double at, double along, bool after) const {
        const auto& groups = rules.groups;
        const auto [pageFirst, pageLast] = std::equal_range(groups.begin(), groups.end(), page, PageOrder{});
        if (pageFirst == pageLast) return std::nullopt;
        const auto split = std::lower_bound(pageFirst, pageLast, at, [](const Group& g, double v) { return g.at < v; });
        if (after) {
            for (auto k = split; k != pageLast && looksLeft_ > 0; ++k, --looksLeft_)
                if (k->at > at && rules.covers(*k, along)) return k->at;
        } else {
            for (auto k = split; k != pageFirst && looksLeft_ > 0; --looksLeft_)
                if (--k; k->at < at && rules.covers(*k, along)) return k->at;
        }
        return std::nullopt;
    }
    struct PageOrder {
        bool operator()(const Group& g, int page) const { return g.page < page; }
        bool operator()(int page, const Group& g) const { return page < g.page; }
    };
    Rules flat_, upright_;
    mutable std::size_t looksLeft_ = std::size_t(1) << 25;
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
    const Grid grid(rules);
    // The runs in boxes, by box and then in their order.
    struct Member {
        Box box;
        qsizetype run;
    };
    std::vector<Member> members;
    members.reserve(std::size_t(runs.size()));
    for (qsizetype i = 0; i < runs.size(); ++i)
        if (const auto box = grid.boxOf(runs[i])) members.push_back({*box, i});
    if (grid.spent()) return {runs, runs.size(), runs.size()};
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        return std::tuple(a.box.key(), a.run) < std::tuple(b.box.key(), b.run);
    });
    std::vector<bool> moved(std::size_t(runs.size()), false), spilled(std::size_t(runs.size()), false);

    struct Merged {
        TextRun run;
        std::tuple<int, double, double> band;
    };
    std::vector<Merged> merged;
    std::map<std::tuple<int, double, double>, double> bandY;
    std::vector<const TextRun*> inBox, sortBuffer;
    std::vector<std::size_t> lineStarts;
    for (std::size_t first = 0, last = 0; first < members.size(); first = last) {
        const auto key = members[first].box.key();
        for (last = first + 1; last < members.size() && members[last].box.key() == key; ++last) {
        }
        const auto [page, top, bottom, left, right] = key;
        inBox.clear();
        for (std::size_t m = first; m < last; ++m) inBox.push_back(&runs[members[m].run]);
        mergeSort(inBox, [](const TextRun* a, const TextRun* b) { return readsBefore(*a, *b); }, sortBuffer);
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
            QString lineText;
            double endX = (*lineFirst)->x;
            for (auto it = lineFirst; it != lineLast; ++it) {
                const TextRun* r = *it;
                const double gap = r->x - endX;
                if (!lineText.isEmpty() && gap >= 0.9 * r->size) oneCell = false;
                if (!lineText.isEmpty() && gap > 0.15 * r->size && !lineText.endsWith(u' ') && !r->text.startsWith(u' '))
                    lineText += u' ';
                lineText += r->text;
                endX = std::max(endX, r->endX);
                inside = inside && r->x >= left - 0.5 && r->endX <= right + 0.5 && r->y > bottom && r->y < top;
                out.x = std::min(out.x, r->x);
                out.endX = std::max(out.endX, r->endX);
                out.y = std::max(out.y, r->y);
                out.cutOff = out.cutOff || r->cutOff;
            }
            text = joinWrapped(text, simplified(lineText));
        }
        if (!inside)
            for (std::size_t m = first; m < last; ++m) spilled[std::size_t(members[m].run)] = true;
        if (!oneCell || !inside || text.isEmpty()) continue;
        for (std::size_t m = first; m < last; ++m) moved[std::size_t(members[m].run)] = true;
        out.text = text;
        const auto band = std::tuple(page, top, bottom);
        auto [at, added] = bandY.try_emplace(band, out.y);
        if (!added) at->second = std::max(at->second, out.y);
        merged.push_back({std::move(out), band});
    }
    QList<TextRun> out;
    out.reserve(runs.size());
    for (qsizetype i = 0; i < runs.size(); ++i)
        if (!moved[std::size_t(i)] && !spilled[std::size_t(i)]) out.append(runs[i]);
    const qsizetype firstSpilled = out.size();
    for (qsizetype i = 0; i < runs.size(); ++i)
        if (spilled[std::size_t(i)]) out.append(runs[i]);
    const qsizetype firstBoxed = out.size();
    for (Merged& m : merged) {
        m.run.y = bandY[m.band];
        out.append(std::move(m.run));
    }
    return {std::move(out), firstSpilled, firstBoxed};
}

}  // namespace tavo::pdftable
