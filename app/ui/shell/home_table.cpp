/*
 * Builds the kit's destinations table once. It gathers the page lists of every area, takes out the
 * home tiles and rows in kHomeOrder's order, and then appends the pages that are left, in area
 * order. Any mismatch between kHomeOrder and the areas' pages throws std::logic_error, so a wrong
 * table stops the run instead of being installed.
 */
#include "ui/shell/home_table.h"

#include "l10n/tr.h"
#include "ui/account/account_pages.h"
#include "ui/intake/intake_pages.h"
#include "ui/kit/destinations.h"
#include "ui/kit/icons.h"
#include "ui/money/money_pages.h"
#include "ui/reports/reports_pages.h"
#include "ui/sell/sell_pages.h"
#include "ui/shell/help_screen.h"
#include "ui/shell/settings_screen.h"
#include "ui/stock/stock_pages.h"

#include <QString>

#include <algorithm>
#include <stdexcept>

namespace tavo {

namespace {

/// The shell's own rows: the add-items sheet (the kit opens it), settings and help.
std::vector<Destination> shellPages() {
    using P = Permission;
    using Place = DestinationPlace;
    // Only settings and help carry a factory that builds their screen; help has no permission
    // attached (std::nullopt).
    return {
        {"add_items", trKey("add_items"), icons::kAddBox, P::receiveStock, Place::tile},
        {"settings", trKey("settings"), icons::kSettings, P::manageSettings, Place::row,
         [](ProviderContainer& c, const QVariant&) -> QWidget* { return new SettingsScreen(c); }},
        {"help", trKey("help"), icons::kHelp, std::nullopt, Place::row,
         [](ProviderContainer& c, const QVariant&) -> QWidget* { return new HelpScreen(c); }},
    };
}

/// The home tiles, then the home rows, in the order the home screen shows them.
constexpr const char* kHomeOrder[] = {
    "sell",    "add_items",  "expenses", "gain_today",    "who_owes_me", "who_i_owe",                    // tiles
    "items",   "calculator", "report",   "sales_history", "count",       "transfers", "shift", "staff",  // rows
    "account", "settings",   "help",
};

}  // namespace

void installHomeDestinations() {
    // A filled table is never rebuilt, so calling this more than once is harmless.
    if (!homeDestinations().empty()) return;
    // Every area's pages; the inner pages keep this order.
    std::vector<Destination> pages;
    for (std::vector<Destination> area :
         {sellPages(), moneyPages(), reportsPages(), stockPages(), intakePages(), accountPages(), shellPages()}) {
        pages.insert(pages.end(), area.begin(), area.end());
    }
    std::vector<Destination> table;
    for (const char* name : kHomeOrder) {
        // Names are C strings, so they are compared by content with qstrcmp, not by pointer.
        auto row = std::find_if(pages.begin(), pages.end(),
                                [name](const Destination& d) { return qstrcmp(d.name, name) == 0; });
        if (row == pages.end()) throw std::logic_error("home row without a page");
        table.push_back(*row);
        // Erasing the match means a name listed twice in kHomeOrder finds nothing the second time
        // and throws; it also leaves only the pages outside the home order.
        pages.erase(row);
    }
    for (const Destination& row : pages) {
        // Every leftover page must be an inner page; a tile or row not named in kHomeOrder throws.
        if (row.place != DestinationPlace::inner) throw std::logic_error("home row missing from the home order");
        table.push_back(row);
    }
    setHomeDestinations(std::move(table));
}

}  // namespace tavo
