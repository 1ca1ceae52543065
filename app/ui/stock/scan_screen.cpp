/*
 * Opens a bottom sheet over the page that holds `context`. The sheet has one text field and an ok
 * button, and the function returns a future holding the sheet's answer. Enter, the button and a
 * code arriving through the key stream all answer with the field's text trimmed. The stream sink
 * lets a scanner's code arrive whole as one answer. The sheet's work-to-lose check is set once the
 * sheet is open, and the field gets the keyboard last.
 */
#include "ui/stock/scan_screen.h"

#include "l10n/tr.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/guarded.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"
#include "ui/stock/stock_widgets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

QFuture<std::optional<QString>> scanCode(QWidget* context) {
    QWidget* w = context;
    while (w && !qobject_cast<Page*>(w)) w = w->parentWidget();
    auto* page = qobject_cast<Page*>(w);
    const Tr tr = page ? page->container().read(trProvider) : Tr();
    QVBoxLayout* layout = nullptr;
    QWidget* content = sheetContent(QStringLiteral("scanSheet"), tr("scan_or_type"), &layout);
    auto* field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("scanField"));
    layout->addWidget(field);
    QHBoxLayout* buttons = stock_ui::buttonRow(layout);
    QPushButton* ok = stock_ui::button(tr("ok"), theme::kFilled, QStringLiteral("scanOk"), content);
    buttons->addWidget(ok);
    const auto answer = [content, field] { BottomSheet::of(content)->answer(field->text().trimmed()); };
    QObject::connect(field, &QLineEdit::returnPressed, content, answer);
    QObject::connect(ok, &QPushButton::clicked, content, answer);
    // The field takes codes: a scan into it is the answer, whole.
    KeyStream::instance().addSink(field, [content](const QString& code) {
        guarded(content, [&] {
            // The sheet is looked up again when the code arrives, and nothing is answered when
            // of() gives no sheet.
            if (BottomSheet* sheet = BottomSheet::of(content)) sheet->answer(code.trimmed());
        });
    });
    QFuture<BottomSheet::Answer> result = BottomSheet::open(context, content);
    BottomSheet::of(content)->setWorkToLose(fieldsChangedFromNow(content, tr));
    field->setFocus();
    return result.then(
        [](const BottomSheet::Answer& a) { return a ? std::optional<QString>(a->toString()) : std::nullopt; });
}

}  // namespace tavo
