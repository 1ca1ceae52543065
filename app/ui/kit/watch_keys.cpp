#include "ui/kit/watch_keys.h"

#include "ui/kit/guarded.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/page.h"
#include "ui/kit/widgets.h"

#include <QApplication>

namespace tavo {

void watchKeys(QApplication&) {
  KeyStream& keys = KeyStream::instance();
  const QString name = QStringLiteral("scanRefusals");
  if (keys.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
  auto* refusals = new QObject(&keys);
  refusals->setObjectName(name);
  QObject::connect(&keys, &KeyStream::scanRefused, refusals, [](QWidget* where) {
    guarded(where, [where] {
      // Said in the language of the page the scan came to (or of the window's page).
      Page* page = nullptr;
      for (QWidget* w = where; w && !page; w = w->parentWidget()) page = qobject_cast<Page*>(w);
      if (!page) {
        for (Page* p : where->window()->findChildren<Page*>())
          if (p->isVisible()) page = p;
      }
      if (page) toast(where, page->container().read(trProvider)("scan_where"), true);
    });
  });
}

}  // namespace tavo
