#include "clsEncoder.h"

clsEncoder::clsEncoder(QObject* parent) : QObject(parent) {}
clsEncoder::~clsEncoder() = default;
void clsEncoder::Compress(const QString&, const QString&) {}
bool clsEncoder::RunEncoder(const QStringList&, const QString&) { return false; }
