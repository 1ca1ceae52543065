// The program's own fonts and look for one test, so that a test that lays
// out or measures text reads it in the fonts the program ships (the asset
// bundle's), whatever other fonts the machine has. Needs TAVO_FONT_FILES,
// which tavo_ui_area defines for the page tests.
#pragma once

#include "engine/asset_bundle.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

namespace tavo::testing_support {

/// The program's fonts and look for one test, as the running program has them.
struct ProgramLook {
    QString styleSheet = qApp->styleSheet();
    QFont font = QApplication::font();
    QPalette palette = QApplication::palette();
    ProgramLook() {
        // The files the build copies into the bundle, loaded as the program loads them.
        MemoryAssetBundle fonts;
        for (const QString& path : QStringLiteral(TAVO_FONT_FILES).split(u'|', Qt::SkipEmptyParts)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                fonts.add(QStringLiteral("assets/fonts/") + QFileInfo(path).fileName(), f.readAll());
        }
        theme::loadFonts(fonts);
        theme::apply(*qApp);
    }
    ~ProgramLook() {
        delete qApp->findChild<QObject*>(QStringLiteral("enterClicksButtons"), Qt::FindDirectChildrenOnly);
        qApp->setStyleSheet(styleSheet);
        QApplication::setFont(font);
        QApplication::setPalette(palette);
    }
};

}  // namespace tavo::testing_support
