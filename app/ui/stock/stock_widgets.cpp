#include "ui/stock/stock_widgets.h"

#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tavo::stock_ui {

QFrame* card(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("card"));
  frame->setAttribute(Qt::WA_StyledBackground);
  // Styled by a property, not the name: pages rename their cards for tests.
  frame->setProperty("stockCard", true);
  frame->setStyleSheet(
      QStringLiteral("QFrame[stockCard=\"true\"] { background: white; border: 1px solid %1; border-radius: 12px; }")
          .arg(QColor(theme::kLine).name()));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(8);
  return frame;
}

QVBoxLayout* cardLayout(QFrame* card) { return static_cast<QVBoxLayout*>(card->layout()); }

QWidget* sheet(const QString& objectName, const QString& title, QVBoxLayout** layout) {
  auto* content = new QWidget;
  content->setObjectName(objectName);
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(12);
  v->addWidget(label(title, 20, 800, theme::kDarkText, content));
  *layout = v;
  return content;
}

QHBoxLayout* buttonRow(QVBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  layout->addLayout(row);
  return row;
}

QPushButton* button(const QString& text, const char* variant, const QString& objectName, QWidget* parent) {
  QPushButton* b = makeButton(text, variant, parent);
  b->setObjectName(objectName);
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

void focusWhenShown(QWidget* widget) {
  QTimer::singleShot(0, widget, [widget] {
    if (widget->isVisible()) widget->setFocus(Qt::OtherFocusReason);  // not when the page closed already
  });
}

QLabel* label(const QString& text, int pixelSize, int weight, unsigned color, QWidget* parent) {
  QLabel* l = makeLabel(pixelSize, weight, color, parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  return l;
}

}  // namespace tavo::stock_ui
