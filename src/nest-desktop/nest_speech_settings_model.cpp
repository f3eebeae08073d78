/*
 * Connects the speech settings page to the PetStore. Reads go through speech(), which gives the
 * defaults without a store. Each write copies the whole settings, changes one part and passes it
 * to updateSettings. The draft and the phrase being edited are local. changed() fires for them and
 * is also forwarded from the store's state and sync-message signals, so one handler refreshes the
 * whole page. Counting and checks use the same normalised draft text that save() stores.
 */
#include "nest-desktop/nest_speech_settings_model.h"

#include "core/text_rules.h"
#include "store/pet_store.h"

#include <algorithm>

namespace pebbo {

NestSpeechSettingsModel::NestSpeechSettingsModel(PetStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    if (store) {
        // Store updates reach the page through the same changed() signal as local edits.
        connect(store, &PetStore::stateChanged, this, &NestSpeechSettingsModel::changed);
        connect(store, &PetStore::speechSyncMessageChanged, this, &NestSpeechSettingsModel::changed);
    }
}

PetStore *NestSpeechSettingsModel::store() const
{
    return m_store;
}

PetSpeechSettings NestSpeechSettingsModel::speech() const
{
    return m_store ? m_store->speechOptions() : PetSpeechSettings();
}

void NestSpeechSettingsModel::store(const PetSpeechSettings &speech)
{
    // Without a store, writes are dropped.
    if (!m_store)
        return;
    m_store->updateSettings([&speech](PetSettings &settings) { settings.speech = speech; });
}

bool NestSpeechSettingsModel::binding(Toggle toggle) const
{
    const PetSpeechSettings current = speech();
    switch (toggle) {
    case Toggle::enabled:
        return current.enabled;
    case Toggle::includeBasic:
        return current.includeBasic;
    case Toggle::shareOnVisits:
        return current.shareOnVisits();
    }
    // Reached only for a value outside the enum.
    return false;
}

void NestSpeechSettingsModel::setBinding(Toggle toggle, bool on)
{
    PetSpeechSettings next = speech();
    switch (toggle) {
    case Toggle::enabled:
        next.enabled = on;
        break;
    case Toggle::includeBasic:
        next.includeBasic = on;
        break;
    case Toggle::shareOnVisits:
        next.setShareOnVisits(on);
        break;
    }
    store(next);
}

void NestSpeechSettingsModel::setDraft(const QString &draft)
{
    // Unchanged text emits nothing, which stops the round trip through the view's textChanged
    // handler.
    if (draft == m_draft)
        return;
    m_draft = draft;
    emit changed();
}

qsizetype NestSpeechSettingsModel::count() const
{
    return characterCount(PetSpeechSettings::normalized(m_draft));
}

QString NestSpeechSettingsModel::counterText() const
{
    return QString::number(count()) + QStringLiteral("/60 字");
}

bool NestSpeechSettingsModel::overLimit() const
{
    return count() > PetSpeechSettings::maximumPhraseCharacters;
}

bool NestSpeechSettingsModel::canSave() const
{
    const qsizetype characters = count();
    // Editing an existing phrase is allowed even when the list is full; a new phrase needs a free
    // slot. Empty or over-long text never saves.
    return characters > 0 && characters <= PetSpeechSettings::maximumPhraseCharacters &&
           (m_editing || speech().phrases.size() < PetSpeechSettings::maximumPhrases);
}

QString NestSpeechSettingsModel::saveTitle() const
{
    return m_editing ? QStringLiteral("保存修改") : QStringLiteral("添加语录");
}

std::optional<QString> NestSpeechSettingsModel::syncMessage() const
{
    return m_store ? m_store->speechSyncMessage() : std::nullopt;
}

void NestSpeechSettingsModel::edit(const QUuid &id)
{
    const PetSpeechSettings current = speech();
    const auto phrase = std::find_if(current.phrases.cbegin(), current.phrases.cend(),
                                     [&](const PetPhrase &candidate) { return candidate.id == id; });
    // An unknown id, such as a phrase deleted meanwhile, leaves the editor as it is.
    if (phrase == current.phrases.cend())
        return;
    m_editing = id;
    m_draft = phrase->text;
    emit changed();
}

void NestSpeechSettingsModel::cancelEdit()
{
    m_editing.reset();
    m_draft.clear();
    emit changed();
}

void NestSpeechSettingsModel::remove(const QUuid &id)
{
    PetSpeechSettings next = speech();
    next.phrases.removeIf([&](const PetPhrase &phrase) { return phrase.id == id; });
    store(next);
    // Deleting the phrase being edited leaves edit mode and empties the editor.
    if (m_editing == id) {
        m_editing.reset();
        m_draft.clear();
    }
    emit changed();
}

bool NestSpeechSettingsModel::save()
{
    if (!canSave())
        return false;
    PetSpeechSettings next = speech();
    const QString text = PetSpeechSettings::normalized(m_draft);
    // When not editing, the iterator starts at end, so the text is appended.
    const auto edited = m_editing ? std::find_if(next.phrases.begin(), next.phrases.end(),
                                                 [&](const PetPhrase &phrase) { return phrase.id == *m_editing; })
                                  : next.phrases.end();
    // A phrase deleted since edit() began is not found and is appended as a new one.
    if (edited != next.phrases.end())
        edited->text = text;
    else
        next.phrases.append(PetPhrase(text));
    // If the settings reject the result, nothing is stored, and the draft and edit mode stay so
    // the user can adjust them.
    if (!next.valid())
        return false;
    store(next);
    m_editing.reset();
    m_draft.clear();
    emit changed();
    return true;
}

} // namespace pebbo
