// A printed page for the reader's tests: rows of cells drawn in Roboto at
// fixed column positions on a white A4-sized picture, as PNG bytes.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QStringList>

#include <string>

namespace tavo::testing {

/// Each line is its cells; cell i starts at columns[i] (pixels).
inline QByteArray printedPage(const QList<QStringList>& lines, const QList<int>& columns, const char* format = "PNG") {
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont font(QStringLiteral("Roboto"));
        font.setPixelSize(34);
        p.setFont(font);
        p.setPen(Qt::black);
        int y = 160;
        for (const QStringList& cells : lines) {
            for (int i = 0; i < cells.size() && i < columns.size(); ++i) p.drawText(columns[i], y, cells[i]);
            y += 70;
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, format);
    return out;
}

inline std::string bytes(const QByteArray& a) { return a.toStdString(); }

}  // namespace tavo::testing
