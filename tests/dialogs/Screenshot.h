// Pictures of dialogs for a person to look at.
#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

// Saves a picture of the widget into the test output folder for a person to
// look at (texts in Chinese need a CJK font such as fonts-wqy-microhei).
inline void saveScreenshot(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("QUILLON_TEST_OUTPUT");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
