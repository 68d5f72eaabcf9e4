#include "tables/frmtblparticulars.h"

#include "controls/inputguards.h"
#include "data/crossdelete.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/workspace.h"
#include "platform/errorguard.h"
#include "platform/twips.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

FrmTblParticulars::FrmTblParticulars(Workspace& workspace, QWidget* parent)
    : RecordForm(workspace, QStringLiteral("frmtbl面料规格"), QStringLiteral("tbl面料规格"), 8145,
                 7305, 3840, parent) {
    addTextField(0, QStringLiteral("ID"), 60, 120, 2040);
    addTextField(4, QStringLiteral("面料名称"), 360, 120, 2040, 3135, 300);
    addTextField(1, QStringLiteral("幅宽"), 735, 120, 2040);
    addTextField(2, QStringLiteral("类型"), 1065, 120, 2040);
    addTextField(3, QStringLiteral("密度"), 1380, 120, 2040);
    addTextField(5, QStringLiteral("沙支"), 1660, 120, 2040);
    addTextField(7, QStringLiteral("原料"), 2055, 120, 2040);
    addTextField(8, QStringLiteral("重量"), 2385, 120, 2040);
    addTextField(9, QStringLiteral("组织"), 2700, 120, 2040);
    addMemoField(6, QStringLiteral("说明"), 3000, 120, 2040, 5775, 765);
    enableImport(QStringLiteral("tbl面料规格"), 5829);

    // The name list lies over the 面料名称 box: a name is chosen or typed there.
    m_comProduct = new QComboBox(this);
    m_comProduct->setObjectName(QStringLiteral("comProduct"));
    m_comProduct->setEditable(true);
    m_comProduct->setInsertPolicy(QComboBox::NoInsert);
    // Every keystroke names the record after the text typed so far; a completion to a
    // longer name would show a name that the record does not hold.
    GuardNameList(m_comProduct);
    m_comProduct->setGeometry(twipsRect(2040, 360, 3390, 300));
    m_comProduct->raise();
    connect(m_comProduct->lineEdit(), &QLineEdit::textEdited, this,
            &FrmTblParticulars::productTextChanged);
    connect(m_comProduct, &QComboBox::activated, this,
            [this](int index) { productTextChanged(m_comProduct->itemText(index)); });

    // Narrower than the other commands; as high as they are, above the navigation bar.
    cmdClose()->resize(twips(990), cmdAdd()->height());
}

FrmTblParticulars::~FrmTblParticulars() {
    // The name box loses the focus when the window goes, which the list reports as a
    // choice; by then the recordset is gone.
    disconnect(m_comProduct, nullptr, this, nullptr);
    disconnect(m_comProduct->lineEdit(), nullptr, this, nullptr);
}

std::unique_ptr<Recordset> FrmTblParticulars::openQuery() {
    const QString name = workspace().session().currentFabricName();
    if (name.isEmpty())
        return workspace().db().OpenRecordset(QStringLiteral("select * from tbl面料规格"));
    return workspace().db().OpenRecordset(
        QStringLiteral("select * from \"tbl面料规格\" where \"面料名称\" = ?"), {name});
}

void FrmTblParticulars::afterPlacement() {
    // The list is filled; its text starts empty.
    m_comProduct->setCurrentIndex(-1);
    m_comProduct->clearEditText();
}

void FrmTblParticulars::productTextChanged(const QString& text) {
    // A closed window names nothing: closing from the name box reports the box's text
    // as chosen once more, after the current fabric name was emptied.
    if (!isLoaded() || text.isEmpty() || !recordset() || !recordset()->hasCurrent())
        return;
    Guarded([&] {
        Recordset& r = rs();
        r.setValue(QStringLiteral("面料名称"), text);
        workspace().session().setCurrentFabricName(r.value(QStringLiteral("面料名称")).toString());
    });
}

void FrmTblParticulars::afterMove() {
    const QVariant name = rs().value(QStringLiteral("面料名称"));
    if (!name.isNull())
        workspace().session().setCurrentFabricName(name.toString());
}

void FrmTblParticulars::deleteCurrent(Recordset& r) {
    DeleteParticularsRecord(r);
}

void FrmTblParticulars::atUnload() {
    workspace().session().forgetCurrentFabricName();
}
