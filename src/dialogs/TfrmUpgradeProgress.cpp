/*
 * Shows the upgrade download's progress in a fixed-size, application-modal dialog with a label, a
 * bar and a cancel button. Report refreshes both and tells the caller whether to go on. A cancel
 * from the button, Esc or the title bar sets a flag once, disables the button and emits
 * CancelRequested. The dialog never closes itself; it stays open until the update flow closes it.
 */
#include "dialogs/TfrmUpgradeProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillon {

TfrmUpgradeProgress::TfrmUpgradeProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUpgradeProgress"));
    setWindowTitle(tr("Quillon - 在线升级"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(360, 120);
    auto* column = new QVBoxLayout(this);
    LFILE = new QLabel(tr("正在下载升级文件..."), this);
    LFILE->setObjectName(QStringLiteral("LFILE"));
    PBDOWNLOAD = new QProgressBar(this);
    PBDOWNLOAD->setObjectName(QStringLiteral("PBDOWNLOAD"));
    // A range of 0 to 1000 moves the bar in steps of a tenth of a percent.
    PBDOWNLOAD->setRange(0, 1000);
    PBDOWNLOAD->setValue(0);
    BTNCANCEL = new QPushButton(tr("取消"), this);
    BTNCANCEL->setObjectName(QStringLiteral("BTNCANCEL"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BTNCANCEL);
    column->addWidget(LFILE);
    column->addWidget(PBDOWNLOAD);
    column->addLayout(buttons);
    connect(BTNCANCEL, &QPushButton::clicked, this, &TfrmUpgradeProgress::BTNCANCELClick);
}

bool TfrmUpgradeProgress::Report(const QString& fileName, qint64 received, qint64 total)
{
    // Sizes round up to whole KB, so 1 byte shows as 1 KB and 0 bytes as 0 KB.
    LFILE->setText(tr("正在下载 %1 (%2 / %3 KB)")
                       .arg(fileName)
                       .arg((received + 1023) / 1024)
                       .arg((total + 1023) / 1024));
    // For example, 512 of 2048 bytes gives 250; an unknown total (0 or less) fills the bar.
    PBDOWNLOAD->setValue(total > 0 ? int(received * 1000 / total) : 1000);
    return !m_cancelled;
}

void TfrmUpgradeProgress::BTNCANCELClick()
{
    // The guard makes CancelRequested fire only once, however often the user cancels.
    if (m_cancelled)
        return;
    m_cancelled = true;
    BTNCANCEL->setEnabled(false);
    LFILE->setText(tr("正在取消..."));
    Q_EMIT CancelRequested();
}

void TfrmUpgradeProgress::reject()
{
    // QDialog::reject is not called, so Esc or close only cancels and the dialog stays open.
    BTNCANCELClick();
}

} // namespace quillon
