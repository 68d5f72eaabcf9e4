#include "controls/usrtext.h"

#include "controls/formwidgets.h"
#include "controls/keycodes.h"
#include "platform/dialogs.h"
#include "platform/twips.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <functional>
#include <optional>

namespace {

// Text of a new control. A design without a Text entry loads it, and saveDesign leaves it out.
const QString kDefaultText = QStringLiteral("Text1");
const QString kNumberOnly = QStringLiteral("该控件只能允许输入数字");
const QString kNumberChars = QStringLiteral("0123456789.");

// The inner box. It draws the flat border itself (a QLineEdit has only its style's frame)
// and reports focus changes after its own focus handling, so that the control's select-all
// rule has the last word over the line edit's own selection on Tab.
class InnerBox : public QLineEdit {
public:
    explicit InnerBox(QWidget* parent) : QLineEdit(parent) {}

    std::function<void(QFocusEvent*, bool hadSelection, int cursorBefore)> onFocusIn;
    std::function<void(QFocusEvent*)> onFocusOut;

    void setFlat(bool flat) {
        m_flat = flat;
        setFrame(!flat);
        // The margins keep the text clear of the one pixel border that paintEvent draws; with the
        // style's own frame they go back to none.
        setTextMargins(flat ? QMargins(1, 1, 1, 1) : QMargins());
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QLineEdit::paintEvent(event);
        if (!m_flat)
            return;
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // An outline drawn with a one pixel pen reaches one pixel beyond the rectangle's width and
        // height, so a box of 100 x 20 needs 99 x 19 to keep its right and bottom lines visible.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

    void focusInEvent(QFocusEvent* event) override {
        // Both are read before the base class runs, because on Tab it selects the whole text and
        // moves the caret, and the old state could not be told afterwards.
        const bool hadSelection = hasSelectedText();
        const int cursorBefore = cursorPosition();
        QLineEdit::focusInEvent(event);
        if (onFocusIn)
            onFocusIn(event, hadSelection, cursorBefore);
    }

    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (onFocusOut)
            onFocusOut(event);
    }

private:
    bool m_flat = false;
};

// Left is 1, right 2 and middle 4, added together for buttons held at the same time: left with
// middle gives 5.
int buttonCode(Qt::MouseButtons buttons) {
    int code = 0;
    if (buttons & Qt::LeftButton)
        code |= 1;
    if (buttons & Qt::RightButton)
        code |= 2;
    if (buttons & Qt::MiddleButton)
        code |= 4;
    return code;
}

// The character a key press types, as a character code: Enter 13, Backspace 8, Escape 27,
// Ctrl+letter the control characters 1..26, otherwise the first character of the event's
// text. Keys that type nothing (arrows, function keys, shortcuts) give none.
std::optional<int> typedCode(const QKeyEvent* e) {
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return 13;
    if (key == Qt::Key_Backspace)
        return 8;
    if (key == Qt::Key_Escape)
        return 27;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool meta = mods & Qt::MetaModifier;
    // Ctrl+C gives 1 + 2 = 3. This test stands before the next one, which turns away the other
    // combinations with Ctrl, Alt or Meta.
    if (ctrl && !alt && !meta && key >= Qt::Key_A && key <= Qt::Key_Z)
        return 1 + (key - Qt::Key_A);
    if (ctrl || alt || meta)
        return std::nullopt;
    // Read as whole code points, so that a character stored as a surrogate pair gives one code
    // (U+1F600 gives 0x1F600) and not its first half.
    const QList<uint> chars = e->text().toUcs4();
    if (chars.isEmpty() || !QChar::isPrint(chars.first()))
        return std::nullopt;
    return int(chars.first());
}

// Enter and Backspace pass because typedCode reports them as characters too. The upper bound
// protects the cast to 16 bits: without it 0x10030 would shrink to 0x30 and pass as the digit 0.
bool passesNumberFilter(int code) {
    if (code == 13 || code == 8)
        return true;
    return code > 0 && code < 0x10000 && kNumberChars.contains(QChar(char16_t(code)));
}

bool passesNumberFilter(const QString& pasted) {
    for (const QChar c : pasted)
        if (!kNumberChars.contains(c))
            return false;
    return true;
}

// Accepts a QColor or a number. A QColor is packed with red in the lowest byte, the order toQColor
// unpacks: pure red becomes 0x0000FF, pure blue 0xFF0000. A missing, null or unreadable value
// gives the fallback.
quint32 colorFromVariant(const QVariant& v, quint32 fallback) {
    if (!v.isValid() || v.isNull())
        return fallback;
    if (v.typeId() == QMetaType::QColor) {
        const QColor c = v.value<QColor>();
        return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
    }
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok); // a signed 32-bit store holds system colours < 0
    // The cast wraps modulo 2^32: -2147483643 becomes 0x80000005, whose high bit toQColor takes as
    // the mark of a system colour.
    return ok ? quint32(n) : fallback;
}

