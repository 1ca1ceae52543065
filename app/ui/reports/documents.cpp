/*
 * Builds the report exports: CSV text, PDF bytes and the file names they are saved under. Every
 * text is translated on the caller's thread. startBuild loads and registers the two font assets
 * there too, then runs the layout on a worker with QtConcurrent. A font failure turns into a
 * failed future instead of a throw. Each PDF is laid out through pdf::Flow. Its finish callback
 * draws the header and the "Tavo · n/N" footer on every page, and the room for them is set
 * beforehand with frame. reportRows feeds both the report CSV and the report PDF, and
 * salesExportRows feeds both forms of the sales export.
 */
#include "ui/reports/documents.h"

#include "domain/intake/csv.h"
#include "domain/money.h"
#include "engine/asset_bundle.h"
#include "l10n/tr.h"
#include "ui/reports/pdf_layout.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include <array>

namespace tavo {

namespace {

const QString kRegularAsset = QStringLiteral("assets/fonts/Roboto-Regular.ttf");
const QString kBoldAsset = QStringLiteral("assets/fonts/Roboto-Bold.ttf");
// The background colour of the headline banner in the report PDF.
const QColor kBrand(0x3D, 0x3B, 0xF3);

/// The family of a font file, registering it with Qt the first time its bytes
/// are seen. Throws FontAssetError when Qt cannot load it.
QString registerFont(const QString& asset, const QByteArray& bytes) {
    // The static cache is shared by every call, so it is locked for the whole lookup and
    // registration.
    static QMutex mutex;
    static QHash<QByteArray, QString> families;
    const QMutexLocker lock(&mutex);
    // The key joins the asset path and a hash of its bytes, so the same bytes loaded again get the
    // family from the cache and are not added to Qt a second time.
    const QByteArray key = asset.toUtf8() + '#' + QByteArray::number(qHash(bytes));
    if (const auto it = families.constFind(key); it != families.cend()) return *it;
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    // A negative id, or a font with no family, throws FontAssetError naming the asset.
    if (names.isEmpty()) throw FontAssetError(asset);
    families.insert(key, names.front());
    return names.front();
}

/// Reads both font assets now (at every call) and registers them.
pdf::Faces loadFaces(const AssetBundle& assets) {
    std::array<QString, 2> families;
    const std::array<QString, 2> keys{kRegularAsset, kBoldAsset};
    std::array<QByteArray, 2> bytes;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::optional<QByteArray> data = assets.load(keys[i]);
        // Both files are read before either is registered, so a missing or empty bold file throws
        // before the regular one has been added to Qt.
        if (!data || data->isEmpty()) throw FontAssetError(keys[i]);
        bytes[i] = *data;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) families[i] = registerFont(keys[i], bytes[i]);
    return pdf::Faces{families[0], families[1]};
}

}  // namespace

const char* methodKey(PaymentMethod m) {
    switch (m) {
    case PaymentMethod::cash: return trKey("method_cash");
    case PaymentMethod::transfer: return trKey("method_transfer");
    case PaymentMethod::pos: return trKey("method_pos");
    case PaymentMethod::credit: return trKey("method_credit");
    case PaymentMethod::tradeIn: return trKey("method_tradeIn");
    }
    // Reached only by a value outside the listed methods; it falls back to the cash key.
    return trKey("method_cash");
}

