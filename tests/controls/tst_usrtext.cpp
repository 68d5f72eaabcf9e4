/*
 * Drives a text control and its inner line edit with simulated keys, mouse clicks, input-method
 * commits and focus changes, then compares the control's properties with what the box holds or
 * shows. Typed characters go first to the KeyPress handler, which may rewrite the code, and then
 * through the digit filter, whose refusals appear as scripted messages. Tests about focus use a
 * shown host window and wait for it to become active, while the others work on a bare control that
 * need not be visible. Design loading and saving is checked as a round trip in which default
 * values are left out.
 */
#include "controls/usrtext.h"
#include "platform/twips.h"
#include "support/scripteddialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// A shown, active top-level window holding the control and a plain box after it in the tab
// order; focus behaviour needs a real active window even on the offscreen platform.
struct Host {
    // The window owns both boxes as their parent, so the raw pointers below stay valid as long as
    // the host does.
    QWidget window;
    UsrText* text = nullptr;
    QLineEdit* next = nullptr;

    explicit Host(const QFont& font = QFont()) {
        window.setFont(font);
        window.resize(400, 200);
        text = new UsrText(&window);
        // At 15 twips a pixel, the ratio keyAndMouseEvents relies on, this is 113 by 20 pixels
        // placed at 16, 24.
        text->setGeometry(twipsRect(240, 360, 1695, 300));
        next = new QLineEdit(&window);
        next->setObjectName("next");
        next->setGeometry(twipsRect(240, 900, 1695, 300));
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // A widget reports focus only while its window is active, and activation can arrive late, so
    // the tests call this before they move the focus.
    bool ready() { return QTest::qWaitForWindowActive(&window); }
    QLineEdit* box() const { return text->inner(); }
    // Reads the colour the box has in its palette now, which can be compared with the BackColor
    // property the control reports.
    QColor shownBackground() const { return box()->palette().color(QPalette::Base); }
};

// Makes w the active window, as a click on it would.
bool activate(QWidget* w) {
    w->activateWindow();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w);
}

// Asks the application for its default palette for this kind of widget, so colours the control has
// set on the box itself do not leak into the expected value.
QColor systemBase(QWidget* w) {
    return QApplication::palette(w).color(QPalette::Base);
}

// Types one character the way the keyboard would deliver it.
void typeChar(QWidget* w, QChar c) {
    // The char form of keyClick covers ASCII. Other characters are sent as the event's text with
    // an unknown key code, so the control has to judge them by their text.
    if (c.unicode() < 128)
        QTest::keyClick(w, char(c.unicode()));
    else
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Goes through UTF-16 units, so a character outside the basic plane would arrive as two halves.
// The strings used here contain none.
void typeText(QWidget* w, const QString& s) {
    for (QChar c : s)
        typeChar(w, c);
}

} // namespace

class TstUsrText : public QObject {
    Q_OBJECT

private slots:
    void freshInstanceDefaults();
    void numericFilter_data();
    void numericFilter();
    void numberBoxLeavesCommandsAlone();
    void inputMethodCommit_data();
    void inputMethodCommit();
    void keyPressHandlerChangesCode_data();
    void keyPressHandlerChangesCode();
    void enterMovesFocusByStyle_data();
    void enterMovesFocusByStyle();
    void heightMinimum_data();
    void heightMinimum();
    void focusColour();
    void focusColourUnchangedWhenSwitchedOff();
    void windowSwitchIsNotLostFocus();
    void selectAllOnFocus_data();
    void selectAllOnFocus();
    void designLoadAndSave();
    void designRoundTrip();
    void propertyChangeNotices();
    void colourConversion();
    void innerBoxMirrorsProperties();
    void keyAndMouseEvents();
    void keyDownHandlerCancelsKey();
};

// These defaults also decide what saveDesign writes, since a value equal to its default is left
// out, and what loadDesign restores for a missing name.
void TstUsrText::freshInstanceDefaults() {
    UsrText t;
    QCOMPARE(t.Text(), QString("Text1"));
    QCOMPARE(t.isStyle(), 2);
    QCOMPARE(t.isColorGetFocus(), 14608364u);
    QVERIFY(t.isChangeColorGetFocus());
    QVERIFY(!t.isNumber());
    QCOMPARE(t.BackColor(), UsrText::SystemWindowBackground);
    QCOMPARE(t.ForeColor(), UsrText::SystemWindowText);
    QCOMPARE(t.Appearance(), 1);
    QCOMPARE(t.Alignment(), 0);
    QVERIFY(t.Enabled());
    QCOMPARE(t.inner()->objectName(), QString("txtText1"));
    QCOMPARE(t.inner()->parentWidget(), &t);
}

