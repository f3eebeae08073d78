/*
 * Maps each error kind to the message the user sees, and stores its UTF-8 bytes so what() can
 * return a pointer that lasts as long as the error.
 */
#include "nest_http_error.h"

namespace pebbo {

// The text is encoded once here, because what() hands out a pointer into m_text.
NestHTTPError::NestHTTPError(Kind kind)
    : m_kind(kind)
    , m_text(description(kind).toUtf8())
{
}

QString NestHTTPError::description() const
{
    return description(m_kind);
}

QString NestHTTPError::description(Kind kind)
{
    switch (kind) {
    case Kind::login:
        return QStringLiteral("登录已失效，请重新登录 Velko。");
    case Kind::denied:
        return QStringLiteral("宠物暂不可用，可能已结束串门。");
    case Kind::invalid:
        return QStringLiteral("宠物资源验证未通过，继续保留原来的素材。");
    case Kind::offline:
        return QStringLiteral("暂时连接不上 Velko，已下载的自家宠物可以继续陪伴。");
    case Kind::guestOutfit:
        return QStringLiteral("主人搭配的衣服暂未准备好，请稍后重试。");
    }
    // Reached only for a value outside the named kinds, which yields empty text.
    return {};
}

} // namespace pebbo
