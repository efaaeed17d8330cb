// Diagnostic window showing StatusLines, opened by five double clicks on the
// date label. It also hands support a report without secrets: copied, or
// saved to a file the user picks.
#pragma once

#include <QDialog>
#include <functional>

class QPlainTextEdit;
class QToolButton;

namespace quillon {

class StatusLines;

class TfrmLog : public QDialog
{
    Q_OBJECT
public:
    // report: the diagnostics report (secrets already taken out); null:
    // the two report buttons are left out.
    explicit TfrmLog(StatusLines& lines, QWidget* parent = nullptr, std::function<QString()> report = {});

    QPlainTextEdit* mlog = nullptr;          // the status log
    QToolButton* SpeedButton1 = nullptr;     // "清空"
    QToolButton* SpeedButton2 = nullptr;     // "关闭"
    QToolButton* SpeedButton3 = nullptr;     // "刷新"
    QToolButton* BCOPYDIAGNOSTICS = nullptr; // "复制诊断信息"
    QToolButton* BSAVELOG = nullptr;         // "保存日志…"

    // Asks where to save the report; empty: not saved. Tests answer here
    // instead of a file dialog.
    std::function<QString(QWidget* parent)> chooseSaveFile;

public Q_SLOTS:
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void CopyDiagnosticsClick();
    // False when the user chose no file or it could not be written (said in
    // a message box).
    bool SaveLogClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    StatusLines& m_lines;
    std::function<QString()> m_report;
};

} // namespace quillon
