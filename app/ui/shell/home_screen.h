// The hub staff see after their PIN: the shop's name and who is logged in,
// the update notice, the backup notice, today's takings, a tile for every
// everyday task and a row for every other page the user's role allows. Every
// tile and row opens its page through the home destinations table, which bumps
// Tick when the page closes (the calculator excepted).
#pragma once

#include "domain/report.h"
#include "ui/kit/page.h"

#include <QList>

class QGridLayout;
class QLabel;
class QPushButton;

namespace tavo {

class BigButton;
class FixLeadBanner;
class InfoBanner;
class ListRow;
class MoneyText;
class SyncPill;
struct Destination;

/// Today's figures over every location and user: from local midnight to the
/// next local midnight (a day where clocks change included). Made again after
/// every Tick.bump; lives for the whole run.
extern const FutureProvider<DayReport> todayProvider;

/// The rows behind today's sales and gain that need a fix (FixLeadBanner).
extern const FutureProvider<FixLeads> todayFixLeadsProvider;

/// The product's web page that the update notice opens (the build's
/// config::kProductPage; tests override it). Empty: the notice's button is off.
extern const Provider<QString> productPageProvider;

class HomeScreen : public Page {
    Q_OBJECT
public:
    explicit HomeScreen(ProviderContainer& container, QWidget* parent = nullptr);

    /// How many columns the tiles take now: 3 in a window wider than 700, else 2.
    int gridColumns() const { return _columns; }

protected:
    void retranslate() override;
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layOutTiles();
    void startStep();

    QLabel* _shopName;
    QLabel* _userName;
    QPushButton* _lock;
    InfoBanner* _update;
    SyncPill* _pill;
    ListRow* _today;
    MoneyText* _todayAmount;
    FixLeadBanner* _fix;
    QGridLayout* _grid;
    QList<QPair<BigButton*, const Destination*>> _tiles;
    QList<QPair<ListRow*, const Destination*>> _rows;
    BigButton* _gain = nullptr;
    int _columns = 0;
    bool _focusedOnce = false;
};

}  // namespace tavo
