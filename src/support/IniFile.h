// Reading and writing single values of an INI file in the layout of the Windows
// profile functions: "[section]" lines, "key=value" lines, CR LF line ends.
#pragma once

#include <QString>
#include <stdexcept>

namespace quillon {

// Raised when a value cannot be written; what() is "Unable to write to <path>".
class IniWriteError : public std::runtime_error
{
public:
    explicit IniWriteError(const QString& path);
    QString Message() const { return QString::fromUtf8(what()); }
};

// The value of key in section, or def when the file, the section or the key is
// missing. Section and key names compare without regard to ASCII case, blanks
// around the key and the value are dropped, and one pair of matching quotes
// around the value is removed. Duplicates resolve as the Windows profile
// functions do: the first section of a name and the first key in it win.
// At most 2047 characters of a value are returned.
QString IniReadString(const QString& file, const QString& section, const QString& key, const QString& def);

// Writes key=value into section, creating the file, the section and the key as
// needed and replacing the first existing value. The file is replaced as a
// whole (written beside and renamed), so a failed write never leaves half a
// file. Throws IniWriteError when the file cannot be written, including a file
// that carries no write permission at all.
void IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value);

// Removes every line of key in the first section named section. A missing
// file, section or key leaves the file untouched. Throws IniWriteError like
// IniWriteString.
void IniDeleteKey(const QString& file, const QString& section, const QString& key);

} // namespace quillon
