#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace pebbo::fuzz {

using Entry = int (*)(const uint8_t *data, size_t size);

// The replay program's table of targets; libFuzzer programs hold exactly one target and need none.
struct Registration {
    Registration(const char *name, Entry entry);
};
Entry findTarget(const QString &name);
QStringList targetNames();

// Creates the application object the decoders expect (images, widgets, the event loop of awaited
// tasks), once.
void startApplication(int *argc, char ***argv);

QByteArray bytes(const uint8_t *data, size_t size);

// A broken property: says which one on stderr and aborts, so libFuzzer keeps the input.
[[noreturn]] void fail(const char *what);
inline void require(bool holds, const char *what)
{
    if (!holds)
        fail(what);
}

// Marks an input the decoder under test accepted; with PEBBO_FUZZ_TRACE set it says so on stderr, which
// shows whether the seeds still reach past the decoder's checks.
void accepted();

// A private scratch folder of this process on a memory file system where there is one, so inputs
// written as files cost no disk writes. Emptied by clearScratch().
QString scratch();
void clearScratch();
void writeFile(const QString &path, const QByteArray &bytes);

// The fuzzing key: an Ed25519 key pair made from a fixed seed, so the signed seeds in the corpus keep
// verifying from run to run. It signs test inputs only.
QByteArray publicKey();
QByteArray sign(const QByteArray &message);
// {"<payloadKey>": Base64 of payload, "signature": Base64 of its signature}, compact.
QByteArray signedEnvelope(const QByteArray &payload, const QString &payloadKey = QStringLiteral("payload"));

} // namespace pebbo::fuzz

// Defines a target: with libFuzzer it is the program's LLVMFuzzerTestOneInput; in the replay program
// it joins the table under its name.
#ifdef PEBBO_LIBFUZZER
#define PEBBO_FUZZ_TARGET(name)                                                                          \
    static int pebboFuzzOne(const uint8_t *data, size_t size);                                          \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)                             \
    {                                                                                                    \
        return pebboFuzzOne(data, size);                                                                 \
    }                                                                                                    \
    static int pebboFuzzOne(const uint8_t *data, size_t size)
#else
#define PEBBO_FUZZ_TARGET(name)                                                                          \
    static int pebboFuzzOne(const uint8_t *data, size_t size);                                          \
    static const pebbo::fuzz::Registration pebboFuzzRegistration(#name, pebboFuzzOne);                  \
    static int pebboFuzzOne(const uint8_t *data, size_t size)
#endif