// A key missing from the design arrives as an invalid QVariant, for which toInt reports failure,
// so the fallback covers missing and unreadable values alike.
int intFromVariant(const QVariant& v, int fallback) {
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : fallback;
}

// toBool reports no failure and turns a missing value into false, so validity is tested first;
// otherwise a design without an Enabled entry would load a disabled box.
bool boolFromVariant(const QVariant& v, bool fallback) {
    return v.isValid() && !v.isNull() ? v.toBool() : fallback;
}

} // namespace

UsrText::UsrText(QWidget* parent) : QWidget(parent) {
    auto* box = new InnerBox(this);
    m_text = box;
    m_text->setObjectName(QStringLiteral("txtText1"));
    m_text->setText(kDefaultText);
    // From here on the box's events pass through eventFilter before the box handles them. Focus
    // changes come through the two callbacks instead, after the box's own handling.
    m_text->installEventFilter(this);
    box->onFocusIn = [this](QFocusEvent* e, bool hadSelection, int cursorBefore) {
        Q_UNUSED(e);
        focusEntered(hadSelection, cursorBefore);
    };
    box->onFocusOut = [this](QFocusEvent* e) {
        // A focus that leaves with the whole window (another window, a message box, a menu)
        // comes back to the same box: that is not a lost focus.
        if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)
            return;
        focusLeft();
    };

    setFocusPolicy(m_text->focusPolicy());
    // Focus given to the control goes to the inner box, which is why the focus rules hang on the
    // box's events and not on the control's.
    setFocusProxy(m_text);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMinimumHeight(twips(MinimumHeightTwips));

    // The apply functions bring the box into line with the members' initial values without raising
    // propertyChanged.
    applyBackColor(m_backColor);
    applyForeColor(m_foreColor);
    applyAppearance(m_appearance);
    applyAlignment(m_alignment);
    m_text->setGeometry(rect());
}

QLineEdit* UsrText::inner() const {
    return m_text;
}

// --- properties ----------------------------------------------------------------------------

QString UsrText::Text() const {
    return m_text->text();
}

// Announces a change even when the text stays the same. Typing does not come through here and so
// raises no propertyChanged.
void UsrText::setText(const QString& text) {
    m_text->setText(text);
    emit propertyChanged(QStringLiteral("Text"));
}

quint32 UsrText::BackColor() const {
    return m_backColor;
}

void UsrText::setBackColor(quint32 color) {
    applyBackColor(color);
    emit propertyChanged(QStringLiteral("BackColor"));
}

quint32 UsrText::ForeColor() const {
    return m_foreColor;
}

void UsrText::setForeColor(quint32 color) {
    applyForeColor(color);
    emit propertyChanged(QStringLiteral("ForeColor"));
}

bool UsrText::Enabled() const {
    // Asks for the box's own switch, leaving out a disabled form around it, so that saveDesign
    // does not store a state that belongs to the form.
    return m_text->isEnabledTo(this);
}

void UsrText::setEnabledValue(bool enabled) {
    m_text->setEnabled(enabled);
    emit propertyChanged(QStringLiteral("Enabled"));
}

QFont UsrText::Font() const {
    return m_text->font();
}

void UsrText::setFontValue(const QFont& font) {
    m_text->setFont(font);
    emit propertyChanged(QStringLiteral("Font"));
}

int UsrText::Appearance() const {
    return m_appearance;
}

void UsrText::setAppearance(int appearance) {
    applyAppearance(appearance);
    emit propertyChanged(QStringLiteral("Appearance"));
}

