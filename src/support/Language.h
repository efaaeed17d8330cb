// The language of the program's texts: Chinese, the language they are
// written in, or English from the translation catalogue built into the
// program.
#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

namespace quillon {

enum class UiLanguage { Chinese, English };

// "Language" in the [QUILLON_C] section of the settings file: "en" or "zh"
// (any ASCII case) decides. Otherwise the system's first UI language does:
// English when it is English, Chinese for any other. The C and POSIX locales
// carry no language of their own and are skipped, so a machine without a
// locale keeps the texts as written.
UiLanguage ChooseLanguage(const QString& settingsFile, const QStringList& uiLanguages);
// The same with the system's UI languages (QLocale::system()).
UiLanguage ChooseLanguage(const QString& settingsFile);

// Two-letter code of a language, as the settings file spells it.
QString LanguageCode(UiLanguage language);

// Makes language the one of every later tr(): installs the matching catalogue
// into the application, or removes the one installed before for Chinese.
// Returns false when the catalogue of language cannot be loaded (the texts
// stay Chinese then).
bool ApplyLanguage(UiLanguage language);

} // namespace quillon
