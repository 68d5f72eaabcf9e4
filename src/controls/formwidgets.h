#pragma once

#include <QRect>
#include <QString>
#include <Qt>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Small constructors for the designed controls of the forms: named, placed, parented.

// A label sized to its text at a designed place (twips).
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int leftTwips,
                  int topTwips);
// Puts a label level with the box it names: the middle of its text on the box's middle.
void LevelWith(QLabel* label, const QWidget* box);
// A frame whose caption sits on its top border, as the forms were designed: the controls
// placed in it (measured from the frame's top) lie inside its border, not on it.
QGroupBox* MakeFrame(QWidget* parent, const QString& name, const QString& caption,
                     const QRect& geometry);
QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text,
                        const QRect& geometry);
// A combo box whose text can be typed; typing never adds to its list, and the text stays
// as typed (GuardNameList).
QComboBox* MakeEditableCombo(QWidget* parent, const QString& name, const QRect& geometry);

// A password box: one "*" for each character, whatever the desktop style's own mask
// character is.
void MaskWithStars(QLineEdit* box);

// The key handlers' Shift argument: 1 Shift, 2 Ctrl, 4 Alt.
int ShiftMask(Qt::KeyboardModifiers modifiers);
