#include "domain/intake/pdf_grid.h"

#include "domain/intake/pdf_table_text.h"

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
        for (const PageRule& r : rules) (r.horizontal ? flat_ : upright_)[r.page].push_back(r);
        for (auto* m : {&flat_, &upright_})
            for (auto& [page, list] : *m)
                std::sort(list.begin(), list.end(), [](const PageRule& a, const PageRule& b) { return a.at < b.at; });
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
    using Rules = std::map<int, std::vector<PageRule>>;
    std::optional<double> nearest(const Rules& rules, int page, double at, double along, bool after) const {
        const auto it = rules.find(page);
        if (it == rules.end()) return std::nullopt;
        const auto& list = it->second;
        const auto covers = [&](const PageRule& r) { return r.from - kEps <= along && along <= r.to + kEps; };
        const auto split = std::lower_bound(list.begin(), list.end(), at,
                                            [](const PageRule& r, double v) { return r.at < v; });
        // Lines at one place are many (a grid's column edge, drawn once per row).
        if (after) {
            for (auto k = split; k != list.end() && looksLeft_ > 0; ++k, --looksLeft_)
                if (k->at > at && covers(*k)) return k->at;
        } else {
            for (auto k = split; k != list.begin() && looksLeft_ > 0; --looksLeft_)
                if (--k; k->at < at && covers(*k)) return k->at;
        }
        return std::nullopt;
    }
    Rules flat_, upright_;
    mutable std::size_t looksLeft_ = std::size_t(1) << 25;
};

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
    std::map<std::tuple<int, double, double, double, double>, std::vector<qsizetype>> boxes;
    std::vector<bool> moved(std::size_t(runs.size()), false), spilled(std::size_t(runs.size()), false);
    for (qsizetype i = 0; i < runs.size(); ++i)
        if (const auto box = grid.boxOf(runs[i])) boxes[box->key()].push_back(i);
    if (grid.spent()) return {runs, runs.size(), runs.size()};

    struct Merged {
        TextRun run;
        std::tuple<int, double, double> band;
    };
    std::vector<Merged> merged;
    std::map<std::tuple<int, double, double>, double> bandY;
    for (auto& [key, members] : boxes) {
        const auto [page, top, bottom, left, right] = key;
        std::vector<const TextRun*> inBox;
        for (const qsizetype i : members) inBox.push_back(&runs[i]);
        mergeSort(inBox, [](const TextRun* a, const TextRun* b) { return readsBefore(*a, *b); });
        // Lines of the box, each by x.
        std::vector<std::vector<const TextRun*>> lines;
        for (const TextRun* r : inBox) {
            if (!lines.empty() && std::fabs(lines.back().front()->y - r->y) <= std::max(2.0, 0.45 * r->size))
                lines.back().push_back(r);
            else
                lines.push_back({r});
        }
        bool oneCell = true, inside = true;
        QString text;
        TextRun out = *inBox.front();
        out.glyphX.clear();
        out.lineX = std::numeric_limits<double>::quiet_NaN();
        out.column = 0;
        for (auto& line : lines) {
            std::stable_sort(line.begin(), line.end(), [](const TextRun* a, const TextRun* b) { return a->x < b->x; });
            QString lineText;
            double endX = line.front()->x;
            for (const TextRun* r : line) {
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
            for (const qsizetype i : members) spilled[std::size_t(i)] = true;
        if (!oneCell || !inside || text.isEmpty()) continue;
        for (const qsizetype i : members) moved[std::size_t(i)] = true;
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
    return {out, firstSpilled, firstBoxed};
}

}  // namespace tavo::pdftable
