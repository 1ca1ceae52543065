// An off-by-default log of the window's key stream: with TAVO_KEY_LOG set,
// each key as it reaches a window, each code and each burst let go as typed
// go to the standard error, with its time and the place it was judged for.
// For tests through real windows, to tell a lost code from a sender that
// paused.
#pragma once

#include <QKeyEvent>
#include <QString>

namespace tavo::key_log {

bool on();
/// One line: "keylog WHAT AT PLACE TEXT".
void line(const char* what, const QString& text, quint64 at = 0, int place = -1);
/// How a key is written: its character, RET, TAB, or its key code.
QString name(const QKeyEvent& key);

/// A key press as it reaches a window, judged for `place` (`held`: while a hold lives).
inline void press(const QKeyEvent& key, bool held, int place) {
    line(held ? "press-held" : "press", name(key), key.timestamp(), place);
}
/// A code, handed to a sink or refused.
inline void code(const QString& code, bool delivered) { line(delivered ? "code" : "refused", code); }
/// A burst let go as typed: its presses (each element's `key` points to its event).
template <class Burst>
void typed(const Burst& burst) {
    QString keys;
    for (const auto& held : burst)
        if (held.key->type() == QEvent::KeyPress) keys += name(*held.key);
    line("typed", keys);
}

}  // namespace tavo::key_log
