#pragma once

#include "companion/nest_palette.h"

#include <QPointer>
#include <QTabWidget>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;

namespace pebbo {

class NestSpeechSettingsView;
class PetStore;

// The content of the nest edition's local-records window: the account's notes, reminders and companion
// preferences, which live only on this computer in the account's store, in three tabs. It also imports
// the local edition's notes and reminders into the account.
class NestLocalView : public QTabWidget {
    Q_OBJECT
public:
    static inline const QString notesPage = QStringLiteral("notes");
    static inline const QString remindersPage = QStringLiteral("reminders");
    static inline const QString settingsPage = QStringLiteral("settings");
    static constexpr qint64 legacyMaximumBytes = 64 * 1024 * 1024;

    // `initial` names the tab to show ("breaks" shows the preferences); `legacyFile` is the local
    // edition's "personal.json" that the import reads.
    NestLocalView(PetStore *store, const QString &initial, QString legacyFile, QWidget *parent = nullptr);

    // The tab a page name selects: "breaks" is the preferences; a name of no tab leaves the notes.
    static QString tabFor(const QString &page);

    QString page() const;
    // Asks, then copies the notes and reminders of the legacy file that the account lacks. Refuses a
    // file that cannot be read or decoded, or a merge the account could not keep, changing nothing.
    void importLegacy();

    QCheckBox *toggle(const QString &title) const;
    QComboBox *startHourPicker() const { return m_startHour; }
    QComboBox *endHourPicker() const { return m_endHour; }
    QAbstractButton *importButton() const { return m_import; }
    NestSpeechSettingsView *speechSettings() const { return m_speech; }

private:
    QWidget *scrolled(QWidget *content);
    QWidget *preferences();
    QCheckBox *addToggle(QLayout *layout, const QString &title, std::function<void(bool)> write);
    QComboBox *hourPicker(const QString &title);
    void sync();
    bool merge(const QByteArray &bytes);

    QPointer<PetStore> m_store;
    QString m_legacyFile;
    NestPalette m_palette;
    QList<QCheckBox *> m_toggles;
    QComboBox *m_startHour = nullptr;
    QComboBox *m_endHour = nullptr;
    QAbstractButton *m_import = nullptr;
    NestSpeechSettingsView *m_speech = nullptr;
    bool m_health = false;
};

} // namespace pebbo
