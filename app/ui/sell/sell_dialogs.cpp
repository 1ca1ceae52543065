/*
 * Builds the counter pages' small questions: a one-field text question, a list choice on a bottom
 * sheet, and the export dialog. Each one lays out its widgets and hands them to ask or
 * BottomSheet::open. It then turns the returned answer into a typed future, with none for any
 * close that is not a valid answer. Focus is placed once the question has been handed over, so the
 * first key lands in the field, list or first radio.
 */
#include "ui/sell/sell_dialogs.h"

#include "ui/kit/bottom_sheet.h"
#include "ui/kit/question.h"
#include "ui/kit/guarded.h"
#include "ui/kit/theme.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tavo {

QFuture<std::optional<QString>> askText(QWidget* context, const Tr& tr, const QString& title, TextField* field,
                                        const TextProblem& problem) {
    // Cancel is the question's safe answer; the single act below is "ok".
    Question<QString> question(QStringLiteral("askDialog"), title, {{tr("cancel"), QStringLiteral("askCancel")}});
    question.content = field;
    question.acts = {{tr("ok"), QStringLiteral("askOk")}};
    question.returnInFieldActs = true;
    question.workToLose = fieldsChangedFromNow(field, tr);
    QLineEdit* edit = field->lineEdit();
    // Runs when an act is chosen. When problem reports a message, it is shown under the field, the
    // text is selected for retyping, and none keeps the dialog open; an empty message clears the
    // error and gives the text.
    question.take = [field, edit, problem](int) -> std::optional<QString> {
        if (problem) {
            const QString message = problem(edit->text());
            field->setError(message);
            if (!message.isEmpty()) {
                edit->setFocus();
                edit->selectAll();
                return std::nullopt;
            }
        }
        return edit->text();
    };
    // The error disappears as soon as the text changes, not only at the next "ok".
    if (problem) QObject::connect(edit, &QLineEdit::textChanged, field, [field] { field->setError({}); });
    QFuture<std::optional<QString>> answer = ask(context, std::move(question));
    edit->setFocus();
    edit->selectAll();
    return answer;
}

QFuture<std::optional<int>> chooseOne(QWidget* context, const QString& title, const QList<Choice>& choices) {
    // A sheet over the page, in the page's own window: it has the keyboard the
    // moment it shows, and the keys typed before it are not its own.
    QVBoxLayout* layout = nullptr;
    QWidget* content = sheetContent(QStringLiteral("choiceSheet"), title, &layout, 10);
    auto* list = new QListWidget(content);
    list->setObjectName(QStringLiteral("choiceList"));
    list->setUniformItemSizes(true);
    theme::setVariant(list, theme::kList);
    for (const Choice& c : choices) {
        QString text = c.title;
        if (!c.subtitle.isEmpty()) text += QStringLiteral("   ") + c.subtitle;
        if (!c.trailing.isEmpty()) text += QStringLiteral("   ") + c.trailing;
        auto* entry = new QListWidgetItem(text, list);
        entry->setSizeHint(QSize(0, theme::kListRowHeight));
    }
    // The list shows between 1 and 8 rows and scrolls beyond that: 0 choices still get one row's
    // height, and 12 choices get 8 rows, plus 16 pixels in each case.
    list->setFixedHeight(std::max<int>(std::min<int>(static_cast<int>(choices.size()), 8), 1) * theme::kListRowHeight +
                         16);
    layout->addWidget(list);
    // The first entry is preselected, so Enter alone picks it.
    if (!choices.isEmpty()) list->setCurrentRow(0);
    // The count is captured so that an answer outside the list maps to none.
    const int count = static_cast<int>(choices.size());
    // Each of clicked and activated (Enter) answers the sheet that holds the content with the row
    // index; an invalid index is ignored.
    auto pick = [page = QPointer<QWidget>(context), content](const QModelIndex& index) {
        guarded(page, [&] {
            if (!index.isValid()) return;
            if (BottomSheet* sheet = BottomSheet::of(content)) sheet->answer(QVariant(index.row()));
        });
    };
    QObject::connect(list, &QListWidget::clicked, content, pick);
    QObject::connect(list, &QListWidget::activated, content, pick);
    list->setFocus();
    // No answer (dismissed) or a row outside 0 to count - 1 becomes none.
    return BottomSheet::open(context, content).then([count](const BottomSheet::Answer& answer) {
        if (!answer) return std::optional<int>();
        const int index = answer->toInt();
        if (index < 0 || index >= count) return std::optional<int>();
        return std::optional<int>(index);
    });
}

QFuture<std::optional<ExportChoice>> chooseExport(QWidget* context, const QString& title, const QStringList& keys,
                                                  const QStringList& periods, const Answer& cancel,
                                                  const QString& csvLabel) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(content);
    group->setExclusive(true);
    for (int i = 0; i < periods.size(); ++i) {
        auto* radio = new QRadioButton(periods[i], content);
        // When keys is shorter than periods, the name gets an empty key from keys.value.
        radio->setObjectName(QStringLiteral("period_") + keys.value(i));
        radio->setFont(theme::font(16, 500));
        radio->setMinimumHeight(36);
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    // The first period starts checked, so with the group exclusive one radio is normally checked.
    if (QAbstractButton* first = group->button(0)) first->setChecked(true);
    Question<ExportChoice> question(QStringLiteral("exportDialog"), title, {cancel});
    question.content = content;
    question.width = 420;
    question.acts = {{csvLabel, QStringLiteral("exportCsv")}, {QStringLiteral("PDF"), QStringLiteral("exportPdf")}};
    question.take = [group](int which) -> std::optional<ExportChoice> {
        // Act 0 is the CSV button and act 1 is PDF. A checkedId of -1 (nothing checked) is read as
        // period 0.
        return ExportChoice{std::max(group->checkedId(), 0), which == 1};
    };
    QFuture<std::optional<ExportChoice>> answer = ask(context, std::move(question));
    if (QAbstractButton* first = group->button(0)) first->setFocus();
    return answer;
}

}  // namespace tavo
