/*
 * Produces random hexadecimal text and random codes from libsodium's generator, and compares two
 * secrets without stopping at the first byte that differs.
 */
#include "dev_secret.h"

#include <sodium.h>

namespace pebbo::DevSecret {

QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    randombytes_buf(data.data(), size_t(data.size()));
    return QString::fromLatin1(data.toHex());
}

QString randomCode(int length)
{
    // sizeof alphabet - 1 leaves out the terminating null, so randombytes_uniform picks evenly
    // among the visible characters only.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < length; ++i)
        code.append(QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]));
    return code;
}

bool equalTexts(const QString &a, const QString &b)
{
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    // Differing lengths return at once; equal lengths go to sodium_memcmp, which reads every byte.
    if (left.size() != right.size())
        return false;
    return sodium_memcmp(left.constData(), right.constData(), size_t(left.size())) == 0;
}

bool isHex(const QString &text, int count)
{
    if (text.size() != count)
        return false;
    for (QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

} // namespace pebbo::DevSecret
