// The small questions of the counter pages: a one-field dialog with "ok", and
// a choice of one entry from a list (serial, variant, unit). Each answers
// through a future: none when the cashier closes it without answering.
#pragma once

#include "ui/kit/question.h"
#include "ui/kit/widgets.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavo {

/// What a field holds that its question cannot take: the message to show
/// under it, or empty when the text is fine.
using TextProblem = std::function<QString(const QString&)>;

/// A question with `title` and `field` (taken over), its safe answer "Cancel"
/// and a filled "OK". It opens with the cursor in the field, its text
/// selected. Gives the field's text on "OK" (or Enter in the field), none when
/// closed any other way; once the field reads otherwise than at opening,
/// Escape or a click outside ask before the typed text goes. With `problem`,
/// text it finds a problem with stays in the open dialog with the message
/// under the field.
QFuture<std::optional<QString>> askText(QWidget* context, const Tr& tr, const QString& title, TextField* field,
                                        const TextProblem& problem = {});

/// One entry of a choice: its title and, optionally, a grey subtitle and a
/// text at the end (a price).
struct Choice {
    QString title;
    QString subtitle = {};
    QString trailing = {};
};

/// Lets the cashier pick one of `choices` (Up/Down and Enter, or a click) on a
/// bottom sheet over the page; gives its index, none when dismissed (Escape).
/// Object names: "choiceSheet" (the content), "choiceList" (the list).
QFuture<std::optional<int>> chooseOne(QWidget* context, const QString& title, const QList<Choice>& choices);

/// What the export dialog answers: the chosen period (an index into the
/// labels it was given) and the file format.
struct ExportChoice {
    int period = 0;
    bool pdf = false;
};

/// The sales export dialog: one radio choice per period (`periods`, the first
/// chosen), the safe answer `cancel`, an outlined `csvLabel` button and a
/// filled "PDF" button, each of which closes it with its format; none when
/// dismissed. Object names:
/// "exportDialog", "period_" + `keys`[i], "exportCsv", "exportPdf".
QFuture<std::optional<ExportChoice>> chooseExport(QWidget* context, const QString& title, const QStringList& keys,
                                                  const QStringList& periods, const Answer& cancel,
                                                  const QString& csvLabel);

}  // namespace tavo