int UsrText::Alignment() const {
    return m_alignment;
}

void UsrText::setAlignment(int alignment) {
    applyAlignment(alignment);
    emit propertyChanged(QStringLiteral("Alignment"));
}

int UsrText::isStyle() const {
    return m_isStyle;
}

// Styles 1 and 2 select the whole text when the focus arrives, 0 and 2 make Enter move on like
// Tab. So 2, the default in loadDesign, does both, and a value outside 0 to 2 does neither.
void UsrText::setIsStyle(int style) {
    m_isStyle = style;
    emit propertyChanged(QStringLiteral("isStyle"));
}

quint32 UsrText::isColorGetFocus() const {
    return m_isColorGetFocus;
}

// Used the next time the focus arrives; a box that has the focus already keeps its present colour.
void UsrText::setIsColorGetFocus(quint32 color) {
    m_isColorGetFocus = color;
    emit propertyChanged(QStringLiteral("isColorGetFocus"));
}

bool UsrText::isChangeColorGetFocus() const {
    return m_isChangeColorGetFocus;
}

void UsrText::setIsChangeColorGetFocus(bool change) {
    m_isChangeColorGetFocus = change;
    emit propertyChanged(QStringLiteral("isChangeColorGetFocus"));
}

bool UsrText::isNumber() const {
    return m_isNumber;
}

// No change notice here: the numeric switch is not part of what the designer saves again.
void UsrText::setIsNumber(bool number) {
    m_isNumber = number;
}

// With the high bit set, the lower bytes are the number of a system colour: 0x80000005 gives the
// palette's Base. Otherwise red is the lowest byte, so 0x0000FF is red. A system number not listed
// gives an invalid colour, which the callers must replace.
QColor UsrText::toQColor(quint32 color, const QPalette& palette) {
    if (color & 0x80000000u) {
        switch (color & 0x00FFFFFFu) {
        case 5:
            return palette.color(QPalette::Base);
        case 8:
            return palette.color(QPalette::Text);
        case 13:
            return palette.color(QPalette::Highlight);
        case 14:
            return palette.color(QPalette::HighlightedText);
        case 15:
            return palette.color(QPalette::Button);
        case 18:
            return palette.color(QPalette::ButtonText);
        default:
            return {};
        }
    }
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

void UsrText::applyBackColor(quint32 color) {
    m_backColor = color;
    // System colours are looked up in the application's palette, because the box's own already
    // carries the colours set here earlier.
    const QPalette system = QApplication::palette(m_text);
    QColor c = toQColor(color, system);
    if (!c.isValid())
        c = system.color(QPalette::Base);
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::Base, c);
    m_text->setPalette(pal);
}

void UsrText::applyForeColor(quint32 color) {
    m_foreColor = color;
    const QPalette system = QApplication::palette(m_text);
    QPalette pal = m_text->palette();
    // The groups are set one by one because setting the role for all of them at once would also
    // give the disabled box the chosen colour.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QColor c = toQColor(color, system);
        // A disabled box shows the system's greyed text whatever its own colour.
        if (!c.isValid() || group == QPalette::Disabled)
            c = system.color(group, QPalette::Text);
        pal.setColor(group, QPalette::Text, c);
    }
    m_text->setPalette(pal);
}

void UsrText::applyAppearance(int appearance) {
    m_appearance = appearance;
    // The cast relies on the constructor making m_text an InnerBox. Only 0 is flat; other values
    // bring the style's frame.
    static_cast<InnerBox*>(m_text)->setFlat(appearance == 0);
}

// 1 is right and 2 centred; other values count as left. The number is kept as given, so saveDesign
// writes it back unchanged.
void UsrText::applyAlignment(int alignment) {
    m_alignment = alignment;
    Qt::Alignment a = Qt::AlignLeft;
    if (alignment == 1)
        a = Qt::AlignRight;
    else if (alignment == 2)
        a = Qt::AlignHCenter;
    m_text->setAlignment(a | Qt::AlignVCenter);
}

// The font the box shows while it has none of its own, needed by saveDesign to tell an inherited
// font from a chosen one.
QFont UsrText::defaultFont() const {
    return parentWidget() ? parentWidget()->font() : QApplication::font();
}

// --- saved design --------------------------------------------------------------------------