// Each row sets the text, types characters, then may press one key, and lists the text and the
// number of messages that must result. The filter works character by character, so it accepts
// "1.2.3" even though that is no number.
void TstUsrText::numericFilter_data() {
    QTest::addColumn<bool>("number");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("typed"); // characters typed one by one
    QTest::addColumn<int>("key");       // then this key, when not 0
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("clipboard"); // clipboard before the keys (empty: untouched)
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("messages");
    QTest::addColumn<QString>("clipboardAfter"); // checked when clipboard is set

    const int none = 0;
    const int ctrl = int(Qt::ControlModifier);
    // clang-format off
    QTest::newRow("digits and a point") << true << "" << false << "12.5" << 0 << none << "" << "12.5" << 0 << "";
    QTest::newRow("any number of points") << true << "" << false << "1.2.3" << 0 << none << "" << "1.2.3" << 0 << "";
    QTest::newRow("minus") << true << "" << false << "-" << 0 << none << "" << "" << 1 << "";
    QTest::newRow("plus") << true << "" << false << "+" << 0 << none << "" << "" << 1 << "";
    QTest::newRow("blank") << true << "" << false << " " << 0 << none << "" << "" << 1 << "";
    QTest::newRow("letter") << true << "" << false << "a" << 0 << none << "" << "" << 1 << "";
    QTest::newRow("capital letter") << true << "" << false << "E" << 0 << none << "" << "" << 1 << "";
    QTest::newRow("comma") << true << "" << false << "," << 0 << none << "" << "" << 1 << "";
    QTest::newRow("chinese character") << true << "" << false << QString::fromUtf8("五") << 0 << none << "" << "" << 1 << "";
    // The letters and the minus are refused one at a time, giving three messages, while the 1 and
    // the 2 around them still get in.
    QTest::newRow("one message per rejected character") << true << "" << false << "1a-2b" << 0 << none << "" << "12" << 3 << "";
    QTest::newRow("backspace passes") << true << "12" << false << "" << int(Qt::Key_Backspace) << none << "" << "1" << 0 << "";
    QTest::newRow("enter passes") << true << "12" << false << "" << int(Qt::Key_Return) << none << "" << "12" << 0 << "";
    // Keys with Ctrl or Alt are commands, never characters refused; a paste brings in
    // characters, and they are checked.
    QTest::newRow("ctrl+c copies") << true << "12" << true << "" << int(Qt::Key_C) << ctrl << "old" << "12" << 0 << "12";
    // A cut must pass as a command and still take effect: the box ends up empty and "12" replaces
    // "old" on the clipboard.
    QTest::newRow("ctrl+x cuts") << true << "12" << true << "" << int(Qt::Key_X) << ctrl << "old" << "" << 0 << "12";
    // Here just the unchanged text and the absence of a message are checked;
    // numberBoxLeavesCommandsAlone goes on to type the digit.
    QTest::newRow("ctrl+a selects all, a digit replaces") << true << "12" << false << "" << int(Qt::Key_A) << ctrl << "" << "12" << 0 << "";
    QTest::newRow("ctrl+v pastes a number") << true << "" << false << "" << int(Qt::Key_V) << ctrl << "9.5" << "9.5" << 0 << "9.5";
    // A paste is accepted or refused as a whole: the 9 in "9x" is not inserted either, and there
    // is one message. Typed or composed text would have kept the 9.
    QTest::newRow("ctrl+v of letters refused") << true << "1" << false << "" << int(Qt::Key_V) << ctrl << "9x" << "1" << 1 << "9x";
    QTest::newRow("alt+c types nothing") << true << "12" << false << "" << int(Qt::Key_C) << int(Qt::AltModifier) << "" << "12" << 0 << "";
    QTest::newRow("escape is no character") << true << "12" << false << "" << int(Qt::Key_Escape) << none << "" << "12" << 0 << "";
    QTest::newRow("text box: every character") << false << "" << false << QString::fromUtf8("-+ aZ五.") << 0 << none << "" << QString::fromUtf8("-+ aZ五.") << 0 << "";
    QTest::newRow("text box: ctrl+v pastes") << false << "" << false << "" << int(Qt::Key_V) << ctrl << "99" << "99" << 0 << "99";
    QTest::newRow("text box: ctrl+c copies") << false << "12" << true << "" << int(Qt::Key_C) << ctrl << "old" << "12" << 0 << "12";
    // clang-format on
}

