#include "support/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace quillon {

namespace {

constexpr int MaxValueLength = 2047;

QStringList ReadLines(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // Invalid UTF-8 decodes to replacement characters; nothing in a garbled file
    // can make the reader fail.
    QString text = QString::fromUtf8(data);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

// Section name of a header line, or a null string when the line is no header.
QString SectionOf(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return {};
    const int close = t.indexOf(QLatin1Char(']'));
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

bool KeyOf(const QString& line, QString* key, QString* value)
{
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

bool SameName(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        auto lower = [](QChar c) {
            return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + 32) : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Index range [begin, end) of the body of the first section named section;
// begin is -1 when there is none.
std::pair<int, int> FindSection(const QStringList& lines, const QString& section)
{
    for (int i = 0; i < lines.size(); ++i) {
        const QString name = SectionOf(lines[i]);
        if (name.isNull() || !SameName(name, section))
            continue;
        int end = i + 1;
        while (end < lines.size() && SectionOf(lines[end]).isNull())
            ++end;
        return {i + 1, end};
    }
    return {-1, -1};
}

// Root may write anywhere; a file whose write bits are all off is still
// treated as read-only, as the read-only attribute is on Windows.
bool IsReadOnlyFile(const QFileInfo& info)
{
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !info.isFile() || !(info.permissions() & anyWrite);
}

// Replaces file with lines, each ended by CR LF, trailing empty lines dropped.
void SaveLines(const QString& file, QStringList lines)
{
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw IniWriteError(file);
    const QByteArray data = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    // The settings may hold the remembered login (when no secret store is
    // there to take the password): only their owner may read them.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (out.write(data) != data.size() || !out.commit())
        throw IniWriteError(file);
}

} // namespace

IniWriteError::IniWriteError(const QString& path)
    : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString())
{
}

QString IniReadString(const QString& file, const QString& section, const QString& key, const QString& def)
{
    const QStringList lines = ReadLines(file);
    const auto [begin, end] = FindSection(lines, section);
    for (int i = begin; begin >= 0 && i < end; ++i) {
        QString k, v;
        if (!KeyOf(lines[i], &k, &v) || !SameName(k, key))
            continue;
        if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
            v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        return v.left(MaxValueLength);
    }
    return def;
}

void IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value)
{
    const QFileInfo info(file);
    if (info.exists() && IsReadOnlyFile(info))
        throw IniWriteError(file);

    QStringList lines = ReadLines(file);
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();

    const QString entry = key + QLatin1Char('=') + value;
    const auto [begin, end] = FindSection(lines, section);
    if (begin < 0) {
        lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    } else {
        int found = -1;
        int lastNonEmpty = begin - 1;
        for (int i = begin; i < end; ++i) {
            QString k;
            if (!lines[i].trimmed().isEmpty())
                lastNonEmpty = i;
            if (found < 0 && KeyOf(lines[i], &k, nullptr) && SameName(k, key))
                found = i;
        }
        if (found >= 0)
            lines[found] = entry;
        else
            lines.insert(lastNonEmpty + 1, entry);
    }
    SaveLines(file, lines);
}

void IniDeleteKey(const QString& file, const QString& section, const QString& key)
{
    QStringList lines = ReadLines(file);
    const auto [begin, end] = FindSection(lines, section);
    if (begin < 0)
        return;
    bool removed = false;
    for (int i = end - 1; i >= begin; --i) {
        QString k;
        if (KeyOf(lines[i], &k, nullptr) && SameName(k, key)) {
            lines.removeAt(i);
            removed = true;
        }
    }
    if (!removed)
        return;
    if (IsReadOnlyFile(QFileInfo(file)))
        throw IniWriteError(file);
    SaveLines(file, lines);
}

} // namespace quillon
