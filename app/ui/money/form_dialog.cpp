/*
 * Builds a Question<bool> around this widget and asks it over the context widget. The constructor
 * lays the fields out in a column, addField appends to that column, and ask() passes the whole
 * widget as the question's content, with the labels, check and read set beforehand.
 */
#include "ui/money/form_dialog.h"

#include "l10n/tr.h"
#include "ui/kit/question.h"

#include <QVBoxLayout>

namespace tavo {

FormDialog::FormDialog(QWidget* context, const QString& title, const QString& objectName)
    : _context(context), _title(title), _name(objectName), _fields(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("form"));
    _fields->setContentsMargins(0, 0, 0, 4);
    _fields->setSpacing(14);
}

void FormDialog::addField(QWidget* field) { _fields->addWidget(field); }

QFuture<bool> FormDialog::ask(const Tr& tr) {
    Question<bool> question(_name, _title, {{_cancel.isEmpty() ? tr("cancel") : _cancel, QStringLiteral("cancel")}});
    question.content = this;
    question.width = 420;
    question.acts = {{_save.isEmpty() ? tr("save") : _save, QStringLiteral("save")}};
    question.returnInFieldActs = true;
    question.ready = _check;
    // What the fields held when the form opened: any change is work to keep.
    question.workToLose = fieldsChangedFromNow(this, tr);
    // While the check fails, take gives nullopt and the form stays open. Otherwise read copies the
    // fields out before the question closes, and the answer is true.
    question.take = [check = _check, read = _read](int) -> std::optional<bool> {
        if (check && !check()) return std::nullopt;
        if (read) read();
        return true;
    };
    // An empty answer becomes false, so callers get a plain yes or no.
    return tavo::ask(_context, std::move(question)).then([](const std::optional<bool>& saved) {
        return saved.value_or(false);
    });
}

}  // namespace tavo
