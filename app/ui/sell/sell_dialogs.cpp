#include "ui/sell/sell_dialogs.h"

#include "ui/kit/guarded.h"
#include "ui/kit/theme.h"

#include <QButtonGroup>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tavo {

namespace {

template <class T>
struct OneAnswer {
    std::shared_ptr<QPromise<std::optional<T>>> promise = std::make_shared<QPromise<std::optional<T>>>();
    OneAnswer() { promise->start(); }
    void operator()(std::optional<T> value) const {
        if (promise->future().isFinished()) return;
        promise->addResult(std::move(value));
        promise->finish();
    }
};

QDialog* makeDialog(QWidget* context, const QString& objectName, const QString& title, QVBoxLayout*& layout) {
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(380);
    layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    QLabel* heading = makeLabel(22, 700, theme::kDarkText, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setText(title);
    layout->addWidget(heading);
    return dialog;
}

}  // namespace

QFuture<std::optional<QString>> askText(QWidget* context, const QString& title, TextField* field,
                                        const QString& okLabel, bool focusField, const TextProblem& problem) {
    OneAnswer<QString> answer;
    QVBoxLayout* layout = nullptr;
    QDialog* dialog = makeDialog(context, QStringLiteral("askDialog"), title, layout);
    field->setParent(dialog);
    layout->addWidget(field);
    QPushButton* ok = makeButton(okLabel, theme::kFilled, dialog);
    ok->setObjectName(QStringLiteral("askOk"));
    ok->setAutoDefault(false);
    ok->setMinimumHeight(44);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QLineEdit* edit = field->lineEdit();
    auto accept = [page = QPointer<QWidget>(context), dialog, field, edit, answer, problem] {
        guarded(page, [&] {
            if (problem) {
                const QString message = problem(edit->text());
                field->setError(message);
                if (!message.isEmpty()) {
                    edit->setFocus();
                    edit->selectAll();
                    return;
                }
            }
            answer(edit->text());
            dialog->accept();
        });
    };
    if (problem) QObject::connect(edit, &QLineEdit::textChanged, field, [field] { field->setError({}); });
    QObject::connect(ok, &QPushButton::clicked, dialog, accept);
    QObject::connect(edit, &QLineEdit::returnPressed, dialog, accept);
    QObject::connect(dialog, &QDialog::finished, dialog, [answer] { answer(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
    if (focusField) {
        edit->setFocus();
        edit->selectAll();
    } else {
        ok->setFocus();
    }
    return answer.promise->future();
}

QFuture<std::optional<int>> chooseOne(QWidget* context, const QString& title, const QList<Choice>& choices) {
    OneAnswer<int> answer;
    QVBoxLayout* layout = nullptr;
    QDialog* dialog = makeDialog(context, QStringLiteral("choiceDialog"), title, layout);
    dialog->setMinimumWidth(440);
    auto* list = new QListWidget(dialog);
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
    list->setMinimumHeight(std::min<int>(static_cast<int>(choices.size()), 8) * theme::kListRowHeight + 16);
    layout->addWidget(list);
    if (!choices.isEmpty()) list->setCurrentRow(0);
    auto pick = [page = QPointer<QWidget>(context), dialog, answer](const QModelIndex& index) {
        guarded(page, [&] {
            if (!index.isValid()) return;
            answer(index.row());
            dialog->accept();
        });
    };
    QObject::connect(list, &QListWidget::clicked, dialog, pick);
    QObject::connect(list, &QListWidget::activated, dialog, pick);
    QObject::connect(dialog, &QDialog::finished, dialog, [answer] { answer(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
    list->setFocus();
    return answer.promise->future();
}

QFuture<std::optional<ExportChoice>> chooseExport(QWidget* context, const QString& title, const QStringList& keys,
                                                  const QStringList& periods, const QString& csvLabel) {
    OneAnswer<ExportChoice> answer;
    QVBoxLayout* layout = nullptr;
    QDialog* dialog = makeDialog(context, QStringLiteral("exportDialog"), title, layout);
    dialog->setMinimumWidth(420);
    auto* group = new QButtonGroup(dialog);
    group->setExclusive(true);
    for (int i = 0; i < periods.size(); ++i) {
        auto* radio = new QRadioButton(periods[i], dialog);
        radio->setObjectName(QStringLiteral("period_") + keys.value(i));
        radio->setFont(theme::font(16, 500));
        radio->setMinimumHeight(36);
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    if (QAbstractButton* first = group->button(0)) first->setChecked(true);
    QPushButton* csv = makeButton(csvLabel, theme::kOutlined, dialog);
    csv->setObjectName(QStringLiteral("exportCsv"));
    QPushButton* pdf = makeButton(QStringLiteral("PDF"), theme::kFilled, dialog);
    pdf->setObjectName(QStringLiteral("exportPdf"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {csv, pdf}) {
        b->setAutoDefault(false);
        b->setMinimumHeight(44);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    auto close = [page = QPointer<QWidget>(context), dialog, group, answer](bool asPdf) {
        guarded(page, [&] {
            answer(ExportChoice{std::max(group->checkedId(), 0), asPdf});
            dialog->accept();
        });
    };
    QObject::connect(csv, &QPushButton::clicked, dialog, [close] { close(false); });
    QObject::connect(pdf, &QPushButton::clicked, dialog, [close] { close(true); });
    QObject::connect(dialog, &QDialog::finished, dialog, [answer] { answer(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
    if (QAbstractButton* first = group->button(0)) first->setFocus();
    return answer.promise->future();
}

}  // namespace tavo