void TstUsrText::numericFilter() {
    QFETCH(bool, number);
    QFETCH(QString, initial);
    QFETCH(bool, selectAll);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);
    QFETCH(int, messages);
    QFETCH(QString, clipboardAfter);

    ScopedScriptedDialogs dialogs;
    Host host;
    QVERIFY(host.ready());
    host.text->setIsStyle(1); // Enter keeps the focus here
    host.text->setIsNumber(number);
    host.text->setText(initial);
    host.box()->setFocus();
    // Style 1 selects the whole text when the focus arrives. Setting the cursor clears that
    // selection; without it Backspace would empty "12" instead of leaving "1".
    if (selectAll)
        host.box()->selectAll();
    else
        host.box()->setCursorPosition(initial.size());
    // The clipboard outlives a row, so it is filled, and later compared, only in rows that name a
    // content for it.
    if (!clipboard.isEmpty())
        QGuiApplication::clipboard()->setText(clipboard);

    typeText(host.box(), typed);
    if (key != 0)
        QTest::keyClick(host.box(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(host.text->Text(), expected);
    QCOMPARE(dialogs->messages().size(), messages);
    // A row that expects several messages needs each of them to have the same text, style and
    // title.
    for (const auto& shown : dialogs->shown) {
        QCOMPARE(shown.text, QString::fromUtf8("该控件只能允许输入数字"));
        QCOMPARE(shown.style, 0); // OK only, no icon
        QCOMPARE(shown.title, AppTitle);
    }
    if (!clipboard.isEmpty())
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboardAfter);
}

// The gestures themselves: Ctrl+A selects what the number box holds, so a digit typed
// next replaces it; Alt and an access key press the window's button; neither is refused.
void TstUsrText::numberBoxLeavesCommandsAlone() {
    ScopedScriptedDialogs dialogs;
    Host host;
    QVERIFY(host.ready());
    host.text->setIsStyle(1);
    host.text->setIsNumber(true);
    host.text->setText(QStringLiteral("123"));
    // The ampersand makes C the access key, so Alt+C typed in the box has to reach this button.
    auto* button = new QPushButton(QStringLiteral("设定(&C)"), &host.window);
    button->setGeometry(twipsRect(2400, 360, 1200, 300));
    button->show();
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    host.box()->setFocus();
    // Clears the selection that style 1 makes on focus, so the selected "123" below can only come
    // from Ctrl+A.
    host.box()->setCursorPosition(3);

    QTest::keyClick(host.box(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(host.box()->selectedText(), QStringLiteral("123"));
    QTest::keyClick(host.box(), Qt::Key_7);
    QCOMPARE(host.text->Text(), QStringLiteral("7"));

    QTest::keyClick(host.box(), Qt::Key_C, Qt::AltModifier);
    // A button triggered by its access key animates the press and emits clicked a moment later, so
    // the count has to be waited for.
    QTRY_COMPARE(pressed, 1);
    QCOMPARE(host.text->Text(), QStringLiteral("7"));
    QCOMPARE(dialogs->messages(), QStringList());
}

// Composed text is filtered character by character, unlike a paste: "五1六." loses its two Chinese
// characters, with one message each, and leaves "1.".
void TstUsrText::inputMethodCommit_data() {
    QTest::addColumn<bool>("number");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("messages");
    QTest::newRow("numeric box: composed characters refused one by one")
        << true << QString::fromUtf8("五1六.") << "1." << 2;
    QTest::newRow("numeric box: composed digits pass")
        << true << QString::fromUtf8("１2") << "2" << 1; // a full-width digit is not
    QTest::newRow("text box: everything passes")
        << false << QString::fromUtf8("五1六") << QString::fromUtf8("五1六") << 0;
}

void TstUsrText::inputMethodCommit() {
    QFETCH(bool, number);
    QFETCH(QString, commit);
    QFETCH(QString, expected);
    QFETCH(int, messages);

    ScopedScriptedDialogs dialogs;
    UsrText t;
    t.setIsNumber(number);
    // A new control holds "Text1", which would otherwise remain beside the committed characters.
    t.setText(QString());
    QList<int> seen;
    connect(&t, &UsrText::KeyPress, &t, [&](int& code) { seen << code; });
    QInputMethodEvent event;
    event.setCommitString(commit);
    QCoreApplication::sendEvent(t.inner(), &event);
    QCOMPARE(t.Text(), expected);
    QCOMPARE(dialogs->messages().size(), messages);
    // Counts code points rather than UTF-16 units, so a surrogate pair is one KeyPress. Refused
    // characters count too, because the handler runs before the filter: four calls for "五1六.".
    QCOMPARE(seen.size(), int(commit.toUcs4().size()));
}

// In each row the handler replaces the code "from" by "to", and the expected text depends on the
// new code. A 5 turned into a minus is refused in a number box, while an a turned into 7 is
// accepted.
void TstUsrText::keyPressHandlerChangesCode_data() {
    QTest::addColumn<bool>("number");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("messages");

    QTest::newRow("letter turned into a digit passes")
        << true << "a" << int('a') << int('7') << "7" << 0;
    QTest::newRow("digit turned into a minus is refused")
        << true << "5" << int('5') << int('-') << "" << 1;
    QTest::newRow("digit turned into a letter, text box")
        << false << "5" << int('5') << int('x') << "x" << 0;
    QTest::newRow("discarded by the handler, text box") << false << "5" << int('5') << 0 << "" << 0;
    // The filter tests the code as the handler left it: 0 is not a digit.
    QTest::newRow("discarded by the handler, numeric box")
        << true << "5" << int('5') << 0 << "" << 1;
    QTest::newRow("other characters untouched")
        << true << "12" << int('a') << int('7') << "12" << 0;
}

void TstUsrText::keyPressHandlerChangesCode() {
    QFETCH(bool, number);
    QFETCH(QString, typed);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, expected);
    QFETCH(int, messages);

    ScopedScriptedDialogs dialogs;
    UsrText t;
    t.setIsNumber(number);
    t.setText(QString());
    QList<int> seen;
    // The code comes by reference, so assigning to it changes what the control goes on to insert.
    // It is logged before the change, which is why the log can be compared with the typed text.
    connect(&t, &UsrText::KeyPress, &t, [&](int& code) {
        seen << code;
        if (code == from)
            code = to;
    });
    typeText(t.inner(), typed);
    QCOMPARE(t.Text(), expected);
    QCOMPARE(dialogs->messages().size(), messages);
    QCOMPARE(seen.size(), typed.size()); // one KeyPress per typed character, with its code
    for (int i = 0; i < typed.size(); ++i)
        QCOMPARE(seen[i], int(typed[i].unicode()));
}

// Styles 0 and 2 move the focus on Enter. Style 1 and the values outside that range, 3 and -1,
// leave it where it is.
void TstUsrText::enterMovesFocusByStyle_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("moves");
    QTest::newRow("0") << 0 << true;
    QTest::newRow("1") << 1 << false;
    QTest::newRow("2 (default)") << 2 << true;
    QTest::newRow("3") << 3 << false;
    QTest::newRow("-1") << -1 << false;
}

