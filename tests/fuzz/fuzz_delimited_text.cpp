// The loader of the comma-joined mapping columns, on any text; and on the
// columns the back end writes (one entry per input line), which it must read
// back entry for entry.
#include "FuzzSupport.h"

#include "methods/DelimitedColumn.h"
#include "model/DelimitedText.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    using namespace quillon::backend;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    LoadDelimitedText(QString::fromUtf8(bytes));
    LoadDelimitedText(QString::fromUtf8(bytes), QLatin1Char(';'), QLatin1Char('\''));

    // A NUL ends the loader's text; the database never holds one in a column.
    if (bytes.contains('\0'))
        return 0;
    std::vector<std::string> entries;
    QStringList expected;
    for (const QByteArray& line : bytes.split('\n')) {
        entries.push_back(line.toStdString());
        expected.append(QString::fromUtf8(line));
    }
    const QStringList loaded = LoadDelimitedText(QString::fromStdString(DelimitedColumn::Join(entries)));
    FUZZ_CHECK(loaded == expected);
    return 0;
}