namespace {

/// "Tavo · n/N" at the bottom right of the page.
void drawFooter(QPainter& p, const pdf::Faces& faces, double right, double bottom, int page, int count) {
    const QFont font = faces.font(9, false);
    p.setFont(font);
    p.setPen(Qt::black);
    const QString text = QStringLiteral("Tavo · %1/%2").arg(page).arg(count);
    const QFontMetricsF fm(font, p.device());
    // The text ends at `right`, and its baseline is lifted by the descent so that descenders stay
    // above `bottom`.
    p.drawText(QPointF(right - fm.horizontalAdvance(text), bottom - fm.descent()), text);
}

/// The title at the left in bold, wrapped into the room the period at the
/// right leaves it, so that a long shop name never runs over the period.
QStringList titleLines(const pdf::Flow& flow, const QString& title, const QFont& titleFont, const QString& period,
                       const QFont& periodFont) {
    // The period takes its own width plus 18 points. The title keeps at least a third of the
    // content width: with content 500 wide and a 400-wide period, 500 − 418 = 82 is too little, so
    // 166.7 is used.
    const double gap = period.isEmpty() ? 0 : flow.textWidth(period, periodFont) + 18;
    return flow.wrap(title, titleFont, std::max(flow.contentWidth() - gap, flow.contentWidth() / 3));
}

/// The title lines at the left and the period at the right of the first one.
void drawHeader(QPainter& p, const QStringList& title, const QFont& titleFont, const QString& period,
                const QFont& periodFont, double left, double right, double top) {
    const QFontMetricsF tm(titleFont, p.device());
    const QFontMetricsF pm(periodFont, p.device());
    // Both fonts share the first baseline, set by the taller ascent; further title lines step down
    // by the title's line height.
    const double baseline = top + std::max(tm.ascent(), pm.ascent());
    p.setPen(Qt::black);
    p.setFont(titleFont);
    for (qsizetype i = 0; i < title.size(); ++i)
        if (!title[i].isEmpty()) p.drawText(QPointF(left, baseline + i * tm.height()), title[i]);
    if (!period.isEmpty()) {
        p.setFont(periodFont);
        p.drawText(QPointF(right - pm.horizontalAdvance(period), baseline), period);
    }
}

/// The height of a header holding both fonts over `titleLines` lines, and of a
/// footer line.
void frame(pdf::Flow& flow, const QFont& a, const QFont& b, double below, const QFont& footer,
           qsizetype titleLines = 1) {
    // The larger ascent, plus the larger part below the baseline, plus one title line height for
    // each extra title line. This has to match what drawHeader paints.
    const double header = std::max(flow.ascent(a), flow.ascent(b)) +
                          std::max(flow.lineHeight(a) - flow.ascent(a), flow.lineHeight(b) - flow.ascent(b)) +
                          std::max<qsizetype>(titleLines - 1, 0) * flow.lineHeight(a);
    // The footer gets its line height plus 6 points.
    flow.setFrame(header + below, flow.lineHeight(footer) + 6);
}

template <class Build>
QFuture<QByteArray> startBuild(const AssetBundle& assets, Build build) {
    try {
        // The fonts are loaded on the caller's thread. Only the Faces and the copied build lambda
        // go to the worker.
        const pdf::Faces faces = loadFaces(assets);
        return QtConcurrent::run([faces, build = std::move(build)] { return build(faces); });
    } catch (...) {
        // A font failure is returned as a failed future, so the caller handles it where it waits
        // for the bytes.
        return QtFuture::makeExceptionalFuture<QByteArray>(std::current_exception());
    }
}

QString qty(std::int64_t milli, const QString& fix) { return figureText(milli, fix, Bound::quantity); }

}  // namespace

FontAssetError::FontAssetError(const QString& asset)
    : std::runtime_error("cannot read the font asset " + asset.toStdString()) {}

std::int64_t ReportPack::stockValueKobo() const { return moneyTiedUp(activity); }

QString grossProfitText(const DayReport& report, const QString& fixText) {
    const std::int64_t gross = report.grossProfitKobo();
    // A held gross profit shows only the needs-fix text, without a margin.
    if (gross == kHeldFigure) return fixText;
    return figureText(gross, fixText, Bound::total) + QStringLiteral(" (") + formatPercent(report.marginBasisPoints()) +
           u')';
}

QString reportHeadline(const DayReport& report, std::int64_t missingCount, bool today, const Tr& tr) {
    QString out;
    if (report.saleCount == 0) {
        out = tr(today ? trKey("headline_no_sales_today") : trKey("headline_no_sales_period"));
    } else if (const std::int64_t profit = report.netProfitKobo(); profit == kHeldFigure) {
        out = tr("headline_needs_fix");
    } else if (profit < 0) {
        out = tr(today ? trKey("headline_loss_today") : trKey("headline_loss_period"),
                 {{QStringLiteral("amount"), figureText(-profit, tr("needs_fix"), Bound::total)}});
    } else {
        out = tr(today ? trKey("headline_profit_today") : trKey("headline_profit_period"),
                 {{QStringLiteral("amount"), figureText(profit, tr("needs_fix"), Bound::total)}});
    }
    // The missing count is appended after the sentence, with the singular key for exactly one.
    if (missingCount != 0) {
        out += u' ' + tr(missingCount == 1 ? trKey("headline_missing_one") : trKey("headline_missing"),
                         {{QStringLiteral("n"), QString::number(missingCount)}});
    }
    return out;
}

