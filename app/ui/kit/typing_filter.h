// Keeps typed letters from a closed list. On a language list each letter
// would switch (and store) the language at once; typed text reaches the list
// only while it is open, and Space, arrows and Alt+Down still work as they do.
#pragma once

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

namespace tavo {

class IgnoreTypingWhileClosed : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        return !key->text().isEmpty() && key->text().front().isPrint() && key->key() != Qt::Key_Space;
    }
};

inline void ignoreTypingWhileClosed(QComboBox* list) { list->installEventFilter(new IgnoreTypingWhileClosed(list)); }

}  // namespace tavo
