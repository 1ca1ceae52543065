// The small forms of the money pages (add a person, a debt, a payment,
// staff, a PIN): a title, fields, Cancel and Save, asked through the kit's
// question builder. Enter in a field presses Save when it is enabled; Cancel,
// the safe answer, is where the form opens, and Escape or a click outside
// give it, asking first once a field was typed in. The answer comes through a
// future, so tests and pages never block in a nested event loop.
#pragma once

#include <QFuture>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tavo {

class Tr;

/// The fields of one form; ask() shows them as a question.
class FormDialog : public QWidget {
    Q_OBJECT
public:
    FormDialog(QWidget* context, const QString& title, const QString& objectName);

    /// Adds a widget to the form, under the ones before it.
    void addField(QWidget* field);
    /// The label of the answer that keeps nothing and loses nothing.
    void addCancel(const QString& text) { _cancel = text; }
    /// The label of the answer that saves (filled; Enter in a field).
    void addSave(const QString& text) { _save = text; }
    /// Save is enabled only while `check` gives true; it runs after every
    /// change of a line edit of the form.
    void setCheck(std::function<bool()> check) { _check = std::move(check); }
    /// Runs `read` as Save is taken, while the fields are still there.
    void onSave(std::function<void()> read) { _read = std::move(read); }
    /// Shows the form; the future answers true for Save, false otherwise.
    QFuture<bool> ask(const Tr& tr);

private:
    QWidget* _context;
    QString _title;
    QString _name;
    QString _cancel;
    QString _save;
    QVBoxLayout* _fields;
    std::function<bool()> _check;
    std::function<void()> _read;
};

}  // namespace tavo
