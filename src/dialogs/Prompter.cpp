#include "dialogs/Prompter.h"

#include <QMessageBox>

namespace quillon {

namespace {
const QString Title = QStringLiteral("Quillon");

// Messages separate their lines with CR, as the service's hints do; a message
// box breaks lines only at LF.
QString shown(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}
} // namespace

void MessageBoxPrompter::information(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, Title, shown(text), QMessageBox::Ok);
}

void MessageBoxPrompter::warning(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, Title, shown(text), QMessageBox::Ok);
}

void MessageBoxPrompter::error(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, Title, shown(text), QMessageBox::Ok);
}

bool MessageBoxPrompter::question(QWidget* parent, const QString& text)
{
    return QMessageBox::question(parent, Title, shown(text), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) ==
           QMessageBox::Ok;
}

void MessageBoxPrompter::informationYes(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, Title, shown(text), QMessageBox::Yes);
}

} // namespace quillon
