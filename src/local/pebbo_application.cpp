/*
 * Chooses the edition from two info values. Only a JSON boolean true counts, so a string or number
 * value does not. The fetch-preview key wins over the social key, and anything else gives the
 * local edition.
 */
#include "local/pebbo_application.h"

#include "platform/bundle.h"

namespace pebbo {

namespace {

bool isTrue(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

} // namespace

Edition PebboApplication::chooseEdition(const std::function<QJsonValue(const QString &)> &infoValue)
{
    if (isTrue(infoValue(QStringLiteral("PebboFetchPreview"))))
        return Edition::fetchPreview;
    if (isTrue(infoValue(QStringLiteral("PebboSocialEnabled"))))
        return Edition::nest;
    return Edition::local;
}

Edition PebboApplication::chooseEdition(const Bundle &bundle)
{
    return chooseEdition([&bundle](const QString &key) { return bundle.value(key); });
}

} // namespace pebbo
