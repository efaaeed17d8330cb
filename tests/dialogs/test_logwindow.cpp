/*
 * Checks the log window built over a StatusLines list: the captions and left-to-right order of its
 * refresh, clear and close buttons, and that the memo shows the list split at line breaks. It also
 * checks that new entries appear only when refresh is pressed, that clearing empties the list
 * itself, and that close hides the window.
 */
#include "dialogs/TfrmLog.h"
#include "support/StatusLines.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

using namespace quillon;

class TestLogWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showRefreshClear();
};

void TestLogWindow::showRefreshClear()
{
    StatusLines lines;
    lines.Append(QStringLiteral("login to server success\r\n[web] start proxy success"));
    TfrmLog log(lines);
    QCOMPARE(log.windowTitle(), QStringLiteral("日志"));
    QCOMPARE(log.SpeedButton3->text(), QStringLiteral("刷新"));
    QCOMPARE(log.SpeedButton1->text(), QStringLiteral("清空"));
    QCOMPARE(log.SpeedButton2->text(), QStringLiteral("关闭"));
    log.show();
    QVERIFY(log.SpeedButton3->x() < log.SpeedButton1->x());
    QVERIFY(log.SpeedButton1->x() < log.SpeedButton2->x());
    // One entry holding a line break shows as two memo lines.
    QCOMPARE(log.mlog->document()->blockCount(), 2);

    // New texts reach the memo only on refresh; typing never reaches the list.
    lines.Append(QStringLiteral("later"));
    QVERIFY(!log.mlog->toPlainText().contains(QStringLiteral("later")));
    log.mlog->appendPlainText(QStringLiteral("typed"));
    // Refresh rebuilds the memo from the list, so the typed line is dropped and the text ends with
    // the new entry, while the list still has its two entries.
    QTest::mouseClick(log.SpeedButton3, Qt::LeftButton);
    QVERIFY(log.mlog->toPlainText().endsWith(QStringLiteral("later")));
    QCOMPARE(lines.Size(), 2);

    QTest::mouseClick(log.SpeedButton1, Qt::LeftButton);
    QCOMPARE(lines.Size(), 0);
    // After clearing, a refresh shows the now empty list as an empty memo.
    QTest::mouseClick(log.SpeedButton3, Qt::LeftButton);
    QVERIFY(log.mlog->toPlainText().isEmpty());

    QTest::mouseClick(log.SpeedButton2, Qt::LeftButton);
    QVERIFY(!log.isVisible());
}

QTEST_MAIN(TestLogWindow)
#include "test_logwindow.moc"