void UsrText::loadDesign(const QVariantMap& design) {
    // Straight into the box and the members: loading is not a change of the design.
    applyBackColor(colorFromVariant(design.value("BackColor"), SystemWindowBackground));
    applyForeColor(colorFromVariant(design.value("ForeColor"), SystemWindowText));
    m_text->setEnabled(boolFromVariant(design.value("Enabled"), true));
    // The font may be stored as a QFont or as the text that QFont::toString makes. Text that
    // cannot be read falls back to the inherited font, like a missing entry.
    const QVariant font = design.value("Font");
    if (font.typeId() == QMetaType::QFont) {
        m_text->setFont(font.value<QFont>());
    } else if (font.typeId() == QMetaType::QString) {
        QFont f;
        if (f.fromString(font.toString()))
            m_text->setFont(f);
        else
            m_text->setFont(QFont());
    } else {
        m_text->setFont(QFont()); // inherit the holder's font again
    }
    applyAppearance(intFromVariant(design.value("Appearance"), 1));
    applyAlignment(intFromVariant(design.value("Alignment"), 0));
    const QVariant text = design.value("Text");
    // A stored empty text is valid and stays empty; only a missing entry brings the default text.
    m_text->setText(text.isValid() ? text.toString() : kDefaultText);
    m_isStyle = intFromVariant(design.value("isStyle"), 2);
    m_isColorGetFocus = colorFromVariant(design.value("isColorGetFocus"), DefaultFocusColor);
    m_isChangeColorGetFocus = boolFromVariant(design.value("isChangeColorGetFocus"), true);
    m_isNumber = boolFromVariant(design.value("IsNumber"), false);
}

// Leaves out each value that equals the default loadDesign fills in for a missing key. The two
// lists must agree: a default changed in only one of them would make a saved control load with a
// different value.
QVariantMap UsrText::saveDesign() const {
    QVariantMap d;
    if (m_backColor != SystemWindowBackground)
        d.insert("BackColor", m_backColor);
    if (m_foreColor != SystemWindowText)
        d.insert("ForeColor", m_foreColor);
    if (!Enabled())
        d.insert("Enabled", false);
    // An inherited font is not stored, so that the control goes on following its holder's font
    // after loading.
    if (m_text->font() != defaultFont())
        d.insert("Font", m_text->font());
    if (m_appearance != 1)
        d.insert("Appearance", m_appearance);
    if (m_alignment != 0)
        d.insert("Alignment", m_alignment);
    if (m_text->text() != kDefaultText)
        d.insert("Text", m_text->text());
    if (m_isStyle != 2)
        d.insert("isStyle", m_isStyle);
    if (m_isColorGetFocus != DefaultFocusColor)
        d.insert("isColorGetFocus", m_isColorGetFocus);
    if (!m_isChangeColorGetFocus)
        d.insert("isChangeColorGetFocus", false);
    if (m_isNumber)
        d.insert("IsNumber", true);
    return d;
}

// --- geometry ------------------------------------------------------------------------------

QSize UsrText::sizeHint() const {
    const QSize s = m_text->sizeHint();
    // The same lower limit that resizeEvent enforces, so that a layout does not plan with a height
    // the control would then correct.
    return {s.width(), qMax(s.height(), twips(MinimumHeightTwips))};
}

QSize UsrText::minimumSizeHint() const {
    const QSize s = m_text->minimumSizeHint();
    return {s.width(), qMax(s.height(), twips(MinimumHeightTwips))};
}