void TstUsrText::enterMovesFocusByStyle() {
    QFETCH(int, style);
    QFETCH(bool, moves);

    ScopedScriptedDialogs dialogs;
    Host host;
    QVERIFY(host.ready());
    host.text->setIsStyle(style);
    host.text->setIsNumber(true); // Enter passes the numeric filter too
    host.text->setText("42");
    host.box()->setFocus();
    QVERIFY(host.box()->hasFocus());

    QStringList log;
    bool focusHereDuringKeyPress = false;
    connect(host.text, &UsrText::EnterClick, host.text, [&] { log << "EnterClick"; });
    // Records where the focus is while the handler runs, because a handler that reads the box must
    // still find it focused.
    connect(host.text, &UsrText::KeyPress, host.text, [&](int& code) {
        log << QString("KeyPress %1").arg(code);
        focusHereDuringKeyPress = host.box()->hasFocus();
    });
    QSignalSpy returnPressed(host.box(), &QLineEdit::returnPressed);

    QTest::keyClick(host.box(), Qt::Key_Return);
    // EnterClick has to come before the KeyPress for the same key, and 13 is the code the handler
    // sees for Enter.
    QCOMPARE(log, QStringList({"EnterClick", "KeyPress 13"}));
    QVERIFY(focusHereDuringKeyPress);
    QVERIFY2(host.box()->hasFocus(), "the move waits until the key press is over");
    QCOMPARE(returnPressed.count(), 1); // the Enter itself reaches the box
    QCOMPARE(host.text->Text(), QString("42"));

    if (moves) {
        // The move happens after control has returned to the event loop, so it is waited for. Its
        // absence cannot be waited for, so the other branch gives a late move 50 ms to show
        // itself.
        QTRY_VERIFY(host.next->hasFocus());
    } else {
        QTest::qWait(50);
        QVERIFY(host.box()->hasFocus());
    }
    QVERIFY(dialogs->messages().isEmpty());

    // Another character raises no EnterClick.
    log.clear();
    // Styles 0 and 2 have moved the focus to the next box by now, so it is brought back before
    // typing.
    host.box()->setFocus();
    QTest::keyClick(host.box(), '1');
    QCOMPARE(log, QStringList({"KeyPress 49"}));
}

