// Writes the seed corpus of every fuzz target (one folder per target under
// the folder given) with the project's own writers: the package writer, the
// INI writer, the settings encoder, the back end's column writer, cipher and
// dispatcher, and the release signer. The corpus is kept in the tree;
// rerun this only when a format changes:
//   build-fuzz/tests/fuzz/fuzz_seed_maker tests/fuzz/corpus
#include "BackendFixture.h"
#include "FuzzSupport.h"

#include "contract/RemoteContract.h"
#include "methods/DelimitedColumn.h"
#include "methods/UpdateAddressCipher.h"
#include "package/ObjectDataWriter.h"
#include "support/IniFile.h"
#include "support/SettingCodec.h"
#include "update/ReleaseInfo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>

using namespace quillon;
using namespace quillon::backend;
using fuzz::JoinInput;

namespace {

// Set by main from its argument before any writer runs; each target gets a folder under it.
QDir g_root;

// Creates the target's folder when needed; a failed open or a short write stops the whole run with
// status 1.
void Put(const char* target, const QString& name, const QByteArray& bytes)
{
    g_root.mkpath(QString::fromLatin1(target));
    QFile f(g_root.filePath(QString::fromLatin1(target) + QLatin1Char('/') + name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
}

// Writes the same four items, including an empty one and a name with a blank, once with block size
// 0 and once with 64; each set is saved both as a bare container and as a wrapped resource, one
// per package target.
void Packages()
{
    const QByteArray client(300, 'x');
    for (qint64 blockSize : {0, 64}) {
        ObjectDataWriter w;
        w.AddItem(QStringLiteral("/frp64"), QStringLiteral("frpc.exe"), client, blockSize);
        w.AddItem(QStringLiteral("/frp86"), QStringLiteral("frpc.exe"), client.left(100), blockSize);
        w.AddItem(QStringLiteral("/docs/en"), QStringLiteral("read me.txt"), "hello", blockSize);
        w.AddItem(QStringLiteral("/docs"), QStringLiteral("empty"), QByteArray(), blockSize);
        const QString name = QStringLiteral("blocks-%1").arg(blockSize);
        Put("package_container", name, w.Container());
        Put("package_wrapped", name, w.Wrapped());
    }
    // A writer with no items gives the smallest well-formed package of each kind.
    ObjectDataWriter empty;
    Put("package_container", QStringLiteral("empty"), empty.Container());
    Put("package_wrapped", QStringLiteral("empty"), empty.Wrapped());
}

// Writes a real setting.ini through the project's INI writer, then packs it in fuzz_ini's form:
// section line, key line, then the whole file.
void Ini()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setting.ini"));
    IniWriteString(path, QStringLiteral("Setting"), QStringLiteral("UserName"),
                   EncodeSetting(QStringLiteral("demo")));
    IniWriteString(path, QStringLiteral("Setting"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
    IniWriteString(path, QStringLiteral("Update"), QStringLiteral("VersionDate"),
                   QStringLiteral("\"06/23/2019\""));
    QFile f(path);
    // Without the file there is no seed to write, so the run stops.
    if (!f.open(QIODevice::ReadOnly))
        std::exit(1);
    const QByteArray file = f.readAll();
    Put("ini", QStringLiteral("setting"), JoinInput({"Setting", "UserName", file}));
    // Section and key spelt in lower case while the file has them capitalised.
    Put("ini", QStringLiteral("update"), JoinInput({"update", "versiondate", file}));
}

// Encodes a short name, a multi-line text and a non-Latin text, each saved as the encoder's UTF-8
// output.
void Settings()
{
    Put("setting_codec", QStringLiteral("short"), EncodeSetting(QStringLiteral("demo")).toUtf8());
    Put("setting_codec", QStringLiteral("long"),
        EncodeSetting(QStringLiteral("HostName=127.0.0.1\nPort=8080\nDriverName=DataSnap")).toUtf8());
    Put("setting_codec", QStringLiteral("wide"), EncodeSetting(QStringLiteral("已成功建立隧道")).toUtf8());
}

// "joined" is the column writer's output for the loader to read directly; "entries" is the same
// list in the one-entry-per-line form that fuzz_delimited_text joins itself; "single" holds one
// empty entry.
void Columns()
{
    const std::string joined = DelimitedColumn::Join({"web", "Web, \"main\"", "", "a b"});
    Put("delimited_text", QStringLiteral("joined"), QByteArray::fromStdString(joined));
    Put("delimited_text", QStringLiteral("entries"), JoinInput({"web", "Web, \"main\"", "", "a b"}));
    Put("delimited_text", QStringLiteral("single"), QByteArray::fromStdString(DelimitedColumn::Join({""})));
}

// Signs the release info with the key from ReleaseKeySeed, the one the release target checks
// against.
void Release()
{
    ReleaseInfo info;
    info.versionDate = QStringLiteral("06/23/2019");
    for (const char* name : {"quillon", "libquillon.so.1"}) {
        ReleaseFile file;
        file.name = QString::fromLatin1(name);
        file.url = QStringLiteral("files/") + file.name;
        file.size = 1234;
        file.sha256 = QCryptographicHash::hash(name, QCryptographicHash::Sha256);
        info.files.append(file);
    }
    info.Sign(fuzz::ReleaseKeySeed());
    Put("release_info", QStringLiteral("signed"), info.ToJson());
    // Changing a field after signing keeps the old signature, so this second seed must fail
    // verification.
    info.versionDate = QStringLiteral("12/31/2020");
    Put("release_info", QStringLiteral("bad-signature"), info.ToJson());
}

// Encrypts the update address with the fixture's key and writes it as fuzz_hex_des's two lines:
// key, then hexadecimal text.
void UpdateAddress()
{
    const std::string hex =
        UpdateAddressCipher::EncryptToHex("http://127.0.0.1/update/info.json", fuzz::kUpdateKey);
    Put("hex_des", QStringLiteral("address"), JoinInput({fuzz::kUpdateKey, QByteArray::fromStdString(hex)}));
    // A one-character key with only the first 16 hexadecimal digits of the cipher text.
    Put("hex_des", QStringLiteral("short-key"), JoinInput({"k", QByteArray::fromStdString(hex).left(16)}));
}

// One request per remote method, with the account's values, and the back
// end's answer to it.
void Calls()
{
    fuzz::BackendFixture backend;
    int n = 0;
    for (const RemoteMethod& m : RemoteMethods()) {
        QJsonArray params;
        for (const DSParameterDecl& p : m.params) {
            // Only input parameters are sent in the request.
            if (p.direction != DSDirection::In)
                continue;
            const QString name = QString::fromLatin1(p.name);
            // Integers get 1; the account's name, password and id get the fixture's values, so the
            // calls carry the account seeded in the database.
            if (p.type == DSType::Int32)
                params.append(1);
            else if (name == QLatin1String("SUSERNAME"))
                params.append(QString::fromLatin1(fuzz::kAccount));
            else if (name == QLatin1String("SPWD"))
                params.append(QString::fromLatin1(fuzz::kAccountPassword));
            else if (name == QLatin1String("SUSERID"))
                params.append(QStringLiteral("1"));
            else
                params.append(QStringLiteral("value"));
        }
        // The method name sits between "%22" escapes, e.g.
        // "/datasnap/rest/<class>/%22<method>%22/".
        const QByteArray path = QByteArray("/datasnap/rest/") + m.serverClass + "/%22" + m.method + "%22/";
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("_parameters"), params}})
                                    .toJson(QJsonDocument::Compact);
        const QByteArray auth = QByteArray::fromStdString(fuzz::BackendFixture::Authorization());
        // Numbered names keep two methods with the same name from overwriting each other's seed.
        const QString name = QStringLiteral("%1-%2").arg(++n).arg(QString::fromLatin1(m.method));
        Put("dispatcher", name, JoinInput({path, auth, body}));
        // The fixture's real answer becomes the method_answer seed: status on the first line, body
        // on the second.
        const RestDispatcher::Answer answer = backend.Dispatcher().Dispatch(
            path.toStdString(), auth.toStdString(), body.toStdString(), fuzz::kPeer);
        Put("method_answer", name,
            JoinInput({QByteArray::number(answer.status), QByteArray::fromStdString(answer.Body())}));
    }
    // An empty Authorization line, for a request that carries no login.
    Put("dispatcher", QStringLiteral("no-login"),
        JoinInput({"/datasnap/rest/TQZ_Tessel_ServerMethods/%22UserLogin%22/", "", "{\"_parameters\":[]}"}));
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the corpus folder; otherwise usage is printed and the status is 2.
    if (argc != 2) {
        std::fputs("usage: fuzz_seed_maker CORPUS_DIR\n", stderr);
        return 2;
    }
    g_root = QDir(QString::fromLocal8Bit(argv[1]));
    Packages();
    Ini();
    Settings();
    Columns();
    Release();
    UpdateAddress();
    Calls();
    return 0;
}
