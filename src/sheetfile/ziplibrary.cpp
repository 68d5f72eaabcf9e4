// minizip, loaded the first time a workbook is read (sheetfile/xlsx.cpp), so the program's
// start does without it. Every minizip function the program calls is defined here with
// minizip's own declaration (unzip.h); one called anywhere without a line here fails to
// link. (The report module writes workbooks with minizip too; it brings the library with
// it, and its calls of these functions come here as well.)

#include "platform/lazylibrary.h"

#include <unzip.h>

namespace {

LazyLibrary& Minizip() {
    static LazyLibrary library("libminizip.so.1", "minizip 压缩库", "libminizip1");
    return library;
}

} // namespace

#define ORLEVAN_MINIZIP(Ret, Name, Params, Args)                                                   \
    ORLEVAN_LAZY_FUNCTION(Minizip, Ret, Name, Params, Args)

extern "C" {
ORLEVAN_MINIZIP(unzFile, unzOpen64, (const void* path), (path))
ORLEVAN_MINIZIP(int, unzClose, (unzFile file), (file))
ORLEVAN_MINIZIP(int, unzLocateFile, (unzFile file, const char* szFileName, int iCaseSensitivity),
                (file, szFileName, iCaseSensitivity))
ORLEVAN_MINIZIP(int, unzGetCurrentFileInfo64,
                (unzFile file, unz_file_info64* pfile_info, char* szFileName,
                 uLong fileNameBufferSize, void* extraField, uLong extraFieldBufferSize,
                 char* szComment, uLong commentBufferSize),
                (file, pfile_info, szFileName, fileNameBufferSize, extraField, extraFieldBufferSize,
                 szComment, commentBufferSize))
ORLEVAN_MINIZIP(int, unzOpenCurrentFile, (unzFile file), (file))
ORLEVAN_MINIZIP(int, unzReadCurrentFile, (unzFile file, voidp buf, unsigned len), (file, buf, len))
ORLEVAN_MINIZIP(int, unzCloseCurrentFile, (unzFile file), (file))
}
