/*
 * Implements the helpers declared in fuzz_target.h: a name-to-entry table filled by static
 * Registration objects, Qt start-up for offscreen image work, failure reporting that aborts so the
 * fuzzer keeps the input, a scratch folder in /dev/shm when that exists, and a fixed Ed25519 key
 * pair from libsodium that signs seed inputs. The table, the key pair and the scratch folder are
 * function-local statics, built on first use, so they exist whatever order other files' static
 * initialisers run in. Under libFuzzer, LLVMFuzzerInitialize calls startApplication once before
 * any input, and a replay program calls it itself.
 */
#include "fuzz_target.h"

#include "core/crypto.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace pebbo::fuzz {

namespace {

// A function-local static rather than a namespace-scope map, so Registration objects in other
// files, which are constructed during static initialisation, never insert into a map that has not
// been constructed yet.
QMap<QString, Entry> &table()
{
    static QMap<QString, Entry> entries;
    return entries;
}

struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;
};

const KeyPair &keyPair()
{
    // Built once on first use: the seed is the SHA-256 of a fixed phrase, which gives the 32 bytes
    // crypto_sign_seed_keypair takes, so every run yields the same key pair and the same
    // signatures over the same messages.
    static const KeyPair pair = [] {
        Crypto::ensureInitialized();
        const QByteArray seed = Crypto::sha256(QByteArrayLiteral("pebbo fuzzing key, for test inputs only"));
        KeyPair made;
        made.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        made.secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(made.publicKey.data()),
                                 reinterpret_cast<unsigned char *>(made.secretKey.data()),
                                 reinterpret_cast<const unsigned char *>(seed.constData()));
        return made;
    }();
    return pair;
}

QTemporaryDir &scratchFolder()
{
    // The XXXXXX is replaced to give a folder unique to this process. Validity is checked on every
    // call, so if creation failed, each caller fails, not only the first.
    static QTemporaryDir folder = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        return QTemporaryDir(base + QStringLiteral("/pebbo-fuzz-XXXXXX"));
    }();
    if (!folder.isValid())
        fail("no scratch folder");
    return folder;
}

} // namespace

Registration::Registration(const char *name, Entry entry)
{
    // A second registration under the same name replaces the first, since QMap::insert overwrites.
    table().insert(QString::fromLatin1(name), entry);
}

Entry findTarget(const QString &name)
{
    // An unknown name gives nullptr, which the caller must check before calling.
    return table().value(name, nullptr);
}

QStringList targetNames()
{
    // QMap keeps its keys sorted, so the names come back in alphabetical order.
    return table().keys();
}

void startApplication(int *argc, char ***argv)
{
    // Later calls return at once, so both LLVMFuzzerInitialize and a program's main may call it
    // without making a second application.
    static QApplication *application = nullptr;
    if (application)
        return;
    // Set before the application is constructed, because Qt reads the platform choice during
    // construction; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own warnings about refused images would drown the fuzzer's output.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false;qt.gui.imageio=false");
    // Never destroyed: it must outlive every static of Qt's that the process ends with.
    application = new QApplication(*argc, *argv);
}

QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

void fail(const char *what)
{
    std::fprintf(stderr, "\n*** broken property: %s\n", what);
    std::fflush(stderr);
    // abort rather than exit, so libFuzzer treats the input as a crash and saves it.
    std::abort();
}

void accepted()
{
    // Read once per process; the environment is not checked again for each input.
    static const bool tracing = qEnvironmentVariableIsSet("PEBBO_FUZZ_TRACE");
    if (tracing)
        std::fprintf(stderr, "accepted\n");
}

QString scratch()
{
    return scratchFolder().path();
}

void clearScratch()
{
    QDir folder(scratch());
    // Hidden and system entries are listed too, so nothing is left behind. A symbolic link to a
    // folder is removed as a link and not followed, so removal stays inside the scratch folder.
    for (const QString &name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = folder.filePath(name);
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate drops bytes left by a longer earlier input. A short write fails the run just as a
    // failed open does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write a scratch file");
}

QByteArray publicKey()
{
    return keyPair().publicKey;
}

QByteArray sign(const QByteArray &message)
{
    // crypto_sign_BYTES is 64 for Ed25519. The detached form returns the signature alone, without
    // the message.
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()),
                         reinterpret_cast<const unsigned char *>(keyPair().secretKey.constData()));
    return signature;
}

QByteArray signedEnvelope(const QByteArray &payload, const QString &payloadKey)
{
    QJsonObject object;
    object.insert(payloadKey, QString::fromLatin1(payload.toBase64()));
    object.insert(QStringLiteral("signature"), QString::fromLatin1(sign(payload).toBase64()));
    // The signature covers the raw payload bytes, not their Base64 text.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace pebbo::fuzz

#ifdef PEBBO_LIBFUZZER
// libFuzzer calls this once before the first input, so the QApplication exists before any target
// runs.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    pebbo::fuzz::startApplication(argc, argv);
    return 0;
}
#endif
