#pragma once

#include <QList>
#include <QStringView>

#include <optional>

namespace pebbo {

// Every stored enumeration declares, next to its `enum class`:
//   template <> const QList<E> &allCases<E>();   its cases in their listed order
//   QString rawValue(E);                           its stored text
// and then reads its text back with fromRaw<E>(text), which refuses anything outside the list.
template <typename E> const QList<E> &allCases();

template <typename E> std::optional<E> fromRaw(QStringView text)
{
    for (const E value : allCases<E>()) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

} // namespace pebbo
