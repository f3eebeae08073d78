#pragma once

#include <QString>

#include <stdexcept>

namespace pebbo {

// A review pet that cannot be loaded: its manifest is missing, malformed or unplayable, or its sheet
// does not decode, does not hold the cells, or a cell cannot be made into a picture. The description
// names the file; the review shows it below its alert.
class GaitPreviewError : public std::runtime_error {
public:
    enum class Case { manifest = 0, image = 1, cell = 2, bitmap = 3 };

    GaitPreviewError(Case reason, const QString &description);

    Case reason() const { return m_reason; }
    const QString &description() const { return m_description; }

private:
    Case m_reason;
    QString m_description;
};

} // namespace pebbo
