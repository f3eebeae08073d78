/*
 * Builds the exception the gait review throws when a pet fails to load, keeping the failure case
 * and a readable description.
 */
#include "tools/gait_preview_error.h"

namespace pebbo {

GaitPreviewError::GaitPreviewError(Case reason, const QString &description)
    : std::runtime_error(description.toStdString())
    , m_reason(reason)
    , m_description(description)
{
}

} // namespace pebbo
