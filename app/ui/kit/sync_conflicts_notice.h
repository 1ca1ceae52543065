// What the shop's devices did that contradicts itself (a phone sold on two
// devices, stock below zero, an item's stock and its serials apart, a price
// changed on two devices), as the owner reads it. The notice on home shows
// while any is not looked at and opens the account page, which lists them.
#pragma once

#include "data/sync_conflicts.h"
#include "ui/kit/widgets.h"

namespace tavo {

class ProviderContainer;
class Tr;
class Watcher;

/// One conflict in a sentence: what happened, to which item, and which sales.
QString syncConflictText(const Tr& tr, const SyncConflict& conflict);

class SyncConflictsNotice : public InfoBanner {
    Q_OBJECT
public:
    explicit SyncConflictsNotice(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void rebuild();
    Watcher* _watcher;
};

}  // namespace tavo
