#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QPalette>
#include <QVariantMap>
#include <QWidget>

class QInputMethodEvent;
class QKeyEvent;

// The program's single-line text input control: a QLineEdit (txtText1) covering the
// control, numeric-only input, focus colour, select-all on focus, Enter moving on.
// Colours are held as 32-bit values with red in the low byte; the two system colours
// are 0x80000005 (window background) and 0x80000008 (window text).
// A window marks the control as a required field with setProperty("Tag", "1").
class UsrText : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UsrText)
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(int isStyle READ isStyle WRITE setIsStyle)
    Q_PROPERTY(bool isNumber READ isNumber WRITE setIsNumber)
    Q_PROPERTY(quint32 BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(quint32 ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledValue)
    Q_PROPERTY(QFont Font READ Font WRITE setFontValue)
    Q_PROPERTY(int Appearance READ Appearance WRITE setAppearance)
    Q_PROPERTY(int Alignment READ Alignment WRITE setAlignment)
    Q_PROPERTY(quint32 isColorGetFocus READ isColorGetFocus WRITE setIsColorGetFocus)
    Q_PROPERTY(bool isChangeColorGetFocus READ isChangeColorGetFocus WRITE setIsChangeColorGetFocus)

public:
    static constexpr quint32 SystemWindowBackground = 0x80000005u;
    static constexpr quint32 SystemWindowText = 0x80000008u;
    static constexpr quint32 DefaultFocusColor = 14608364u; // red 236, green 231, blue 222
    static constexpr int MinimumHeightTwips = 300;

    explicit UsrText(QWidget* parent = nullptr);

    QString Text() const;
    void setText(const QString& text);
    quint32 BackColor() const;
    void setBackColor(quint32 color);
    quint32 ForeColor() const;
    void setForeColor(quint32 color);
    bool Enabled() const;
    void setEnabledValue(bool enabled);
    QFont Font() const;
    void setFontValue(const QFont& font);
    int Appearance() const;
    void setAppearance(int appearance);
    int Alignment() const;
    void setAlignment(int alignment);
    int isStyle() const;
    void setIsStyle(int style);
    quint32 isColorGetFocus() const;
    void setIsColorGetFocus(quint32 color);
    bool isChangeColorGetFocus() const;
    void setIsChangeColorGetFocus(bool change);
    bool isNumber() const;
    void setIsNumber(bool number);

    QLineEdit* inner() const; // txtText1

    // A window's saved design: the eleven properties under their stored names ("BackColor",
    // "ForeColor", "Enabled", "Font", "Appearance", "Alignment", "Text", "isStyle",
    // "isColorGetFocus", "isChangeColorGetFocus", "IsNumber"). Saving leaves out values
    // equal to their default; loading gives a missing name its default.
    void loadDesign(const QVariantMap& design);
    QVariantMap saveDesign() const;

    // The colour a 32-bit value stands for: red in the low byte, or with the top bit set
    // a system colour index taken from the palette (5 window background, 8 window text).
    static QColor toQColor(quint32 color, const QPalette& palette);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Arguments by reference, as the control's contract says: handlers may change them.
    void Click();
    void DblClick();
    void KeyDown(int& keyCode, int& shift);
    void KeyPress(int& keyAscii);
    void KeyUp(int& keyCode, int& shift);
    void MouseDown(int& button, int& shift, float& x, float& y);
    void MouseMove(int& button, int& shift, float& x, float& y);
    void MouseUp(int& button, int& shift, float& x, float& y);
    void EnterClick();
    // Emitted when a property changes (the designer's "property changed"); not for isNumber.
    void propertyChanged(const QString& storedName);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyBackColor(quint32 color);
    void applyForeColor(quint32 color);
    void applyAppearance(int appearance);
    void applyAlignment(int alignment);
    void focusEntered(bool hadSelection, int cursorBefore);
    void focusLeft();
    bool handleKeyPress(QKeyEvent* event);
    bool handleInputMethod(QInputMethodEvent* event);
    void queueTab();
    QFont defaultFont() const;

    QLineEdit* m_text;
    int m_isStyle = 2;
    quint32 m_isColorGetFocus = DefaultFocusColor;
    bool m_isChangeColorGetFocus = true;
    bool m_isNumber = false;
    quint32 m_backColor = SystemWindowBackground;
    quint32 m_foreColor = SystemWindowText;
    int m_appearance = 1;
    int m_alignment = 0;
    bool m_focused = false;   // between got focus and lost focus
    bool m_replaying = false; // a key event of our own is being delivered to the box
    bool m_pressed = false;   // a left button went down over the box (for Click)
};
