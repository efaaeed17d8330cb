/*
 * The about dialog: a read-only description fills the window, with a row of flat buttons and an
 * autostart box below it. A second row appears only after SetSettingsFile gives a settings file.
 * Showing the dialog reloads the check boxes from the autostart entry and from the settings file,
 * and clicks write back to those same places. A left click on the description deletes the file at
 * m_advImageFile and closes the dialog. Static helpers build the product information text and show
 * it through any Prompter.
 */
#include "dialogs/TfrmAbout.h"

#include "QuillonConfig.h"
#include "core/ClientCore.h"
#include "dialogs/DesktopIcon.h"
#include "dialogs/DialogParts.h"
#include "dialogs/Prompter.h"
#include "dialogs/TfrmProxy.h"
#include "platform/Autostart.h"
#include "platform/DesktopShortcut.h"
#include "support/IniFile.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillon {

TfrmAbout::TfrmAbout(Prompter& prompter, QString advImageFile, QString desktopFolder, QWidget* parent)
    : QDialog(parent), m_prompter(prompter), m_advImageFile(std::move(advImageFile)),
      m_desktopFolder(std::move(desktopFolder))
{
    // The size is fixed at 284 by 302. The title-bar buttons stay so the dialog can still be
    // closed while Escape is swallowed.
    dialog_parts::SetUpDialogWindow(this, QStringLiteral("frmAbout"), tr("关于Quillon"), 284, 302, true);
    dialog_parts::KeepOpenOnEscape(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    mDESCRIPTION = new QPlainTextEdit(this);
    mDESCRIPTION->setObjectName(QStringLiteral("mDESCRIPTION"));
    mDESCRIPTION->setFrameShape(QFrame::NoFrame);
    mDESCRIPTION->setReadOnly(true);
    mDESCRIPTION->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: palette(base); color: palette(text); }"));
    mDESCRIPTION->setPlainText(DescriptionText());
    // Mouse events reach the viewport, not the edit itself, so the filter watches the viewport;
    // see eventFilter.
    mDESCRIPTION->viewport()->installEventFilter(this);
    // Stretch factor 1: the description takes all the height left over by the fixed 25-pixel
    // button row and the notice row.
    column->addWidget(mDESCRIPTION, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(25);
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(0);
    sbshortcut = dialog_parts::FlatButton(Panel1, QStringLiteral("sbshortcut"), tr("go.创建快捷方式"));
    sbshortcut->setFixedWidth(100);
    sbshortcut->setStyleSheet(QStringLiteral("color: blue;"));
    sbaboutme = dialog_parts::FlatButton(Panel1, QStringLiteral("sbaboutme"), QStringLiteral("about me"));
    sbaboutme->setFixedWidth(55);
    sbaboutme->setStyleSheet(QStringLiteral("color: blue;"));
    cbautostart = new QCheckBox(tr("随系统自动启动"), Panel1);
    cbautostart->setObjectName(QStringLiteral("cbautostart"));
    cbautostart->setStyleSheet(QStringLiteral("color: red;"));
    row->addWidget(sbshortcut);
    row->addWidget(sbaboutme);
    row->addStretch(1);
    row->addWidget(cbautostart);
    column->addWidget(Panel1);
    // Beside the start choice, the other choice of how the program behaves
    // while nobody looks at it.
    cbtraynotices = new QCheckBox(tr("托盘通知隧道状态"), this);
    cbtraynotices->setObjectName(QStringLiteral("cbtraynotices"));
    // Hidden, like sbproxy, until SetSettingsFile supplies a file.
    cbtraynotices->setVisible(false);
    auto* noticeRow = new QHBoxLayout;
    noticeRow->setContentsMargins(0, 0, 4, 2);
    sbproxy = dialog_parts::FlatButton(this, QStringLiteral("sbproxy"), tr("代理设置"));
    sbproxy->setStyleSheet(QStringLiteral("color: blue;"));
    sbproxy->setVisible(false);
    noticeRow->addWidget(sbproxy);
    noticeRow->addStretch(1);
    noticeRow->addWidget(cbtraynotices);
    column->addLayout(noticeRow);

    // clicked, not toggled: filling the box from the entry on show must not
    // count as the user's choice.
    connect(cbautostart, &QCheckBox::clicked, this, &TfrmAbout::cbautostartClick);
    connect(cbtraynotices, &QCheckBox::clicked, this, &TfrmAbout::cbtraynoticesClick);
    connect(sbshortcut, &QToolButton::clicked, this, &TfrmAbout::sbshortcutClick);
    connect(sbaboutme, &QToolButton::clicked, this, &TfrmAbout::sbaboutmeClick);
    connect(sbproxy, &QToolButton::clicked, this, &TfrmAbout::sbproxyClick);
}

QString TfrmAbout::DescriptionText()
{
    const QString company = QString::fromUtf8(config::OperatorCompany);
    return tr("\n"
              "    Quillon是一款基于内网穿透技术的端口映射工具，无需设置路由器，无需公网IP，"
              "也无需动态域名，即可让局域网内的电脑被外网访问，随时随地，不限线路。\n"
              "\n"
              "    穿透成功率高达99%，适用于公司、工厂、小区宽带、出租屋、校园网、网吧、"
              "教育网等各种受限的网络环境。\n"
              "\n"
              "    依托") +
           company +
           tr("遍布全国的云服务器，通过反向代理技术，实现多种协议的端口映射。\n"
              "\n"
              "----------------------------------------\n") +
           company + tr("\n电话: ") + QString::fromUtf8(config::OperatorTelephone) + tr("\n网站: ") +
           QString::fromUtf8(config::OperatorWebsite);
}

QString TfrmAbout::InformationText()
{
    const QChar cr = QLatin1Char('\r');
    return QStringLiteral("Quillon ") + QString::fromUtf8(config::OperatorCredit) + cr + cr + tr("电话: ") +
           QString::fromUtf8(config::OperatorTelephone) + tr("  网站: ") +
           QString::fromUtf8(config::OperatorWebsite) + cr + cr + QStringLiteral("[Quillon v") +
           ClientCore::ClientVersion() + QStringLiteral(" Beta]");
}

void TfrmAbout::ShowInformation(Prompter& prompter, QWidget* parent)
{
    prompter.InformationYes(parent, InformationText());
}

bool TfrmAbout::IsAutoStartSet(const QString& name)
{
    return platform::IsAutoStartSet(name.toStdString());
}

bool TfrmAbout::SetAutoStart(const QString& name, bool enable)
{
    return platform::SetAutoStart(name.toStdString(), enable);
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, for example when a minimised window is
    // restored. The boxes are reloaded only when the program itself shows the dialog.
    if (!event->spontaneous())
        FormShow();
}

void TfrmAbout::SetSettingsFile(const QString& settingsFile, CredentialStore* credentials)
{
    m_settingsFile = settingsFile;
    m_credentials = credentials;
    // An empty path hides both controls that depend on settings, and their handlers also return
    // early without a file.
    cbtraynotices->setVisible(!m_settingsFile.isEmpty());
    sbproxy->setVisible(!m_settingsFile.isEmpty());
}

void TfrmAbout::sbproxyClick()
{
    if (m_settingsFile.isEmpty())
        return;
    // The proxy dialog is modal and lives on the stack, so it has finished and been destroyed
    // before this returns.
    TfrmProxy dialog(m_settingsFile, m_credentials, m_prompter, this);
    dialog.exec();
}

void TfrmAbout::FormShow()
{
    cbautostart->setChecked(IsAutoStartSet(ProductName()));
    // A missing key reads as "1", so notices are on unless the file holds exactly "0".
    if (!m_settingsFile.isEmpty())
        cbtraynotices->setChecked(IniReadString(m_settingsFile, QStringLiteral("QUILLON_C"),
                                                QStringLiteral("TrayNotices"),
                                                QStringLiteral("1")) != QLatin1String("0"));
}

void TfrmAbout::cbtraynoticesClick()
{
    if (m_settingsFile.isEmpty())
        return;
    try {
        // Written at once on each click. If the write throws, the box keeps its new state and the
        // error is shown.
        IniWriteString(m_settingsFile, QStringLiteral("QUILLON_C"), QStringLiteral("TrayNotices"),
                       cbtraynotices->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const IniWriteError& e) {
        m_prompter.Error(this, e.Message());
    }
}

void TfrmAbout::cbautostartClick()
{
    const bool wanted = cbautostart->isChecked();
    // Compares with the registered entry, not with the box, so a click that already matches the
    // entry writes nothing.
    if (IsAutoStartSet(ProductName()) == wanted)
        return;
    if (wanted)
        InstallDesktopIcon(windowIcon()); // the entry names it; without it a generic icon shows
    // The box keeps the user's choice even when the entry could not follow it.
    if (!SetAutoStart(ProductName(), wanted))
        m_prompter.Warning(this, tr("不能执行本次操作，可能是由于杀毒软件阻止或其他原因！"));
}

void TfrmAbout::CreateDesktopShortcut(const QString& name, bool ask)
{
    // With ask false the shortcut is created without a question; the button always passes true.
    if (ask && !m_prompter.Question(this, tr("您确定要创建桌面快捷方式吗？")))
        return;
    // Nothing is reported: a launcher that could not be written leaves the
    // desktop as it was, and the user sees that no icon appeared.
    InstallDesktopIcon(windowIcon());
    platform::CreateDesktopShortcut(m_desktopFolder.toStdString(), name.toStdString());
}

void TfrmAbout::sbshortcutClick()
{
    CreateDesktopShortcut(ProductName(), true);
}

void TfrmAbout::sbaboutmeClick()
{
    ShowInformation(m_prompter, this);
}

void TfrmAbout::mDESCRIPTIONClick()
{
    // The result of remove is ignored, so the dialog closes even when the file is not there.
    QFile::remove(m_advImageFile);
    close();
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release on the description's viewport counts, and it is consumed so the
    // edit does not act on it.
    if (watched == mDESCRIPTION->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        mDESCRIPTIONClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quillon
