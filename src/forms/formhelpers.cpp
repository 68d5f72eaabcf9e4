/*
 * Shared helpers for the program's windows: checking required fields, filling combo boxes from
 * tables, placing and finding windows, opening files, and loading the shipped pictures and icon.
 * The database helpers work on the connection or recordset handed to them. InitChildForm joins two
 * of the parts, fitting a window to the main area and then filling its product lists. ShippedPng
 * keeps what it loads in Qt's pixmap cache, so a later call for the same resource can skip the
 * decoding.
 */
#include "forms/formhelpers.h"

#include "decodedpictures.h"

#include "controls/usrtext.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/recordsetmodel.h"
#include "forms/desktopfiles.h"
#include "forms/mainwindowlink.h"
#include "forms/windowsupport.h"
#include "platform/dialogs.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeDatabase>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>

namespace {

// A window marks a field as required by setting its Tag property to 1, as a number or a text.
bool isRequired(const QWidget* field) {
    return field->property("Tag").toString() == QLatin1String("1");
}

// The first empty required field under parent, in the order the window created its
// controls: QObject::children() keeps creation order, and a control inside a frame or
// group box comes where its container does. Composite controls are not entered, so the
// line edit inside a UsrText, a combo box or a spin box is never taken for a text box.
QWidget* firstEmptyRequired(const QObject* parent) {
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w)
            continue;
        if (auto* usr = qobject_cast<UsrText*>(w)) {
            if (isRequired(usr) && usr->Text().isEmpty())
                return usr;
            continue;
        }
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            if (isRequired(line) && line->text().isEmpty())
                return line;
            continue;
        }
        if (auto* edit = qobject_cast<QTextEdit*>(w)) {
            if (isRequired(edit) && edit->toPlainText().isEmpty())
                return edit;
            continue;
        }
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            if (isRequired(plain) && plain->toPlainText().isEmpty())
                return plain;
            continue;
        }
        // Passed over even with the Tag set, so an empty combo box or spin box does not fail the
        // check.
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w))
            continue;
        if (QWidget* hit = firstEmptyRequired(w))
            return hit;
    }
    return nullptr;
}

// Compares numbers by value and anything else by exact text. A stored 5 matches " 5.0 " but not
// "5a", and a stored true matches "1" but not "true". A stored text must agree in letter case and
// blanks too, and a null matches nothing, not even an empty value.
bool matches(const QVariant& stored, const QString& value) {
    if (stored.isNull())
        return false;
    switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool: {
        bool ok = false;
        const double given = value.trimmed().toDouble(&ok);
        return ok && stored.toDouble() == given;
    }
    default:
        return stored.toString() == value;
    }
}

void fillFrom(clsCurrentDb& db, QComboBox* combo, const QString& table, const QString& column) {
    auto rs = db.OpenXMl(table);
    while (!rs->isEOF()) {
        combo->addItem(rs->value(column).toString());
        rs->MoveNext();
    }
}

} // namespace

bool CheckRequired(QWidget* window) {
    QWidget* field = firstEmptyRequired(window);
    if (!field)
        return true;
    ShowMsg(QStringLiteral("必填项,不允许为空!"), 64);
    // The box inside the composite control is what the user types in, so it gets the focus rather
    // than its frame.
    if (auto* usr = qobject_cast<UsrText*>(field))
        usr->inner()->setFocus(Qt::OtherFocusReason);
    else
        field->setFocus(Qt::OtherFocusReason);
    return false;
}

void DeleteMatching(Recordset& rs, const QString& column, const QString& value) {
    // Starts from the first row wherever the caller left the recordset; an empty one is not moved
    // and the loop ends at once.
    if (rs.RecordCount() > 0)
        rs.MoveFirst();
    while (!rs.isEOF()) {
        if (matches(rs.value(column), value))
            rs.Delete();
        // Runs after a deletion as well, so the loop relies on Delete not moving on by itself.
        rs.MoveNext();
    }
    rs.UpdateBatch();
}

