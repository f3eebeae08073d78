#pragma once

namespace pebbo {

// The fetch views are buttons to assistive technologies; the pet view's press pats the pet.
namespace FetchAccessibility {

// Installs the views' accessibility interfaces; once per process, any number of calls.
void install();

} // namespace FetchAccessibility

} // namespace pebbo
