#pragma once

#include <QJsonValue>
#include <QString>

#include <functional>

namespace pebbo {

class Bundle;

enum class Edition { local, nest, fetchPreview };

// The program entry: chooses the edition once, before any window exists, and runs the event loop.
class PebboApplication {
public:
    // Reads "PebboFetchPreview" and, only when that is not the JSON true, "PebboSocialEnabled".
    static Edition chooseEdition(const std::function<QJsonValue(const QString &)> &infoValue);
    static Edition chooseEdition(const Bundle &bundle);

    // Defined by the executable, which alone links all three editions.
    static int main(int argc, char **argv);
};

} // namespace pebbo