void UsrText::resizeEvent(QResizeEvent* event) {
    const int minHeight = twips(MinimumHeightTwips);
    if (height() < minHeight) {
        resize(width(), minHeight); // comes back here with the corrected size
        return;
    }
    m_text->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void UsrText::changeEvent(QEvent* event) {
    // Reapplying a colour changes the palette of the inner box, not of the control, so it does not
    // lead back into this handler. Plain colours have the high bit clear and are left alone.
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
        // System colours follow the desktop's palette.
        if (m_backColor & 0x80000000u)
            applyBackColor(m_backColor);
        if (m_foreColor & 0x80000000u)
            applyForeColor(m_foreColor);
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

// --- focus ---------------------------------------------------------------------------------

void UsrText::focusEntered(bool hadSelection, int cursorBefore) {
    if (m_focused)
        return; // the window came back; the box never lost its focus
    m_focused = true;
    if (m_isChangeColorGetFocus)
        applyBackColor(m_isColorGetFocus);
    // In the other styles a selection that existed before the focus came is kept; only one the
    // line edit has just made itself is undone.
    if (m_isStyle == 1 || m_isStyle == 2) {
        m_text->selectAll();
    } else if (!hadSelection && m_text->hasSelectedText()) {
        // The line edit selects everything when tabbed into; without select-all the caret
        // stays where it was.
        m_text->deselect();
        // Selecting everything also moved the caret to the end, so removing the selection alone
        // would not restore its place.
        m_text->setCursorPosition(cursorBefore);
    }
}

void UsrText::focusLeft() {
    // Reached from the box's focus-out and from the check on window activation; the flag makes the
    // second of two such calls do nothing.
    if (!m_focused)
        return;
    m_focused = false;
    if (m_isChangeColorGetFocus)
        applyBackColor(SystemWindowBackground);
}

// --- events of the inner box ---------------------------------------------------------------

bool UsrText::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_text || m_replaying)
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::KeyPress:
        return handleKeyPress(static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod:
        return handleInputMethod(static_cast<QInputMethodEvent*>(event));
    case QEvent::KeyRelease: {
        auto* e = static_cast<QKeyEvent*>(event);
        if (e->isAutoRepeat() || e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)
            break;
        int keyCode = VirtualKey(e);
        int shift = ShiftMask(e->modifiers());
        emit KeyUp(keyCode, shift);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        QPointer<UsrText> self(this);
        const bool moved = event->type() == QEvent::MouseMove;
        int button = buttonCode(moved ? e->buttons() : Qt::MouseButtons(e->button()));
        int shift = ShiftMask(e->modifiers());
        float x = float(e->position().x() * TwipsPerPixel);
        float y = float(e->position().y() * TwipsPerPixel);
        if (event->type() == QEvent::MouseButtonPress) {
            if (e->button() == Qt::LeftButton)
                m_pressed = true;
            emit MouseDown(button, shift, x, y);
        } else if (moved) {
            emit MouseMove(button, shift, x, y);
        } else {
            emit MouseUp(button, shift, x, y);
            if (self && e->button() == Qt::LeftButton && m_pressed) {
                m_pressed = false;
                if (m_text->rect().contains(e->position().toPoint()))
                    emit Click();
            }
        }
        break;
    }
    case QEvent::WindowActivate:
        // While the window was inactive the program may have put its focus elsewhere; the box
        // then never saw its focus go.
        if (m_focused && window()->focusWidget() != m_text)
            focusLeft();
        break;
    case QEvent::MouseButtonDblClick:
        // Stands for the second press of a double click; its release raises no Click.
        m_pressed = false;
        emit DblClick();
        break;
    default:
        break;
    }
    return false;
}

