// The base of every screen: it reaches the state container, gets its texts
// through t() (retranslate() runs after a change of language) and watches
// providers through watch() (refresh() runs after a change of what it
// watched). Subclasses build their widgets in the constructor and end it with
// retranslate() and refresh().
#pragma once

#include "l10n/tr.h"
#include "ui/state/provider.h"
#include "ui/state/state.h"

#include <QWidget>

namespace tavo {

class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(ProviderContainer& container, QWidget* parent = nullptr);
    ProviderContainer& container() const { return _container; }

protected:
    /// The current translations; watching them.
    const Tr& t() { return _tr.watch(trProvider); }
    /// A provider's value; refresh() runs once after it changes.
    template <class P>
    decltype(auto) watch(const P& provider) {
        return _data.watch(provider);
    }
    /// A provider's value, without watching (inside actions).
    template <class P>
    decltype(auto) read(const P& provider) {
        return _container.read(provider);
    }

    /// Sets every text of the page again.
    virtual void retranslate() {}
    /// Shows the watched data again.
    virtual void refresh() {}

private:
    ProviderContainer& _container;
    Watcher _tr;
    Watcher _data;
};

}  // namespace tavo
