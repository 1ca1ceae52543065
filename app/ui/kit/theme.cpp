/*
 * Holds the application's look in one place: colour and font helpers, one style sheet filled from
 * the theme constants, a tab bar sheet, four application-wide event filters and a Fusion-based
 * style that draws check boxes. apply() is the entry point. It installs each filter once, installs
 * the focus rules, sets the style, palette and font, and sets the sheet last. loadFonts registers
 * the bundle's TrueType fonts once per process. setVariant re-polishes a widget so that the
 * sheet's [variant=...] rules match it.
 */
#include "ui/kit/theme.h"

#include "engine/asset_bundle.h"
#include "ui/kit/focus_rules.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace tavo::theme {

namespace {

const QString kFamily = QStringLiteral("Roboto");
const QString kIconFamily = QStringLiteral("Material Icons");

// For style sheet text: QColor(QRgb) drops the alpha, and HexRgb gives "#rrggbb".
QString hex(QRgb rgb) { return QColor(rgb).name(QColor::HexRgb); }

}  // namespace

// Unlike hex(), this keeps the alpha of the QRgb value.
QColor color(QRgb rgb) { return QColor::fromRgba(rgb); }

QPen focusPen() { return QPen(color(kFocusRing), kFocusRingWidth); }

// weight is cast straight to QFont::Weight, so callers pass that enum's numbers (600 from
// TabPane).
QFont font(int pixelSize, int weight) {
    QFont f(kFamily);
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

// NoFontMerging keeps characters missing from the icon font from being drawn with another font.
QFont iconFont(int pixelSize) {
    QFont f(kIconFamily);
    f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

// The static flag is set before any load, so a later call with another bundle does nothing, and a
// font that fails to load is not tried again. Only keys under assets/fonts/ that end in .ttf are
// loaded, and the result of addApplicationFontFromData is ignored.
void loadFonts(const AssetBundle& bundle) {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    for (const QString& key : bundle.list()) {
        if (!key.startsWith(QLatin1String("assets/fonts/")) || !key.endsWith(QLatin1String(".ttf"))) continue;
        if (const auto bytes = bundle.load(key)) QFontDatabase::addApplicationFontFromData(*bytes);
    }
}

QString styleSheet() {
    const QString primary = hex(kPrimary);
    const QString dark = hex(kDarkText);
    const QString muted = hex(kMutedText);
    const QString line = hex(kLine);
    // Placeholders: %1 primary, %2 dark text, %3 muted text, %4 line, %5 focus ring, %6 list row
    // height. Each :focus rule trims the padding by what the wider border adds, so a button keeps
    // its size. For example, filled goes from border 2 and padding 22 to border 3 and padding 21,
    // outlined from 1 and 20 to 3 and 18, and text from 0 and 14 to 3 and 11.
    return QStringLiteral(R"(
QWidget { color: %2; }
QLabel { background: transparent; }
QPushButton { outline: none; }
QPushButton[variant="filled"] {
  background: %1; color: white; border: 2px solid transparent; border-radius: 14px;
  min-height: 52px; min-width: 64px; padding: 0 22px; font-size: 18px; font-weight: 700;
}
QPushButton[variant="filled"]:hover { background: #4f4df5; }
QPushButton[variant="filled"]:pressed { background: #2f2dd0; }
QPushButton[variant="filled"]:focus { border: 3px solid %5; padding: 0 21px; }
QPushButton[variant="filled"]:disabled { background: #d9d9e3; color: #8f8fa3; }
QPushButton[variant="outlined"] {
  background: white; color: %1; border: 1px solid %4; border-radius: 14px;
  min-height: 52px; min-width: 64px; padding: 0 20px; font-size: 16px; font-weight: 600;
}
QPushButton[variant="outlined"]:hover { background: #f3f3fe; }
QPushButton[variant="outlined"]:pressed { background: #e6e5fd; }
QPushButton[variant="outlined"]:focus { border: 3px solid %5; padding: 0 18px; }
QPushButton[variant="outlined"]:disabled { color: #a0a0b2; }
QPushButton[variant="text"] {
  background: transparent; color: %1; border: none; border-radius: 12px;
  min-height: 44px; padding: 0 14px; font-size: 15px; font-weight: 600;
}
QPushButton[variant="text"]:hover { background: #f0effe; }
QPushButton[variant="text"]:focus { background: #e6e5fd; border: 3px solid %5; padding: 0 11px; }
QPushButton[variant="text"]:disabled { color: #a0a0b2; }
QPushButton[variant="text"][answer="true"] { min-height: 52px; min-width: 64px; font-size: 18px; }
QPushButton[variant="chip"] {
  background: white; color: %2; border: 1px solid %4; border-radius: 20px;
  min-height: 40px; padding: 0 18px; font-size: 17px; font-weight: 500;
}
QPushButton[variant="chip"]:hover { background: #f3f3fe; }
QPushButton[variant="chip"]:checked {
  background: #eeedfe; color: %1; border: 2px solid %1; padding: 0 17px; min-height: 38px;
}
QPushButton[variant="chip"]:focus, QPushButton[variant="chip"][ringed="true"] {
  border: 3px solid %5; padding: 0 16px; min-height: 36px;
}
QLineEdit {
  background: white; border: 1px solid #c8c8d4; border-radius: 12px;
  padding: 12px 14px; font-size: 16px; color: %2; selection-background-color: %1;
}
QLineEdit:focus { border: 2px solid %1; padding: 11px 13px; }
QLineEdit[error="true"] { border: 2px solid #9B1C1C; padding: 11px 13px; }
QComboBox {
  background: white; border: 1px solid #c8c8d4; border-radius: 12px;
  padding: 11px 14px; font-size: 16px; color: %2; min-height: 26px;
}
QComboBox:focus { border: 3px solid %5; padding: 9px 12px; }
QToolButton { border: 3px solid transparent; border-radius: 10px; }
QToolButton:focus { border-color: %5; }
QCheckBox, QRadioButton { border: 3px solid transparent; border-radius: 8px; padding: 2px 4px; }
QCheckBox:focus, QRadioButton:focus { border-color: %5; }
QComboBox::drop-down { border: none; width: 36px; subcontrol-origin: padding; subcontrol-position: center right; }
QComboBox { combobox-popup: 0; }
QComboBox QAbstractItemView {
  background: white; border: 1px solid %4; border-radius: 12px; selection-background-color: #eeedfe;
  selection-color: %2; font-size: 16px; padding: 6px; outline: none;
}
QComboBox QAbstractItemView::item { min-height: 40px; padding: 0 10px; border-radius: 8px; color: %2; }
QComboBox QAbstractItemView::item:selected { background: #eeedfe; color: %1; }
QAbstractItemView[variant="list"] {
  background: white; border: 1px solid %4; border-radius: 12px; padding: 6px; outline: none;
  font-family: Roboto; font-size: 16px; font-weight: 600; color: %2;
  selection-background-color: #eeedfe; selection-color: %1;
}
QAbstractItemView[variant="list"]:focus { border: 2px solid %1; padding: 5px; }
QAbstractItemView[variant="list"]::item {
  min-height: %6px; padding: 0 12px; border: none; border-radius: 8px; background: white; color: %2;
}
QAbstractItemView[variant="list"]::item:hover { background: #f3f3fe; }
QAbstractItemView[variant="list"]::item:selected { background: #eeedfe; color: %1; }
QScrollBar:vertical { background: transparent; width: 12px; margin: 0; border: none; }
QScrollBar::handle:vertical { background: #c9c9d6; border-radius: 3px; min-height: 40px; margin: 2px 3px; }
QScrollBar:horizontal { background: transparent; height: 12px; margin: 0; border: none; }
QScrollBar::handle:horizontal { background: #c9c9d6; border-radius: 3px; min-width: 40px; margin: 3px 2px; }
QScrollBar::handle:hover { background: #9d9db3; }
QScrollBar::handle:pressed { background: %1; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QToolTip {
  background: %2; color: white; border: none; border-radius: 6px; padding: 6px 10px; font-size: 13px;
}
QLabel[role="fieldLabel"] { color: %3; font-size: 14px; font-weight: 500; }
QFrame[card="true"] { background: white; border: 1px solid %4; border-radius: 14px; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QDialog { background: white; }
QProgressBar { border: none; background: #e6e6f0; border-radius: 2px; max-height: 4px; }
QProgressBar::chunk { background: %1; border-radius: 2px; }
)")
        .arg(primary, dark, muted, line, hex(kFocusRing), QString::number(kListRowHeight));
}

namespace {

/// Enter or Return on a focused push button clicks it, as Space does (Qt
/// leaves Enter to a dialog's default button only).
class EnterClicksButtons : public QObject {
public:
    using QObject::QObject;
    // Installed on the application, so it sees key presses for every object. Buttons with a menu
    // are left to Qt.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || button->menu()) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Only KeypadModifier is allowed, since the keypad's Enter carries it. Ctrl+Enter and
        // similar combinations pass through.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // An auto-repeat is swallowed without a click, so holding Enter clicks once. Returning
        // true also keeps the key from a dialog's default button.
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

/// A push button drawn in the icon font keeps the font's size: the style
/// sheet's text sizes of the variants are for words, and would shrink or
/// grow the glyph. The button's own sheet outranks the application's.
class IconButtonsKeepTheirSize : public QObject {
public:
    using QObject::QObject;
    // Acts on Polish, before the button is drawn styled. A button with its own sheet is left
    // alone.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Polish) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->styleSheet().isEmpty() || button->font().family() != kIconFamily) return false;
        const int size = button->font().pixelSize();
        // pixelSize() is −1 for a font set in points, so such a button gets no sheet.
        if (size > 0)
            button->setStyleSheet(
                QStringLiteral("QPushButton { font-family: '%1'; font-size: %2px; }").arg(kIconFamily).arg(size));
        // Returns false so the polish itself still goes ahead.
        return false;
    }
};

/// A list that pops up on its own (a completer's suggestions) is drawn as the
/// theme's list, as a combo box's list is.
class PopupListsInTheTheme : public QObject {
public:
    using QObject::QObject;
    // Only top-level views with no variant property are restyled. A view already given a variant
    // keeps it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Polish) return false;
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        if (!view || !view->isWindow() || view->property("variant").isValid()) return false;
        setVariant(view, kList);
        return false;
    }
};

/// A drop-down changes only when it is opened and a line chosen: the mouse
/// wheel turned over a closed one goes on to what holds it (the page scrolls)
/// and never picks the next customer or unit, nor takes the keyboard from
/// where the cashier was. An open list takes the wheel as it should: it is a
/// popup of its own, not the drop-down.
class ClosedListsIgnoreTheWheel : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* combo = qobject_cast<QComboBox*>(watched);
        // WheelFocus becomes StrongFocus, so turning the wheel over a drop-down does not move the
        // keyboard focus there.
        if (event->type() == QEvent::Polish && combo && combo->focusPolicy() == Qt::WheelFocus)
            combo->setFocusPolicy(Qt::StrongFocus);
        if (event->type() != QEvent::Wheel || !combo) return false;
        // Returning true keeps the wheel from the drop-down. Marking the event ignored leaves it
        // unaccepted, so Qt passes it on to the parent, which scrolls.
        event->ignore();
        return true;
    }
};

/// Fusion, with check boxes in the theme: a rounded white box with a grey
/// outline, filled with the brand colour and a white tick when checked, and
/// the focus ring in the brand colour around the box (not a faint frame
/// around the words).
class ThemeStyle : public QProxyStyle {
public:
    // All drawing not overridden below is Fusion's.
    ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        case PM_IndicatorWidth:
        // A 28 px indicator leaves room around the box for the focus ring drawn in drawCheckBox.
        case PM_IndicatorHeight: return kIndicator;
        case PM_CheckBoxLabelSpacing: return 10;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_IndicatorCheckBox) {
            drawCheckBox(option, painter);
            return;
        }
        // The check box's ring is drawn around its box.
        if (element == PE_FrameFocusRect && qobject_cast<const QCheckBox*>(widget)) return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    static constexpr int kIndicator = 28;  // a 20 px box inside room for the ring

    // Geometry for a 28×28 rect: room is inset half a pixel to 27×27, square is the centred 27×27
    // and box is 19×19 after the 4 px inset. The ring is stroked 2 px wide on square inset by 1.
    // The partly-checked state counts as on and is drawn as a dash instead of the tick.
    static void drawCheckBox(const QStyleOption* option, QPainter* painter) {
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & (State_On | State_NoChange);
        const QRectF room = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal side = std::min(room.width(), room.height());
        const QRectF square(room.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        const QRectF box = square.adjusted(4, 4, -4, -4);
        // save() and restore() keep this pen, brush and antialiasing from leaking into later
        // drawing with the same painter.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option->state & State_HasFocus) {
            painter->setPen(QPen(color(kPrimary), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(square.adjusted(1, 1, -1, -1), 8, 8);
        }
        const QColor brand = enabled ? color(kPrimary) : QColor(0xd9, 0xd9, 0xe3);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(brand);
            painter->drawRoundedRect(box, 5, 5);
            QPen tick(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(tick);
            painter->setBrush(Qt::NoBrush);
            if (option->state & State_NoChange) {
                painter->drawLine(QPointF(box.left() + 5, box.center().y()),
                                  QPointF(box.right() - 5, box.center().y()));
            } else {
                QPainterPath mark;
                mark.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
                mark.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
                mark.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.32);
                painter->drawPath(mark);
            }
        } else {
            // The unchecked outline is inset one more pixel, so its 2 px pen stays inside box.
            painter->setPen(QPen(enabled ? color(kMutedText) : QColor(0xc8, 0xc8, 0xd4), 2));
            painter->setBrush(color(kSurface));
            painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
        }
        painter->restore();
    }
};

}  // namespace

// Each filter is looked up by object name among the application's direct children, so calling
// apply() again does not install a second copy. The style and palette are set anew on every call.
void apply(QApplication& app) {
    if (!app.findChild<QObject*>(QStringLiteral("popupListsInTheTheme"), Qt::FindDirectChildrenOnly)) {
        auto* filter = new PopupListsInTheTheme(&app);
        filter->setObjectName(QStringLiteral("popupListsInTheTheme"));
        app.installEventFilter(filter);
    }
    if (!app.findChild<QObject*>(QStringLiteral("iconButtonsKeepTheirSize"), Qt::FindDirectChildrenOnly)) {
        auto* filter = new IconButtonsKeepTheirSize(&app);
        filter->setObjectName(QStringLiteral("iconButtonsKeepTheirSize"));
        app.installEventFilter(filter);
    }
    if (!app.findChild<QObject*>(QStringLiteral("closedListsIgnoreTheWheel"), Qt::FindDirectChildrenOnly)) {
        auto* filter = new ClosedListsIgnoreTheWheel(&app);
        filter->setObjectName(QStringLiteral("closedListsIgnoreTheWheel"));
        app.installEventFilter(filter);
    }
    if (!app.findChild<QObject*>(QStringLiteral("enterClicksButtons"), Qt::FindDirectChildrenOnly)) {
        auto* filter = new EnterClicksButtons(&app);
        filter->setObjectName(QStringLiteral("enterClicksButtons"));
        app.installEventFilter(filter);
    }
    installFocusRules(app);
    app.setStyle(new ThemeStyle);
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, color(kPageBackground));
    palette.setColor(QPalette::Base, color(kSurface));
    palette.setColor(QPalette::AlternateBase, color(kPageBackground));
    palette.setColor(QPalette::Button, color(kSurface));
    palette.setColor(QPalette::WindowText, color(kDarkText));
    palette.setColor(QPalette::Text, color(kDarkText));
    palette.setColor(QPalette::ButtonText, color(kDarkText));
    palette.setColor(QPalette::PlaceholderText, color(kMutedText));
    palette.setColor(QPalette::Highlight, color(kPrimary));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, color(kPrimary));
    app.setPalette(palette);
    app.setFont(font(kBodyMedium));
    // The sheet is filled in from the same constants as the palette, so the two agree.
    app.setStyleSheet(styleSheet());
}

// The first .arg() fills %1 to %3 and the second fills %4 with kFocusRingWidth. The padding values
// balance a 3 px ring: the top goes from 14 to 11 and the sides from 18 to 15, and the bottom
// stays 14 because the 3 px underline already took that room.
QString tabBarStyleSheet() {
    // The ring keeps the tab's size: its padding gives back what the border takes.
    return QStringLiteral(
               "QTabBar { background: white; }"
               "QTabBar::tab { background: white; color: %1; padding: 14px 18px; border: none;"
               "  border-bottom: 3px solid transparent; }"
               "QTabBar::tab:selected { color: %2; border-bottom: 3px solid %2; }"
               "QTabBar::tab:focus { background: #f0effe; border: %4px solid %3; border-radius: 10px;"
               "  padding: 11px 15px 14px 15px; }")
        .arg(hex(kMutedText), hex(kPrimary), hex(kFocusRing))
        .arg(kFocusRingWidth);
}

// Setting the property alone does not restyle a polished widget. The unpolish and polish make the
// sheet's [variant=...] selectors match again. Any widget can be passed, such as popup lists.
void setVariant(QWidget* button, const char* variant) {
    button->setProperty("variant", QString::fromLatin1(variant));
    button->style()->unpolish(button);
    button->style()->polish(button);
}

}  // namespace tavo::theme
