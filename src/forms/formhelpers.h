#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QIcon;
class clsCurrentDb;
class QDialog;
class QWidget;
class Recordset;
class RecordsetModel;

// Shared window helpers.

// Walks the window's text fields (UsrText, QLineEdit, QTextEdit/QPlainTextEdit) in
// creation order; the first with property "Tag" == "1" and an empty text gets the
// message "必填项,不允许为空!" and the focus, and false is returned.
// Creation order is QObject::children() order, depth first: a field inside a frame comes
// where its frame does. Composite controls (UsrText, combo and spin boxes) are not
// entered, so their inner line edits never count as fields; a combo box never takes part.
bool CheckRequired(QWidget* window);
// Deletes every row whose column equals value (text exact; a number column compares as
// a number), then writes the batch.
void DeleteMatching(Recordset& rs, const QString& column, const QString& value);
void FillClassCombo(clsCurrentDb& db, QComboBox* combo);   // tblClass 原料名称, text emptied
void FillSubjectCombo(clsCurrentDb& db, QComboBox* combo); // tblSubject 组织, text emptied
void FillProductCombo(clsCurrentDb& db, QComboBox* combo); // tblProduct 名字, text kept
// Places the window at the main window's client area's corner with its size.
void FitToMdi(QWidget* window);
// FitToMdi, then fills every combo box named "comProduct" with FillProductCombo.
void InitChildForm(clsCurrentDb& db, QWidget* window);
// Asks, before a window closes, whether changes typed and not yet saved are to be saved:
// 6 save them, 7 drop them, 2 keep the window open.
inline const QString UnsavedChangesQuestion = QStringLiteral("当前记录尚未保存,是否保存?");
int AskSaveBeforeClose();
// A window of its own with this object name that is open already (the menu opens some
// windows that a button opens too): brought to the front, shown normal, and returned;
// nullptr when none is open. Every window but the table viewer exists at most once.
QWidget* BringOpenWindowToFront(const QString& objectName);
// After a modal box: whether the window that showed it is still open. The box's event
// loop runs what assistive technology does meanwhile, which may close the window (it is
// destroyed only once the box is gone, see WindowDeletionHold).
bool StillOpen(const QPointer<QWidget>& window);
// Every grid over a recordset: an edit the model refuses (a value the field does not take,
// the row left that could not be saved) is shown as a message box with the program's
// title while the edit ends, and the cell keeps its value.
void ShowRefusedEdits(RecordsetModel* model);
// Runs a window modally and deletes it afterwards. The window is given on the heap, owned
// by its parent: should the parent go while it is open, it went with it (a window on the
// stack would then be destroyed twice).
void ExecOwned(QDialog* dialog);
// A file name that stays inside the image folder: not empty, no folder part, not "." or
// "..". Records keep bare names; any other name opens and shows nothing.
bool IsBareFileName(const QString& name);
// Opens the file with the desktop's program for it (the pictures of the image folder). A
// missing file is not handed on: the user is told which file is missing (a record naming a
// picture that was never imported, an image folder moved away); where the desktop has no
// program for the file (an image viewer for a photograph), the user is told where it is.
void ShellOpen(const QString& path);
// A PNG image of the program's own resources, read by Qt's built-in PNG reader alone: no
// image plugin is loaded to probe it (the login window's start stays quick).
QPixmap ShippedPng(const QString& resource);
// The program's icon: the menu entry's, in the sizes installed beside the program folder
// (its ../share/icons/hicolor/<size>/apps/org.orlevan.Orlevan.png, where the package puts
// it and the build draws it), else fallback. Read from there rather than looked up in the
// desktop's icon theme, whose lookup reads the whole hicolor index first: a few
// milliseconds before the login window can be shown. No picture is read until one is shown.
QIcon InstalledProgramIcon(const QString& programFolder, const QIcon& fallback);
