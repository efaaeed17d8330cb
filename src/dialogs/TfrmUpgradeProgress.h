// Progress of the upgrade download, with a cancel button. The download runs on
// a lane of the update flow and reports here on the window's thread, which
// stays free to repaint and to take the cancel; CancelRequested carries the
// cancel to the flow.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillon {

class TfrmUpgradeProgress : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmUpgradeProgress(QWidget* parent = nullptr);

    // Shows fileName's progress; false once the user has cancelled.
    bool Report(const QString& fileName, qint64 received, qint64 total);

    QLabel* LFILE = nullptr;            // file being fetched
    QProgressBar* PBDOWNLOAD = nullptr; // its progress
    QPushButton* BTNCANCEL = nullptr;   // cancel the upgrade

public Q_SLOTS:
    void BTNCANCELClick();

Q_SIGNALS:
    // The user cancelled (once).
    void CancelRequested();

protected:
    void reject() override; // Esc and the title-bar close cancel as well

private:
    bool m_cancelled = false;
};

} // namespace quillon
