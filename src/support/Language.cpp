#include "support/Language.h"

#include "support/IniFile.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <optional>

namespace quillon {

namespace {

std::optional<UiLanguage> FromCode(const QString& code)
{
    const QString c = code.trimmed().toLower();
    if (c == QLatin1String("en"))
        return UiLanguage::English;
    if (c == QLatin1String("zh"))
        return UiLanguage::Chinese;
    return std::nullopt;
}

// The one catalogue installed at a time; kept for the program's life so a
// later ApplyLanguage can take it out again.
std::unique_ptr<QTranslator>& Installed()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

UiLanguage ChooseLanguage(const QString& settingsFile, const QStringList& uiLanguages)
{
    if (const auto chosen = FromCode(
            IniReadString(settingsFile, QStringLiteral("QUILLON_C"), QStringLiteral("Language"), QString())))
        return *chosen;
    for (const QString& tag : uiLanguages) {
        if (tag == QLatin1String("C") || tag == QLatin1String("POSIX"))
            continue;
        // "en", "en-US", "en_GB": the language before the region.
        const QString language = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
        return language.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0 ? UiLanguage::English
                                                                               : UiLanguage::Chinese;
    }
    return UiLanguage::Chinese;
}

UiLanguage ChooseLanguage(const QString& settingsFile)
{
    return ChooseLanguage(settingsFile, QLocale::system().uiLanguages());
}

QString LanguageCode(UiLanguage language)
{
    return language == UiLanguage::English ? QStringLiteral("en") : QStringLiteral("zh");
}

bool ApplyLanguage(UiLanguage language)
{
    std::unique_ptr<QTranslator>& installed = Installed();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // Dates and week days are written in the locale: an English program on
    // a system of another language writes them in English too.
    const QLocale system = QLocale::system();
    QLocale::setDefault(language == UiLanguage::English && system.language() != QLocale::English
                            ? QLocale(QLocale::English, QLocale::UnitedStates)
                            : system);
    if (language == UiLanguage::Chinese)
        return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/quillon_%1.qm").arg(LanguageCode(language))))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

} // namespace quillon