bool UsrText::handleKeyPress(QKeyEvent* event) {
    // Tab belongs to the focus chain, as it would without this control.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        return false;

    QPointer<UsrText> self(this);
    const int originalKeyCode = VirtualKey(event);
    int keyCode = originalKeyCode;
    int shift = ShiftMask(event->modifiers());
    emit KeyDown(keyCode, shift);
    if (!self)
        return true;

    const std::optional<int> typed = typedCode(event);
    // Alt with a letter that no button took: a number box types nothing for it (the line
    // edit would type the letter), and says nothing either.
    if (!typed && m_isNumber && (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) &&
        !event->text().isEmpty() && event->text().at(0).isPrint())
        return true;
    if (!typed) // a key that types nothing; a handler may cancel it by zeroing the code
        return originalKeyCode != 0 && keyCode == 0;

    const bool enter = *typed == 13;
    const bool moveOn = enter && (m_isStyle == 0 || m_isStyle == 2);
    if (enter) {
        emit EnterClick();
        if (!self)
            return true;
    }

    int keyAscii = *typed;
    emit KeyPress(keyAscii);
    if (!self)
        return true;

    // The check is for characters typed: a key with Ctrl or Alt is a command of the box or
    // the window (select all, copy, an access key), Escape closes the window. What a paste
    // would bring in is checked as typed characters are.
    const bool command =
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ||
        keyAscii == 27;
    const bool refused = command ? event->matches(QKeySequence::Paste) &&
                                       !passesNumberFilter(QGuiApplication::clipboard()->text())
                                 : !passesNumberFilter(keyAscii);
    if (m_isNumber && refused) {
        Dialogs().message(kNumberOnly, 0, AppTitle);
        if (!self)
            return true;
        keyAscii = 0;
    }

    // Queued after the handlers, so that a dialog they open cannot receive the Tab; the
    // move still happens only once this key press is over.
    if (moveOn)
        queueTab();

    if (keyAscii == *typed)
        return false; // the box takes the key as typed

    if (keyAscii != 0) {
        // A handler replaced the character: the box gets the replacement instead.
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers mods = Qt::NoModifier;
        QString text;
        if (keyAscii == 13) {
            key = Qt::Key_Return;
            text = QStringLiteral("\r");
        } else if (keyAscii == 8) {
            key = Qt::Key_Backspace;
            text = QStringLiteral("\b");
        } else if (keyAscii >= 1 && keyAscii <= 26) {
            key = Qt::Key(Qt::Key_A + keyAscii - 1);
            mods = Qt::ControlModifier;
            text = QString(QChar(char16_t(keyAscii)));
        } else {
            const char32_t c = char32_t(keyAscii);
            text = QString::fromUcs4(&c, 1);
        }
        QKeyEvent replacement(QEvent::KeyPress, key, mods, text);
        m_replaying = true;
        QCoreApplication::sendEvent(m_text, &replacement);
        m_replaying = false;
    }
    return true;
}

// Characters composed with an input method arrive as one committed text, not as key
// presses; each of them is still a typed character for KeyPress and the numeric filter.
bool UsrText::handleInputMethod(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    // Without committed text the event only updates the composition in progress, which is left to
    // the box.
    if (commit.isEmpty())
        return false;
    QPointer<UsrText> self(this);
    QString accepted;
    bool changed = false;
    for (const char32_t typed : commit.toUcs4()) {
        int keyAscii = int(typed);
        emit KeyPress(keyAscii);
        if (!self)
            return true;
        // Each refused character brings its own message: committing "1a2b" with no handler
        // attached shows two and leaves "12".
        if (m_isNumber && !passesNumberFilter(keyAscii)) {
            Dialogs().message(kNumberOnly, 0, AppTitle);
            if (!self)
                return true;
            keyAscii = 0;
        }
        if (keyAscii != int(typed))
            changed = true;
        // Cancelled characters (0) and control codes are dropped, so a handler cannot turn
        // composed text into Enter or Backspace as it can with a key press.
        if (keyAscii >= 32) {
            const char32_t c = char32_t(keyAscii);
            accepted += QString::fromUcs4(&c, 1);
        }
    }
    if (!changed)
        return false;
    // Everything but the committed text is taken over from the original, the range it replaces
    // included, so the composition continues as the input method expects.
    QInputMethodEvent replacement(event->preeditString(), event->attributes());
    replacement.setCommitString(accepted, event->replacementStart(), event->replacementLength());
    m_replaying = true;
    QCoreApplication::sendEvent(m_text, &replacement);
    m_replaying = false;
    return true;
}

void UsrText::queueTab() {
    // Runs from the event loop after the present key press. With the control as context, Qt drops
    // the call if the control is deleted first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The same as the user pressing Tab now: it goes to whatever has the focus.
            QWidget* target = QApplication::focusWidget();
            // The application may have no focus widget at this moment; the window still knows
            // which of its own would get the focus.
            if (!target)
                target = window()->focusWidget();
            // If a handler has brought another window to the front, the Tab is dropped and does
            // not move the focus there.
            if (!target || target->window() != window())
                return;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
            QCoreApplication::sendEvent(target, &press);
            // Looked up again because the press normally moves the focus, and the release belongs
            // to the widget that has it now, as with a real key.
            QWidget* now =
                QApplication::focusWidget() ? QApplication::focusWidget() : window()->focusWidget();
            if (now) {
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier,
                                  QStringLiteral("\t"));
                QCoreApplication::sendEvent(now, &release);
            }
        },
        Qt::QueuedConnection);
}
