// A main window on a temporary program folder with a recording prompter, for
// window tests.
#pragma once

#include "app/TfrmMainClient.h"
#include "common/FixedClock.h"
#include "common/LoopbackSettings.h"
#include "common/RecordingPrompter.h"
#include "core/ClientCore.h"
#include "service/SessionOperations.h"
#include "service/SessionState.h"
#include "support/AppPaths.h"
#include "support/StatusHub.h"

#include <QTemporaryDir>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace quillon::test {

// A component of the window (a widget, menu, action or the tray icon), found
// by its object name: the window keeps them to itself. A name the window does
// not carry ends the test run with a message naming it, so no test goes on
// with a null pointer.
template <typename T> T* component(const TfrmMainClient& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("The main window has no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

struct MainWindowFixture
{
    QTemporaryDir dir;
    AppPaths paths = AppPaths::ForFolder(dir.path());
    RecordingPrompter prompter;
    // The window's today; set it before create() for the labels it fills then.
    std::shared_ptr<FixedClock> clock =
        std::make_shared<FixedClock>(QDateTime(QDate(2024, 2, 29), QTime(9, 30)));
    // Tray notices the window showed, as "title|text"; tray: whether the
    // window sees a system tray (unset: as Qt finds it, none headless).
    QStringList notices;
    std::optional<bool> tray;
    // The system service's record the window shows instead of a tunnel of
    // its own (empty: none runs).
    QString serviceRecord;
    std::unique_ptr<ClientCore> core;
    std::unique_ptr<TfrmMainClient> window;

    // extraSettings is appended to setting.ini before the window is created.
    void create(const QString& extraSettings = QString())
    {
        writeLoopbackSettings(paths.SettingsFile(), extraSettings);
        core = std::make_unique<ClientCore>(paths, nullptr);
        MainWindowOptions options;
        options.prompter = &prompter;
        options.clock = clock;
        options.trayNotice = [this](const QString& title, const QString& text) {
            notices << title + QLatin1Char('|') + text;
        };
        if (tray)
            options.trayAvailable = [on = *tray] { return on; };
        options.serviceRecord = serviceRecord;
        window = std::make_unique<TfrmMainClient>(*core, options);
    }
};

} // namespace quillon::test
