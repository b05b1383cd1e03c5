#include "DocumentReaders.h"

#include <QtGlobal>

// The reader module's one entry, looked up by DocumentImport. Its name carries the version of
// what it is given and gives back; both sides are built together.
extern "C" Q_DECL_EXPORT void parlavox_read_document_1(const QString& sFileName, const ImportControl& control,
                                                       ImportResult& result)
{
    result = DocumentReaders::read(sFileName, control);
}
