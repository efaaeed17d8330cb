/*
 * Shows each kind of prompt as a modal QMessageBox with an Ok button under one shared title.
 * question() returns true only when the user picks Ok, and Cancel is its default button.
 */
#include "app/Prompter.h"

#include <QMessageBox>

namespace quillon {

namespace {
// The one window title for every box below.
const QString Title = QStringLiteral("Quillon");
}

void MessageBoxPrompter::information(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, Title, text, QMessageBox::Ok);
}

void MessageBoxPrompter::warning(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, Title, text, QMessageBox::Ok);
}

void MessageBoxPrompter::error(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, Title, text, QMessageBox::Ok);
}

bool MessageBoxPrompter::question(QWidget* parent, const QString& text)
{
    return QMessageBox::question(parent, Title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

} // namespace quillon
