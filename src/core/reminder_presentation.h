#pragma once

namespace pebbo {

// How a due reminder shows at a desktop pet.
enum class ReminderPresentation { none, badge, bubble };

// Nothing when no reminder is due; a badge in quiet mode, a bubble otherwise.
constexpr ReminderPresentation chooseReminderPresentation(bool hasDue, bool dnd)
{
    if (!hasDue)
        return ReminderPresentation::none;
    return dnd ? ReminderPresentation::badge : ReminderPresentation::bubble;
}

} // namespace pebbo
