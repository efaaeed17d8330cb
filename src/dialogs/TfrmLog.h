// Diagnostic window showing StatusLines, opened by five double clicks on the
// date label.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QToolButton;

namespace quillon {

class StatusLines;

class TfrmLog : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmLog(StatusLines& lines, QWidget* parent = nullptr);

    QPlainTextEdit* mlog = nullptr;      // the status log
    QToolButton* SpeedButton1 = nullptr; // "清空"
    QToolButton* SpeedButton2 = nullptr; // "关闭"
    QToolButton* SpeedButton3 = nullptr; // "刷新"

public Q_SLOTS:
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    StatusLines& m_lines;
};

} // namespace quillon
