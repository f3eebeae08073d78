#pragma once

#include "core/pet_speech.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

namespace pebbo {

class PetStore;

// What the click-speech settings page shows and does, without widgets: the three switches, the
// owner's phrases with edit and delete, the editor line with its counter, and saving. Every write
// stores the whole speech settings through the store's document (the defaults when none are stored),
// which saves them and tells the travel-phrase sync. The editor text and the phrase being edited live
// only as long as the page.
class NestSpeechSettingsModel : public QObject {
    Q_OBJECT
public:
    enum class Toggle { enabled, includeBasic, shareOnVisits };

    explicit NestSpeechSettingsModel(PetStore *store, QObject *parent = nullptr);

    PetStore *store() const;
    // The stored speech settings, or the defaults.
    PetSpeechSettings speech() const;

    bool binding(Toggle toggle) const;
    void setBinding(Toggle toggle, bool on);

    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    const std::optional<QUuid> &editing() const { return m_editing; }

    // Characters of the normalised editor text.
    qsizetype count() const;
    QString counterText() const;
    bool overLimit() const;
    bool canSave() const;
    QString saveTitle() const;
    // The store's travel-phrase sync text, shown while present.
    std::optional<QString> syncMessage() const;

    void edit(const QUuid &id);
    void cancelEdit();
    void remove(const QUuid &id);
    // Adds the editor's text, or changes the phrase being edited (a phrase deleted meanwhile is added
    // anew); true when the settings took it.
    bool save();

signals:
    // The editor line, the mode, the stored settings or the sync message changed.
    void changed();

private:
    void store(const PetSpeechSettings &speech);

    QPointer<PetStore> m_store;
    QString m_draft;
    std::optional<QUuid> m_editing;
};

} // namespace pebbo
