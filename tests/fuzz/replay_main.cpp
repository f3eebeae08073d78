// Runs fuzz targets over files without libFuzzer: the ordinary build's regression test of every input
// kept in a target's corpus.
#include "fuzz_target.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace pebbo;

namespace {

// A path that is not a folder is one input. A folder is walked with its subfolders and hidden
// files, and the list is sorted so replays run in a fixed order.
QStringList inputsOf(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return {path};
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    fuzz::startApplication(&argc, &argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TARGET FILE_OR_FOLDER...\ntargets: %s\n", argv[0],
                     qPrintable(fuzz::targetNames().join(QLatin1Char(' '))));
        // Exit 2 means bad arguments; exit 1 means an unreadable file or no inputs at all.
        return 2;
    }
    const fuzz::Entry target = fuzz::findTarget(QString::fromLocal8Bit(argv[1]));
    if (!target) {
        std::fprintf(stderr, "unknown target %s\n", argv[1]);
        return 2;
    }
    int count = 0;
    // Every argument after the target name is a file or a folder of inputs.
    for (int i = 2; i < argc; ++i) {
        for (const QString &path : inputsOf(QString::fromLocal8Bit(argv[i]))) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray input = file.readAll();
            // The name goes out before the target runs, so the last name on stderr is the input
            // being run when a run stops.
            std::fprintf(stderr, "%s\n", qPrintable(QFileInfo(path).fileName()));
            // The target's return value is not used; only its checks decide.
            target(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
            ++count;
        }
    }
    std::printf("%s: %d inputs replayed\n", argv[1], count);
    // An empty corpus would make the test pass without running anything.
    return count > 0 ? 0 : 1;
}