QList<QPair<QString, QString>> reportRows(const ReportPack& pack, const Tr& tr) {
    const DayReport& r = pack.report;
    const QString fix = tr("needs_fix");
    const auto naira = [&fix](std::int64_t kobo) { return figureText(kobo, fix); };
    QList<QPair<QString, QString>> rows;
    rows.append({tr("sales_total"), naira(r.salesKobo)});
    // Every payment method gets a row, 0 included, in the order of kPaymentMethods.
    for (const PaymentMethod m : kPaymentMethods) {
        const auto it = r.byMethod.find(m);
        rows.append({QStringLiteral("  ") + tr(methodKey(m)), naira(it == r.byMethod.end() ? 0 : it->second)});
    }
    rows.append({tr("number_of_sales"), QString::number(r.saleCount)});
    rows.append({tr("refunds"), naira(r.refundsKobo)});
    // VAT and fees rows appear only when they are not zero.
    if (r.vatKobo != 0) rows.append({tr("vat_collected"), naira(r.vatKobo)});
    if (r.feesKobo != 0) rows.append({tr("fees_collected"), naira(r.feesKobo)});
    rows.append({tr("cost_of_goods"), naira(r.costKobo)});
    rows.append({tr("gross_profit"), grossProfitText(r, fix)});
    rows.append({tr("expenses"), naira(r.expensesKobo)});
    rows.append({tr("money_made"), naira(r.netProfitKobo())});
    rows.append({tr("stock_value"), naira(pack.stockValueKobo())});
    rows.append({tr("owed_to_you"), naira(pack.owedToYouKobo)});
    rows.append({tr("you_owe"), naira(pack.youOweKobo)});
    return rows;
}

QString reportCsv(const ReportPack& pack, const Tr& tr) {
    QList<CsvRow> rows;
    rows.append({pack.title, pack.period});
    // The layout is a title and period row, a blank row, the profit and loss rows, a blank row,
    // then the stock table. Unlike the PDF, it lists every item, including those with no stock.
    rows.append(CsvRow{});
    for (const auto& [label, value] : reportRows(pack, tr)) rows.append({label, value});
    rows.append(CsvRow{});
    rows.append({tr("item"), tr("in_stock"), tr("amount")});
    for (const ItemActivity& a : pack.activity)
        rows.append({a.name, qty(a.stockMilli, tr("needs_fix")),
                     figureText(a.stockValueKobo(), tr("needs_fix"), Bound::total, false)});
    return toExportCsv(rows);
}

