/*
 * Keeps boxes and the recordset's current row in step in both directions. Recordset signals lead
 * through refresh() or refreshChanged() to show(), which fills the widgets; widget signals lead to
 * write(), which assigns the field. Two flags break the loop: m_showing marks text the binder puts
 * into a box, m_writing marks assignments it makes itself. A refusal stays with its field until a
 * later write is accepted or finds no current row, or until the field is shown again.
 */
#include "tables/recordbinder.h"

#include "data/recordset.h"
#include "data/valuetypes.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <exception>

namespace {

// Sets a flag for the lifetime of the object.
class FlagScope {
public:
    // m_old takes the flag's value before the body sets it, so a nested scope restores true and
    // only the outermost one clears the flag, also when an exception leaves the scope.
    explicit FlagScope(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~FlagScope() { m_flag = m_old; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

// A yes/no as the box shows it: "1", "0", or empty (grey) for no value and for a stored
// value that says neither.
QString checkText(const QVariant& v) {
    switch (ReadYesNo(v)) {
    case YesNo::Yes:
        return QStringLiteral("1");
    case YesNo::No:
        return QStringLiteral("0");
    case YesNo::Null:
    case YesNo::Unreadable:
        break;
    }
    return QString();
}

} // namespace

RecordBinder::RecordBinder(QObject* parent) : QObject(parent) {}

RecordBinder::~RecordBinder() {
    // Disconnected here because QObject's own cleanup runs only after the members, m_fields among
    // them, are destroyed.
    for (const auto& c : m_connections)
        disconnect(c);
}

// The old recordset is disconnected first, so its later signals cannot refresh boxes that now
// belong to another. With nullptr the final refresh() empties the text boxes and greys the check
// boxes.
void RecordBinder::setRecordset(Recordset* rs) {
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_rs = rs;
    if (rs) {
        m_connections.push_back(
            connect(rs, &Recordset::MoveComplete, this, &RecordBinder::refresh));
        m_connections.push_back(connect(rs, &Recordset::rowsReset, this, &RecordBinder::refresh));
        m_connections.push_back(connect(rs, &Recordset::rowChanged, this, [this](int row) {
            // The binder's own assignments need no showing: the box already holds the text
            // (showing it again would move the cursor while the user types).
            if (!m_writing && m_rs && row == m_rs->visibleRow())
                refreshChanged();
        }));
    }
    refresh();
}

Recordset* RecordBinder::recordset() const {
    return m_rs;
}

void RecordBinder::addField(Kind kind, QWidget* widget, const QString& column, Trigger trigger) {
    Field f;
    f.kind = kind;
    f.widget = widget;
    f.column = column;
    f.trigger = trigger;
    m_fields.push_back(f);
}

void RecordBinder::bind(QLineEdit* box, const QString& column, Trigger trigger) {
    // The lambdas keep the index, not a reference: a later bind may make the vector reallocate.
    // Indexes stay valid because fields are only appended.
    const size_t index = m_fields.size();
    addField(Kind::Line, box, column, trigger);
    // textEdited is silent when the program calls setText. textChanged is not, so that branch has
    // to test m_showing, or showing a row would write it straight back.
    if (trigger == Trigger::Typed) {
        connect(box, &QLineEdit::textEdited, this,
                [this, index](const QString& text) { write(index, text); });
    } else {
        connect(box, &QLineEdit::textChanged, this, [this, index](const QString& text) {
            if (!m_showing)
                write(index, text);
        });
    }
    // Enter is where a user expects to hear that the text was not taken.
    connect(box, &QLineEdit::returnPressed, this, [this, index] { reportRefusal(index); });
    // Shown at once, so a box may be bound before or after setRecordset().
    show(m_fields.back(), currentValue(m_fields.back()));
}

void RecordBinder::bind(QPlainTextEdit* box, const QString& column) {
    const size_t index = m_fields.size();
    addField(Kind::Memo, box, column, Trigger::Typed);
    // textChanged also fires for setPlainText and carries no text, hence the m_showing test and
    // the reading from the box.
    connect(box, &QPlainTextEdit::textChanged, this, [this, index, box] {
        if (!m_showing)
            write(index, box->toPlainText());
    });
    show(m_fields.back(), currentValue(m_fields.back()));
}

void RecordBinder::bind(QCheckBox* box, const QString& column) {
    const size_t index = m_fields.size();
    addField(Kind::Check, box, column, Trigger::Typed);
    box->setTristate(false); // grey is shown for a missing value, never chosen by a click
    // clicked is not emitted by setCheckState, so show() needs no guard here.
    connect(box, &QCheckBox::clicked, this, [this, index](bool checked) { write(index, checked); });
    show(m_fields.back(), currentValue(m_fields.back()));
}

QVariant RecordBinder::currentValue(const Field& field) const {
    if (!m_rs || !m_rs->hasCurrent())
        return QVariant();
    // A column that cannot be read counts as empty, so refresh() still reaches the remaining
    // boxes.
    try {
        return m_rs->value(field.column);
    } catch (const std::exception&) {
        return QVariant();
    }
}

QString RecordBinder::displayText(const QVariant& value) {
    if (value.isNull() || !value.isValid())
        return QString();
    return value.toString();
}

void RecordBinder::setShownDigits(QLineEdit* box, int digits) {
    // Only boxes already bound are found, so this must follow bind().
    for (Field& f : m_fields)
        if (f.widget == box) {
            f.digits = digits;
            show(f, currentValue(f));
        }
}

void RecordBinder::setCheck(QLineEdit* box, TextCheck check) {
    // Kept by widget rather than in the Field, and looked up at each write; a second check for the
    // same box replaces the first.
    m_checks[box] = std::move(check);
}

QString RecordBinder::shownText(const Field& field, const QVariant& value) {
    // With 3 digits 4.6666666666666667 shows as 4.67 and 4.5 stays 4.5, but 12345 turns into
    // 1.23e+04, so digits should cover the whole part. Integers and text skip this branch.
    if (field.digits > 0 && !value.isNull() && value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', field.digits);
    return displayText(value);
}

void RecordBinder::show(Field& field, const QVariant& value) {
    if (!field.widget)
        return;
    // Set before any widget is touched, because setText and setPlainText emit textChanged before
    // they return.
    FlagScope showing(m_showing);
    switch (field.kind) {
    case Kind::Line: {
        auto* box = static_cast<QLineEdit*>(field.widget.data());
        const QString text = shownText(field, value);
        if (box->text() != text)
            box->setText(text);
        // Back to the start, so that a text longer than the box shows its beginning.
        box->setCursorPosition(0);
        field.shown = text;
        break;
    }
    case Kind::Memo: {
        auto* box = static_cast<QPlainTextEdit*>(field.widget.data());
        const QString text = displayText(value);
        if (box->toPlainText() != text)
            box->setPlainText(text);
        field.shown = text;
        break;
    }
    case Kind::Check: {
        auto* box = static_cast<QCheckBox*>(field.widget.data());
        const QString state = checkText(value);
        box->setCheckState(state.isEmpty() ? Qt::PartiallyChecked
                           : state == u"1" ? Qt::Checked
                                           : Qt::Unchecked);
        field.shown = state;
        break;
    }
    }
    field.shownValid = true;
    // The refused text has just been replaced by the field's value, so its refusal no longer
    // applies.
    field.refusal.reset();
}

void RecordBinder::refresh() {
    for (Field& f : m_fields)
        show(f, currentValue(f));
}

void RecordBinder::refreshChanged() {
    for (Field& f : m_fields) {
        const QVariant v = currentValue(f);
        const QString text = f.kind == Kind::Check ? checkText(v) : shownText(f, v);
        // Display forms are compared, not values. If 12 was shown and "12a" was then refused,
        // f.shown is still "12", so a change in another column leaves the user's "12a" in place.
        if (!f.shownValid || text != f.shown)
            show(f, v);
    }
}

void RecordBinder::write(size_t index, const QVariant& value) {
    if (index >= m_fields.size())
        return;
    Field& f = m_fields[index];
    if (!m_rs || !m_rs->hasCurrent()) {
        // No row to hold the text: nothing to save, so nothing to refuse either; the
        // next row shown replaces it.
        f.refusal.reset();
        return;
    }
    if (const auto check = m_checks.find(f.widget.data());
        check != m_checks.end() && !value.toString().isEmpty()) {
        // Returning before setValue leaves the field with its earlier value, and f.shown keeps
        // matching that value.
        if (std::optional<QString> refused = check->second(value.toString())) {
            f.refusal = std::move(refused);
            return;
        }
    }
    FlagScope writing(m_writing);
    try {
        m_rs->setValue(f.column, value);
        f.refusal.reset();
        // Read back because the field may hold another form than was typed: if "1.50" is stored as
        // the number 1.5, f.shown becomes "1.5" while the box keeps "1.50", and refreshChanged()
        // sees nothing to update.
        const QVariant stored = m_rs->value(f.column);
        f.shown = f.kind == Kind::Check ? checkText(stored) : shownText(f, stored);
        f.shownValid = true;
        if (f.kind == Kind::Check) {
            // Grey is gone once a value is chosen.
            FlagScope showing(m_showing);
            static_cast<QCheckBox*>(f.widget.data())
                ->setCheckState(f.shown == u"1" ? Qt::Checked : Qt::Unchecked);
        }
    } catch (const DbError& e) {
        if (f.trigger == Trigger::Typed)
            f.refusal = e.text();
    } catch (const std::exception& e) {
        if (f.trigger == Trigger::Typed)
            f.refusal = QString::fromUtf8(e.what());
    }
}

bool RecordBinder::hasRefusedText() const {
    for (const Field& f : m_fields)
        if (f.refusal)
            return true;
    return false;
}

void RecordBinder::ensureAccepted() const {
    for (const Field& f : m_fields) {
        if (f.refusal) {
            // Focus moves before the throw, so the user lands on the box the message is about. A
            // widget already destroyed is passed over, but its refusal still throws.
            if (f.widget)
                f.widget->setFocus(Qt::OtherFocusReason);
            throw DbError(*f.refusal);
        }
    }
}

void RecordBinder::reportRefusal(size_t index) {
    // Enter in a box without a refusal does nothing here.
    if (index < m_fields.size() && m_fields[index].refusal)
        Dialogs().message(*m_fields[index].refusal, 0, AppTitle);
}
