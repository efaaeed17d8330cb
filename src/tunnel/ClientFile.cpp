/*
 * Checks the tunnel client's file against the packed item's size and SHA-256 by hashing it through
 * a held handle in 64 KiB reads, and classifies the outcome. Only on Same is the handle left open,
 * so the caller can start the program from it.
 */
#include "tunnel/ClientFile.h"

#include <QCryptographicHash>
#include <cerrno>
#include <vector>

namespace quillon {

ClientFileDigest ClientFileDigest::Of(const QByteArray& bytes)
{
    return {bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

ClientFileState CheckClientFile(const QString& path, const ClientFileDigest& expected,
                                platform::HeldFile& held, std::string* error, int* code)
{
    int openCode = 0;
    if (!held.Open(path.toStdString(), error, &openCode)) {
        if (code)
            *code = openCode;
#ifdef _WIN32
        // Only the codes meaning the path does not exist count as Missing; any other open failure
        // is Unreadable.
        constexpr int gone[] = {2 /* ERROR_FILE_NOT_FOUND */, 3 /* ERROR_PATH_NOT_FOUND */};
#else
        constexpr int gone[] = {ENOENT, ENOTDIR};
#endif
        for (int c : gone)
            if (openCode == c)
                return ClientFileState::Missing;
        return ClientFileState::Unreadable;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 16);
    qint64 size = 0;
    for (;;) {
        const long n = held.Read(buffer.data(), buffer.size());
        if (n < 0) {
            held.Close();
            if (error)
                *error = "read error";
            return ClientFileState::Unreadable;
        }
        if (n == 0)
            break;
        size += n;
        hash.addData(QByteArrayView(buffer.data(), qsizetype(n)));
    }
    // An empty file is reported as Empty only when a non-empty item is expected. With an expected
    // size of 0, the digest comparison below decides.
    if (size == 0 && expected.size != 0) {
        held.Close();
        return ClientFileState::Empty;
    }
    // Size and hash are compared together through the defaulted operator==. With an unknown
    // expected digest (size -1), a non-empty file is therefore always Changed.
    if (ClientFileDigest{size, hash.result()} != expected) {
        held.Close();
        return ClientFileState::Changed;
    }
    return ClientFileState::Same;
}

QString ClientFileStateWords(ClientFileState state)
{
    switch (state) {
    case ClientFileState::Same:
        // Same has no words and yields the empty string.
        break;
    case ClientFileState::Missing:
        return QStringLiteral("文件不存在");
    case ClientFileState::Empty:
        return QStringLiteral("文件是空的");
    case ClientFileState::Changed:
        return QStringLiteral("隧道客户端文件被其他程序改动过，不能运行");
    case ClientFileState::Unreadable:
        return QStringLiteral("文件无法读取");
    }
    return {};
}

} // namespace quillon
