// The one-line notice of how the shop's backup stands: all saved, saving now,
// offline with changes waiting, or backup not on (with "Back up now" for the
// users who may turn it on). It follows syncProvider, the logged-in user's
// role and the language; it holds nothing of its own.
#pragma once

#include "ui/kit/widgets.h"

namespace tavo {

class ProviderContainer;
class Watcher;

class SyncPill : public InfoBanner {
    Q_OBJECT
public:
    explicit SyncPill(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void rebuild();
    ProviderContainer& _container;
    Watcher* _watcher;
};

}  // namespace tavo
