/*
 * Event filters on a grid take the platform's copy and paste keys before the view handles them.
 * Both claim the key at ShortcutOverride and act at the KeyPress that follows. Copying builds its
 * text from the model's current data at that moment, while pasting just calls the function it was
 * given. Each filter is a child of its view and goes away with it.
 */
#include "controls/gridcopy.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLocale>
#include <QMetaType>
#include <QSet>
#include <algorithm>

namespace {

QString cellText(const QVariant& v) {
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    // The shortest form is taken after widening to double, so a float 0.1 is written
    // 0.10000000149011612.
    case QMetaType::Float:
        return QString::number(double(v.toFloat()), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        break;
    }
    QString t = v.toString();
    // A quote matters only at the start: 5" stays as it is, while "x becomes """x".
    if (t.contains(u'\t') || t.contains(u'\n') || t.contains(u'\r') || t.startsWith(u'"')) {
        t.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        t = u'"' + t + u'"';
    }
    return t;
}

class CopyKeyFilter : public QObject {
public:
    explicit CopyKeyFilter(QAbstractItemView* view) : QObject(view), m_view(view) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Copy)) {
                if (event->type() == QEvent::KeyPress && m_view->selectionModel()) {
                    const QModelIndexList cells = m_view->selectionModel()->selectedIndexes();
                    if (!cells.isEmpty())
                        QApplication::clipboard()->setText(CopiedCellsText(m_view, cells));
                }
                // Accepting the ShortcutOverride makes Qt deliver the key as a KeyPress instead of
                // firing a shortcut bound to it. With nothing selected the key is still consumed
                // and the clipboard keeps its content.
                event->accept();
                return event->type() == QEvent::KeyPress;
            }
        }
        return false;
    }

private:
    QAbstractItemView* m_view;
};

class PasteKeyFilter : public QObject {
public:
    PasteKeyFilter(QObject* parent, std::function<void()> paste)
        : QObject(parent), m_paste(std::move(paste)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
            return false;
        event->accept();
        if (event->type() == QEvent::KeyPress)
            m_paste();
        return event->type() == QEvent::KeyPress;
    }

private:
    std::function<void()> m_paste;
};

} // namespace

QString CopiedCellsText(const QAbstractItemView* view, const QModelIndexList& cells) {
    const QAbstractItemModel* model = view->model();
    if (!model)
        return {};
    QList<int> rows, columns;
    QSet<quint64> chosen;
    for (const QModelIndex& i : cells) {
        rows << i.row();
        columns << i.column();
        // Row in the high 32 bits, column in the low ones, so each cell has its own key.
        chosen.insert(quint64(i.row()) << 32 | quint32(i.column()));
    }
    // The selection comes in no fixed order, and unique drops only neighbouring duplicates, so
    // sorting must come first.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());

    QStringList lines;
    QStringList names;
    for (const int c : columns)
        names << cellText(model->headerData(c, Qt::Horizontal, Qt::DisplayRole));
    lines << names.join(u'\t');
    for (const int r : rows) {
        QStringList line;
        // Selecting (0,0) and (1,2) gives columns 0 and 2: row 0 ends in an empty cell, row 1
        // begins with one.
        for (const int c : columns)
            line << (chosen.contains(quint64(r) << 32 | quint32(c))
                         ? cellText(model->index(r, c).data(Qt::EditRole))
                         : QString());
        lines << line.join(u'\t');
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void CopyCellsOnCopyKey(QAbstractItemView* view) {
    view->installEventFilter(new CopyKeyFilter(view));
}

// The view's filter keeps paste, so whatever it captures must stay valid as long as the view can
// receive keys.
void OnPasteKey(QAbstractItemView* view, std::function<void()> paste) {
    view->installEventFilter(new PasteKeyFilter(view, std::move(paste)));
}
