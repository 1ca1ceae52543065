/*
 * Builds the screen base, tying language changes to retranslate() and data changes to refresh().
 */
#include "ui/kit/page.h"

namespace tavo {

Page::Page(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      _container(container),
      _tr(container, this, [this] { retranslate(); }),
      _data(container, this, [this] { refresh(); }) {
    setAutoFillBackground(true);
}

}  // namespace tavo