QFuture<QByteArray> buildReportPdf(const AssetBundle& assets, const ReportPack& pack, const Tr& tr) {
    // Every text is taken here, on the caller's thread; the worker only lays out.
    const QString banner = reportHeadline(
        pack.report, pack.missing ? static_cast<std::int64_t>(pack.missing->missing.size()) : 0, false, tr);
    // The same rows as the CSV, reused for the PDF's first section.
    const QList<QPair<QString, QString>> pl = reportRows(pack, tr);
    const QString fix = tr("needs_fix");
    const auto naira = [&fix](std::int64_t kobo) { return figureText(kobo, fix); };
    struct Section {
        QString title;
        QStringList header;
        QList<QStringList> rows;
    };
    std::vector<Section> sections;
    {
        Section s{tr("profit_and_loss"), {tr("item"), tr("amount")}, {}};
        for (const auto& [label, value] : pl) s.rows.append({label, value});
        sections.push_back(s);
    }
    if (!pack.report.topByProfit.empty()) {
        Section s{tr("top_by_profit"), {tr("item"), tr("quantity"), tr("gross_profit")}, {}};
        for (const ItemRank& i : pack.report.topByProfit)
            s.rows.append({i.name, qty(i.qtyMilli, fix), naira(i.profitKobo)});
        sections.push_back(s);
    }
    {
        Section s{tr("stock_value"), {tr("item"), tr("in_stock"), tr("amount")}, {}};
        for (const ItemActivity& a : pack.activity)
            if (a.stockMilli > 0) s.rows.append({a.name, qty(a.stockMilli, fix), naira(a.stockValueKobo())});
        sections.push_back(s);
    }
    if (pack.missing && !pack.missing->missing.empty()) {
        Section s{tr("missing"), {tr("item"), tr("expected"), tr("counted"), tr("amount")}, {}};
        for (const CountResult& c : pack.missing->missing)
            s.rows.append({c.name, qty(c.expectedMilli, fix), qty(c.countedMilli, fix), naira(c.missingKobo())});
        sections.push_back(s);
    }
    if (!pack.balances.empty()) {
        Section s{tr("owe_you"), {tr("name"), tr("days_label"), tr("balance")}, {}};
        for (const PartyBalance& b : pack.balances)
            s.rows.append({b.name, QString::number(b.daysOverdue), naira(b.balanceKobo)});
        sections.push_back(s);
    }
    const QString title = pack.title;
    const QString period = pack.period;
    // The lambda captures copies of the sections and texts, so the worker uses no reference to the
    // caller's data.
    return startBuild(assets, [=](const pdf::Faces& faces) {
        const QFont titleFont = faces.font(18, true);
        const QFont base = faces.font(12, false);
        pdf::Flow flow(QPageLayout::Portrait, 32);
        // The title is wrapped before frame so that the header's height counts every title line.
        const QStringList titled = titleLines(flow, title, titleFont, period, base);
        frame(flow, titleFont, base, 0, faces.font(9, false), titled.size());
        flow.gap(10);
        flow.banner(banner, faces.font(14, true), Qt::white, kBrand, 12);
        for (const Section& s : sections) {
            flow.gap(14);
            pdf::TableSpec spec;
            spec.header = s.header;
            spec.rows = s.rows;
            const auto n = static_cast<std::size_t>(s.header.size());
            // Every column is right-aligned except the first, which is centred in the header and
            // left-aligned in the body.
            spec.headerAlign.assign(n, pdf::Align::right);
            spec.bodyAlign.assign(n, pdf::Align::right);
            spec.headerAlign[0] = pdf::Align::centre;
            spec.bodyAlign[0] = pdf::Align::left;
            spec.headerFont = faces.font(12, true);
            spec.bodyFont = faces.font(10, false);
            flow.text(s.title, faces.font(14, true), Qt::black, pdf::Align::left, flow.tableLead(spec));
            flow.table(spec);
        }
        const double left = flow.left();
        const double right = flow.right();
        // Called once for each page with its number and the page count, after the layout is done.
        return flow.finish([&](QPainter& p, int page, int count) {
            const double pageHeight = p.device()->height();
            drawHeader(p, titled, titleFont, period, base, left, right, 32);
            drawFooter(p, faces, right, pageHeight - 32, page, count);
        });
    });
}

QList<QStringList> salesExportRows(const std::vector<SaleExportRow>& rows, const Tr& tr, bool showGain, bool forCsv) {
    // The VAT column is added only when at least one row has VAT.
    const bool withVat = std::any_of(rows.begin(), rows.end(), [](const SaleExportRow& r) { return r.vatKobo != 0; });
    const QString fix = tr("needs_fix");
    // A row's figures against the amount's bound (as the receipt shows
    // them), the sums under them against the total's.
    auto money = [forCsv, &fix](std::int64_t kobo, Bound bound = Bound::amount) {
        // The same figures are formatted with a different last argument for the CSV and for the
        // PDF.
        return figureText(kobo, fix, bound, !forCsv);
    };
    QList<QStringList> table;
    QStringList header{tr("date"), tr("receipt"), tr("item"), tr("quantity"), tr("amount")};
    if (withVat) header << tr("vat");
    if (showGain) header << tr("gain");
    header << tr("paid_by") << tr("served_by");
    table.append(header);
    FigureSum amount, vat, gain;
    for (const SaleExportRow& r : rows) {
        QStringList methods;
        for (const PaymentMethod m : r.paidBy) methods << tr(methodKey(m));
        QStringList row{
            QDateTime::fromMSecsSinceEpoch(r.createdAt).toString(QStringLiteral("dd/MM/yyyy HH:mm")), r.number, r.item,
            r.isFee ? QString() : figureText(r.qtyMilli, fix, Bound::quantity) + u' ' + r.unit, money(r.amountKobo)};
        if (withVat) row << money(r.vatKobo);
        if (showGain) row << money(r.gainKobo);
        row << methods.join(QStringLiteral(" + ")) << r.staff;
        table.append(row);
        // A row's figure past the amount's bound holds the total it goes into.
        const auto held = [](std::int64_t v) { return withinBound(Bound::amount, v) ? v : kHeldFigure; };
        amount.add(held(r.amountKobo));
        vat.add(held(r.vatKobo));
        gain.add(held(r.gainKobo));
    }
    // The total row labels the date column, leaves receipt, item and quantity blank, and leaves
    // the last two columns blank.
    QStringList total{tr("total"), {}, {}, {}, money(amount.figure(), Bound::total)};
    if (withVat) total << money(vat.figure(), Bound::total);
    if (showGain) total << money(gain.figure(), Bound::total);
    total << QString() << QString();
    table.append(total);
    return table;
}

