#pragma once

#include "core/date.h"
#include "core/nest_snapshot.h"
#include "nest-desktop/nest_pet_letter_card.h"
#include "platform/task.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pebbo {

class FloatingPanel;
class NestDesktopPet;
class NestHeadLetterView;
class PanelPlacement;

// A letter card floating above a desktop pet's head: who sent it, its text, expand, close (look later)
// and keep ("收好"), which marks the letter read on the service. A card opened by itself closes after
// 12 s unless the user turns to it. The pet holds the open card and moves it on every frame; a running
// keep holds it too, so it outlives a panel closed meanwhile. Geometry is y up.
class NestHeadLetter : public NestPetLetterCard, public std::enable_shared_from_this<NestHeadLetter> {
public:
    // Marks the letter read on the service; true only when that happened for the same login and account.
    using ReadCallback = std::function<Task<bool>(QString letterID)>;

    static constexpr double cardWidth = 280;
    static constexpr double automaticSeconds = 12;
    static constexpr double textWidth = 252;
    static constexpr double textFontSize = 13;
    static inline const QString keepFailed = QStringLiteral("暂未收好，联网后可重试。");

    // Opens the card above the pet and shows it.
    static std::shared_ptr<NestHeadLetter> open(NestDesktopPet *pet, const NestLetterRecord &letter, bool automatic,
                                                ReadCallback read);
    ~NestHeadLetter() override;

    // The card's height for a text: collapsed 112 to 148 points, expanded 112 to 278.
    static double cardHeight(const QString &text, bool expanded);
    // The wrapped height of a text at the card's text width, in whole points, at most 800.
    static double textHeight(const QString &text);

    // ---- What the pet asks of its card ----
    QString letterID() const override { return m_letter.id; }
    std::optional<Date> expires() const override { return m_expires; }
    // Check runs let an automatic card run out at once, or keep one open.
    void setExpires(std::optional<Date> expires) { m_expires = expires; }
    // Keeps the card above the pet's head and on its screen; closes it through the pet once expired.
    void follow() override;
    void closePanel() override;

    // Sizes the panel and rebuilds its content.
    void render();
    // The expand button.
    void toggleExpanded();
    // The close button: the pet lays the card down; the letter stays unread.
    void close();
    // The keep button.
    void markRead();

    const NestLetterRecord &letter() const { return m_letter; }
    NestDesktopPet *pet() const { return m_pet; }
    bool expanded() const { return m_expanded; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }
    bool isClosed() const { return m_closed; }
    FloatingPanel *panel() const { return m_panel.get(); }
    NestHeadLetterView *view() const;
    QRectF frame() const;

private:
    struct LaterDeleter {
        void operator()(QObject *object) const;
    };

    NestHeadLetter(NestDesktopPet *pet, const NestLetterRecord &letter, bool automatic, ReadCallback read);
    static Task<> keep(std::weak_ptr<NestHeadLetter> card);
    Date now() const;

    std::unique_ptr<FloatingPanel, LaterDeleter> m_panel;
    std::unique_ptr<PanelPlacement> m_placement;
    QPointer<NestHeadLetterView> m_view;
    NestLetterRecord m_letter;
    QPointer<NestDesktopPet> m_pet;
    std::optional<Date> m_expires;
    bool m_expanded = false;
    bool m_saving = false;
    std::optional<QString> m_error;
    ReadCallback m_read;
    bool m_closed = false;
    // The context a keep task runs in; it lives as long as the card, which the task holds.
    std::unique_ptr<QObject> m_tasks = std::make_unique<QObject>();
};

} // namespace pebbo
