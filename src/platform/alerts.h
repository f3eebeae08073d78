#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace pebbo {

// Modal alerts. A program run that must never wait on a person (tests, self-check runs) installs a
// script that answers in place of the alert.
class Alerts {
public:
    enum class Style { Informational, Warning, Critical };

    struct Alert {
        Style style = Style::Warning;
        QString message;
        QString informativeText;
        // Button titles, the first one the default; empty gives a single "好".
        QStringList buttons;
    };

    // Index of the chosen button in the alert's buttons (0 for the default one).
    using Script = std::function<int(const Alert &)>;

    // Shows the alert modally and returns the index of the button the user pressed; closing the
    // alert without a button counts as the last button.
    static int run(const Alert &alert);

    static void setScript(Script script);
    static void clearScript();
    static bool hasScript();
    // A script that presses the default button of every alert.
    static Script acceptAll();

    class ScopedScript {
    public:
        explicit ScopedScript(Script script);
        ~ScopedScript();
        ScopedScript(const ScopedScript &) = delete;
        ScopedScript &operator=(const ScopedScript &) = delete;

    private:
        Script m_previous;
    };
};

} // namespace pebbo
