/*
 * Shows the key stream's waiting note as a wrapped, plain-text, tinted label that is hidden
 * whenever the note is empty. The constructor styles it, subscribes to waitingChanged and syncs
 * once straight away, so the label is right before any signal arrives.
 */
#include "ui/kit/waiting_note.h"

#include "ui/kit/guarded.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/theme.h"

namespace tavo {

WaitingNote::WaitingNote(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("waitingNote"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(theme::font(15, 600));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QLabel#waitingNote { background: #eeedfe; color: %1; border: 1px solid %2;"
                                 " border-radius: 10px; padding: 8px 12px; }")
                      .arg(QColor(theme::kDarkText).name(), QColor(theme::kPrimary).name()));
    // Each refresh runs guarded for this widget, and the connection is dropped when the widget is
    // destroyed because it is the receiver.
    connect(&KeyStream::instance(), &KeyStream::waitingChanged, this, [this] { guarded(this, [this] { follow(); }); });
    follow();
}

void WaitingNote::follow() {
    const QString note = KeyStream::instance().waitingNote();
    setText(note);
    setVisible(!note.isEmpty());
}

}  // namespace tavo