// Heights in twips: less than 300 is raised to 300, and 300 or more is kept. The row with 300 pins
// the boundary itself.
void TstUsrText::heightMinimum_data() {
    QTest::addColumn<int>("heightTwips");
    QTest::addColumn<int>("expectedTwips");
    QTest::newRow("200 grows to 300") << 200 << 300;
    QTest::newRow("0 grows to 300") << 0 << 300;
    QTest::newRow("300 kept") << 300 << 300;
    QTest::newRow("450 kept") << 450 << 450;
}

void TstUsrText::heightMinimum() {
    QFETCH(int, heightTwips);
    QFETCH(int, expectedTwips);

    Host host;
    QVERIFY(host.ready());
    host.text->setGeometry(twipsRect(240, 360, 1695, heightTwips));
    QCOMPARE(toTwips(host.text->height()), expectedTwips);
    // The inner box has to follow the corrected height, not the requested one, or it would leave
    // part of the control uncovered.
    QCOMPARE(host.box()->geometry(), host.text->rect()); // the box covers the control
    QCOMPARE(host.box()->height(), twips(expectedTwips));

    // A control not yet shown is held to the same minimum.
    UsrText hidden;
    // Qt delays the resize event of a hidden widget until it is shown, so the height is checked at
    // once but the inner box only after show.
    hidden.resize(twips(1695), twips(heightTwips));
    QCOMPARE(toTwips(hidden.height()), expectedTwips);
    hidden.show();
    QCOMPARE(hidden.inner()->geometry(), hidden.rect());
}

void TstUsrText::focusColour() {
    Host host;
    QVERIFY(host.ready());
    // Starting from the other box makes the later setFocus a real gain of focus, and lets the red
    // be seen before the focus colour covers it.
    host.next->setFocus();
    // Colours keep red in the lowest byte, so 0x0000FF is red and not blue.
    const quint32 red = 0x0000FF;
    host.text->setBackColor(red);
    QCOMPARE(host.shownBackground(), QColor(255, 0, 0));

    host.box()->setFocus();
    QCOMPARE(host.shownBackground(), QColor(236, 231, 222));
    // Gaining focus overwrites the BackColor property itself, not just the display. That is why
    // the earlier red cannot come back when the focus leaves.
    QCOMPARE(host.text->BackColor(), UsrText::DefaultFocusColor);

    host.next->setFocus();
    QVERIFY(host.next->hasFocus());
    // The system colour, not the red from before the focus came.
    QCOMPARE(host.shownBackground(), systemBase(host.box()));
    QCOMPARE(host.text->BackColor(), UsrText::SystemWindowBackground);

    // A focus colour of the window's own choice.
    host.text->setIsColorGetFocus(0x00FF00);
    host.box()->setFocus();
    QCOMPARE(host.shownBackground(), QColor(0, 255, 0));
}

void TstUsrText::focusColourUnchangedWhenSwitchedOff() {
    Host host;
    QVERIFY(host.ready());
    host.text->setIsChangeColorGetFocus(false);
    host.text->setBackColor(0x0000FF);
    // The second round shows that neither gaining nor losing the focus has left a changed colour
    // behind for the next time.
    for (int i = 0; i < 2; ++i) {
        host.box()->setFocus();
        QVERIFY(host.box()->hasFocus());
        QCOMPARE(host.shownBackground(), QColor(255, 0, 0));
        host.next->setFocus();
        QCOMPARE(host.shownBackground(), QColor(255, 0, 0));
        QCOMPARE(host.text->BackColor(), 0x0000FFu);
    }
}

void TstUsrText::windowSwitchIsNotLostFocus() {
    Host host;
    QVERIFY(host.ready());
    host.text->setText("abc");
    host.box()->setFocus();
    QCOMPARE(host.shownBackground(), QColor(236, 231, 222));
    // The default style selects the text when the focus arrives. Clearing that here means a
    // selection found after the return would show that the control took the window switch for a
    // new focus.
    host.box()->setCursorPosition(1);

    QWidget other;
    other.resize(100, 100);
    other.show();
    QVERIFY(activate(&other));
    QCOMPARE(host.shownBackground(), QColor(236, 231, 222));

    QVERIFY(activate(&host.window));
    QVERIFY(host.box()->hasFocus());
    QCOMPARE(host.shownBackground(), QColor(236, 231, 222));
    QVERIFY(!host.box()->hasSelectedText()); // coming back is not a new focus

    // The focus moved inside the window while it was inactive: the colour goes too.
    QVERIFY(activate(&other));
    // In an inactive window this only notes which widget gets the focus later. The real change
    // comes with activation, hence the wait below.
    host.next->setFocus();
    QVERIFY(activate(&host.window));
    QTRY_VERIFY(host.next->hasFocus());
    QCOMPARE(host.shownBackground(), systemBase(host.box()));
}

