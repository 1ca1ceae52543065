// Every page the home screen opens, and every page one area opens in another,
// by name. Each area lists its own pages (e.g. sellPages()); the shell puts
// them in one table at start (setHomeDestinations). Areas open each other's
// pages only through this table:
//
//   openDestination(this, QStringLiteral("receive"));
//   openDestination(this, QStringLiteral("who_i_owe"));       // the debts page on its second tab
//   openDestination(this, QStringLiteral("debts"), 1);        // the same
//
// A row whose page has not landed yet (make none) opens a placeholder page: a
// page bar with the row's title and nothing else. An area replaces the make
// of its own rows when its pages land.
#pragma once

#include "domain/roles.h"
#include "ui/kit/navigator.h"
#include "ui/state/provider.h"

#include <QFuture>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

class QWidget;

namespace tavo {

/// Where a row shows on the home screen: a big tile, a row of the list, or not
/// at all (a page opened from inside another area).
enum class DestinationPlace { tile, row, inner };

struct Destination {
    using Make = QWidget* (*)(ProviderContainer& container, const QVariant& arg);

    const char* name;                      // the page's name, unique; also its screenshot name
    const char* titleKey;                  // translation key of the tile's, row's or placeholder's title
    char16_t icon;                         // a character of the icon font (ui/kit/icons.h)
    std::optional<Permission> permission;  // none: every user
    DestinationPlace place;
    Make make = nullptr;     // none: the placeholder page
    QVariant arg = {};       // what make gets when the caller gives no argument
    bool bumpsTick = true;   // whether closing the page bumps Tick (not the calculator)
    bool setupOnly = false;  // replaces the shop (restore, join): opened only by first-run setup
};

/// The table: the home tiles in their order, then the home rows in their
/// order, then the inner pages. Empty until setHomeDestinations.
const std::vector<Destination>& homeDestinations();
/// Fills the table (the shell does, at start, from every area's pages).
void setHomeDestinations(std::vector<Destination> table);
/// The row named `name`, or none.
const Destination* findDestination(const QString& name);
/// Whether the logged-in user may open `destination` (read, not watched). A
/// setup-only page (restore, join) needs a store known not to be set up.
bool mayOpen(ProviderContainer& container, const Destination& destination);

/// Whether openDestination(from, name) would open a page: the row exists,
/// `from` is on a navigator and the logged-in user may open it.
bool mayOpenFrom(const QWidget* from, const QString& name);

/// Makes the page of `name` (its placeholder while it has not landed); none
/// for an unknown name or for "add_items", which is a sheet, not a page.
QWidget* makeDestination(ProviderContainer& container, const QString& name, const QVariant& arg = {});

/// Opens `name` over the page of `from`: pushes its page on the navigator and,
/// when it is popped, bumps Tick once (the calculator excepted) and gives the
/// focus back to where it was. "add_items" opens the add-items sheet and then
/// the page chosen in it. The future gives the page's result (none when the
/// page could not open: unknown name, a permission the user lacks, no
/// navigator, a setup-only page asked for from anywhere but the setup screen).
QFuture<Navigator::Result> openDestination(QWidget* from, const QString& name, const QVariant& arg = {});

/// Marks `root` as holding `container` for the pages under it that are no
/// Page (the shell's root view).
void setContainerRoot(QWidget* root, ProviderContainer& container);
/// Marks `screen` as first-run setup: only from inside it do setup-only rows open.
void markSetupScreen(QWidget* screen);

}  // namespace tavo
