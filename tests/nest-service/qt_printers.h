/*
 * GoogleTest uses these PrintTo overloads, so failed expectations on Qt strings, string lists and
 * byte arrays show their contents.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable Qt values in GoogleTest's failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[';
    for (const QString &text : list)
        *out << '"' << text.toStdString() << "\" ";
    *out << ']';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << bytes.size() << " bytes: " << bytes.left(64).toHex().toStdString();
}
