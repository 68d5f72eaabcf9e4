#pragma once

// Whether a value of this Qt type is a number (an integer of any width or a floating
// point value), as the database drivers hand numbers over.
bool IsNumberType(int typeId);
