#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QWidget;
class Recordset;

// Connects a record window's boxes to the fields of its recordset. Every move shows the
// new current row; typing assigns the field at once, as a pending change of the
// recordset (written by an update or when the row is left).
//
// A text that the field refuses (letters in a number column) stays in its box and is
// remembered: ensureAccepted() then throws the recordset's refusal, so that a command
// which would save or leave the row stops instead of silently writing the older value.
// The refusal is not shown at each keystroke: "-" or "1e" on the way to a number is fine.
class RecordBinder : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordBinder)

public:
    // Typed: only the user's typing writes (text set by the program does not).
    // AnyChange: every change of the box's text writes, whoever made it (except the
    // binder's own showing of a row); a failure is ignored.
    enum class Trigger { Typed, AnyChange };

    explicit RecordBinder(QObject* parent = nullptr);
    ~RecordBinder() override;

    // The recordset whose current row the boxes show; nullptr unbinds. Not owned.
    void setRecordset(Recordset* rs);
    Recordset* recordset() const;

    void bind(QLineEdit* box, const QString& column, Trigger trigger = Trigger::Typed);
    void bind(QPlainTextEdit* box, const QString& column);
    // Shows a missing value grey; a click assigns true or false.
    void bind(QCheckBox* box, const QString& column);

    // A number in this box is shown with at most `digits` significant digits, as the grid
    // shows it (a computed grade such as 4.6666666666666667 would not fit); the field keeps
    // its exact value, and text is shown as it is.
    void setShownDigits(QLineEdit* box, int digits);
    // A text typed or set in this box that the check refuses (it returns the message) is
    // kept in the box and refused as a field's refusal is, whatever the box's trigger; the
    // empty text is never checked. May come before the box is bound.
    using TextCheck = std::function<std::optional<QString>(const QString&)>;
    void setCheck(QLineEdit* box, TextCheck check);
    // Shows the current row in every box and forgets every refused text.
    void refresh();
    // Shows the values of the current row that changed since they were last shown (an
    // assignment made by the program, e.g. a computed grade), leaving other boxes alone.
    void refreshChanged();

    bool hasRefusedText() const;
    // Throws DbError with the refusal of the first box whose text its field refused.
    void ensureAccepted() const;

    // The text a box shows for a value: empty for a missing value.
    static QString displayText(const QVariant& value);

private:
    enum class Kind { Line, Memo, Check };
    struct Field {
        Kind kind = Kind::Line;
        QPointer<QWidget> widget;
        QString column;
        Trigger trigger = Trigger::Typed;
        int digits = 0; // significant digits of a number shown; 0: as the value's text
        QString shown;  // display form of the value last shown or written
        bool shownValid = false;
        std::optional<QString> refusal;
    };

    void addField(Kind kind, QWidget* widget, const QString& column, Trigger trigger);
    void write(size_t index, const QVariant& value);
    void show(Field& field, const QVariant& value);
    static QString shownText(const Field& field, const QVariant& value);
    QVariant currentValue(const Field& field) const; // null without a current row
    void reportRefusal(size_t index);

    std::vector<Field> m_fields;

    std::map<const QWidget*, TextCheck> m_checks;
    QPointer<Recordset> m_rs;
    std::vector<QMetaObject::Connection> m_connections;
    bool m_showing = false;
    bool m_writing = false;
};
