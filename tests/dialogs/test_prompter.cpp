// The message boxes behind the Prompter: a question has OK and Cancel with OK
// as the default button, so Return answers OK and Escape Cancel; the other
// boxes have a single button.
#include "dialogs/Prompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace quillon;

class TestPrompter : public QObject
{
    Q_OBJECT

    struct Seen
    {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString title;
        QString text;
    };

    // Presses key in the box once it is open and reports what it showed.
    void pressWhenOpen(Qt::Key key, Seen& seen)
    {
        // The zero timer fires inside the modal loop of the Prompter call, because that call
        // blocks until the box closes. Until a QMessageBox is the active modal widget, the timer
        // re-arms itself on each pass. seen lives in the calling test function, which stays
        // blocked in that call, so the reference remains valid.
        QTimer::singleShot(0, this, [this, key, &seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                pressWhenOpen(key, seen);
                return;
            }
            seen.buttons = box->standardButtons();
            // Maps the default QPushButton back to its StandardButton so it can be compared with
            // QMessageBox::Ok.
            seen.defaultButton =
                box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
            seen.title = box->windowTitle();
            seen.text = box->text();
            QTest::keyClick(box, key);
        });
    }

private Q_SLOTS:
    void question_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Return answers OK") << int(Qt::Key_Return) << true;
        QTest::newRow("Enter answers OK") << int(Qt::Key_Enter) << true;
        QTest::newRow("Escape answers Cancel") << int(Qt::Key_Escape) << false;
    }
    void question()
    {
        QFETCH(int, key);
        QFETCH(bool, answer);
        MessageBoxPrompter prompter;
        Seen seen;
        pressWhenOpen(Qt::Key(key), seen);
        // The \r\r in the prompt text is shown as \n\n in the box.
        QCOMPARE(prompter.Question(nullptr, QStringLiteral("您确定吗？\r\rsecond")), answer);
        QCOMPARE(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(seen.defaultButton, QMessageBox::Ok);
        QCOMPARE(seen.title, QStringLiteral("Quillon"));
        QCOMPARE(seen.text, QStringLiteral("您确定吗？\n\nsecond"));
    }

    void singleButtonBoxes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("button");
        QTest::newRow("information") << 0 << int(QMessageBox::Ok);
        QTest::newRow("warning") << 1 << int(QMessageBox::Ok);
        QTest::newRow("error") << 2 << int(QMessageBox::Ok);
        // InformationYes shows a single Yes button instead of Ok.
        QTest::newRow("information with Yes") << 3 << int(QMessageBox::Yes);
    }
    void singleButtonBoxes()
    {
        QFETCH(int, kind);
        QFETCH(int, button);
        MessageBoxPrompter prompter;
        // The kind column indexes this array, so kinds 0 to 3 match the order of the data rows.
        const std::function<void()> show[] = {
            [&] { prompter.Information(nullptr, QStringLiteral("i")); },
            [&] { prompter.Warning(nullptr, QStringLiteral("w")); },
            [&] { prompter.Error(nullptr, QStringLiteral("e")); },
            [&] { prompter.InformationYes(nullptr, QStringLiteral("y")); },
        };
        Seen seen;
        pressWhenOpen(Qt::Key_Return, seen);
        // Return presses the only button, which closes the box and ends the call.
        show[kind]();
        QCOMPARE(int(seen.buttons), button);
        QCOMPARE(seen.title, QStringLiteral("Quillon"));
    }
};

QTEST_MAIN(TestPrompter)
#include "test_prompter.moc"
