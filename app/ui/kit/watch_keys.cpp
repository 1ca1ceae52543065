#include "ui/kit/watch_keys.h"

#include "ui/kit/guarded.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/page.h"
#include "ui/kit/widgets.h"

#include <QApplication>

namespace tavo {

namespace {

/// The page shown in `window` (the last one shown, over the others), if any.
Page* pageShownIn(QWidget* window) {
    Page* page = nullptr;
    for (Page* p : window->findChildren<Page*>())
        if (p->isVisible()) page = p;
    return page;
}

/// The page a scan at `where` came to: the one it is in, or the one its
/// window shows; from a window of its own that shows none (a file dialog),
/// the page of the window it stands over, or else of any window.
Page* pageOf(QWidget* where) {
    for (QWidget* w = where; w; w = w->parentWidget())
        if (auto* page = qobject_cast<Page*>(w)) return page;
    for (QWidget* window = where->window(); window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr)
        if (Page* page = pageShownIn(window)) return page;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (Page* page = window->isVisible() ? pageShownIn(window) : nullptr) return page;
    return nullptr;
}

}  // namespace

void watchKeys(QApplication&) {
    KeyStream& keys = KeyStream::instance();
    const QString name = QStringLiteral("scanRefusals");
    if (keys.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* refusals = new QObject(&keys);
    refusals->setObjectName(name);
    QObject::connect(&keys, &KeyStream::scanRefused, refusals, [](QWidget* where) {
        guarded(where, [where] {
            // Said in the language of that page, in its window: a window of its
            // own (a file dialog, a list that popped up) has no room of its own for
            // a toast, and the page's window shows around it.
            Page* page = pageOf(where);
            if (!page) return;
            // Where keys let go before the scan stay marked in the field, it says how to answer them.
            const char* text = hasScanLeftover(where) ? "scan_left_keys" : "scan_where";
            toast(page->window() == where->window() ? where : page, page->container().read(trProvider)(text), true);
        });
    });
}

}  // namespace tavo
