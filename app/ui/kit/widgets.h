// Shared components of the screens: money and quantity texts and fields,
// notices, section headings, label-value rows, the page body, the big home
// tiles, toasts and yes-or-no questions. None of them reads the state
// container: they show what they are given (already translated) and call back
// what they are given.
#pragma once

#include "domain/bounds.h"
#include "domain/money.h"
#include "l10n/tr.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QFuture>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QValidator>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

class QMenu;
class QPushButton;
class QHBoxLayout;

namespace tavo {

/// An amount as figureText gives it ("₦1,500", "-₦20.50"), shown as plain text.
class MoneyText : public QLabel {
    Q_OBJECT
public:
    /// `color` none keeps the surrounding text colour.
    explicit MoneyText(std::int64_t kobo, int pixelSize = 16, std::optional<QColor> color = std::nullopt,
                       int weight = 400, QWidget* parent = nullptr);
    void setAmount(std::int64_t kobo);
    std::int64_t amount() const { return _kobo; }
    /// Shown in place of an amount past a total's bound (figureText); none
    /// unless set. A held amount is red whatever its text.
    void setFixText(const QString& text);

private:
    std::int64_t _kobo = 0;
    QString _fixText;
    std::optional<QColor> _color;
};

/// A large tile: an icon, a label and optionally an amount, in the primary
/// (brand gradient) or the plain (white) look. The whole tile is one button.
class BigButton : public QAbstractButton {
    Q_OBJECT
public:
    BigButton(char16_t icon, const QString& label, bool primary, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    void setAmount(std::optional<std::int64_t> kobo);
    /// Shown in place of an amount past a total's bound (figureText); none unless set.
    void setFixText(const QString& text);
    /// The amount line as painted: figureText of the amount, empty without one.
    QString amountText() const;
    bool isPrimary() const { return _primary; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char16_t _icon;
    bool _primary;
    std::optional<std::int64_t> _amount;
    QString _fixText;
};

enum class BannerKind { ok, warning, problem, info };

/// A notice strip in the kind's colours: icon, text and, when an action label
/// is given, a button that runs the action.
class InfoBanner : public QFrame {
    Q_OBJECT
public:
    InfoBanner(const QString& text, BannerKind kind, const QString& actionLabel = {}, std::function<void()> action = {},
               QWidget* parent = nullptr);
    void setText(const QString& text);
    void setKind(BannerKind kind);
    void setAction(const QString& label, std::function<void()> action);
    QString text() const;
    BannerKind kind() const { return _kind; }
    /// The action button; none without an action label.
    QPushButton* actionButton() const;

protected:
    /// A banner that takes the keyboard (a result to read before going on)
    /// shows the theme's focus ring while it has it.
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();
    BannerKind _kind;
    QLabel* _icon;
    QLabel* _text;
    QPushButton* _button;
    std::function<void()> _action;
};

/// Keeps only the characters of `allowed` of whatever is typed or pasted.
class CharFilter : public QValidator {
    Q_OBJECT
public:
    CharFilter(QString allowed, QObject* parent) : QValidator(parent), _allowed(std::move(allowed)) {}
    State validate(QString& input, int& pos) const override;

private:
    QString _allowed;
};

/// A line edit that shows a fixed prefix and suffix around the typed text.
class AffixLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit AffixLineEdit(QWidget* parent = nullptr);
    void setPrefix(const QString& prefix);
    void setSuffix(const QString& suffix);
    QString prefix() const { return _prefix; }
    QString suffix() const { return _suffix; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateMargins();
    QString _prefix;
    QString _suffix;
};

/// What an amount or quantity field holds: nothing (only spaces), a number,
/// text that is not one (a typo, "-5", "1e9"), or a number past the field's
/// bound (domain/bounds.h). A page shows the field's error (fieldProblem) and
/// keeps its action waiting on an unreadable or too large reading: a typo is
/// never read as 0, and too large is never read as another number. The number
/// is reachable only through number(), valueOr() or, once the page has
/// asked, checked().
class FieldValue {
public:
    enum class Kind { blank, value, invalid, tooLarge, marked };

    FieldValue() = default;  ///< blank
    static FieldValue blank() { return {}; }
    static FieldValue of(std::int64_t v) { return FieldValue(Kind::value, v); }
    static FieldValue invalid() { return FieldValue(Kind::invalid, 0); }
    static FieldValue tooLarge() { return FieldValue(Kind::tooLarge, 0); }
    /// Keys a refused scan left marked in the field wait for the person's answer.
    static FieldValue marked() { return FieldValue(Kind::marked, 0); }

    Kind kind() const { return _kind; }
    bool isBlank() const { return _kind == Kind::blank; }
    bool isValue() const { return _kind == Kind::value; }
    /// Unreadable, too large or marked: the action waits either way.
    bool isInvalid() const { return _kind == Kind::invalid || _kind == Kind::tooLarge || _kind == Kind::marked; }
    bool isTooLarge() const { return _kind == Kind::tooLarge; }
    bool isMarked() const { return _kind == Kind::marked; }
    /// The number; none when blank or invalid.
    std::optional<std::int64_t> number() const {
        return isValue() ? std::optional<std::int64_t>(_value) : std::nullopt;
    }
    /// The number, `whenBlank` for a blank field; none when invalid.
    std::optional<std::int64_t> valueOr(std::int64_t whenBlank) const {
        if (isInvalid()) return std::nullopt;
        return isBlank() ? whenBlank : _value;
    }
    /// The number, `whenBlank` for a blank field, once the page has refused an
    /// invalid reading; an invalid one here is a fault (std::logic_error), never 0.
    std::int64_t checked(std::int64_t whenBlank) const {
        if (isInvalid()) throw std::logic_error("field read before it was checked");
        return isBlank() ? whenBlank : _value;
    }
    /// The number, once the page has seen isValue(); a blank or invalid reading
    /// here is a fault (std::logic_error), never 0.
    std::int64_t checked() const {
        if (!isValue()) throw std::logic_error("field read before it was checked");
        return _value;
    }
    friend bool operator==(const FieldValue&, const FieldValue&) = default;

private:
    FieldValue(Kind kind, std::int64_t value) : _kind(kind), _value(value) {}
    Kind _kind = Kind::blank;
    std::int64_t _value = 0;  // kobo or thousandths; 0 unless the kind is value
};

/// The field's text as kobo (readTypedKobo): blank when it holds only spaces,
/// too large past `max` (an amount's bound unless given).
FieldValue readKobo(const QLineEdit* field, std::int64_t max = bounds::kAmountKobo);
/// The field's text as thousandths (readTypedMilli): blank when it holds only
/// spaces, too large past `max` (a quantity's bound unless given).
FieldValue readMilli(const QLineEdit* field, std::int64_t max = bounds::kQuantityMilli);
/// A reading as FieldValue, from the text readers of domain/bounds.h.
FieldValue fieldValueOf(const TypedNumber& typed);
/// What a field shows under it for a reading its action cannot take, naming
/// the field (`what`): "that is not an amount" (`money`) or "not a quantity",
/// "that is too large", or that keys marked after a refused scan wait for an
/// answer; empty for blank and for a number.
QString fieldProblem(const Tr& tr, const FieldValue& reading, const QString& what, bool money);

/// A one-line text field with its label above it and, while it has one, an
/// error message under it (the field then has a red frame).
class TextField : public QWidget {
    Q_OBJECT
public:
    explicit TextField(const QString& label = {}, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const;
    AffixLineEdit* lineEdit() const { return _edit; }
    QString text() const { return _edit->text(); }
    void setText(const QString& text) { _edit->setText(text); }
    /// Shows `message` under the field with a red frame; an empty message clears both.
    void setError(const QString& message);
    QString error() const;
    bool hasError() const { return !error().isEmpty(); }

private:
    QLabel* _label;
    AffixLineEdit* _edit;
    QLabel* _error;
};

/// A field for an amount of naira: "₦ " before the text. Whatever is typed or
/// pasted stays as it is, so that "1e9" reads as a typo and never as 19.
class MoneyField : public TextField {
    Q_OBJECT
public:
    explicit MoneyField(const QString& label = {}, bool autofocus = false, QWidget* parent = nullptr);
    /// The amount typed, in kobo.
    FieldValue reading() const { return readKobo(lineEdit()); }
};

/// A field for a quantity: the unit after the text; typed text stays as it is.
class QtyField : public TextField {
    Q_OBJECT
public:
    explicit QtyField(const QString& label = {}, const QString& unit = {}, QWidget* parent = nullptr);
    void setUnit(const QString& unit) { lineEdit()->setSuffix(unit); }
    /// The quantity typed, in thousandths.
    FieldValue reading() const { return readMilli(lineEdit()); }
};

/// A drop-down list in the look of the text fields, with a chevron at its end.
class DropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DropDown(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// An icon-font glyph drawn inside the field at its left, the text starting
/// after it (a search field's magnifier).
void addLeadingGlyph(QLineEdit* field, char16_t glyph);

/// A heading above a group of rows.
class SectionTitle : public QLabel {
    Q_OBJECT
public:
    explicit SectionTitle(const QString& text = {}, QWidget* parent = nullptr);
};

/// One row: the label in muted grey taking the width, the value at the end.
class KV : public QWidget {
    Q_OBJECT
public:
    KV(const QString& label, QWidget* value, QWidget* parent = nullptr);
    void setLabel(const QString& label) { _label->setText(label); }
    QWidget* value() const { return _value; }

private:
    QLabel* _label;
    QWidget* _value;
};

/// The page's content centred across the page and never wider than `maxWidth`,
/// in a vertical scroll area; `centreVertically` centres content shorter than the page.
class PageBody : public QWidget {
    Q_OBJECT
public:
    explicit PageBody(QWidget* content, int maxWidth = 760, bool centreVertically = false, QWidget* parent = nullptr);
    QWidget* content() const { return _content; }

private:
    QWidget* _content;
};

/// Lays its widgets out in rows that wrap at the available width, each row
/// centred, `spacing` apart in both directions (the lock screen's name chips).
class WrapLayout : public QLayout {
public:
    explicit WrapLayout(QWidget* parent = nullptr, int spacing = 8);
    ~WrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> _items;
    int _gap;
};

/// The product's mark: a rounded square in the brand gradient with the first
/// letter of the product's name in white.
class BrandLogo : public QWidget {
    Q_OBJECT
public:
    explicit BrandLogo(int size = 84, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A word-wrapping plain-text label at `pixelSize` and `weight` in `color`.
QLabel* makeLabel(int pixelSize, int weight, QRgb color, QWidget* parent = nullptr);

/// A pushbutton in one of the theme's looks (theme::kFilled, kOutlined, kText).
QPushButton* makeButton(const QString& text, const char* variant, QWidget* parent = nullptr);

/// The answers of a question, at the end of a row: `safe` (a text button, the
/// answer that loses nothing) then `main` (filled). Both draw at one height,
/// so the safe answer, often the one that starts with the keyboard, never
/// reads as the lesser button of the pair.
QHBoxLayout* answerRow(QPushButton* safe, QPushButton* main);

/// Opens `menu` under `anchor` (or under `area`, in the anchor's coordinates,
/// such as one card of a list), its right edge at theirs, moved inside the
/// anchor's window (above when there is no room below), with its first action
/// highlighted: Return takes it, the arrows move from it.
void popUpMenu(QMenu* menu, QWidget* anchor, QRect area = {});

/// Marks `w` as content a toast keeps clear of, as it does of controls: the
/// lines a cashier works on (a cart's), not only their buttons.
void keepClearOfToasts(QWidget* w);

/// Shows `message` at the bottom of the window of `context` for 4 seconds,
/// replacing the message shown before; with `error` on a red bar.
void toast(QWidget* context, const QString& message, bool error = false);
/// Shows `message` as toast() does, with a button `actionLabel` at its end
/// that takes the toast away and runs `action` (guarded). Such a toast stays 8
/// seconds, and longer while the pointer rests on it or its button has the
/// keyboard (Tab reaches it); shown while another window had the user, it
/// gets its whole time again when the window is back. With `error` on a red
/// bar (a refusal that offers a way on).
void toast(QWidget* context, const QString& message, const QString& actionLabel, std::function<void()> action,
           bool error = false);
/// Takes away the toast of the context's window at once, if one shows.
void hideToast(QWidget* context);

/// Asks a yes-or-no question (kit/question): true from the confirm button;
/// false from the cancel button, the safe answer it opens on, or when the
/// dialog is closed any other way. Only a deliberate choice says yes.
QFuture<bool> confirm(QWidget* context, const QString& title, const QString& body, const QString& cancelLabel,
                      const QString& confirmLabel);

}  // namespace tavo