// Styles 1 and 2 select the text and 0 and 5 do not, whether the focus comes by Tab or from the
// program. QLineEdit selects its text on Tab by itself, so the rows "style 0, tab" and "style 5,
// tab" need the control to prevent that.
void TstUsrText::selectAllOnFocus_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("selected");
    for (int reason : {int(Qt::TabFocusReason), int(Qt::OtherFocusReason)}) {
        const char* how = reason == Qt::TabFocusReason ? "tab" : "program";
        QTest::addRow("style 0, %s", how) << 0 << reason << false;
        QTest::addRow("style 1, %s", how) << 1 << reason << true;
        QTest::addRow("style 2, %s", how) << 2 << reason << true;
        QTest::addRow("style 5, %s", how) << 5 << reason << false;
    }
}

void TstUsrText::selectAllOnFocus() {
    QFETCH(int, style);
    QFETCH(int, reason);
    QFETCH(bool, selected);

    Host host;
    QVERIFY(host.ready());
    host.text->setIsStyle(style);
    host.text->setText("hello");
    // A position inside "hello" tells an untouched cursor from one moved to either end.
    host.box()->setCursorPosition(2);
    host.next->setFocus();
    host.box()->setFocus(Qt::FocusReason(reason));
    QVERIFY(host.box()->hasFocus());
    if (selected) {
        QCOMPARE(host.box()->selectedText(), QString("hello"));
        QCOMPARE(host.box()->selectionStart(), 0);
    } else {
        QVERIFY(!host.box()->hasSelectedText());
        QCOMPARE(host.box()->cursorPosition(), 2);
    }
}

void TstUsrText::designLoadAndSave() {
    UsrText t;
    QVERIFY(t.saveDesign().isEmpty()); // a fresh instance stores nothing

    // Loading is a full replacement and not a merge: names missing from the map go back to their
    // defaults, so the empty map below clears IsNumber again.
    t.loadDesign({{"IsNumber", true}});
    QVERIFY(t.isNumber());
    QCOMPARE(t.Text(), QString("Text1")); // missing names read their defaults
    QCOMPARE(t.isStyle(), 2);
    QCOMPARE(t.saveDesign(), QVariantMap({{"IsNumber", true}}));

    t.loadDesign({});
    QVERIFY(!t.isNumber());

    // The stored name has a capital I; the property's own spelling is not it.
    t.loadDesign({{"isNumber", true}});
    QVERIFY(!t.isNumber());

    // A design written as signed 32-bit numbers holds the system colours as negatives.
    t.loadDesign({{"BackColor", qint32(-2147483643)}, {"ForeColor", 255}, {"Text", ""}});
    QCOMPARE(t.BackColor(), UsrText::SystemWindowBackground);
    QCOMPARE(t.ForeColor(), 255u);
    QCOMPARE(t.Text(), QString());
    const QVariantMap saved = t.saveDesign();
    QCOMPARE(saved.keys(), QStringList({"ForeColor", "Text"}));
    QCOMPARE(saved.value("Text").toString(), QString());
}

// Each of the eleven properties gets a value other than its default, because a value left at its
// default would not be stored and the round trip would not test it.
void TstUsrText::designRoundTrip() {
    QWidget holder;
    holder.setFont(QFont("Serif", 11));
    UsrText a(&holder);
    a.setBackColor(0x123456);
    a.setForeColor(0x00FF00);
    a.setEnabledValue(false);
    QFont f("Monospace", 14);
    a.setFontValue(f);
    a.setAppearance(0);
    a.setAlignment(2);
    a.setText("abc");
    a.setIsStyle(0);
    a.setIsColorGetFocus(0xABCDEF);
    a.setIsChangeColorGetFocus(false);
    a.setIsNumber(true);

    const QVariantMap d = a.saveDesign();
    QCOMPARE(d.size(), 11);
    for (const char* name :
         {"BackColor", "ForeColor", "Enabled", "Font", "Appearance", "Alignment", "Text", "isStyle",
          "isColorGetFocus", "isChangeColorGetFocus", "IsNumber"})
        QVERIFY2(d.contains(name), name);

    QWidget holder2;
    // The default font is the holder's, so the second holder has the same one as the first;
    // loading the empty design later has to bring back its 11 points.
    holder2.setFont(QFont("Serif", 11));
    UsrText b(&holder2);
    b.loadDesign(d);
    QCOMPARE(b.BackColor(), 0x123456u);
    QCOMPARE(b.ForeColor(), 0x00FF00u);
    QVERIFY(!b.Enabled());
    QCOMPARE(b.Font().family(), f.family());
    QCOMPARE(b.Font().pointSize(), 14);
    QCOMPARE(b.Appearance(), 0);
    QCOMPARE(b.Alignment(), 2);
    QCOMPARE(b.Text(), QString("abc"));
    QCOMPARE(b.isStyle(), 0);
    QCOMPARE(b.isColorGetFocus(), 0xABCDEFu);
    QVERIFY(!b.isChangeColorGetFocus());
    QVERIFY(b.isNumber());
    // Saving again and comparing whole maps also catches a property that loads correctly but is
    // written back differently.
    QCOMPARE(b.saveDesign(), d);

    // Loading an empty design brings every default back, the holder's font included.
    b.loadDesign({});
    QVERIFY(b.saveDesign().isEmpty());
    QCOMPARE(b.Font().pointSize(), 11);
}

