/*
 * Implements the prompter with QMessageBox and converts CR line breaks in every text before
 * display. Information boxes are recorded in m_open while their modal loop runs, so that
 * CloseInformation, called from code running inside that loop, can end them.
 */
#include "dialogs/Prompter.h"

#include <QMessageBox>

namespace quillon {

namespace {
const QString Title = QStringLiteral("Quillon");

// Messages separate their lines with CR, as the service's hints do; a message
// box breaks lines only at LF.
QString Shown(QString text)
{
    // CRLF is replaced first, so that a CR LF pair becomes one LF rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}
} // namespace

void MessageBoxPrompter::Information(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Information, Title, Shown(text), QMessageBox::Ok, parent);
    // The box lives in this stack frame. Its QPointer entry is removed once exec returns, and it
    // becomes null if the box is destroyed earlier.
    m_open.append(&box);
    box.exec();
    m_open.removeAll(&box);
}

void MessageBoxPrompter::CloseInformation(const QString& prefix)
{
    const QString shown = Shown(prefix);
    // The prefix is converted the same way as the shown text, so a CR-separated prefix still
    // matches; done() ends that box's exec with Ok.
    for (const QPointer<QMessageBox>& box : std::as_const(m_open))
        if (box && box->text().startsWith(shown))
            box->done(QMessageBox::Ok);
}

void MessageBoxPrompter::Warning(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, Title, Shown(text), QMessageBox::Ok);
}

void MessageBoxPrompter::Error(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, Title, Shown(text), QMessageBox::Ok);
}

bool MessageBoxPrompter::Question(QWidget* parent, const QString& text)
{
    return QMessageBox::question(parent, Title, Shown(text), QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

void MessageBoxPrompter::InformationYes(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, Title, Shown(text), QMessageBox::Yes);
}

} // namespace quillon
