#pragma once

class QAbstractItemView;
class QAbstractSpinBox;
class QComboBox;

// Qt's own reactions that would change the current record or the text typed without the
// user meaning to: every name list and every grid of the program is guarded here.

// A name list follows the mouse wheel only while it has the focus or is dropped down; a
// wheel rolled over it on the way down the window is the window's. An editable list keeps
// its text exactly as typed: no completion to a longer name, and Enter chooses an entry
// only when the text equals it, letter case included.
void GuardNameList(QComboBox* combo);

// A date or number box follows the mouse wheel by the same rule as a name list: only while
// it has the focus (the wheel neither gives it the focus nor changes it on the way past).
void GuardSpinBox(QAbstractSpinBox* box);

// Enter in a closed name list moves the focus on as Tab does, once the list has taken its
// text (as Enter does in the boxes of a form); in a dropped-down list it chooses the entry.
void EnterMovesOn(QComboBox* combo);

// A grid or list never jumps to the row whose text begins with a typed character (the
// view's keyboard search): the character is discarded. Keys with Ctrl, Alt or Meta
// (shortcuts and access keys), navigation and editing keys pass as before, and so does a
// character typed on a cell that typing edits (a view with the AnyKeyPressed trigger).
void DiscardTypedCharacters(QAbstractItemView* view);
