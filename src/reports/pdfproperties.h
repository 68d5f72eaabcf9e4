#pragma once

#include <QString>

// What a PDF file says about itself in its document information (what a viewer's
// properties show): title, author, subject, the program that made it.
struct PdfProperties {
    QString title;
    QString author;
    QString subject;
    QString creator = QStringLiteral("Orlevan");
};

// Gives the PDF file at path these properties, as an update appended to the file (the
// file's own pages stay byte for byte). Throws DbError when the file cannot be read or
// written or is not a PDF file as QPdfWriter writes them.
void SetPdfProperties(const QString& path, const PdfProperties& properties);
