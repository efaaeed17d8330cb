/*
 * Builds the log window: a non-wrapping text view filled from the shared StatusLines, above a row
 * of buttons. The view is reloaded from StatusLines each time the program shows the dialog and on
 * SpeedButton3. SpeedButton1 empties both the store and the view, and SpeedButton2 closes the
 * dialog. When a report function is given, two more buttons copy its text to the clipboard or
 * write it through QSaveFile to a file picked by chooseSaveFile or a file dialog. Without a report
 * function, BCOPYDIAGNOSTICS and BSAVELOG stay null.
 */
#include "dialogs/TfrmLog.h"

#include "dialogs/DialogParts.h"
#include "support/StatusLines.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillon {

TfrmLog::TfrmLog(StatusLines& lines, QWidget* parent, std::function<QString()> report)
    : QDialog(parent), m_lines(lines), m_report(std::move(report))
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(tr("日志"));
    resize(715, 544);
    setStyleSheet(QStringLiteral("QDialog { background: palette(base); }"));
    dialog_parts::KeepOpenOnEscape(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    mlog = new QPlainTextEdit(this);
    mlog->setObjectName(QStringLiteral("mlog"));
    mlog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mlog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mlog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(mlog, 1);

    auto* Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    auto* buttons = new QHBoxLayout(Panel1);
    auto makeButton = [Panel1](const QString& caption, const QString& name) {
        auto* b = new QToolButton(Panel1);
        b->setObjectName(name);
        b->setText(caption);
        b->setMinimumWidth(75);
        return b;
    };
    SpeedButton3 = makeButton(tr("刷新"), QStringLiteral("SpeedButton3"));
    SpeedButton1 = makeButton(tr("清空"), QStringLiteral("SpeedButton1"));
    SpeedButton2 = makeButton(tr("关闭"), QStringLiteral("SpeedButton2"));
    buttons->addWidget(SpeedButton3);
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(SpeedButton2);
    // The report buttons are created and connected only when a report function was passed.
    // Otherwise both pointers stay null, so code that touches them must check first.
    if (m_report) {
        BCOPYDIAGNOSTICS = makeButton(QCoreApplication::translate("TfrmLog", "复制诊断信息"),
                                      QStringLiteral("BCOPYDIAGNOSTICS"));
        BSAVELOG =
            makeButton(QCoreApplication::translate("TfrmLog", "保存日志…"), QStringLiteral("BSAVELOG"));
        buttons->addWidget(BCOPYDIAGNOSTICS);
        buttons->addWidget(BSAVELOG);
        connect(BCOPYDIAGNOSTICS, &QToolButton::clicked, this, &TfrmLog::CopyDiagnosticsClick);
        connect(BSAVELOG, &QToolButton::clicked, this, &TfrmLog::SaveLogClick);
    }
    // The trailing stretch keeps the buttons packed at the left however wide the window gets.
    buttons->addStretch(1);
    column->addWidget(Panel1);

    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmLog::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfrmLog::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TfrmLog::SpeedButton3Click);
}

void TfrmLog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shows that come from the window system, such as restoring a minimized window, are
    // spontaneous and do not reload the text. Only a show() from the program refreshes the view.
    if (!event->spontaneous())
        SpeedButton3Click();
}

void TfrmLog::SpeedButton3Click()
{
    mlog->clear();
    // Lines are joined with '\n'. An empty StatusLines gives an empty view.
    mlog->setPlainText(m_lines.Lines().join(QLatin1Char('\n')));
}

void TfrmLog::CopyDiagnosticsClick()
{
    // The report is built at click time, so it reflects the state at that moment rather than when
    // the dialog opened.
    QGuiApplication::clipboard()->setText(m_report());
}

bool TfrmLog::SaveLogClick()
{
    // chooseSaveFile, when set, replaces the modal file dialog. The dialog suggests
    // quillon-diagnostics.txt.
    const QString file =
        chooseSaveFile
            ? chooseSaveFile(this)
            : QFileDialog::getSaveFileName(this, QCoreApplication::translate("TfrmLog", "保存日志"),
                                           QStringLiteral("quillon-diagnostics.txt"),
                                           QCoreApplication::translate("TfrmLog", "文本文件 (*.txt)"));
    // An empty name means the user cancelled. Nothing is written and no message is shown.
    if (file.isEmpty())
        return false;
    QSaveFile out(file);
    // The three steps short-circuit, and any failure ends in the same warning built from
    // errorString(). QSaveFile replaces the target only on commit(), so a failed write leaves an
    // existing file as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(m_report().toUtf8()) < 0 || !out.commit()) {
        QMessageBox::warning(
            this, windowTitle(),
            QCoreApplication::translate("TfrmLog", "无法保存日志: %1").arg(out.errorString()));
        return false;
    }
    return true;
}

void TfrmLog::SpeedButton1Click()
{
    // The shared store is cleared first, so a later refresh or reopening does not bring the old
    // lines back.
    m_lines.Clear();
    mlog->clear();
}

void TfrmLog::SpeedButton2Click()
{
    close();
}

} // namespace quillon
