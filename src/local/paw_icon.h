#pragma once

#include <QIcon>

namespace pebbo {

// The tray's paw, drawn at the sizes trays ask for; both editions show it.
QIcon pawIcon();

} // namespace pebbo