void FillClassCombo(clsCurrentDb& db, QComboBox* combo) {
    combo->clear();
    combo->setCurrentIndex(-1);
    if (combo->isEditable())
        combo->clearEditText();
    fillFrom(db, combo, QStringLiteral("tblClass"), QStringLiteral("原料名称"));
    // Qt selects the first item added to an empty combo box, so the selection is cleared again
    // after filling.
    combo->setCurrentIndex(-1);
}

void FillSubjectCombo(clsCurrentDb& db, QComboBox* combo) {
    combo->clear();
    combo->setCurrentIndex(-1);
    if (combo->isEditable())
        combo->clearEditText();
    fillFrom(db, combo, QStringLiteral("tblSubject"), QStringLiteral("组织"));
    combo->setCurrentIndex(-1);
}

void FillProductCombo(clsCurrentDb& db, QComboBox* combo) {
    // Only the list is refilled: an editable combo keeps the text it shows.
    const QString text = combo->currentText();
    combo->clear();
    fillFrom(db, combo, QStringLiteral("tblProduct"), QStringLiteral("名字"));
    // If the list no longer holds the text shown, an editable combo still shows it, while a fixed
    // one ends with nothing selected, as findText gives -1. The index is reset before the text is
    // put back, because resetting it clears the edit line.
    if (combo->isEditable()) {
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
    } else {
        combo->setCurrentIndex(combo->findText(text));
    }
}

// Handles two cases: a window inside an MDI subwindow fills the area's viewport, and a free
// top-level window takes the viewport's size at the top left of its screen.
void FitToMdi(QWidget* window) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
        if (QMdiArea* area = sub->mdiArea()) {
            // Back to the normal state first, so that the geometry set next is the one shown.
            if (sub->isMaximized() || sub->isMinimized())
                sub->showNormal();
            sub->setGeometry(QRect(QPoint(0, 0), area->viewport()->size()));
        }
        return;
    }
    QMdiArea* area = MainArea();
    // Without a main area there is no size to take, and a widget embedded in another is placed by
    // its parent.
    if (!area || !window->isWindow())
        return;
    const QScreen* screen = window->screen() ? window->screen() : area->window()->screen();
    if (screen)
        window->move(screen->availableGeometry().topLeft());
    window->resize(area->viewport()->size());
    KeepOnScreen(window);
}

void InitChildForm(clsCurrentDb& db, QWidget* window) {
    FitToMdi(window);
    // Found by object name at any depth; a window without such a combo is only fitted.
    const auto combos = window->findChildren<QComboBox*>(QStringLiteral("comProduct"));
    for (QComboBox* combo : combos)
        FillProductCombo(db, combo);
}

int AskSaveBeforeClose() {
    return ShowMsg(UnsavedChangesQuestion, 35);
}

QWidget* BringOpenWindowToFront(const QString& objectName) {
    // Hidden windows of that name do not count as open. A minimized one is still visible to Qt, so
    // it is found and restored. A null result tells the caller that none is open.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() != objectName || !top->isVisible())
            continue;
        if (top->isMinimized())
            top->showNormal();
        top->raise();
        top->activateWindow();
        return top;
    }
    return nullptr;
}

bool StillOpen(const QPointer<QWidget>& window) {
    // The pointer turns null when the window is destroyed; a window closed but not yet deleted is
    // caught by the visibility test.
    return window && window->isVisible();
}

void ShowRefusedEdits(RecordsetModel* model) {
    // The model is also the context object, so the connection ends with it. Call this once per
    // model: each further call adds a connection and the same refusal would be shown again.
    QObject::connect(model, &RecordsetModel::editRefused, model,
                     [](const QString& reason) { Dialogs().message(reason, 0, AppTitle); });
}

void ExecOwned(QDialog* dialog) {
    // The dialog may be destroyed while exec() runs its event loop, for instance along with its
    // parent. The guarded pointer is then null and deleting it does nothing, where the raw pointer
    // would be deleted twice.
    const QPointer<QDialog> window(dialog);
    window->exec();
    delete window.data();
}

