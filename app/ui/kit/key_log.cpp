/*
 * Writes the key log's lines to standard error, only while TAVO_KEY_LOG is set, naming each key by
 * its character, RET, TAB or its hex key code.
 */
#include "ui/kit/key_log.h"

#include <cstdio>

namespace tavo::key_log {

bool on() {
    // Read once and kept, so setting the variable later changes nothing.
    static const bool on = qEnvironmentVariableIsSet("TAVO_KEY_LOG");
    return on;
}

void line(const char* what, const QString& text, quint64 at, int place) {
    std::fprintf(stderr, "keylog %s %llu %d %s\n", what, static_cast<unsigned long long>(at), place, qPrintable(text));
    std::fflush(stderr);
}

QString name(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) return QStringLiteral("RET");
    if (key.key() == Qt::Key_Tab) return QStringLiteral("TAB");
    if (key.text().size() == 1 && key.text().at(0).isPrint()) return key.text();
    // Hex without padding: Qt::Key_Escape gives k1000000.
    return QStringLiteral("k%1").arg(key.key(), 0, 16);
}

}  // namespace tavo::key_log
