/*
 * Builds controls for the forms in their designed look: each constructor hands the widget to its
 * Qt parent, names it and places it. Labels take their position in twips and convert it here,
 * while the other constructors use the given rectangle as it stands. The remaining functions
 * adjust a widget that exists already or turn Qt's modifier flags into a bit mask.
 */
#include "controls/formwidgets.h"

#include "controls/inputguards.h"
#include "platform/twips.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int leftTwips,
                  int topTwips) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(twips(leftTwips), twips(topTwips));
    l->adjustSize();
    return l;
}

void LevelWith(QLabel* label, const QWidget* box) {
    // A box at y 100, 30 high, puts a label 16 high at 100 + (30 - 16) / 2 = 107. Both need the
    // same parent, and their final heights, before this is called.
    label->move(label->x(), box->y() + (box->height() - label->height()) / 2);
}

QGroupBox* MakeFrame(QWidget* parent, const QString& name, const QString& caption,
                     const QRect& geometry) {
    auto* frame = new QGroupBox(caption, parent);
    frame->setObjectName(name);
    frame->setGeometry(geometry);
    // The border runs through the middle of the caption's line.
    const int half = frame->fontMetrics().height() / 2;
    frame->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); "
                                        "border-radius: 3px; margin-top: %1px; }"
                                        "QGroupBox::title { subcontrol-origin: margin; "
                                        "subcontrol-position: top left; left: 8px; "
                                        "padding: 0 3px; }")
                             .arg(half));
    return frame;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text,
                        const QRect& geometry) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    return b;
}

QComboBox* MakeEditableCombo(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setGeometry(geometry);
    // Has to follow setEditable(true): the guard removes the completer only from a combo that is
    // editable by then.
    GuardNameList(c);
    return c;
}

void MaskWithStars(QLineEdit* box) {
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}

int ShiftMask(Qt::KeyboardModifiers modifiers) {
    int shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= 1;
    if (modifiers & Qt::ControlModifier)
        shift |= 2;
    if (modifiers & Qt::AltModifier)
        shift |= 4;
    // The bits add up, so Shift with Alt gives 1 | 4 = 5.
    return shift;
}