void TstUsrText::propertyChangeNotices() {
    UsrText t;
    QSignalSpy spy(&t, &UsrText::propertyChanged);
    // Each setter must send exactly one notice carrying the property's name. Enabled is set to
    // true, its default, so a notice is due even when the value does not change.
    const std::vector<std::pair<QString, std::function<void()>>> setters = {
        {"BackColor", [&] { t.setBackColor(1); }},
        {"ForeColor", [&] { t.setForeColor(1); }},
        {"Enabled", [&] { t.setEnabledValue(true); }},
        {"Font", [&] { t.setFontValue(QFont("Serif")); }},
        {"Appearance", [&] { t.setAppearance(0); }},
        {"Alignment", [&] { t.setAlignment(1); }},
        {"Text", [&] { t.setText("x"); }},
        {"isStyle", [&] { t.setIsStyle(1); }},
        {"isColorGetFocus", [&] { t.setIsColorGetFocus(1); }},
        {"isChangeColorGetFocus", [&] { t.setIsChangeColorGetFocus(false); }},
    };
    for (const auto& [name, set] : setters) {
        spy.clear();
        set();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), name);
    }
    // The other side of the rule: setIsNumber and loadDesign change values without a notice, and
    // so does typing.
    spy.clear();
    t.setIsNumber(true);
    t.loadDesign({{"Text", "y"}});
    typeText(t.inner(), "z"); // typing is not a design change either
    QCOMPARE(spy.count(), 0);
}

void TstUsrText::colourConversion() {
    // Base and Text get arbitrary, different colours, so the two system colours can pass only if
    // they are read from the palette handed in.
    QPalette pal;
    pal.setColor(QPalette::Base, QColor(1, 2, 3));
    pal.setColor(QPalette::Text, QColor(4, 5, 6));
    // 14608364 is 0xDEE7EC: the low byte 0xEC gives red 236, the middle 0xE7 green 231 and the
    // high 0xDE blue 222.
    QCOMPARE(UsrText::toQColor(14608364u, pal), QColor(236, 231, 222));
    QCOMPARE(UsrText::toQColor(0x0000FFu, pal), QColor(255, 0, 0));
    QCOMPARE(UsrText::toQColor(0xFF0000u, pal), QColor(0, 0, 255));
    QCOMPARE(UsrText::toQColor(UsrText::SystemWindowBackground, pal), QColor(1, 2, 3));
    QCOMPARE(UsrText::toQColor(UsrText::SystemWindowText, pal), QColor(4, 5, 6));
}

void TstUsrText::innerBoxMirrorsProperties() {
    QWidget holder;
    const QFont song("Serif", 9);
    holder.setFont(song);
    UsrText t(&holder);
    QCOMPARE(t.Font().family(), song.family()); // the holder's font by default
    QCOMPARE(t.Font().pointSize(), 9);

    QVERIFY(t.inner()->hasFrame());
    t.setAppearance(0);
    QVERIFY(!t.inner()->hasFrame());

    t.setAlignment(1);
    QVERIFY(t.inner()->alignment() & Qt::AlignRight);
    t.setAlignment(2);
    QVERIFY(t.inner()->alignment() & Qt::AlignHCenter);
    // Left is tested last, after right and centre, so it has to be set again and cannot pass as
    // the initial state.
    t.setAlignment(0);
    QVERIFY(t.inner()->alignment() & Qt::AlignLeft);

    t.setForeColor(0x0000FF);
    // Names the active colour group because this window is never shown, and the widget's current
    // group would otherwise decide which colour is read.
    QCOMPARE(t.inner()->palette().color(QPalette::Active, QPalette::Text), QColor(255, 0, 0));
    t.setForeColor(UsrText::SystemWindowText);
    QCOMPARE(t.inner()->palette().color(QPalette::Active, QPalette::Text),
             QApplication::palette(t.inner()).color(QPalette::Active, QPalette::Text));

    t.setEnabledValue(false);
    QVERIFY(!t.inner()->isEnabled());
    QVERIFY(!t.Enabled());
    t.setEnabledValue(true);
    QVERIFY(t.inner()->isEnabled());

    // Writes past the control straight into the box, so Text() cannot be answering from a copy
    // kept by setText.
    t.inner()->setText("typed");
    QCOMPARE(t.Text(), QString("typed")); // reading gives the box's current value
}