QString salesCsv(const QString& businessName, const QString& periodLabel, const std::vector<SaleExportRow>& rows,
                 const Tr& tr, bool showGain) {
    QList<CsvRow> out;
    out.append({businessName, periodLabel});
    out.append(CsvRow{});
    for (const QStringList& row : salesExportRows(rows, tr, showGain, true)) {
        CsvRow cells;
        for (const QString& cell : row) cells.append(cell);
        out.append(cells);
    }
    return toExportCsv(out);
}

QFuture<QByteArray> buildSalesPdf(const AssetBundle& assets, const QString& businessName, const QString& periodLabel,
                                  const std::vector<SaleExportRow>& rows, const Tr& tr, bool showGain) {
    QList<QStringList> table = salesExportRows(rows, tr, showGain);
    const QString title = businessName + QStringLiteral(" · ") + tr("sales");
    return startBuild(assets, [=](const pdf::Faces& faces) {
        const QFont titleFont = faces.font(16, true);
        const QFont base = faces.font(12, false);
        pdf::Flow flow(QPageLayout::Landscape, 28);
        const QStringList titled = titleLines(flow, title, titleFont, periodLabel, base);
        frame(flow, titleFont, base, 8, faces.font(9, false), titled.size());
        pdf::TableSpec spec;
        spec.header = table.front();
        spec.rows = table.mid(1);
        const auto n = static_cast<std::size_t>(spec.header.size());
        spec.headerAlign.assign(n, pdf::Align::centre);
        spec.bodyAlign.assign(n, pdf::Align::left);
        // Right-aligns the figure columns from amount up to the one before "paid by". With VAT and
        // gain there are 9 columns, so columns 4 to 6; with neither there are 7, so only column 4.
        for (std::size_t c = 4; c + 2 < n; ++c) spec.headerAlign[c] = spec.bodyAlign[c] = pdf::Align::right;
        spec.headerFont = faces.font(10, true);
        spec.bodyFont = faces.font(9, false);
        flow.table(spec);
        const double left = flow.left();
        const double right = flow.right();
        return flow.finish([&](QPainter& p, int page, int count) {
            drawHeader(p, titled, titleFont, periodLabel, base, left, right, 28);
            drawFooter(p, faces, right, p.device()->height() - 28, page, count);
        });
    });
}

QFuture<QByteArray> buildStatementPdf(const AssetBundle& assets, const QString& businessName,
                                      const QString& customerName, const std::vector<StatementRow>& rows,
                                      const Tr& tr) {
    const QString fix = tr("needs_fix");
    const auto naira = [&fix](std::int64_t kobo) { return figureText(kobo, fix); };
    QList<QStringList> body;
    for (const StatementRow& r : rows)
        body.append({QDateTime::fromMSecsSinceEpoch(r.createdAt).toString(QStringLiteral("d/M/yyyy")), r.note,
                     figureText(r.amountKobo, fix, Bound::amount), naira(r.balanceKobo)});
    const QStringList header{tr("date"), tr("note_label"), tr("amount"), tr("balance")};
    const QString heading = tr("statement_for") + u' ' + customerName;
    // The closing balance is the last row's balance, or 0 when there are no rows.
    const QString closing = tr("balance") + QStringLiteral(": ") + naira(rows.empty() ? 0 : rows.back().balanceKobo);
    return startBuild(assets, [=](const pdf::Faces& faces) {
        pdf::Flow flow(QPageLayout::Portrait, 32);
        // The business name line is left out when the name is empty.
        if (!businessName.isEmpty()) flow.text(businessName, faces.font(18, true), Qt::black, pdf::Align::left);
        flow.gap(4);
        flow.text(heading, faces.font(12, false), Qt::black, pdf::Align::left);
        flow.gap(14);
        pdf::TableSpec spec;
        spec.header = header;
        spec.rows = body;
        spec.headerAlign = {pdf::Align::centre, pdf::Align::centre, pdf::Align::right, pdf::Align::right};
        spec.bodyAlign = {pdf::Align::left, pdf::Align::left, pdf::Align::right, pdf::Align::right};
        spec.headerFont = faces.font(12, true);
        spec.bodyFont = faces.font(10, false);
        flow.table(spec);
        flow.gap(14);
        flow.text(closing, faces.font(14, true), Qt::black, pdf::Align::right);
        // An empty callback: statements get no header or footer.
        return flow.finish({});
    });
}