bool IsBareFileName(const QString& name) {
    // "a.jpg" passes; "tu/a.jpg", "." and ".." do not, so a name that passes cannot step to
    // another folder with a slash.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

void ShellOpen(const QString& path) {
    // A missing file is not handed on; said here, as the desktop would say it only in a log.
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!info.exists()) {
        ShowMsg(QStringLiteral("找不到图片文件:\n%1\n图片应在数据库旁的图片文件夹中。")
                    .arg(QDir::toNativeSeparators(info.absoluteFilePath())),
                64);
        return;
    }
    // A picture is known by its content (records name JPEG files whatever their ending).
    const QByteArray format = QImageReader::imageFormat(info.absoluteFilePath());
    // The format is empty when Qt's image readers do not recognize the content; such a file gets
    // its type from the MIME database below. A JPEG named x.bmp gives "jpeg" and is opened as
    // image/jpeg.
    if (!format.isEmpty()) {
        OpenWithDesktopProgram(
            info.absoluteFilePath(), QStringLiteral("image/") + QString::fromLatin1(format),
            QStringLiteral("没有找到能打开图片的程序(看图程序)。图片文件在:\n%1"));
        return;
    }
    OpenWithDesktopProgram(info.absoluteFilePath(), QMimeDatabase().mimeTypeForFile(info).name(),
                           QStringLiteral("没有找到能打开这个文件的程序。文件在:\n%1"));
}

// The resources live in this static library: registered before the first image is read.
static void InitShippedResources() {
    // The static initializer runs the registration once, however often this is called. The
    // function stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside
    // one.
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(done);
}

QPixmap ShippedPng(const QString& resource) {
    // Read once: the program's icon and the login window show the same key at start.
    const QString key = QStringLiteral("orlevan-shipped:") + resource;
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // The pictures of the start were decoded when the program was built.
    for (const DecodedPicture& p : DecodedPictures) {
        if (resource == QLatin1String(p.resource)) {
            // The QImage borrows the array without copying it. Its rows must follow each other
            // without padding, 4 bytes a pixel: a picture 48 wide takes 192 bytes a row.
            pixmap = QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(p.pixels), p.width,
                                               p.height, p.width * 4,
                                               QImage::Format_ARGB32_Premultiplied));
            QPixmapCache::insert(key, pixmap);
            return pixmap;
        }
    }
    // Reached only for a picture that is neither cached nor built in, so the others need no
    // resource registration.
    InitShippedResources();
    QImageReader reader(resource, "png");
    // Only the PNG reader is tried; the content is not probed for other formats.
    reader.setAutoDetectImageFormat(false);
    pixmap = QPixmap::fromImage(reader.read());
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Builds the icon from the sizes installed beside the program: for /usr/bin it looks in
// /usr/share/icons/hicolor. A missing folder lists nothing, so the fallback is returned.
QIcon InstalledProgramIcon(const QString& programFolder, const QIcon& fallback) {
    const QDir hicolor(programFolder + QStringLiteral("/../share/icons/hicolor"));
    QIcon icon;
    for (const QString& folder : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // "48x48": the size is given, so no picture is read before one is shown.
        const QStringList sides = folder.split(u'x');
        // "48x48" splits into two numbers and gives the size 48 by 48. "scalable" has one part and
        // "48x48@2" a second part that is no number, so both are left out.
        bool wide = false, high = false;
        const QSize size =
            sides.size() == 2 ? QSize(sides[0].toInt(&wide), sides[1].toInt(&high)) : QSize();
        const QString file =
            hicolor.filePath(folder + QStringLiteral("/apps/org.orlevan.Orlevan.png"));
        if (wide && high && size.width() > 0 && QFileInfo::exists(file))
            icon.addFile(file, size);
    }
    return icon.isNull() ? fallback : icon;
}
