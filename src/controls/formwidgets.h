#pragma once

#include <QRect>
#include <QString>
#include <Qt>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Small constructors for the designed controls of the forms: named, placed, parented.

// A label sized to its text at a designed place (twips).
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int leftTwips,
                  int topTwips);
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
