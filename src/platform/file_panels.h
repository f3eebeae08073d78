#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pebbo {

// Save and open panels. A program run that must never wait on a person (tests, self-check runs)
// installs a script that answers in place of the panel.
class FilePanels {
public:
    enum class Kind { Save, Open };

    struct Request {
        Kind kind = Kind::Save;
        QString title;
        // Save panels propose this file name.
        QString proposedName;
        // Allowed file name suffixes without the dot ("json"); empty allows every file.
        QStringList suffixes;
        // An open panel that lets the user choose several files.
        bool multiple = false;
    };

    // The chosen file's path, or none for a cancelled panel. A script answering a panel with multiple
    // selection may name several files, one per line.
    using Script = std::function<std::optional<QString>(const Request &)>;

    // Runs a modal save panel; none when the user cancels.
    static std::optional<QString> chooseSaveFile(const QString &proposedName, const QStringList &suffixes,
                                                 const QString &title = QString());
    // Runs a modal open panel for one existing file; none when the user cancels.
    static std::optional<QString> chooseOpenFile(const QStringList &suffixes,
                                                 const QString &title = QString());
    // Runs a modal open panel for existing files, several when `multiple` is set; never folders. None
    // when the user cancels.
    static std::optional<QStringList> chooseOpenFiles(bool multiple, const QStringList &suffixes = {},
                                                      const QString &title = QString());

    // Replaces every panel with the script until it is cleared.
    static void setScript(Script script);
    static void clearScript();
    static bool hasScript();
    // A script that cancels every panel.
    static Script cancelAll();

    // Installs a script for the lifetime of the guard and restores the previous one afterwards.
    class ScopedScript {
    public:
        explicit ScopedScript(Script script);
        ~ScopedScript();
        ScopedScript(const ScopedScript &) = delete;
        ScopedScript &operator=(const ScopedScript &) = delete;

    private:
        Script m_previous;
    };

private:
    static std::optional<QString> run(const Request &request);
    static std::optional<QStringList> runPanel(const Request &request);
};

} // namespace pebbo
