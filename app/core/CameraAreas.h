#pragma once

// The camera's measurement areas as its region table, its status record and
// its alarm word number them: areas 0 ... 9 (region rows 0 ... 9, bit n of
// the alarm word is area n), then masks 0 ... 2 (region rows 10 ... 12).
constexpr int kAreaCount = 10;
constexpr int kMaskCount = 3;

// An area's alarm condition, by the code the camera's region row holds (and
// the region editor's list shows as "0:None", "1:Over", "2:Under").
enum class AreaCondition { None = 0, Over = 1, Under = 2 };
constexpr int kAreaConditionCount = 3;

// The condition a region row's code stands for; any other code is None.
constexpr AreaCondition areaCondition(int code)
{
    return code == int(AreaCondition::Over)    ? AreaCondition::Over
           : code == int(AreaCondition::Under) ? AreaCondition::Under
                                               : AreaCondition::None;
}
