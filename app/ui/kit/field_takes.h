// What a field takes, said once where the field is made: a scanner's codes,
// a person's typing (a search or a name), or an amount or quantity. The key
// stream reads it to judge the keys that reach the field: a scan into a field
// that takes no code never types there, and its Return does nothing.
//
// A field is typing unless it says otherwise; the kit's amount and quantity
// fields say amount, and a field that is a sink of its own takes codes.
#pragma once

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

namespace tavo {

enum class FieldTakes { typing, codes, amount };

inline void setFieldTakes(QWidget* field, FieldTakes takes) {
    field->setProperty("tavoFieldTakes", static_cast<int>(takes));
}

inline FieldTakes fieldTakes(const QWidget* field) {
    const QVariant v = field->property("tavoFieldTakes");
    return v.isValid() ? static_cast<FieldTakes>(v.toInt()) : FieldTakes::typing;
}

/// Whether `widget` takes typed text itself: a line edit, a text box, a spin
/// box (an amount, a quantity, a name), a drop-down one types into (a
/// customer's name among suggestions).
inline bool takesTyping(const QWidget* widget) {
    if (!widget) return false;
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

/// A widget that takes keys of its own (a PIN pad) and can give back keys
/// the window's key stream finds were a scan's, as a text field does.
class GivesKeysBack {
public:
    /// What the keys typed so far made, read before each key.
    virtual QString typedKeys() const = 0;
    /// Gives back the keys typed after `before`.
    virtual void giveBack(const QString& before) = 0;

protected:
    ~GivesKeysBack() = default;
};

}  // namespace tavo
