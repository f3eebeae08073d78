#pragma once

#include "checks/nest/nest_fixture.h"
#include "checks/nest/nest_run_row.h"
#include "platform/display_state.h"
#include "platform/task.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace pebbo {

class NestAppDelegate;
class NestDesktopPet;
class PetStore;

// The frame every nest check run follows, with its row's differences: the guard, quieting the live
// application, the fixture, the test store, pauses and captures, the checks table with its verdict,
// the result file, the early stop and the end. A run holds one for its whole life, on the main thread.
class NestRunFrame {
public:
    NestRunFrame(NestAppDelegate &delegate, NestRunRow row);

    // None once the application object is gone.
    NestAppDelegate *delegate() const;
    const NestRunRow &row() const { return m_row; }

    // ---- Start ----
    // Check mode, the development configuration, the result folder and the selector flag with an
    // argument after it: the fixture path, or none when any of them is missing.
    std::optional<QString> guard() const;
    // What a failed guard does: the end, or nothing at all for a run that leaves the application running.
    void refuse();
    // Guards, then either refuses or starts the run's task on the fixture, held by the delegate and never
    // awaited.
    void launch(const std::function<Task<>(QString fixturePath)> &run);
    // Stops what would change the state under the run: the state poll, the pair timer, the hub page's
    // loading and its bridge, a running refresh, the window, as the row says.
    void quiet();
    NestFixture readFixture(const QString &path, NestFixtureRules rules) const;
    // The run's own store in its folder below the result folder; it becomes the application's store.
    PetStore *makeStore();
    // Quiet mode, wandering, idle behaviour and health hints off, one state write each in that order.
    static void turnOffLiveSettings(PetStore &store);
    // Puts a pet the run made into the application's pet table under `id`. A right click on it shows the
    // menu the application builds for that id, an empty one once the application is gone.
    void adoptPet(const QString &id, NestDesktopPet *pet) const;

    // ---- Scenario ----
    const QString &folder() const { return m_folder; }
    QString path(const QString &name) const;
    // Waits on the event loop; a value that is not a finite positive number waits for nothing.
    static Task<> pause(double seconds);
    // Renders the widget into "<name>.png" in the result folder, privately. No picture writes nothing;
    // a failed write throws.
    void capture(QWidget *widget, const QString &name) const;
    // Writes bytes privately into the result folder; a failure throws.
    void writePrivate(const QString &name, const QByteArray &bytes) const;

    // ---- Checks and results ----
    void check(const QString &name, bool passed) { m_checks.insert(name, passed); }
    const QJsonObject &checks() const { return m_checks; }
    // Reported values, by section ("metrics", "diagnostics", ...) and as lists ("reports").
    QJsonObject &section(const QString &name) { return m_sections[name]; }
    QJsonArray &list(const QString &name) { return m_lists[name]; }
    // At least one check, and every check true.
    static bool passed(const QJsonObject &checks);
    bool passed() const { return passed(m_checks); }

    // The display at the start, and its check at the end.
    std::function<DisplayState()> display = [] { return DisplayState::main(); };
    void noteDisplayAtStart();
    bool awakeAtStart() const { return m_awakeAtStart; }
    // Reads the display again: "displayAwakeAtStartAndEnd" and the end value.
    bool checkDisplayAtEnd();

    // The result document: the run's own keys, the early stop's own, every section and list, the checks
    // and "passed".
    QJsonObject document(const QJsonObject &own = {}) const;
    // Writes the document with the row's writer; a failure is ignored.
    void write(const QJsonObject &document) const;
    // The run did not complete: the early-stop check, the error's text where the row puts it (the
    // result document, or a text file of its own).
    void recordEarlyStop(const std::exception_ptr &error);
    bool stoppedEarly() const { return m_stoppedEarly; }
    // The text the row's error entry holds for an error.
    QString errorText(const std::exception_ptr &error) const;
    // The normal end of the application, whatever the verdict; a test puts its own.
    std::function<void()> end;

private:
    QPointer<NestAppDelegate> m_delegate;
    NestRunRow m_row;
    QString m_folder;
    QJsonObject m_checks;
    QMap<QString, QJsonObject> m_sections;
    QMap<QString, QJsonArray> m_lists;
    // Keys the early stop puts at the top of the result document.
    QJsonObject m_root;
    bool m_awakeAtStart = false;
    bool m_stoppedEarly = false;
};

} // namespace pebbo
