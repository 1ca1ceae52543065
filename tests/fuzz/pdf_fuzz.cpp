// libFuzzer target for the PDF reader. The first byte picks what the rest is:
// a whole file, a file body after a "%PDF" line (so inputs get past the
// signature), one page's content, or a ToUnicode map. Reading must end with a
// result, PdfReadError or PdfFormatError; anything else is a finding.
#include "domain/intake/pdf_table.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 4) {
        case 0: pdfTable(QByteArray(rest.data(), qsizetype(rest.size()))); break;
        case 1: {
            const std::string file = "%PDF-1.7\n" + rest;
            pdfTable(QByteArray(file.data(), qsizetype(file.size())));
            break;
        }
        case 2: {
            pdf::Font font;
            QList<TextRun> runs;
            std::vector<PageRule> rules;
            pdf::PageBudget budget;
            pdf::runPage(
                rest, 0, [&](const std::string&) -> const pdf::Font& { return font; }, runs, budget, pdf::kIdentity, {},
                &rules);
            rowsToTable(runs, rules);
            break;
        }
        case 3: {
            pdf::Font font;
            pdf::cmap(rest, font);
            font.decode(rest, 1 << 20);
            font.width(rest);
            break;
        }
        }
    } catch (const PdfReadError&) {
    } catch (const PdfFormatError&) {
    }
    return 0;
}