QByteArray csvFileBytes(const QString& csvText) { return QByteArray("\xEF\xBB\xBF") + csvText.toUtf8(); }

QString statementFileName(const QString& customerName) {
    // Letters (with the marks over and under them) and digits of any script are
    // kept, so names that differ only in such letters get files of their own;
    // every other run (spaces, punctuation, the characters a file name may not
    // hold) becomes one "-". A long name is cut between two letters (never
    // inside a letter's run of marks) so that the whole name, with room for a
    // " (n)" a second copy gets, fits the 255 bytes of a file name.
    const QString prefix = QStringLiteral("statement-"), extension = QStringLiteral(".pdf");
    constexpr qsizetype kMaxFileNameBytes = 255, kCopyRoom = 6;  // " (999)"
    // Worked out: 255 − 6 − 10 ("statement-") − 4 (".pdf") = 235 bytes for the name.
    const qsizetype budget = kMaxFileNameBytes - kCopyRoom - prefix.toUtf8().size() - extension.size();
    // Composed form, so the same name typed with precomposed or with combining characters gives
    // the same file name.
    const QString name = customerName.normalized(QString::NormalizationForm_C);
    QString out;
    bool dash = false;
    // The scan stops once the UTF-16 length passes the budget; each unit takes at least one UTF-8
    // byte, so the grapheme pass below can only trim further.
    for (qsizetype i = 0; i < name.size() && out.size() <= budget; ++i) {
        const QChar c = name[i];
        const bool pair = c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate();
        // A surrogate pair is joined into one code point so that its category can be tested.
        const char32_t code = pair ? QChar::surrogateToUcs4(c, name[i + 1]) : c.unicode();
        const QChar::Category kind = QChar::category(code);
        const bool mark =
            kind == QChar::Mark_NonSpacing || kind == QChar::Mark_SpacingCombining || kind == QChar::Mark_Enclosing;
        // A mark is kept only right after a kept character, never at the start or after a dash.
        const bool keep = QChar::isLetterOrNumber(code) || (mark && !out.isEmpty() && !dash);
        if (!keep) {
            // A run of dropped characters becomes a single dash: "Ada  O'Neil" gives "Ada-O-Neil".
            if (!dash) out += u'-';
            dash = true;
        } else {
            out += c;
            if (pair) out += name[i + 1];
            dash = false;
        }
        if (pair) ++i;
    }
    // The longest run of whole letters (graphemes) within the budget in UTF-8.
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, out);
    qsizetype end = 0, bytes = 0;
    // Adds up the UTF-8 bytes of each grapheme and stops before the first one that would pass the
    // budget, so the cut never splits a letter from its marks.
    for (qsizetype at = letters.toNextBoundary(); at > 0; at = letters.toNextBoundary()) {
        bytes += QStringView(out).mid(end, at - end).toUtf8().size();
        if (bytes > budget) break;
        end = at;
    }
    out.truncate(end);
    return prefix + out + extension;
}

QString reportFileName(std::int64_t nowMs, const QString& extension) {
    // The date is the local calendar date of `nowMs`.
    return QStringLiteral("tavo-report-") +
           QDateTime::fromMSecsSinceEpoch(nowMs).toString(QStringLiteral("yyyy-MM-dd")) + u'.' + extension;
}

}  // namespace tavo
