// The delegate's operations on desktop pets, fetch games, visits, letters, the plazas and the review
// tools. The bridge, the menus and the timers call them from the start; each does here only what it
// can before the pets, the fetch game, the social features and the preview tools are built on it.
#include "nest-app/nest_app_delegate.h"

#include "store/pet_store.h"

namespace pebbo {

void NestAppDelegate::togglePet(const QString &petID)
{
    Q_UNUSED(petID);
}

void NestAppDelegate::wear(const QString &petID, const QString &outfit)
{
    Q_UNUSED(petID);
    Q_UNUSED(outfit);
}

void NestAppDelegate::perform(const QString &petID, const QString &pose)
{
    Q_UNUSED(petID);
    Q_UNUSED(pose);
}

void NestAppDelegate::setPetSize(const QString &petID, double size)
{
    Q_UNUSED(petID);
    Q_UNUSED(size);
}

void NestAppDelegate::toggleDND()
{
    if (m_store) {
        m_store->toggleDND();
        if (m_store->settings().dnd)
            cancelFetch(std::nullopt);
    }
    sendStatus();
}

void NestAppDelegate::showLocal(const QString &page)
{
    Q_UNUSED(page);
}

void NestAppDelegate::startTogether(bool automatic)
{
    Q_UNUSED(automatic);
}

void NestAppDelegate::checkTogether()
{
}

void NestAppDelegate::cancelFetch(const std::optional<QString> &petID)
{
    Q_UNUSED(petID);
}

void NestAppDelegate::receiveOnlinePlaza(const QJsonObject &message)
{
    Q_UNUSED(message);
}

void NestAppDelegate::respondToDesktopInvitation(const QString &visitID, bool accept)
{
    Q_UNUSED(visitID);
    Q_UNUSED(accept);
}

void NestAppDelegate::receiveReleaseHint(const QJsonObject &message)
{
    Q_UNUSED(message);
}

void NestAppDelegate::openLocalPlaza(const QJsonObject &viewport)
{
    Q_UNUSED(viewport);
}

void NestAppDelegate::closeLocalPlazaMain()
{
}

void NestAppDelegate::openGaitReview(const QString &pet)
{
    Q_UNUSED(pet);
}

void NestAppDelegate::closeOnlinePlaza()
{
}

void NestAppDelegate::leaveOnlinePlaza()
{
}

void NestAppDelegate::checkOnlinePlazaLease()
{
}

QStringList NestAppDelegate::visiblePetIDs() const
{
    return {};
}

qsizetype NestAppDelegate::petCount() const
{
    return 0;
}

void NestAppDelegate::reconcileDesktop(const NestSnapshot &snapshot, bool offline)
{
    Q_UNUSED(snapshot);
    Q_UNUSED(offline);
}

void NestAppDelegate::clearPets()
{
    for (const CancelToken &load : std::as_const(m_downloads))
        load.cancel();
    m_downloads.clear();
    m_downloadIDs.clear();
    m_loadErrors.clear();
}

} // namespace pebbo
