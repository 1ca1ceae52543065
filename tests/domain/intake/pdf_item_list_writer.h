// Writes an item list as a table PDF with QPdfWriter, in the layout of the
// generators under tests/data/pdf (A4 landscape, header repeated on every page).
// Needs a QGuiApplication.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace tavo::pdftest {

QByteArray writeItemListPdf(const QList<QStringList>& rows, int rowsPerPage = 34);

}  // namespace tavo::pdftest
