// tavo-cloud's reader on five printed stock-book pages of 25 rows each, read
// in one request (the app waits at most 180 s for a reading), and one page.
#include "cloud/printed_page.h"
#include "cloud/snap_reader.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace tavo {
namespace {

// Builds n JPEG pictures of a printed table: a header row and 22 item rows per page, with values
// varied by page and row; for page 0, row 3 that is "Indomie Chicken 4", qty 1 + 21 % 40 = 22,
// "pack", price "4,139".
std::vector<std::string> pages(int n) {
    std::vector<std::string> out;
    const char* names[] = {"Rice 50kg", "Peak Milk Tin", "Golden Penny Semovita", "Indomie Chicken", "Omo 500g"};
    const char* units[] = {"bag", "carton", "piece", "pack", "tin"};
    for (int p = 0; p < n; ++p) {
        QList<QStringList> lines{{"Item", "Qty", "Unit", "Price"}};
        for (int r = 0; r < 22; ++r)
            lines.append({QString::fromLatin1(names[(p + r) % 5]) + QStringLiteral(" %1").arg(r + 1),
                          QString::number(1 + (r * 7 + p) % 40), QString::fromLatin1(units[r % 5]),
                          QStringLiteral("%1,%2").arg(1 + r % 60).arg(100 + r * 13 % 900)});
        out.push_back(testing::bytes(testing::printedPage(lines, {80, 640, 800, 1000}, "JPEG")));
    }
    return out;
}

void BM_ReadPages(benchmark::State& state) {
    const std::vector<std::string> pictures = pages(int(state.range(0)));
    std::size_t rows = 0;
    for (auto _ : state) {
        // One request carries every picture with a 170 s limit; any status other than 200 marks
        // the run as failed with "not read".
        const cloud::ReadReply r = cloud::readPages("book", pictures, std::chrono::seconds(170));
        if (r.status != 200) state.SkipWithError("not read");
        rows = r.rows;
    }
    // Holds the row count from the last of the three iterations.
    state.counters["rows"] = double(rows);
}

BENCHMARK(BM_ReadPages)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) {
    // Called with argv before the environment is set and before QApplication exists.
    tavo::cloud::restartWithOneReaderThread(argv);
    // The offscreen platform lets Qt run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
