#include "ui/sell/sell_dialogs.h"

#include "ui/kit/bottom_sheet.h"
#include "ui/kit/dialog_frame.h"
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
    presentInWindow(dialog, context);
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
    list->setFixedHeight(std::max<int>(std::min<int>(static_cast<int>(choices.size()), 8), 1) * theme::kListRowHeight +
                         16);
    layout->addWidget(list);
    if (!choices.isEmpty()) list->setCurrentRow(0);
    const int count = static_cast<int>(choices.size());
    auto pick = [page = QPointer<QWidget>(context), content](const QModelIndex& index) {
        guarded(page, [&] {
            if (!index.isValid()) return;
            if (BottomSheet* sheet = BottomSheet::of(content)) sheet->answer(QVariant(index.row()));
        });
    };
    QObject::connect(list, &QListWidget::clicked, content, pick);
    QObject::connect(list, &QListWidget::activated, content, pick);
    list->setFocus();
    return BottomSheet::open(context, content).then([count](const BottomSheet::Answer& answer) {
        if (!answer) return std::optional<int>();
        const int index = answer->toInt();
        if (index < 0 || index >= count) return std::optional<int>();
        return std::optional<int>(index);
    });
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