void TstUsrText::keyAndMouseEvents() {
    Host host;
    QVERIFY(host.ready());
    QStringList log;
    UsrText* t = host.text;
    connect(t, &UsrText::KeyDown, t,
            [&](int& code, int& shift) { log << QString("KeyDown %1 %2").arg(code).arg(shift); });
    connect(t, &UsrText::KeyPress, t, [&](int& code) { log << QString("KeyPress %1").arg(code); });
    connect(t, &UsrText::KeyUp, t,
            [&](int& code, int& shift) { log << QString("KeyUp %1 %2").arg(code).arg(shift); });
    connect(t, &UsrText::MouseDown, t, [&](int& b, int& s, float& x, float& y) {
        log << QString("MouseDown %1 %2 %3 %4").arg(b).arg(s).arg(x).arg(y);
    });
    connect(t, &UsrText::MouseUp, t,
            [&](int& b, int& s, float&, float&) { log << QString("MouseUp %1 %2").arg(b).arg(s); });
    connect(t, &UsrText::Click, t, [&] { log << "Click"; });
    connect(t, &UsrText::DblClick, t, [&] { log << "DblClick"; });

    QTest::keyClick(host.box(), 'A', Qt::ShiftModifier);
    // Shift is a key of its own, with code 16, around the letter. The second number is the
    // modifier state after the event: 1 while Shift is down and 0 once it is released.
    QCOMPARE(log, QStringList(
                      {"KeyDown 16 1", "KeyDown 65 1", "KeyPress 65", "KeyUp 65 1", "KeyUp 16 0"}));

    log.clear();
    QTest::keyClick(host.box(), Qt::Key_Left);
    QCOMPARE(log, QStringList({"KeyDown 37 0", "KeyUp 37 0"})); // types nothing

    log.clear();
    QTest::mouseClick(host.box(), Qt::LeftButton, Qt::ControlModifier, QPoint(4, 6));
    // Positions are reported in twips: pixel 4, 6 becomes 60, 90 at 15 twips a pixel. Ctrl shows
    // as shift value 2, and Click follows MouseUp.
    QCOMPARE(log, QStringList({"MouseDown 1 2 60 90", "MouseUp 1 2", "Click"}));

    log.clear();
    QTest::mouseClick(host.box(), Qt::RightButton, Qt::NoModifier, QPoint(4, 6));
    // The right button is number 2 and raises no Click.
    QCOMPARE(log, QStringList({"MouseDown 2 0 60 90", "MouseUp 2 0"}));

    log.clear();
    // A double click as the window system delivers it: press, release, press, double
    // click, release. Only the first press and release make a click.
    const QPoint at(4, 6);
    QTest::mouseClick(host.box(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mousePress(host.box(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(host.box(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(host.box(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(log, QStringList({"MouseDown 1 0 60 90", "MouseUp 1 0", "Click", "MouseDown 1 0 60 90",
                               "DblClick", "MouseUp 1 0"}));
}

void TstUsrText::keyDownHandlerCancelsKey() {
    UsrText t;
    t.setText("12");
    t.inner()->setCursorPosition(0);
    // First deletes without a handler, turning "12" into "2", to show that the key works. The
    // cursor stays before the 2, so a second Delete that got through would empty the box.
    QTest::keyClick(t.inner(), Qt::Key_Delete);
    QCOMPARE(t.Text(), QString("2"));

    // Setting the code to 0 in KeyDown cancels the key before the box acts on it; 46 is the code
    // the control reports for Delete.
    connect(&t, &UsrText::KeyDown, &t, [](int& code, int&) {
        if (code == 46)
            code = 0;
    });
    QTest::keyClick(t.inner(), Qt::Key_Delete);
    QCOMPARE(t.Text(), QString("2"));
}

QTEST_MAIN(TstUsrText)
#include "tst_usrtext.moc"
